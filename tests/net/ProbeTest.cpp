// The internet list's round trips: the searcher's probe of each listed host
// is timed to that host's own answer for its own session, and a row whose
// host does not answer there gets no figure.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "session/SessionNet.h"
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
  const std::vector<int> rtt = ProbeRoundTrips(c, listed, 600);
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
  EXPECT_TRUE(ProbeRoundTrips(c, listed, 0) == std::vector<int>(listed.size(), -1)) << "a probe switched off";
}

}  // namespace
}  // namespace tw::session
