// The searcher's probe of each listed internet game: a search query to the
// listed address and port, timed to the host's answer.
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

std::vector<int> ProbeRoundTrips(const NetConfig& cfg, const std::vector<FoundSession>& hosts, int timeoutMs) {
  std::vector<int> rtt(hosts.size(), -1);
  if (hosts.empty() || timeoutMs <= 0) return rtt;
  int fd = BindSearchSocket(cfg, false);
  // Each round's queries carry a nonce of their own: an answer says which
  // query it answers, so a late answer to the first is not timed from the
  // second.
  constexpr int kRounds = 3;
  const uint32_t base = static_cast<uint32_t>(RandomU64());
  int64_t sentAt[kRounds] = {};
  const int64_t start = NowMs();
  const int64_t deadline = start + timeoutMs;
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<uint8_t> query = EncodeQuery({kProtocolVersion, base + static_cast<uint32_t>(round), cfg.Guid});
    sentAt[round] = NowMs();
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (rtt[i] >= 0) continue;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(hosts[i].Host.Ip);
      to.sin_port = htons(hosts[i].Host.Port);
      sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    const int64_t until = start + (deadline - start) * (round + 1) / kRounds;
    for (;;) {
      const int64_t left = until - NowMs();
      if (left <= 0 || std::all_of(rtt.begin(), rtt.end(), [](int v) { return v >= 0; })) break;
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      uint8_t buf[512];
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      const int64_t now = NowMs();
      SearchAnswer a;
      if (n <= 0 || !ParseAnswer(buf, static_cast<size_t>(n), a)) continue;
      const uint32_t r = a.Nonce - base;
      if (a.Version != kProtocolVersion || r > static_cast<uint32_t>(round) || !SameGuid(a.Guid, cfg.Guid)) continue;
      for (size_t i = 0; i < hosts.size(); ++i)
        if (rtt[i] < 0 && hosts[i].SessionId == a.SessionId && hosts[i].Host.Ip == ntohl(from.sin_addr.s_addr) &&
            hosts[i].Host.Port == ntohs(from.sin_port))
          rtt[i] = static_cast<int>(now - sentAt[r]);
    }
  }
  close(fd);
  return rtt;
}

}  // namespace tw::session
