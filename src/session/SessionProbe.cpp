// The searcher's probe of each listed internet game: a search query to the
// listed address and port, timed to the host's answer; and an intent to the
// introducer, timed to its cookie.
#include "session/SessionProbe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionSearch.h"
#include "session/SessionWire.h"

namespace tw::session {
namespace {

constexpr int kRounds = 3;

void SendTo(int fd, const std::vector<uint8_t>& bytes, Endpoint to) { SendDatagramTo(fd, bytes.data(), bytes.size(), to); }

// The sockets of one probe, closed with it.
struct Sockets {
  std::vector<int> Fds;
  ~Sockets() {
    for (int fd : Fds) close(fd);
  }
};

}  // namespace

ProbeResult ProbeRoundTrips(const NetConfig& cfg, const std::vector<FoundSession>& hosts, uint64_t introduceSid,
                            int timeoutMs) {
  ProbeResult out;
  out.Direct.assign(hosts.size(), -1);
  const bool leg = introduceSid != 0 && cfg.Introducer.Ip != 0 && cfg.Introducer.Port != 0;
  if ((hosts.empty() && !leg) || timeoutMs <= 0) return out;
  // The hosts' socket first; then, for the leg, one per round: the
  // introducer's cookie names no intent, but it goes back to the port its
  // intent came from, so a late cookie is never timed from a later round.
  Sockets sockets;
  sockets.Fds.push_back(BindSearchSocket(cfg, false));
  for (int round = 0; leg && round < kRounds; ++round) sockets.Fds.push_back(BindSearchSocket(cfg, false));
  // Each round's queries carry a nonce of their own: an answer says which
  // query it answers, so a late answer to the first is not timed from the
  // second.
  const uint32_t base = static_cast<uint32_t>(RandomU64());
  int64_t sentAt[kRounds] = {};
  const int64_t start = NowMs();
  const int64_t deadline = start + timeoutMs;
  auto done = [&] {
    return std::all_of(out.Direct.begin(), out.Direct.end(), [](int v) { return v >= 0; }) &&
           (!leg || out.DirectoryLegMs >= 0);
  };
  for (int round = 0; round < kRounds && !done(); ++round) {
    const std::vector<uint8_t> query = EncodeQuery({kProtocolVersion, base + static_cast<uint32_t>(round), cfg.Guid});
    sentAt[round] = NowMs();
    for (size_t i = 0; i < hosts.size(); ++i)
      if (out.Direct[i] < 0) SendTo(sockets.Fds[0], query, hosts[i].Host);
    if (leg && out.DirectoryLegMs < 0) SendTo(sockets.Fds[1 + round], EncodeIntent(introduceSid), cfg.Introducer);
    const int64_t until = start + (deadline - start) * (round + 1) / kRounds;
    for (;;) {
      const int64_t left = until - NowMs();
      if (left <= 0 || done()) break;
      std::vector<pollfd> pfds;
      for (int fd : sockets.Fds) pfds.push_back({fd, POLLIN, 0});
      if (poll(pfds.data(), pfds.size(), static_cast<int>(left)) <= 0) continue;
      for (size_t k = 0; k < pfds.size(); ++k) {
        if (!(pfds[k].revents & POLLIN)) continue;
        uint8_t buf[512];
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        const ssize_t n = recvfrom(pfds[k].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
        const int64_t now = NowMs();
        if (n <= 0) continue;
        const uint32_t ip = ntohl(from.sin_addr.s_addr);
        const uint16_t port = ntohs(from.sin_port);
        if (k > 0) {
          // Only the introducer's cookie, from its own address and port.
          IntroducerNote note;
          if (out.DirectoryLegMs < 0 && ip == cfg.Introducer.Ip && port == cfg.Introducer.Port &&
              ParseIntroducerNote(buf, static_cast<size_t>(n), note) && note.Type == IntroducerNote::Cookie)
            out.DirectoryLegMs = static_cast<int>(std::min<int64_t>(now - sentAt[k - 1], kMaxLegMs));
          continue;
        }
        SearchAnswer a;
        if (!ParseAnswer(buf, static_cast<size_t>(n), a)) continue;
        const uint32_t r = a.Nonce - base;
        if (a.Version != kProtocolVersion || r > static_cast<uint32_t>(round) || !SameGuid(a.Guid, cfg.Guid)) continue;
        for (size_t i = 0; i < hosts.size(); ++i)
          if (out.Direct[i] < 0 && hosts[i].SessionId == a.SessionId && hosts[i].Host.Ip == ip &&
              hosts[i].Host.Port == port)
            out.Direct[i] = static_cast<int>(now - sentAt[r]);
      }
    }
  }
  return out;
}

}  // namespace tw::session
