// A router's kind, from the world server's two sockets' answers.
#include "session/SessionRouter.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "session/RelayWire.h"
#include "session/SessionLink.h"
#include "session/SessionSearch.h"

namespace tw::session {
namespace {

void SendTo(int fd, const std::string& bytes, Endpoint to) { SendDatagramTo(fd, bytes.data(), bytes.size(), to); }

}  // namespace

// Takes the kind from three questions: where the introducer sees `asking`, where the relay sees
// it, and whether the relay's answer reaches `lone`. Returns the default view at once when either
// endpoint lacks an address or port, or there is no time to wait.
RouterView ClassifyRouter(const NetConfig& cfg, int timeoutMs) {
  RouterView view;
  const Endpoint intro = cfg.Introducer, relay = cfg.Relay;
  if (intro.Ip == 0 || intro.Port == 0 || relay.Ip == 0 || relay.Port == 0 || timeoutMs <= 0) return view;
  // `asking` learns where both sockets see it; `lone` sends to the
  // introducer only, and hears the relay's answer only through a router
  // that lets in another port of that address.
  const int asking = BindSearchSocket(cfg, false);
  int lone = -1;
  // The sockets are plain descriptors with no owner, so a failed second bind must close the first
  // before the exception goes on.
  try {
    lone = BindSearchSocket(cfg, false);
  } catch (...) {
    close(asking);
    throw;
  }
  // One nonce per question, the same in every round: a late answer to an earlier round still
  // counts.
  const uint64_t base = RandomU64();
  std::optional<relay::Here> atIntro, atRelay;
  bool otherCame = false;
  // Differing ports or addresses settle the kind without `lone`. A port-restricted verdict rests
  // on silence, so it takes the whole of `timeoutMs`.
  auto done = [&] {
    return atIntro && atRelay && (otherCame || atIntro->Port != atRelay->Port || atIntro->Ip != atRelay->Ip);
  };
  const int64_t start = NowMs();
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds && !done(); ++round) {
    if (!atIntro) SendTo(asking, relay::Where(base, false), intro);
    if (!atRelay) SendTo(asking, relay::Where(base + 1, false), relay);
    if (!otherCame) SendTo(lone, relay::Where(base + 2, true), intro);
    // Counted from `start`, so rounds don't drift: 900 ms ends them at 300, 600 and 900.
    const int64_t until = start + static_cast<int64_t>(timeoutMs) * (round + 1) / kRounds;
    for (;;) {
      const int64_t left = until - NowMs();
      if (left <= 0 || done()) break;
      pollfd pfds[2] = {{asking, POLLIN, 0}, {lone, POLLIN, 0}};
      if (poll(pfds, 2, static_cast<int>(left)) <= 0) continue;
      for (int k = 0; k < 2; ++k) {
        if (!(pfds[k].revents & POLLIN)) continue;
        char buf[64];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(pfds[k].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (n <= 0) continue;
        const auto here = relay::ParseHere(std::string_view(buf, static_cast<size_t>(n)));
        const Endpoint sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        const bool fromIntro = sender.Ip == intro.Ip && sender.Port == intro.Port;
        const bool fromRelay = sender.Ip == relay.Ip && sender.Port == relay.Port;
        if (!here) continue;
        if (k == 0 && fromIntro && here->Nonce == base) atIntro = here;
        if (k == 0 && fromRelay && here->Nonce == base + 1) atRelay = here;
        if (k == 1 && fromRelay && here->Nonce == base + 2) otherCame = true;
      }
    }
  }
  close(asking);
  close(lone);
  if (!atIntro || !atRelay) return view;
  view.Public = {atIntro->Ip, atIntro->Port};
  // Seen at port 40000 by one and 40001 by the other is Symmetric, whatever `lone` heard. With
  // equal views, a lost answer to `lone` also reads as PortRestricted.
  view.Kind = atIntro->Port != atRelay->Port || atIntro->Ip != atRelay->Ip ? RouterKind::Symmetric
              : otherCame                                                 ? RouterKind::Cone
                                                                          : RouterKind::PortRestricted;
  return view;
}

// A symmetric side sends from a port the other was never told, which a port-restricted or
// symmetric peer won't let in. A cone on either side, or any other kind, gives false.
bool ReachableOnlyByRelay(RouterKind host, RouterKind joiner, bool hostAnswered, bool sameAddress) {
  if (hostAnswered || sameAddress) return false;
  if (host == RouterKind::Symmetric) return joiner == RouterKind::PortRestricted || joiner == RouterKind::Symmetric;
  if (host == RouterKind::PortRestricted) return joiner == RouterKind::Symmetric;
  return false;
}

}  // namespace tw::session
