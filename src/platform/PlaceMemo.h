// What a frame's lookups found, by their place in the frame. A still screen
// makes the same drawing calls in the same order every frame, so the n-th
// lookup of a frame mostly wants what the n-th of the last frame found: that
// entry is checked and taken without hashing and searching a table.
#pragma once

#include <cstddef>
#include <vector>

namespace tw {

template <class Entry>
class PlaceMemo {
 public:
  // A new frame: its first lookup is at the first place again.
  void Restart() { next_ = 0; }
  // Entries may be gone (a table was trimmed): nothing is remembered.
  void Forget() { places_.clear(); }

  // The next lookup of the frame: the entry found at this place in the last
  // frame if `same(entry)` holds, else what `find()` gives (nullptr: none).
  template <class Same, class Find>
  Entry* Next(const Same& same, const Find& find) {
    const size_t at = next_++;
    if (at < places_.size() && places_[at] && same(*places_[at])) return places_[at];
    Entry* e = find();
    if (at >= places_.size()) places_.resize(at + 1, nullptr);
    places_[at] = e;
    return e;
  }

 private:
  std::vector<Entry*> places_;
  size_t next_ = 0;
};

}  // namespace tw
