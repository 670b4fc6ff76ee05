// What a player's router does to its datagrams, as the world server's two
// UDP sockets (the introducer's and the relay's) see them; and which pairs
// of routers no punch gets through, so that a game can be marked as
// reachable only through the server's relay before anyone tries.
#pragma once

#include "session/SessionNet.h"

namespace tw::session {

// As the directory's list and a renewal spell them: 'c' lets in what comes
// from another port of an address we sent to (a cone, or no router at all),
// 'p' only what comes from the very port (port-restricted: most home
// routers), 's' opens a port of its own toward every destination
// (symmetric); 0 unknown.
enum class RouterKind : char { Unknown = 0, Cone = 'c', PortRestricted = 'p', Symmetric = 's' };

struct RouterView {
  RouterKind Kind = RouterKind::Unknown;
  Endpoint Public;  // where the introducer saw us (0: not seen)
};

// Asks the server's two sockets where they see one socket of ours (three
// rounds within `timeoutMs`), and has the relay's answer a WHERE sent to the
// introducer alone from a second socket: ports that differ make 's'; the
// relay's answer getting in, 'c'; else 'p'. Unknown when either socket did
// not answer (no relay, or the server out of reach). An answer lost three
// times over reads as 'p'. Throws std::runtime_error when no socket can be
// had.
RouterView ClassifyRouter(const NetConfig& cfg, int timeoutMs);

// Whether only the server's relay can link a joiner behind `joiner` to a
// host behind `host`: neither router lets the other's first packet in
// (docs/protocol.md, "Which combinations link"). False when the host
// answered our probe (its port is open to anyone) or shares our public
// address (a local link), or a kind is unknown.
bool ReachableOnlyByRelay(RouterKind host, RouterKind joiner, bool hostAnswered, bool sameAddress);

}  // namespace tw::session
