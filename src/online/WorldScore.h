// Sending one single-player result to the world high-score list: the version
// request, then the submission. The form shows the failure message, sets
// MsgShown and Sending and paints "Wait Please..." around this call.
#pragma once

#include <cstdint>
#include <string>

#include "online/InfoCode.h"
#include "platform/Http.h"

namespace tw::online {

inline constexpr const char* CantConnectMessage = "Can't connect to server!";

// The publisher's site this build was configured with (scheme and host).
inline std::string PublisherSite() {
#ifdef TW_PUBLISHER_SITE
  return TW_PUBLISHER_SITE;
#else
  return "http://127.0.0.1:8480";
#endif
}

struct WorldScoreEntry {
  std::string Name;     // EntryName as typed
  uint32_t Score = 0;   // the unmasked score
  std::string AddInfo;  // ConfigRec.AddInfo
};

// Runs the version request; without a reply that begins with "OK" (server
// unreachable, error status, time-out, any other text) it returns false and
// sends nothing. Otherwise it sends the encoded record, ignores whatever the
// submission request gives (errors included) and returns true.
//
// The form's SendWorldScore wraps it, roughly:
//   Sending = 1; SendCheck.Shown = false; paint "Wait Please..." and flip;
//   if (!SubmitWorldScore(http, PublisherSite(), {EntryName, unmaskedScore, AddInfo})) {
//     MsgShown = 1; desktop.ShowMessage(CantConnectMessage); MsgShown = 0 (closed with OK);
//     Sending = 0; SendCheck.Shown = true; return false;
//   }
//   return true;
// The "World" button opens WorldPageUrl(PublisherSite()) through the desktop.
bool SubmitWorldScore(IHttpClient& http, const std::string& site, const WorldScoreEntry& entry);

}  // namespace tw::online
