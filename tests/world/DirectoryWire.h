// The session directory's wire for its tests and benchmark: requests and
// introducer datagrams built field by field, UDP sockets on loopback.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "session/SipHash.h"

namespace tw::world::dirtest {

inline constexpr const char* kGuid = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
inline constexpr const char* kOther = "{00000000-1111-2222-3333-444444444444}";
inline constexpr const char* kHostA = "203.0.113.5";
inline constexpr const char* kHostB = "198.51.100.7";
inline constexpr uint32_t kIpA = 0xCB007105;  // kHostA
inline constexpr uint32_t kIpB = 0xC6336407;  // kHostB
// Listing keys: the session's members all know theirs.
inline constexpr const char* kKey = "0123456789ABCDEF0123456789abcdef";
inline constexpr const char* kOtherKey = "FEDCBA9876543210FEDCBA9876543210";

inline std::string Reg(const std::string& rest, const char* guid = kGuid) {
  return std::string("op=register&guid=") + guid + "&v=2&" + rest;
}
// A well-formed registration of session `sid` on `port`.
inline std::string RegOk(int port, const std::string& sid = "00000000000000AB", const std::string& name = "GAME",
                         const std::string& counts = "players=1&most=6&match=0", const std::string& key = kKey) {
  return Reg("sid=" + sid + "&name=" + name + "&" + counts + "&port=" + std::to_string(port) + "&key=" + key);
}
inline const std::string kList = std::string("op=list&guid=") + kGuid + "&v=2";

inline std::string Row(const char* from, int port, const std::string& sid, int players, int most, int match,
                       const std::string& name) {
  return std::string(from) + "|" + std::to_string(port) + "|" + sid + "|" + std::to_string(players) + "|" +
         std::to_string(most) + "|" + std::to_string(match) + "|" + name + "|\n";
}

// A row of a list that asked for the hosts' legs and routers ("paths=1").
inline std::string WithPaths(const std::string& row, const std::string& leg, const std::string& router) {
  return row.substr(0, row.size() - 1) + leg + "|" + router + "|\n";
}

// A list answer with its rows sorted: their order is the directory's shuffle.
inline std::string Sorted(const std::string& body) {
  const size_t first = body.find('\n');
  if (first == std::string::npos) return body;
  std::vector<std::string> rows;
  for (size_t at = first + 1; at < body.size();) {
    const size_t end = body.find('\n', at);
    rows.push_back(body.substr(at, end - at + 1));
    at = end == std::string::npos ? body.size() : end + 1;
  }
  std::sort(rows.begin(), rows.end());
  std::string out = body.substr(0, first + 1);
  for (const std::string& r : rows) out += r;
  return out;
}

// Introducer datagrams, built field by field.
inline std::string Le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}
inline uint64_t LeOf(const std::string& bytes, size_t at, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}
inline std::string Beacon(const std::string& ticket) {
  return std::string("TWDB\x02") + static_cast<char>(ticket.size()) + ticket;
}
inline std::string Intent(uint64_t sid) { return "TWDJ\x02" + Le(sid, 8); }
inline std::string Echo(uint64_t sid, uint64_t cookie) { return Intent(sid) + Le(cookie, 8) + Le(0, 8); }
inline std::string Seen(uint32_t ip, uint16_t port) { return "TWDS\x02" + Le(ip, 4) + Le(port, 2); }
// The cookie a directory answered with (0 when the bytes are none).
inline uint64_t CookieOf(const std::string& bytes) {
  return bytes.size() == 13 && bytes.compare(0, 5, "TWDC\x02") == 0 ? LeOf(bytes, 5, 8) : 0;
}
// An introduction of ip:port for session `sid`, tagged with the host's ticket.
inline std::string Introduce(uint64_t sid, uint32_t ip, uint16_t port, const std::string& ticket) {
  std::string out = "TWDI\x02" + Le(sid, 8) + Le(ip, 4) + Le(port, 2);
  uint8_t key[16] = {};
  for (size_t i = 0; i < 16 && i < ticket.size(); ++i) key[i] = static_cast<uint8_t>(ticket[i]);
  return out + Le(SipHash24(key, out.data() + 5, 14), 8);
}

inline uint32_t IpOf(const char* dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted, &a) == 1 ? ntohl(a.s_addr) : 0;
}
inline std::string EndpointText(uint32_t ip, uint16_t port) {
  const in_addr a{htonl(ip)};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text + (":" + std::to_string(port));
}

// A UDP socket on the loopback address `at`, its port picked by the system.
inline int UdpSocket(const char* at, uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, at, &addr.sin_addr);
  socklen_t length = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("UDP socket");
  port = ntohs(addr.sin_port);
  return fd;
}

inline void SendTo(int fd, const char* address, int port, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) !=
      static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("UDP send");
}

// The next datagram on `fd` and where it came from, "ADDRESS:PORT" ("" and
// "" when none comes within 5 s).
inline std::pair<std::string, std::string> Receive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return {"", ""};
  char buf[256];
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
  if (n < 0) return {"", ""};
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
  return {std::string(buf, static_cast<size_t>(n)), text + (":" + std::to_string(ntohs(from.sin_port)))};
}

}  // namespace tw::world::dirtest
