// The internet list's round trips: the searcher's probe of each listed host
// is timed to that host's own answer for its own session, and a row whose
// host does not answer there gets no figure; the searcher's own leg to the
// introducer is timed to the introducer's cookie.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "session/SessionNet.h"
#include "session/SessionParse.h"
#include "session/SessionProbe.h"
#include "support/SessionTestKit.h"

namespace tw::session {
namespace {

TEST(ProbeRoundTrips, TimesOnlyTheListedHostsAnswerForItsSession) {
  NetConfig c;
  c.Guid = UniqueGuid("3333");
  c.BindAddress = "127.0.0.1";
  c.BasePort = UniquePortBase();
  c.MaxPlayers = 4;
  auto open = SessionNet::Create(c, "OPEN", "H");
  NetConfig one = c;
  one.MaxPlayers = 1;
  auto full = SessionNet::Create(one, "FULL", "H");  // a full session answers nobody

  auto at = [](uint64_t sid, uint16_t port) {
    FoundSession f;
    f.Host = {INADDR_LOOPBACK, port};
    f.SessionId = sid;
    return f;
  };
  struct Row {
    const char* what;
    FoundSession listed;
    bool timed;
  };
  const Row rows[] = {
      {"the listed host", at(open->SessionId(), open->BoundPort()), true},
      {"another session answers at that address", at(open->SessionId() + 1, open->BoundPort()), false},
      {"a full session", at(full->SessionId(), full->BoundPort()), false},
      {"nobody there", at(open->SessionId(), static_cast<uint16_t>(c.BasePort + 15)), false},
  };
  std::vector<FoundSession> listed;
  for (const Row& r : rows) listed.push_back(r.listed);
  const std::vector<int> rtt = ProbeRoundTrips(c, listed, 0, 600).Direct;
  ASSERT_EQ(rtt.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(rows[i].what);
    if (rows[i].timed) {
      EXPECT_GE(rtt[i], 0);
      EXPECT_LT(rtt[i], 600);
    } else {
      EXPECT_EQ(rtt[i], -1);
    }
  }
  EXPECT_TRUE(ProbeRoundTrips(c, listed, 0, 0).Direct == std::vector<int>(listed.size(), -1)) << "a probe switched off";
}

// The introducer answers each intent 250 ms late, after the next round's
// intent went (rounds every 200 ms): its cookie is timed from the intent it
// answers. Only a cookie from the introducer's own address and port counts.
TEST(ProbeRoundTrips, TimesTheSearchersLegToTheIntroducerByItsCookie) {
  const uint64_t sid = 0x1122334455667788ull;
  auto cookie = [](const std::vector<uint8_t>& got) {
    return got == EncodeIntent(0x1122334455667788ull) ? IntroducerCookie(42) : std::vector<uint8_t>{};
  };
  auto garbage = [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{'T', 'W', 'D', 'C', 2, 1}; };
  struct Case {
    const char* what;
    StandInIntroducer::Answer answer;
    bool elsewhere;
    uint64_t asked;  // the session named, 0: none
    bool timed;
  };
  const Case cases[] = {
      {"the introducer's cookie", cookie, false, sid, true},
      {"a cookie from another port", cookie, true, sid, false},
      {"no cookie", garbage, false, sid, false},
      {"no session to name", cookie, false, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StandInIntroducer introducer(k.answer, 250, k.elsewhere);
    NetConfig c;
    c.Guid = UniqueGuid("3334");
    c.BindAddress = "127.0.0.1";
    c.Introducer = {INADDR_LOOPBACK, introducer.Port()};
    const ProbeResult got = ProbeRoundTrips(c, {}, k.asked, 600);
    if (k.timed) {
      EXPECT_GE(got.DirectoryLegMs, 250);
      EXPECT_LT(got.DirectoryLegMs, 600);
    } else {
      EXPECT_EQ(got.DirectoryLegMs, -1);
    }
    // An intent a round until answered: the second went before the first's cookie came.
    if (k.asked) EXPECT_GE(introducer.Heard.load(), 2);
    else EXPECT_EQ(introducer.Heard.load(), 0);
  }
}

}  // namespace
}  // namespace tw::session
