// Finding sessions: the searcher's side (the host answers in SessionNet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/SessionNet.h"

namespace tw::session {

// Addresses a search asks: the named host (name or dotted IPv4), or with a
// blank name the given broadcast addresses, or else every broadcast-capable
// interface's broadcast address. Empty when the name cannot be resolved.
std::vector<uint32_t> SearchTargets(const std::string& hostName, const std::vector<std::string>& broadcast);

// Asks every target on every port of the range; answers for `guid` that can
// still be joined, in arrival order, one per session. Throws std::runtime_error
// when no socket can be had.
std::vector<FoundSession> Search(const NetConfig& cfg, const std::vector<uint32_t>& targets, int timeoutMs);

// A UDP socket for search queries on the configured address (any when none),
// its port picked by the system; it may broadcast when asked. Throws when
// the system gives none.
int BindSearchSocket(const NetConfig& cfg, bool broadcast);
// One datagram from `fd` to `to`; a failed send is a lost datagram.
void SendDatagramTo(int fd, const void* data, size_t size, Endpoint to);

}  // namespace tw::session
