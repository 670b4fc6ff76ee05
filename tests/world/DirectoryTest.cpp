// The session directory on a clock of the test's own: scripts of requests
// from several addresses, each answer checked, time moved between steps.
// Then the real program on loopback: the address listed is the one the
// server saw.
#include <gtest/gtest.h>

#include "DirectoryQuery.h"
#include "SessionDirectory.h"
#include "WorldClient.h"

namespace tw::world {
namespace {

constexpr const char* kGuid = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
constexpr const char* kOther = "{00000000-1111-2222-3333-444444444444}";
constexpr const char* kHostA = "203.0.113.5";
constexpr const char* kHostB = "198.51.100.7";

std::string Reg(const std::string& rest, const char* guid = kGuid) {
  return std::string("op=register&guid=") + guid + "&v=2&" + rest;
}
// A well-formed registration of session `sid` on `port`.
std::string RegOk(int port, const std::string& sid = "00000000000000AB", const std::string& name = "GAME",
                  const std::string& counts = "players=1&most=6&match=0") {
  return Reg("sid=" + sid + "&name=" + name + "&" + counts + "&port=" + std::to_string(port));
}
const std::string kList = std::string("op=list&guid=") + kGuid + "&v=2";

std::string Row(const char* from, int port, const std::string& sid, int players, int most, int match,
                const std::string& name) {
  return std::string(from) + "|" + std::to_string(port) + "|" + sid + "|" + std::to_string(players) + "|" +
         std::to_string(most) + "|" + std::to_string(match) + "|" + name + "|\n";
}

struct Step {
  int64_t AfterMs;      // the clock moves on this much first
  const char* From;     // source address
  std::string Query;
  int Status;
  std::string Body;     // the whole answer
  bool Head = false;
};

struct Script {
  const char* What;
  std::vector<Step> Steps;
};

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
        limits, [this] { return now_; }, [this] { return "TK" + std::to_string(++tickets_); });
  }
  void Run(const Script& script, DirectoryLimits limits) {
    auto dir = Make(limits);
    for (size_t i = 0; i < script.Steps.size(); ++i) {
      const Step& s = script.Steps[i];
      now_ += s.AfterMs;
      const DirectoryReply r = dir->Handle(s.From, ArgsOf(s.Query), s.Query.size(), s.Head);
      EXPECT_EQ(r.Status, s.Status) << script.What << ", step " << i + 1 << ": " << s.Query;
      EXPECT_EQ(r.Body, s.Body) << script.What << ", step " << i + 1 << ": " << s.Query;
    }
  }
  int64_t now_ = 0;
  int tickets_ = 0;
};

