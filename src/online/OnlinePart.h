// The game's form, world-score floor: sending a result to the publisher's
// server and the address of its world list.
#pragma once

#include <string>

#include "net/NetPart.h"

namespace tw {

class TOnlinePart : public TNetPart {
 public:
  using TNetPart::TNetPart;
  // World submission; false when the server could not be used.
  bool SendWorldScore() override;
  std::string WorldPageUrl() const override;
};

}  // namespace tw
