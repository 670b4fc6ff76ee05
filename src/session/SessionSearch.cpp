// Finding sessions on the local network (or at a named address): the
// searcher's queries and the host's answers, plain datagrams on the session
// port beside ENet's traffic.
#include "session/SessionSearch.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "session/SessionLink.h"
#include "session/SessionParse.h"
#include "session/SessionWire.h"

namespace tw::session {

// Three sources are tried in order and the first that applies decides alone: a name that does not
// resolve, or a broadcast list with no readable entry, gives an empty result and does not fall
// through to the next source. The addresses are in host byte order, as Search expects them.
std::vector<uint32_t> SearchTargets(const std::string& hostName, const std::vector<std::string>& broadcast) {
  std::vector<uint32_t> out;
  std::string name = Trim(hostName);
  if (!name.empty()) {
    uint32_t ip = 0;
    if (ParseIpv4(name, ip)) return {ip};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return {};
    // A name may resolve to several addresses, and each is asked once. The AF_INET hint is what
    // makes the cast to sockaddr_in valid.
    for (addrinfo* r = res; r; r = r->ai_next) {
      auto* sin = reinterpret_cast<sockaddr_in*>(r->ai_addr);
      uint32_t v = ntohl(sin->sin_addr.s_addr);
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    freeaddrinfo(res);
    return out;
  }
  if (!broadcast.empty()) {
    for (const auto& b : broadcast) {
      uint32_t ip = 0;
      if (ParseIpv4(Trim(b), ip)) out.push_back(ip);
    }
    return out;
  }
  ifaddrs* ifs = nullptr;
  if (getifaddrs(&ifs) == 0) {
    for (ifaddrs* i = ifs; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      // ifa_broadaddr shares its storage with a point-to-point link's peer address, so the
      // IFF_BROADCAST flag must be checked before it is read as a broadcast address.
      if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
      uint32_t v = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
    freeifaddrs(ifs);
  }
  if (out.empty()) out.push_back(0xFFFFFFFFu);
  return out;
}

// The caller owns the descriptor and must close it. A BindAddress that does not parse counts as
// none, which binds to any address.
int BindSearchSocket(const NetConfig& cfg, bool broadcast) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  if (broadcast) {
    // Without this option the system refuses sends to a broadcast address.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  uint32_t bindIp = 0;
  if (!cfg.BindAddress.empty() && ParseIpv4(cfg.BindAddress, bindIp)) local.sin_addr.s_addr = htonl(bindIp);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  return fd;
}

void SendDatagramTo(int fd, const void* data, size_t size, Endpoint to) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(to.Ip);
  a.sin_port = htons(to.Port);
  sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Blocks for the whole timeout even once sessions are found, since more hosts may still answer.
// The query goes out three times because a datagram or its answer may be lost.
std::vector<FoundSession> Search(const NetConfig& cfg, const std::vector<uint32_t>& targets, int timeoutMs) {
  int fd = BindSearchSocket(cfg, true);
  // Hosts echo this number, which lets the check below drop answers that belong to another search.
  uint32_t nonce = static_cast<uint32_t>(RandomU64());
  const std::vector<uint8_t> query = EncodeQuery({kProtocolVersion, nonce, cfg.Guid});

  std::vector<FoundSession> found;
  const int rounds = 3;
  int64_t start = NowMs();
  int64_t deadline = start + std::max(timeoutMs, 1);
  for (int round = 0; round < rounds; ++round) {
    for (uint32_t ip : targets) {
      for (int p = 0; p < cfg.PortSpan; ++p) {
        int port = cfg.BasePort + p;
        // A range may run past the last port: from 65534 with a span of 4, only 65534 and 65535
        // are asked. The cast below would wrap the rest to 0 and 1.
        if (port <= 0 || port > 65535) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(ip);
        to.sin_port = htons(static_cast<uint16_t>(port));
        sendto(fd, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      }
    }
    // Each round's end is counted from the start, so delays do not add up: with 1000 ms the rounds
    // end at 333, 666 and 1000.
    int64_t until = round + 1 < rounds ? start + (deadline - start) * (round + 1) / rounds : deadline;
    for (;;) {
      int64_t left = until - NowMs();
      if (left <= 0) break;
      pollfd pfd{fd, POLLIN, 0};
      // A timeout or an interrupted wait goes back to the clock check, which alone ends the round.
      if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
      uint8_t buf[1024];
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n <= 0) continue;
      SearchAnswer a;
      if (!ParseAnswer(buf, static_cast<size_t>(n), a)) continue;
      if (a.Version != kProtocolVersion || a.Nonce != nonce || !SameGuid(a.Guid, cfg.Guid)) continue;
      FoundSession s;
      s.SessionId = a.SessionId;
      s.Players = a.Players;
      s.MaxPlayers = a.MaxPlayers;
      s.Name = std::move(a.Name);
      // A full session is not recorded, so a later round can still add it if a place has come
      // free.
      if (s.Players >= s.MaxPlayers) continue;
      // The answer carries no address; the host is wherever the datagram came from.
      s.Host.Ip = ntohl(from.sin_addr.s_addr);
      s.Host.Port = ntohs(from.sin_port);
      // A host may answer in every round and through several broadcast addresses; the first answer
      // kept stands.
      bool dup = std::any_of(found.begin(), found.end(),
                             [&](const FoundSession& f) { return f.SessionId == s.SessionId; });
      if (!dup) found.push_back(std::move(s));
    }
  }
  close(fd);
  return found;
}

void SessionNet::Answer(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
  SearchQuery q;
  if (!ParseQuery(data, size, q) || q.Version != kProtocolVersion || !SameGuid(q.Guid, cfg_.Guid)) return;
  // Only the host of a live session with a free place answers; otherwise the searcher hears
  // nothing, not a refusal.
  if (myId_ == 0 || lost_ || !IsHost() || PlayerCount() >= cfg_.MaxPlayers) return;
  // The counts travel as single bytes, so a limit of 300 is sent as 255 and does not wrap to 44.
  const std::vector<uint8_t> answer =
      EncodeAnswer({kProtocolVersion, q.Nonce, cfg_.Guid, sessionId_,
                    static_cast<uint8_t>(std::clamp(PlayerCount(), 0, 255)),
                    static_cast<uint8_t>(std::clamp(cfg_.MaxPlayers, 0, 255)), sessionName_});
  // Whoever the query claims to come from gets no more bytes than it sent.
  if (answer.size() > size) return;
  SendDatagram(answer, ip, port);
}

}  // namespace tw::session