TEST_F(Directory, RegistrationRenewalExpiryAndWithdrawal) {
  const std::string empty = "OK|0|\n";
  const std::string sid = "00000000000000AB";
  const std::vector<Script> scripts = {
      {"registered and listed with the address it came from",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
      {"a search sees only its own game and protocol version",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, Reg("sid=0000000000000002&name=OTHER&players=1&most=6&match=0&port=47625", kOther), 200,
         "OK|TK2|15|"},
        {0, kHostA,
         "op=register&guid=" + std::string(kGuid) + "&v=3&sid=0000000000000003&name=NEWER&players=1&most=6&match=0"
                                                     "&port=47626",
         200, "OK|TK3|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")},
        {0, kHostB, "op=list&guid={b32ec6c6-e98a-42ac-833c-054165599dfd}&v=2", 200,
         "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")},
        {0, kHostB, "op=list&guid=" + std::string(kGuid) + "&v=3", 200,
         "OK|1|\n" + Row(kHostA, 47626, "0000000000000003", 1, 6, 0, "NEWER")}}},
      {"renewals keep an entry and carry its count and match flag; silence ends it",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {14000, kHostA, "op=renew&ticket=TK1&players=3&match=1", 200, "OK|"},
        {14000, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 3, 6, 1, "GAME")},
        {999, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 3, 6, 1, "GAME")},
        {1, kHostB, kList, 200, empty},
        {0, kHostA, "op=renew&ticket=TK1&players=3&match=1", 404, "ERR|no such entry"}}},
      {"a ticket is good only from the address that registered, and only within the entry's bounds",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostB, "op=renew&ticket=TK1&players=2&match=0", 404, "ERR|no such entry"},
        {0, kHostB, "op=withdraw&ticket=TK1", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK9&players=2&match=0", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK1&players=7&match=0", 400, "ERR|bad request"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
      {"a withdrawn entry is gone at once, and only once",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, "op=withdraw&ticket=TK1", 200, "OK|"},
        {0, kHostB, kList, 200, empty},
        {0, kHostA, "op=withdraw&ticket=TK1", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK1&players=1&match=0", 404, "ERR|no such entry"}}},
      {"a host port registering again replaces its entry; the old ticket is void",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, RegOk(47624, "00000000000000CD", "AGAIN"), 200, "OK|TK2|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, "00000000000000CD", 1, 6, 0, "AGAIN")},
        {0, kHostA, "op=renew&ticket=TK1&players=1&match=0", 404, "ERR|no such entry"}}},
      {"one row per session identifier: the oldest entry naming it",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {1000, kHostB, RegOk(47700, sid, "IMPOSTOR"), 200, "OK|TK2|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")},
        {0, kHostA, "op=withdraw&ticket=TK1", 200, "OK|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostB, 47700, sid, 1, 6, 0, "IMPOSTOR")}}},
      {"a full session is kept but not listed until a place is free",
       {{0, kHostA, RegOk(47624, sid, "FULL", "players=6&most=6&match=0"), 200, "OK|TK1|15|"},
        {0, kHostB, kList, 200, empty},
        {0, kHostA, "op=renew&ticket=TK1&players=5&match=0", 200, "OK|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 5, 6, 0, "FULL")}}},
      {"HEAD lists but never writes",
       {{0, kHostA, RegOk(47624), 405, "ERR|GET only", true},
        {0, kHostB, kList, 200, empty, true},
        {0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, "op=withdraw&ticket=TK1", 405, "ERR|GET only", true},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
  };
  for (const Script& s : scripts) Run(s, Limits());
}

TEST_F(Directory, LimitsPerAddressInAllInOneListAndOnTheRate) {
  auto sidOf = [](int i) { return "000000000000000" + std::to_string(i); };
  // Four from A, then the fifth refused; two more from B fill the directory.
  Script fill{"entries per address and in all", {}};
  for (int i = 1; i <= 4; ++i)
    fill.Steps.push_back({0, kHostA, RegOk(47623 + i, sidOf(i)), 200, "OK|TK" + std::to_string(i) + "|15|"});
  fill.Steps.push_back({0, kHostA, RegOk(47629, sidOf(5)), 403, "ERR|too many sessions"});
  fill.Steps.push_back({0, kHostB, RegOk(47624, sidOf(6)), 200, "OK|TK5|15|"});
  fill.Steps.push_back({0, kHostB, RegOk(47625, sidOf(7)), 200, "OK|TK6|15|"});
  fill.Steps.push_back({0, "192.0.2.1", RegOk(47624, sidOf(8)), 503, "ERR|directory full"});
  // One withdrawn from A makes room for A again.
  fill.Steps.push_back({0, kHostA, "op=withdraw&ticket=TK2", 200, "OK|"});
  fill.Steps.push_back({0, kHostA, RegOk(47629, sidOf(9)), 200, "OK|TK7|15|"});
  // The list holds the five oldest.
  std::string five = "OK|5|\n";
  five += Row(kHostA, 47624, sidOf(1), 1, 6, 0, "GAME") + Row(kHostA, 47626, sidOf(3), 1, 6, 0, "GAME") +
          Row(kHostA, 47627, sidOf(4), 1, 6, 0, "GAME") + Row(kHostB, 47624, sidOf(6), 1, 6, 0, "GAME") +
          Row(kHostB, 47625, sidOf(7), 1, 6, 0, "GAME");
  fill.Steps.push_back({0, "192.0.2.1", kList, 200, five});
  Run(fill, Limits());

  // 20 at once, then one every half second (120 a minute); each address its own.
  Script rate{"requests per address", {}};
  for (int i = 0; i < 20; ++i) rate.Steps.push_back({0, kHostA, kList, 200, "OK|0|\n"});
  rate.Steps.push_back({0, kHostA, kList, 429, "ERR|slow down"});
  rate.Steps.push_back({0, kHostA, "op=nonsense", 429, "ERR|slow down"});
  rate.Steps.push_back({0, kHostB, kList, 200, "OK|0|\n"});
  rate.Steps.push_back({500, kHostA, kList, 200, "OK|0|\n"});
  rate.Steps.push_back({0, kHostA, kList, 429, "ERR|slow down"});
  Run(rate, Limits());
}

TEST_F(Directory, MalformedRequestsAreRefusedAndStoreNothing) {
  const std::string ok = "sid=00000000000000AB&name=GAME&players=1&most=6&match=0&port=47624";
  auto with = [&](const std::string& key, const std::optional<std::string>& value) {
    // `ok` with one field's value replaced (nullopt drops the field).
    std::string out;
    for (const auto& [k, v] : ArgsOf(ok)) {
      if (k == key && !value) continue;
      out += (out.empty() ? "" : "&") + k + "=" + (k == key ? *value : *v);
    }
    return Reg(out);
  };
  struct Case {
    const char* What;
    std::string Query;
    int Status = 400;
    std::string Body = "ERR|bad request";
    const char* From = kHostA;
  };
  const std::vector<Case> cases = {
      {"no op", "guid=" + std::string(kGuid) + "&v=2"},
      {"unknown op", "op=delete&ticket=TK1"},
      {"unknown key", with("port", "47624&colour=red")},
      {"key twice", with("port", "47624&port=47625")},
      {"key without value", with("port", "47624&match")},
      {"missing field", with("name", std::nullopt)},
      {"guid without braces", Reg(ok, "B32EC6C6-E98A-42AC-833C-054165599DFD")},
      {"guid not hex", Reg(ok, "{G32EC6C6-E98A-42AC-833C-054165599DFD}")},
      {"guid dashes moved", Reg(ok, "{B32EC6C6E-98A-42AC-833C-054165599DFD}")},
      {"version 0", "op=register&guid=" + std::string(kGuid) + "&v=0&" + ok},
      {"version 256", "op=register&guid=" + std::string(kGuid) + "&v=256&" + ok},
      {"version with a leading zero", "op=register&guid=" + std::string(kGuid) + "&v=02&" + ok},
      {"session id all zeros", with("sid", "0000000000000000")},
      {"session id short", with("sid", "00000000000000A")},
      {"session id not hex", with("sid", "00000000000000AX")},
      {"empty name", with("name", "")},
      {"name of blanks", with("name", "   ")},
      {"name of 17", with("name", "ABCDEFGHIJKLMNOPQ")},
      {"name with a bar", with("name", "A|B")},
      {"name with a line break", with("name", "A\nB")},
      {"name with a byte over 127", with("name", "A\xC3\xA9")},
      {"players 0", with("players", "0")},
      {"players over most", with("players", "7")},
      {"players signed", with("players", "+1")},
      {"most 1", with("most", "1")},
      {"most 65", with("most", "65")},
      {"port 0", with("port", "0")},
      {"port 65536", with("port", "65536")},
      {"port in hex", with("port", "0x1F")},
      {"match 2", with("match", "2")},
      {"list without version", "op=list&guid=" + std::string(kGuid)},
      {"list with a bad guid", "op=list&guid=x&v=2"},
      {"renew without match", "op=renew&ticket=TK1&players=1"},
      {"withdraw with more", "op=withdraw&ticket=TK1&players=1"},
      {"over 512 bytes", with("name", "GAME&" + std::string(600, 'x')), 414, "ERR|request too long"},
      {"from an IPv6 address", Reg(ok), 400, "ERR|IPv4 only", "2001:db8::1"},
  };
  auto dir = Make(Limits());
  for (const Case& c : cases) {
    const DirectoryArgs args = ArgsOf(c.Query);
    const DirectoryReply r = dir->Handle(c.From, args, c.Query.size(), false);
    EXPECT_EQ(r.Status, c.Status) << c.What;
    EXPECT_EQ(r.Body, c.Body) << c.What;
    now_ += 1000;  // within the rate
  }
  EXPECT_EQ(dir->Size(), 0u);
  EXPECT_EQ(dir->Handle(kHostB, ArgsOf(kList), kList.size(), false).Body, "OK|0|\n");
}

// The real program: a registration lists the address the connection came
// from; an X-Forwarded-For from anyone but the trusted proxy is ignored; the
// directory's settings hold; a body is refused as on every route.
TEST(DirectoryServer, ListsTheAddressTheServerSaw) {
  worldtest::ServerProcess server(
      {"--db", ":memory:", "--directory-per-address", "1", "--directory-burst", "3", "--directory-lifetime", "60"});
  const std::string reg = "/sessions?" + RegOk(47624, "00000000000000AB", "NET%20GAME");
  const worldtest::Reply r =
      worldtest::Fetch(server.Port, reg, "X-Forwarded-For: 192.0.2.99\r\n", "GET", "127.0.0.7");
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(r.Body.substr(0, 3), "OK|");
  const worldtest::Reply list = worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8");
  EXPECT_EQ(list.Status, 200);
  EXPECT_EQ(list.Body, "OK|1|\n" + Row("127.0.0.7", 47624, "00000000000000AB", 1, 6, 0, "NET GAME"));
  EXPECT_EQ(r.Body.substr(r.Body.size() - 4), "|60|");

  const worldtest::Reply second =
      worldtest::Fetch(server.Port, "/sessions?" + RegOk(47625, "00000000000000AC"), "", "GET", "127.0.0.7");
  EXPECT_EQ(second.Status, 403);
  for (int i = 0; i < 2; ++i)  // three at once from one address
    EXPECT_EQ(worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8").Status, 200);
  const worldtest::Reply slow = worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8");
  EXPECT_EQ(slow.Status, 429);
  EXPECT_NE(slow.Head.find("Retry-After"), std::string::npos);
  const worldtest::Reply body = worldtest::Fetch(server.Port, "/sessions?" + kList,
                                                 "Content-Length: 5\r\n", "GET", "127.0.0.9");
  EXPECT_EQ(body.Status, 413);
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace tw::world
