#include "support/SessionTestKit.h"

#include <arpa/inet.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>

#include "platform/SessionNet.h"

namespace tw::session {

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
        client = from;
        haveClient = true;
      }
      std::vector<uint8_t> b(buf, buf + n);
      int roll = static_cast<int>(rng() % 100);
      if (roll < drop_) {
        ++dropped_;
      } else if (roll < drop_ + delay_) {
        held.push_back({NowMs() + 5 + static_cast<int>(rng() % 40), toTarget, std::move(b)});
      } else {
        forward(toTarget, b);
      }
    }
    int64_t now = NowMs();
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
  InitNetwork();
  ENetAddress local{};
  enet_address_set_host_ip(&local, "127.0.0.1");
  local.port = 0;
  ENetHost* host = enet_host_create(&local, 1, 1, 0, 0);
  if (!host) return false;
  ENetAddress to{};
  enet_address_set_host_ip(&to, "127.0.0.1");
  to.port = static_cast<enet_uint16>(port);
  ENetPeer* peer = enet_host_connect(host, &to, 1, connectKind);
  bool connected = false;
  ENetEvent ev;
  int64_t deadline = NowMs() + 3000;
  while (!connected && NowMs() < deadline) {
    if (enet_host_service(host, &ev, 10) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
  }
  if (connected) {
    for (auto& p : packets) {
      ENetPacket* pk = enet_packet_create(p.data(), p.size(), ENET_PACKET_FLAG_RELIABLE);
      if (enet_peer_send(peer, 0, pk) != 0) enet_packet_destroy(pk);
    }
    int64_t until = NowMs() + lingerMs;
    while (NowMs() < until) {
      if (enet_host_service(host, &ev, 5) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    }
  }
  enet_host_destroy(host);
  return connected;
}

NetnsPair::NetnsPair() {
  if (geteuid() != 0) return;
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) return;
  std::string tag = std::to_string(getpid());
  names_[0] = "twnA" + tag;
  names_[1] = "twnB" + tag;
  std::string va = "twva" + tag, vb = "twvb" + tag;
  std::string q = " >/dev/null 2>&1";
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
  Home();
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] >= 0) close(fds_[i]);
    if (!names_[i].empty()) std::system(("ip netns del " + names_[i] + " >/dev/null 2>&1").c_str());
  }
  if (home_ >= 0) close(home_);
}

bool NetnsPair::Enter(int i) { return ready_ && setns(fds_[i], CLONE_NEWNET) == 0; }

void NetnsPair::Home() {
  if (home_ >= 0) setns(home_, CLONE_NEWNET);
}

}  // namespace tw::session
