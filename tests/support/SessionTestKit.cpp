#include "support/SessionTestKit.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <queue>
#include <random>

#include "session/RelayWire.h"
#include "session/SessionNet.h"

namespace tw {

// The hooks hold references to this tally and to `p`, so both must stay in place while `p` can
// still call them. The session id is read at each message, not here, so a component that moves
// from one session to another gets separate counts for each.
void MessageTally::Attach(TDXPlay& p) {
  p.OnMessageSent = [this, &p](uint32_t to) { ++sent_[{TDXPlayTestAccess::SessionId(p), to}]; };
  p.OnMessageTaken = [this, &p](uint32_t from) { ++taken_[{TDXPlayTestAccess::SessionId(p), from}]; };
}

}  // namespace tw

namespace tw::session {

namespace {

// Steady clock, so a change of the system time cannot release held datagrams early or stretch a
// deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Port 0 lets the kernel pick a free port, which PortOf then reads back. Returns -1 if the socket
// cannot be made or the port is taken, leaving no descriptor open.
int UdpSocket(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int PortOf(int fd) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  return ntohs(a.sin_port);
}

}  // namespace

// The client talks to front_ and the target to back_, so the target takes back_'s address for the
// client's and answers there. The thread starts last because Run uses both sockets.
LossyRelay::LossyRelay(int targetPort, int dropPercent, int delayPercent, uint32_t seed)
    : target_(targetPort), drop_(dropPercent), delay_(delayPercent) {
  front_ = UdpSocket(0);
  back_ = UdpSocket(0);
  port_ = front_ >= 0 ? PortOf(front_) : 0;
  thread_ = std::thread([this, seed] { Run(seed); });
}

LossyRelay::~LossyRelay() {
  stop_ = true;
  thread_.join();
  if (front_ >= 0) close(front_);
  if (back_ >= 0) close(back_);
}

void LossyRelay::Run(uint32_t seed) {
  std::mt19937 rng(seed);
  struct Held {
    int64_t Due;
    bool ToTarget;
    std::vector<uint8_t> Bytes;
  };
  std::deque<Held> held;
  sockaddr_in client{};
  bool haveClient = false;
  // Each direction leaves by the socket its receiver already knows, so neither side sees a strange
  // source address. Until a client has sent something there is no address for the target's
  // datagrams, and they go nowhere.
  auto forward = [&](bool toTarget, const std::vector<uint8_t>& b) {
    sockaddr_in to{};
    if (toTarget) {
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(static_cast<uint16_t>(target_));
      sendto(back_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    } else if (haveClient) {
      sendto(front_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&client), sizeof client);
    }
  };
  while (!stop_) {
    pollfd fds[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    // The 2 ms timeout bounds how late a held datagram is released when no traffic arrives.
    poll(fds, 2, 2);
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      uint8_t buf[65536];
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      ssize_t n = recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n <= 0) continue;
      bool toTarget = i == 0;
      if (toTarget) {
        // The latest sender is the client, so replies follow it if it comes back from a new port.
        client = from;
        haveClient = true;
      }
      std::vector<uint8_t> b(buf, buf + n);
      // One roll settles both questions. With 10 percent dropped and 20 delayed, 0 to 9 is lost,
      // 10 to 29 is held, and 30 to 99 goes on at once.
      int roll = static_cast<int>(rng() % 100);
      if (roll < drop_) {
        ++dropped_;
      } else if (roll < drop_ + delay_) {
        // Held for 5 to 44 ms, during which later datagrams may overtake it.
        held.push_back({NowMs() + 5 + static_cast<int>(rng() % 40), toTarget, std::move(b)});
      } else {
        forward(toTarget, b);
      }
    }
    int64_t now = NowMs();
    // The whole queue is searched because due times are not in order of arrival: one held at 0 ms
    // for 44 is due after one held at 10 ms for 5.
    for (auto it = held.begin(); it != held.end();) {
      if (it->Due <= now) {
        forward(it->ToTarget, it->Bytes);
        it = held.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Once the constructor has started the thread, only Run touches this state, so it needs no lock;
// the filter, which tests may change at any time, is kept outside it under filterMu_. Fds and Keys
// grow together in SocketFor, and index k means the same socket in both.
struct LossyNetwork::Impl {
  Faults F;
  std::mt19937 Rng;
  std::vector<std::vector<int>> BaseDelay;  // [from][to], ms
  std::map<std::pair<int, int>, int> Sockets;  // (alias, port) -> socket
  std::vector<pollfd> Fds;
  std::vector<std::pair<int, int>> Keys;  // what each of Fds stands for
  struct Held {
    int64_t Due;
    uint64_t Seq;
    int From;
    sockaddr_in To;
    std::vector<uint8_t> Bytes;
    // With std::greater the queue's top is the earliest due. Datagrams due in the same millisecond
    // leave in order of arrival: due 50 with Seq 3 goes before due 50 with Seq 4.
    bool operator>(const Held& o) const { return Due != o.Due ? Due > o.Due : Seq > o.Seq; }
  };
  std::priority_queue<Held, std::vector<Held>, std::greater<Held>> Queue;
  uint64_t Seq = 0;

  static sockaddr_in Address(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
  }
  // The socket that stands for peer `alias` at `port`, opened on first use.
  int SocketFor(int alias, int port) {
    auto key = std::make_pair(alias, port);
    auto it = Sockets.find(key);
    if (it != Sockets.end()) return it->second;
    // Non-blocking, because Run reads each socket until recvfrom fails; a blocking one would stop
    // the whole network there.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in a = Address(AliasIp(alias), port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    Sockets[key] = fd;
    Fds.push_back({fd, POLLIN, 0});
    Keys.push_back(key);
    return fd;
  }
  // Runs after the LossyNetwork destructor's body has joined the thread, so no socket closes while
  // in use.
  ~Impl() {
    for (auto& [key, fd] : Sockets) close(fd);
  }
};

// Run holds the same lock while it calls the filter, so the old filter is no longer running once
// this returns. A filter must not call SetFilter itself.
void LossyNetwork::SetFilter(Filter f) {
  std::lock_guard<std::mutex> lock(filterMu_);
  filter_ = std::move(f);
}

std::string LossyNetwork::PeerIp(int i) { return "127.0.1." + std::to_string(i + 1); }
std::string LossyNetwork::AliasIp(int i) { return "127.0.2." + std::to_string(i + 1); }

std::vector<std::string> LossyNetwork::Aliases() const {
  std::vector<std::string> out;
  for (int i = 0; i < peers_; ++i) out.push_back(AliasIp(i));
  return out;
}

LossyNetwork::LossyNetwork(int peers, const std::vector<int>& ports, Faults faults, uint32_t seed)
    : impl_(std::make_unique<Impl>()), peers_(peers) {
  impl_->F = faults;
  impl_->Rng.seed(seed);
  // The part of the delay that is fixed per link. With MaxDelayMs 300 and the default jitter of
  // 100, base is 200: each direction between two peers draws its own delay from 0 to 200, and the
  // jitter added per datagram keeps the sum within 300.
  const int base = std::max(faults.MaxDelayMs - faults.Jitter(), 0);
  impl_->BaseDelay.assign(static_cast<size_t>(peers), std::vector<int>(static_cast<size_t>(peers), 0));
  for (auto& row : impl_->BaseDelay)
    for (int& d : row) d = base > 0 ? static_cast<int>(impl_->Rng() % static_cast<uint32_t>(base + 1)) : 0;
  ready_ = peers > 0 && peers <= 8;
  for (int i = 0; i < peers && ready_; ++i)
    for (int port : ports)
      if (impl_->SocketFor(i, port) < 0) ready_ = false;
  // Started even when ready_ is false, so the destructor can always join.
  thread_ = std::thread([this] { Run(); });
}

LossyNetwork::~LossyNetwork() {
  stop_ = true;
  thread_.join();
}

void LossyNetwork::Run() {
  Impl& m = *impl_;
  const int jitter = std::max(m.F.Jitter(), 0);
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    int wait = 2;
    // Sleeps no longer than until the next datagram is due: 1 ms if it is due in one, 0 if it is
    // overdue, and 2 at most.
    if (!m.Queue.empty()) wait = static_cast<int>(std::clamp<int64_t>(m.Queue.top().Due - NowMs(), 0, 2));
    poll(m.Fds.data(), m.Fds.size(), wait);
    const size_t n = m.Fds.size();  // sockets opened below are polled next time
    for (size_t k = 0; k < n; ++k) {
      if (!(m.Fds[k].revents & POLLIN)) continue;
      // The descriptor and key are copied out, since SocketFor below may append to both vectors
      // and move their storage.
      const int fd = m.Fds[k].fd;
      const auto [alias, port] = m.Keys[k];
      for (;;) {
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t got = recvfrom(fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fl);
        if (got < 0) break;
        // Only the peers' own addresses send into this network.
        const uint32_t ip = ntohl(from.sin_addr.s_addr);
        const int sender = static_cast<int>(ip & 0xFF) - 1;
        if ((ip & 0xFFFFFF00u) != 0x7F000100u || sender < 0 || sender >= peers_) continue;
        // The datagram will leave from the sender's alias at the sender's own port. Opening that
        // socket now also means the receiver's answer to it is polled and finds its way back.
        const int out = m.SocketFor(sender, ntohs(from.sin_port));
        if (out < 0) continue;
        bool lose = false;
        {
          std::lock_guard<std::mutex> lock(filterMu_);
          if (filter_) lose = filter_(sender, alias, port, buf.data(), static_cast<size_t>(got));
        }
        // A datagram the filter takes uses up no random number, so the filter's choices shift
        // which later datagrams the seeded losses fall on.
        if (lose || static_cast<int>(m.Rng() % 100) < m.F.DropPercent) {
          ++dropped_;
          continue;
        }
        const int delay = m.BaseDelay[static_cast<size_t>(sender)][static_cast<size_t>(alias)] +
                          (jitter > 0 ? static_cast<int>(m.Rng() % static_cast<uint32_t>(jitter + 1)) : 0);
        m.Queue.push({NowMs() + delay, m.Seq++, out, Impl::Address(PeerIp(alias), port),
                      std::vector<uint8_t>(buf.begin(), buf.begin() + got)});
      }
    }
    const int64_t now = NowMs();
    while (!m.Queue.empty() && m.Queue.top().Due <= now) {
      // `h` refers into the queue, so the send has to come before the pop.
      const Impl::Held& h = m.Queue.top();
      sendto(h.From, h.Bytes.data(), h.Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.To), sizeof h.To);
      ++passed_;
      m.Queue.pop();
    }
  }
}

// The tag fills the second group, cut to four characters. The last group joins 32 random bits with
// 16 more, making the 48 bits that twelve hex digits hold.
std::string UniqueGuid(const char* tag) {
  std::random_device rd;
  char guid[64];
  snprintf(guid, sizeof guid, "{%08X-%.4s-4000-8000-%012llX}", rd(), tag,
           static_cast<unsigned long long>(rd()) << 16 | (rd() & 0xFFFF));
  return guid;
}

// Bases lie whole spans apart, so two tests get either the same port range or ranges that do not
// overlap.
int UniquePortBase() {
  std::random_device rd;
  return 20000 + static_cast<int>(rd() % 2500) * DXPlayPortSpan;
}

void LoopbackOnly(TDXPlay& p, const std::string& guid, int port) {
  p.GUID = guid;
  p.MaxPlayers = 6;
  p.TCPIPSetting.Port = port;
  p.BindAddress = "127.0.0.1";
  p.BroadcastAddresses = {"127.0.0.1"};  // a "local network" search stays on this machine
  p.Timing.SearchMs = 300;
}

// The hooks refer to this object and its Play, so it must not be moved or copied once built.
HostileMember::HostileMember(const std::string& guid, int port) {
  LoopbackOnly(Play, guid, port);
  Tally.Attach(Play);
  Play.TCPIPSetting.HostName = "127.0.0.1";
  Play.SetProviderName(TDXPlay::TCPIPProvider);
  Play.OnMessage = [this](const TDXPlayPlayer&, const uint8_t* d, int n) { Got.emplace_back(d, d + n); };
}

// Adds the type byte that a raw link packet starts with. The result tells whether the link
// connected, not whether the payload was accepted.
bool HostileMember::SendAsOutsider(int port, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> game{16};  // GAME
  game.insert(game.end(), payload.begin(), payload.end());
  return SendLinkPackets(port, 2, {game}, 200);  // 2: a mesh link
}

int LoopbackUdpSocket(int& port) {
  const int fd = UdpSocket(0);
  port = fd >= 0 ? PortOf(fd) : 0;
  return fd;
}

StandInIntroducer::StandInIntroducer(Answer answer, int delayMs, bool elsewhere, char router)
    : answer_(std::move(answer)), router_(router), delayMs_(delayMs) {
  // With a router kind, two neighbouring ports are needed, but the kernel only promises that the
  // first is free; if the next one is taken, both are given up and another pair is tried. Without
  // one, the first socket is enough.
  for (int attempt = 0; attempt < 50; ++attempt) {
    fd_ = LoopbackUdpSocket(port_);
    if (!router_ || port_ >= 65535) break;
    relay_ = UdpSocket(port_ + 1);  // where the game looks for the relay
    if (relay_ >= 0) break;
    close(fd_);
  }
  int unused = 0;
  // Unless `elsewhere` is set, out_ is the same descriptor as fd_, which is why the destructor
  // compares them before closing.
  out_ = elsewhere ? LoopbackUdpSocket(unused) : fd_;
  thread_ = std::thread([this] { Run(); });
}

StandInIntroducer::~StandInIntroducer() {
  stop_ = true;
  thread_.join();
  if (out_ != fd_) close(out_);
  if (relay_ >= 0) close(relay_);
  close(fd_);
}

void StandInIntroducer::Run() {
  struct Due {
    std::chrono::steady_clock::time_point At;
    std::vector<uint8_t> Bytes;
    sockaddr_in To;
    int Fd;
  };
  std::deque<Due> due;
  uint8_t buf[2048];
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    // Looking at the front is enough: every answer waits the same delayMs_, so they fall due in
    // the order they were queued.
    while (!due.empty() && due.front().At <= now) {
      const Due& d = due.front();
      sendto(d.Fd, d.Bytes.data(), d.Bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.To), sizeof d.To);
      due.pop_front();
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {relay_, POLLIN, 0}};
    if (poll(p, relay_ >= 0 ? 2 : 1, 2) <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (k == 1 && relay_ < 0) break;
      if (!(p[k].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = recvfrom(p[k].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) continue;
      const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
      if (router_) {
        // With a router kind, a WHERE is answered here; it neither reaches answer_ nor counts in
        // Heard.
        if (auto here = relay::ParseWhere(std::string_view(reinterpret_cast<char*>(buf), static_cast<size_t>(n)),
                                          ntohl(from.sin_addr.s_addr), ntohs(from.sin_port))) {
          // The socket that was asked answers, unless the request wants the other one. A WHERE to
          // the introducer with OtherAnswers is answered by the relay, and one to the relay with
          // it by the introducer.
          const bool byRelay = (k == 1) != here->OtherAnswers;
          here->Ip = kStandInPublicIp;  // behind a router, as the server would see us
          // Flipping one bit always gives a port other than the real one: 50000 becomes 33616.
          if (byRelay && router_ == 's') here->Port = static_cast<uint16_t>(here->Port ^ 0x4000);
          if (here->OtherAnswers && k == 0 && router_ == 'p') continue;  // the router keeps it out
          const std::string bytes = relay::HereOf(*here);
          due.push_back({at, std::vector<uint8_t>(bytes.begin(), bytes.end()), from, byRelay ? relay_ : fd_});
          continue;
        }
      }
      if (k == 1) continue;
      ++Heard;
      std::vector<uint8_t> reply = answer_(std::vector<uint8_t>(buf, buf + n));
      if (!reply.empty()) due.push_back({at, std::move(reply), from, out_});
    }
  }
}

namespace {
// Lowest byte first: 0x1234 in two bytes is 34 12.
void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> IntroducerCookie(uint64_t cookie) {
  std::vector<uint8_t> out = {'T', 'W', 'D', 'C', 2};
  PutLe(out, cookie, 8);
  return out;
}

std::vector<uint8_t> IntroducerSeen(uint32_t ip, uint16_t port) {
  std::vector<uint8_t> out = {'T', 'W', 'D', 'S', 2};
  PutLe(out, ip, 4);
  PutLe(out, port, 2);
  return out;
}

Between::Between(int hostPort, Lose lose) : lose_(std::move(lose)), hostPort_(hostPort) {
  front_ = LoopbackUdpSocket(port_);
  int unused = 0;
  back_ = LoopbackUdpSocket(unused);
  thread_ = std::thread([this] { Run(); });
}

Between::~Between() {
  stop_ = true;
  thread_.join();
  close(front_);
  close(back_);
}

// Run writes joiner_ without a lock, so this is for Run's own thread, the one `lose` is called on.
void Between::ToJoiner(const uint8_t* data, size_t size) {
  sendto(front_, data, size, 0, reinterpret_cast<const sockaddr*>(&joiner_), sizeof joiner_);
}

// The receiver sees Port() as the source. If it answers, Run takes it for the joiner from then on,
// as it does whoever sends to front_.
void Between::SendFromFront(int port, const std::vector<uint8_t>& bytes) const {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  sendto(front_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void Between::Run() {
  sockaddr_in host{};
  host.sin_family = AF_INET;
  host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  host.sin_port = htons(static_cast<uint16_t>(hostPort_));
  uint8_t buf[4096];
  while (!stop_) {
    pollfd p[2] = {{front_, POLLIN, 0}, {back_, POLLIN, 0}};
    if (poll(p, 2, 20) <= 0) continue;
    if (p[0].revents & POLLIN) {
      socklen_t len = sizeof joiner_;
      // The sender is stored before lose_ is asked, so lose_ can swallow the joiner's very first
      // datagram and answer it with ToJoiner.
      const ssize_t n = recvfrom(front_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&joiner_), &len);
      if (n > 0 && lose_(true, buf, static_cast<size_t>(n)))
        ++Lost;
      else if (n > 0)
        sendto(back_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&host), sizeof host);
    }
    if (p[1].revents & POLLIN) {
      const ssize_t n = recv(back_, buf, sizeof buf, 0);
      if (n > 0 && lose_(false, buf, static_cast<size_t>(n)))
        ++Lost;
      else if (n > 0)
        ToJoiner(buf, static_cast<size_t>(n));
    }
  }
}

// Each call sends from a new port, and closing the socket leaves nowhere for an answer to go.
void SendDatagram(int port, const std::vector<uint8_t>& bytes) {
  int fd = UdpSocket(0);
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

bool SendLinkPackets(int port, uint32_t connectKind, const std::vector<std::vector<uint8_t>>& packets, int lingerMs) {
  return ProbeLink("127.0.0.1", port, connectKind, packets, lingerMs).Connected;
}

// Allows 3 seconds to connect, then queues the packets and services the link until `waitMs` is
// over or a disconnect arrives. Packets only leave while the link is serviced, so a `waitMs` of 0
// would send none of them.
LinkOutcome ProbeLink(const std::string& bindIp, int port, uint32_t connectKind,
                      const std::vector<std::vector<uint8_t>>& packets, int waitMs, int64_t endWith) {
  LinkOutcome out;
  InitNetwork();
  ENetAddress local{};
  enet_address_set_host_ip(&local, bindIp.c_str());
  local.port = 0;
  ENetHost* host = enet_host_create(&local, 1, 1, 0, 0);
  if (!host) return out;
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = static_cast<enet_uint16>(port);
  // ENet hands `connectKind` to the other side with its connect event, before any packet.
  ENetPeer* peer = enet_host_connect(host, &to, 1, connectKind);
  ENetEvent ev;
  auto send = [&](const std::vector<uint8_t>& p) {
    ENetPacket* pk = enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE);
    // ENet owns a packet it has accepted; one it refuses is still ours to free.
    if (enet_peer_send(peer, 0, pk) != 0) enet_packet_destroy(pk);
  };
  int64_t deadline = NowMs() + 3000;
  while (!out.Connected && NowMs() < deadline) {
    if (enet_host_service(host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) out.Connected = true;
  }
  if (out.Connected) {
    for (auto& p : packets) send(p);
    int64_t until = NowMs() + waitMs;
    while (!out.Ended && NowMs() < until) {
      if (enet_host_service(host, &ev, 5) <= 0) continue;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        out.Received.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        enet_packet_destroy(ev.packet);
        // Negative means never, and the 64-bit type leaves every 32-bit reason usable, 0 included.
        // The size check makes this happen once, and the flush sends the disconnect at once.
        if (endWith >= 0 && out.Received.size() == 1) {
          enet_peer_disconnect(peer, static_cast<uint32_t>(endWith));
          enet_host_flush(host);
        }
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        out.Ended = true;
        out.Reason = ev.data;
      }
    }
  }
  // Destroying the host tells the other side nothing; if the link is still up, that side has to
  // notice the silence by itself.
  enet_host_destroy(host);
  return out;
}

NetnsPair::NetnsPair() {
  if (geteuid() != 0) return;
  // A network namespace belongs to a thread, hence thread-self. It is opened before any Enter so
  // that Home has a way back.
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) return;
  std::string tag = std::to_string(getpid());
  // The process id keeps test processes running side by side apart. The names are set before the
  // script runs, so the destructor also removes what a script that failed halfway has made.
  names_[0] = "twnA" + tag;
  names_[1] = "twnB" + tag;
  std::string va = "twva" + tag, vb = "twvb" + tag;
  std::string q = " >/dev/null 2>&1";
  // Stops at the first command that fails. Each end of the pair is moved before it gets its
  // address, because a move to another namespace clears addresses and takes the link down.
  std::string script = "ip netns add " + names_[0] + q + " && ip netns add " + names_[1] + q +
                       " && ip link add " + va + " type veth peer name " + vb + q +
                       " && ip link set " + va + " netns " + names_[0] + q +
                       " && ip link set " + vb + " netns " + names_[1] + q +
                       " && ip -n " + names_[0] + " addr add 192.0.2.1/24 broadcast 192.0.2.255 dev " + va + q +
                       " && ip -n " + names_[1] + " addr add 192.0.2.2/24 broadcast 192.0.2.255 dev " + vb + q +
                       " && ip -n " + names_[0] + " link set " + va + " up" + q +
                       " && ip -n " + names_[1] + " link set " + vb + " up" + q +
                       " && ip -n " + names_[0] + " link set lo up" + q +
                       " && ip -n " + names_[1] + " link set lo up" + q;
  if (std::system(script.c_str()) != 0) return;
  for (int i = 0; i < 2; ++i) {
    fds_[i] = open(("/var/run/netns/" + names_[i]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fds_[i] < 0) return;
  }
  ready_ = true;
}

NetnsPair::~NetnsPair() {
  // Leaves the namespace first, so that the calling thread is not inside one being deleted.
  Home();
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] >= 0) close(fds_[i]);
    if (!names_[i].empty()) {
      // A namespace that is already gone is removed as well.
      [[maybe_unused]] const int removed = std::system(("ip netns del " + names_[i] + " >/dev/null 2>&1").c_str());
    }
  }
  if (home_ >= 0) close(home_);
}

// Moves only the calling thread. Sockets stay in the namespace they were opened in, so one opened
// here still works there after Home().
bool NetnsPair::Enter(int i) { return ready_ && setns(fds_[i], CLONE_NEWNET) == 0; }

void NetnsPair::Home() {
  if (home_ >= 0) setns(home_, CLONE_NEWNET);
}

}  // namespace tw::session
