// The round trip to each game of the internet list, measured by the
// searcher's own probe: a search query sent to the listed address and port;
// and the searcher's own leg to the directory's introducer.
#pragma once

#include <cstdint>
#include <vector>

#include "session/SessionNet.h"

namespace tw::session {

struct ProbeResult {
  std::vector<int> Direct;  // per host: ms, or -1 where no answer came
  int DirectoryLegMs = -1;  // to the introducer and back, or -1
};

// Sends each host a search query (a probe) three times within `timeoutMs`
// and times the first answer that comes from that host's listed address and
// port for its session: no answer comes through a router that lets in only
// what answers its own players' packets, nor from a full session, nor after
// a loss. A host answers a query no longer than what it sent, so a probe
// makes no host an amplifier. With `introduceSid` (a listed session whose
// host beacons to the introducer) and an introducer in `cfg`, each round
// also sends the introducer an intent for that session, from a socket of
// the round's own, and times its cookie: the searcher's leg, which with the
// host's own makes the round trip through the directory. Throws
// std::runtime_error when no socket can be had.
ProbeResult ProbeRoundTrips(const NetConfig& cfg, const std::vector<FoundSession>& hosts, uint64_t introduceSid,
                            int timeoutMs);

}  // namespace tw::session
