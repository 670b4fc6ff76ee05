// What the session directory's tests share: requests and datagrams built
// field by field, and scripts of steps run on a clock of the test's own.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DirectoryQuery.h"
#include "SessionDirectory.h"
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

struct Step {
  int64_t AfterMs;      // the clock moves on this much first
  const char* From;     // source address
  std::string Query;
  int Status;
  std::string Body;     // the whole answer (a list's rows in any order)
  bool Head = false;
};

struct Script {
  const char* What;
  std::vector<Step> Steps;
};

inline constexpr std::array<uint8_t, 16> kSecret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

class Directory : public ::testing::Test {
 protected:
  DirectoryLimits Limits() {
    DirectoryLimits l;
    l.LifetimeMs = 15000;
    l.MaxEntries = 6;
    l.MaxPerAddress = 4;
    l.MaxListed = 5;
    l.MaxQuery = 512;
    l.RequestsPerMinute = 120;
    l.RequestBurst = 20;
    return l;
  }
  std::unique_ptr<SessionDirectory> Make(DirectoryLimits limits) {
    now_ = 1000000;
    tickets_ = 0;
    return std::make_unique<SessionDirectory>(
        limits, [this] { return now_; }, [this] { return "TK" + std::to_string(++tickets_); }, kSecret);
  }
  DirectoryReply Ask(SessionDirectory& dir, const char* from, const std::string& query) {
    return dir.Handle(from, ArgsOf(query), query.size(), false);
  }
  void Run(const Script& script, DirectoryLimits limits) {
    auto dir = Make(limits);
    for (size_t i = 0; i < script.Steps.size(); ++i) {
      const Step& s = script.Steps[i];
      now_ += s.AfterMs;
      const DirectoryReply r = dir->Handle(s.From, ArgsOf(s.Query), s.Query.size(), s.Head);
      EXPECT_EQ(r.Status, s.Status) << script.What << ", step " << i + 1 << ": " << s.Query;
      EXPECT_EQ(Sorted(r.Body), Sorted(s.Body)) << script.What << ", step " << i + 1 << ": " << s.Query;
    }
  }
  int64_t now_ = 0;
  int tickets_ = 0;
};

// A step of a script mixing the two ways in: an HTTP query (Port 0, Want
// "STATUS BODY") or a datagram from From:Port (Want the datagram sent back,
// "" for none, and To where it goes). A Join step sends the intent Sent,
// echoes the cookie it is answered with, and Want is what the echo brings
// (no cookie: nothing, and Want must be "").
struct Mixed {
  int64_t AfterMs;
  const char* From;
  uint16_t Port;
  std::string Sent;
  std::string Want;
  std::string To = "";
  bool Join = false;
};

struct MixedScript {
  const char* What;
  std::vector<Mixed> Steps;
};

inline Mixed Join(const char* from, uint16_t port, uint64_t sid, std::string want, std::string to = "") {
  return {0, from, port, Intent(sid), std::move(want), std::move(to), true};
}

class Introducer : public Directory {
 protected:
  void Run(const MixedScript& script, DirectoryLimits limits) {
    auto dir = Make(limits);
    for (size_t i = 0; i < script.Steps.size(); ++i) {
      const Mixed& s = script.Steps[i];
      now_ += s.AfterMs;
      const std::string where = std::string(script.What) + ", step " + std::to_string(i + 1);
      if (s.Port == 0) {
        const DirectoryReply r = dir->Handle(s.From, ArgsOf(s.Sent), s.Sent.size(), false);
        EXPECT_EQ(std::to_string(r.Status) + " " + Sorted(r.Body), Sorted(s.Want)) << where << ": " << s.Sent;
        continue;
      }
      auto out = dir->Datagram(IpOf(s.From), s.Port, s.Sent);
      if (s.Join && out) {
        // The cookie comes back to the intent's source, as long as the intent.
        EXPECT_EQ(EndpointText(out->Ip, out->Port), EndpointText(IpOf(s.From), s.Port)) << where;
        EXPECT_NE(CookieOf(out->Bytes), 0u) << where;
        out = dir->Datagram(IpOf(s.From), s.Port, Echo(LeOf(s.Sent, 5, 8), CookieOf(out->Bytes)));
      }
      EXPECT_EQ(out ? out->Bytes : "", s.Want) << where;
      if (!out) continue;
      EXPECT_EQ(EndpointText(out->Ip, out->Port), s.To) << where;
      EXPECT_LE(out->Bytes.size(), IntroducerMaxOut) << where;
    }
  }
};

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
  ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(bytes.size()));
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
