// The session directory, both sides. The input is a run of requests, one a
// line: the first byte picks the source address and how far the clock moves,
// the rest is a query ("op=register&guid=..."). The server's directory
// answers each; whatever it lists the game's parser takes whole, and every
// ticket it gives the game's parser reads. The whole input is also fed to the
// game's parsers as an answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "DirectoryQuery.h"
#include "SessionDirectory.h"
#include "platform/DirectoryClient.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckAnswerParsers(input);

  static const char* const kSources[] = {"203.0.113.5", "198.51.100.7", "192.0.2.1", "2001:db8::1"};
  world::DirectoryLimits limits;
  limits.MaxEntries = 8;
  limits.MaxPerAddress = 3;
  limits.MaxListed = 5;
  limits.RequestsPerMinute = 600;
  limits.RequestBurst = 50;
  int64_t now = 0;
  int tickets = 0;
  world::SessionDirectory dir(limits, [&] { return now; }, [&] { return "T" + std::to_string(++tickets); });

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
