// The world high-score list: submitting a result and the page's address.
#include "game/Scene.h"
#include "online/InfoCode.h"
#include "online/WorldScore.h"
#include "online/OnlinePart.h"

namespace tw {

bool TOnlinePart::SendWorldScore() {
  Sending = true;
  SetSendCheckShown(false);
  bool ok = false;
  if (IdHTTP1) {
    // The window shows "Wait Please..." while the requests run.
    DXTimer1Timer(0);
    online::WorldScoreEntry entry{EntryName.Str(), LocalScore(), ConfigRec.AddInfo.Str()};
    ok = online::SubmitWorldScore(*IdHTTP1, PublisherSite, entry);
  }
  if (!ok) {
    MsgShown = true;
    ShowMessage(online::CantConnectMessage);
    // Our message box takes its closing key itself, so nothing is left to swallow.
    MsgShown = false;
    Sending = false;
    SetSendCheckShown(true);
  }
  return ok;
}

std::string TOnlinePart::WorldPageUrl() const { return online::WorldPageUrl(PublisherSite); }

}  // namespace tw
