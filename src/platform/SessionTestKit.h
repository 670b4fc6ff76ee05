// Network helpers for the session tests, kept here because only the platform
// layer may touch sockets: a lossy UDP relay, raw datagrams, and a pair of
// network namespaces joined by a veth pair. Loopback and own namespaces only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tw::session {

// Forwards datagrams between one client (whoever sends to Port()) and
// 127.0.0.1:targetPort, dropping `dropPercent` of them and holding back
// `delayPercent` for a few milliseconds (which also reorders them).
class LossyRelay {
 public:
  LossyRelay(int targetPort, int dropPercent, int delayPercent, uint32_t seed);
  ~LossyRelay();
  int Port() const { return port_; }
  int Dropped() const { return dropped_; }

 private:
  void Run(uint32_t seed);
  int front_ = -1, back_ = -1, port_ = 0, target_;
  int drop_, delay_;
  std::atomic<bool> stop_{false};
  std::atomic<int> dropped_{0};
  std::thread thread_;
};

// Sends one datagram from a fresh socket to 127.0.0.1:port.
void SendDatagram(int port, const std::vector<uint8_t>& bytes);

// Connects to 127.0.0.1:port as a session link of `connectKind`, sends the
// packets in order, waits `lingerMs`, and vanishes. True if it got connected.
bool SendLinkPackets(int port, uint32_t connectKind, const std::vector<std::vector<uint8_t>>& packets, int lingerMs);

// Two network namespaces linked by a veth pair, 192.0.2.1/24 and 192.0.2.2/24
// (a documentation range, reachable only between the two). Needs root and
// `ip netns`; Ready() is false otherwise. Enter(i) moves the calling thread
// into namespace i; Home() back to where it started.
class NetnsPair {
 public:
  NetnsPair();
  ~NetnsPair();
  bool Ready() const { return ready_; }
  bool Enter(int i);
  void Home();

 private:
  std::string names_[2];
  int home_ = -1;
  int fds_[2] = {-1, -1};
  bool ready_ = false;
};

}  // namespace tw::session
