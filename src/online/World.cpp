// The world high-score list (to be completed).
#include "shell/Form.h"

namespace tw {

bool TForm1::SendWorldScore() { return true; }
std::string TForm1::WorldPageUrl() const { return std::string(TW_PUBLISHER_SITE) + "/world"; }

}  // namespace tw
