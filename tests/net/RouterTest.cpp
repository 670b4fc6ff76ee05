// A router's kind, read from what the world server's two sockets see and
// what gets back through it; and which pairs of kinds only the server's
// relay can link.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "session/SessionRouter.h"
#include "support/SessionTestKit.h"

namespace tw::session {
namespace {

TEST(ClassifyRouter, ReadsTheKindFromWhereTheServersSocketsSeeUsAndWhatGetsBack) {
  const auto nothing = [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; };
  struct Case {
    const char* what;
    char router;  // the stand-in's: 0 no relay beside the introducer
    RouterKind kind;
  };
  const Case cases[] = {
      {"every answer gets in", 'c', RouterKind::Cone},
      {"the relay's answer to what went to the introducer is kept out", 'p', RouterKind::PortRestricted},
      {"the relay sees another port", 's', RouterKind::Symmetric},
      {"no relay answers", 0, RouterKind::Unknown},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    StandInIntroducer server(nothing, 0, false, k.router);
    NetConfig c;
    c.BindAddress = "127.0.0.1";
    c.Introducer = {INADDR_LOOPBACK, server.Port()};
    c.Relay = {INADDR_LOOPBACK, static_cast<uint16_t>(server.Port() + 1)};
    const RouterView view = ClassifyRouter(c, 300);
    EXPECT_EQ(view.Kind, k.kind);
    EXPECT_EQ(view.Public.Ip, k.router ? kStandInPublicIp : 0u);
  }
  NetConfig none;
  EXPECT_EQ(ClassifyRouter(none, 300).Kind, RouterKind::Unknown) << "no server to ask";
}

// The table of combinations (host's router by joiner's): only the pairs no
// punch gets through need the relay, and nothing is marked on a guess.
TEST(ReachableOnlyByRelay, MarksOnlyThePairsNoPunchGetsThrough) {
  constexpr RouterKind c = RouterKind::Cone, p = RouterKind::PortRestricted, s = RouterKind::Symmetric,
                       u = RouterKind::Unknown;
  struct Case {
    RouterKind host, joiner;
    bool relayOnly;
  };
  const Case cases[] = {
      {c, c, false}, {c, p, false}, {c, s, false},  //
      {p, c, false}, {p, p, false}, {p, s, true},   //
      {s, c, false}, {s, p, true},  {s, s, true},   //
      {u, s, false}, {s, u, false}, {u, u, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(1, static_cast<char>(k.host) ? static_cast<char>(k.host) : 'u') + " by " +
                 std::string(1, static_cast<char>(k.joiner) ? static_cast<char>(k.joiner) : 'u'));
    EXPECT_EQ(ReachableOnlyByRelay(k.host, k.joiner, false, false), k.relayOnly);
  }
  EXPECT_FALSE(ReachableOnlyByRelay(s, s, true, false)) << "the host answered our probe: its port is open";
  EXPECT_FALSE(ReachableOnlyByRelay(s, s, false, true)) << "behind our own router: the local network";
}

}  // namespace
}  // namespace tw::session
