// The session directory, both sides. The input is a run of requests, one a
// line: the first byte picks the source address and how far the clock moves,
// the rest is a query ("op=register&guid=...") or, when it begins "TWD" or
// "TWRW" (a where), a datagram to the introducer (from a port the first byte
// gives). The
// server's directory answers each; whatever it lists the game's parser takes
// whole, every ticket it gives the game's parser reads, and every datagram
// it sends is small and goes where the rules say, from the directory's
// address the rules say; what answers a joiner is never longer than what it
// sent. A cookie is echoed at once, as a joiner would. The whole input is
// also fed to the game's parsers as an answer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "DirectoryQuery.h"
#include "SessionDirectory.h"
#include "session/DirectoryClient.h"
#include "session/SipHash.h"

using namespace tw;

namespace {

void CheckAnswerParsers(const std::string& body) {
  if (auto list = session::ParseDirectoryList(body)) {
    FUZZ_CHECK(list->size() <= session::kDirectoryMaxListed);
    for (const auto& d : *list) {
      const auto& s = d.Session;
      FUZZ_CHECK(!s.Name.empty() && s.Name.size() <= session::kDirectoryMaxName);
      FUZZ_CHECK(s.Host.Port != 0 && s.Host.Ip != 0 && s.SessionId != 0);
      FUZZ_CHECK(s.Players >= 1 && s.Players < s.MaxPlayers && s.MaxPlayers <= session::kDirectoryMaxMost);
      for (const auto& e : *list) FUZZ_CHECK(&e == &d || e.Session.SessionId != s.SessionId);
    }
  }
  if (auto t = session::ParseDirectoryTicket(body)) FUZZ_CHECK(!t->Ticket.empty() && t->LifetimeSeconds > 0);
}

uint64_t Le(const std::string& bytes, size_t at, int count) {
  uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// A datagram from ip:port and what the directory sent for it.
// The directory's own two addresses the datagrams go to.
constexpr uint32_t kLocal[] = {0x0A000001, 0x0A000002};

void CheckDatagram(uint32_t ip, uint16_t port, uint32_t local, const std::string& in,
                   const std::optional<world::DirectoryDatagram>& out, const uint32_t (&hosts)[3]) {
  if (!out) return;
  const std::string& b = out->Bytes;
  FUZZ_CHECK(b.size() <= world::IntroducerMaxOut && in.size() <= world::IntroducerMaxIn);
  if (in.rfind("TWRW", 0) == 0) {
    // Here: to the where's source, saying where it came from, shorter.
    FUZZ_CHECK(b.size() == 19 && b.size() < in.size() && b.compare(0, 5, "TWRH\x01") == 0);
    FUZZ_CHECK(out->Ip == ip && out->Port == port && Le(b, 13, 4) == ip && Le(b, 17, 2) == port);
    FUZZ_CHECK(out->From == local && Le(b, 5, 8) == Le(in, 5, 8));
    return;
  }
  FUZZ_CHECK(b.size() >= 5 && b[4] == world::IntroducerVersion);
  if (in.rfind("TWDB", 0) == 0) {
    // Seen goes back to the sender and says where it came from.
    FUZZ_CHECK(b.size() == 11 && b.compare(0, 4, "TWDS") == 0);
    FUZZ_CHECK(out->Ip == ip && out->Port == port && Le(b, 5, 4) == ip && Le(b, 9, 2) == port);
    FUZZ_CHECK(out->From == local);
    return;
  }
  // A joiner is answered with no more than it sent.
  FUZZ_CHECK(in.rfind("TWDJ", 0) == 0 && b.size() <= in.size());
  if (in.size() == 13) {
    // A cookie, to the intent's source, from where the intent went.
    FUZZ_CHECK(b.size() == 13 && b.compare(0, 4, "TWDC") == 0);
    FUZZ_CHECK(out->Ip == ip && out->Port == port && out->From == local);
    return;
  }
  // An introduction goes to a host that registered, carrying the joiner,
  // tagged with something only the directory and the host know.
  FUZZ_CHECK(in.size() == 29 && b.size() == 27 && b.compare(0, 4, "TWDI") == 0);
  FUZZ_CHECK(std::find(std::begin(hosts), std::end(hosts), out->Ip) != std::end(hosts) && out->Port != 0);
  FUZZ_CHECK(Le(b, 5, 8) == Le(in, 5, 8) && Le(b, 13, 4) == ip && Le(b, 17, 2) == port);
  FUZZ_CHECK(out->From == kLocal[0] || out->From == kLocal[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckAnswerParsers(input);

  static const char* const kSources[] = {"203.0.113.5", "198.51.100.7", "192.0.2.1", "2001:db8::1"};
  static const uint32_t kIps[] = {0xCB007105, 0xC6336407, 0xC0000201};  // the IPv4 ones
  world::DirectoryLimits limits;
  limits.MaxEntries = 8;
  limits.MaxPerAddress = 3;
  limits.MaxListed = 5;
  limits.RequestsPerMinute = 600;
  limits.RequestBurst = 50;
  int64_t now = 0;
  int tickets = 0;
  const std::array<uint8_t, 16> secret = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};
  world::SessionDirectory dir(limits, [&] { return now; }, [&] { return "T" + std::to_string(++tickets); }, secret);

  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const auto pick = static_cast<uint8_t>(line[0]);
    now += (pick >> 2) * 250;  // up to some 16 s a step
    const std::string query = line.substr(1);
    if (query.rfind("TWD", 0) == 0 || query.rfind("TWRW", 0) == 0) {
      // The IPv6 source stands for a datagram from nowhere (address 0).
      const uint32_t ip = (pick & 3) == 3 ? 0 : kIps[pick & 3];
      const auto port = static_cast<uint16_t>(40000 + (pick >> 2));
      const uint32_t local = kLocal[pick >> 7];
      const auto out = dir.Datagram(ip, port, query, local);
      CheckDatagram(ip, port, local, query, out, kIps);
      if (out && out->Bytes.rfind("TWDC", 0) == 0) {
        // The joiner echoes its cookie.
        const std::string echo = query + out->Bytes.substr(5) + std::string(8, '\0');
        CheckDatagram(ip, port, local, echo, dir.Datagram(ip, port, echo, local), kIps);
      }
      FUZZ_CHECK(dir.Size() <= limits.MaxEntries);
      continue;
    }
    const world::DirectoryReply r = dir.Handle(kSources[pick & 3], world::ArgsOf(query), query.size(), false);
    FUZZ_CHECK(r.Status == 200 || r.Status == 400 || r.Status == 403 || r.Status == 404 || r.Status == 414 ||
               r.Status == 429 || r.Status == 503);
    FUZZ_CHECK(dir.Size() <= limits.MaxEntries);
    if (r.Status != 200) continue;
    if (r.Body.rfind("OK|", 0) == 0 && r.Body.find('\n') != std::string::npos) {
      // A list: the game takes every row the directory gives.
      const auto list = session::ParseDirectoryList(r.Body);
      FUZZ_CHECK(list.has_value());
      const size_t rows = static_cast<size_t>(std::count(r.Body.begin(), r.Body.end(), '\n')) - 1;
      FUZZ_CHECK(rows <= limits.MaxListed);
      FUZZ_CHECK(list->size() == rows);
    } else if (r.Body != "OK|") {
      FUZZ_CHECK(session::ParseDirectoryTicket(r.Body).has_value());
    }
  }
  return 0;
}
