// The round trip to each game of the internet list, measured by the
// searcher's own probe: a search query sent to the listed address and port.
#pragma once

#include <vector>

#include "session/SessionNet.h"

namespace tw::session {

// Sends each host a search query (a probe) three times within `timeoutMs`
// and times the first answer that comes from that host's listed address and
// port for its session: milliseconds, or -1 where no answer came (a router
// that lets in only what answers its own players' packets, a full session,
// a loss). A host answers a query no longer than what it sent, so a probe
// makes no host an amplifier. Throws std::runtime_error when no socket can
// be had.
std::vector<int> ProbeRoundTrips(const NetConfig& cfg, const std::vector<FoundSession>& hosts, int timeoutMs);

}  // namespace tw::session
