#include "online/WorldScore.h"

#include <exception>

namespace tw::online {

bool SubmitWorldScore(IHttpClient& http, const std::string& site, const WorldScoreEntry& entry) {
  std::string reply;
  try {
    reply = http.Get(VersionUrl(site));
  } catch (const std::exception&) {
    reply.clear();  // unreachable, error status or time-out: no usable answer
  }
  const VersionReply version = ParseVersionReply(reply);
  if (!version.Ok) return false;

  const WorldRecord record{entry.Name, entry.Score, version.P, entry.AddInfo};
  try {
    http.Get(SubmitUrl(site, EncodeInfo(BuildRecordText(record))));
  } catch (const std::exception&) {
    // The submission's answer is not looked at, failures included.
  }
  return true;
}

}  // namespace tw::online
