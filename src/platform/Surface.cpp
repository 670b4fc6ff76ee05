/*
 * Searches recorded texts newest first; the returned pointer lasts only until the list changes.
 */
#include "platform/Surface.h"

namespace tw {

const TextRecord* ISurface::FindText(const std::string& text) const {
  for (auto it = texts_.rbegin(); it != texts_.rend(); ++it)
    if (it->Text == text) return &*it;
  return nullptr;
}

}  // namespace tw
