// The lobby on the internet provider: the world server's session directory
// (the real server on loopback) lists a created session, which is renewed
// while it lives, found and joined by another form, listed again by the new
// host when its creator leaves, and withdrawn when its last host leaves. Then
// answers of a directory that lies, seen through the lobby.
#include <gtest/gtest.h>

#include "WorldServer.h"
#include "net/NetForms.h"
#include "platform/Http.h"
#include "session/SessionWire.h"
#include "support/Doubles.h"
#include "support/SessionTestKit.h"

namespace tw::test {
namespace {

size_t CountOf(const std::vector<std::string>& urls, const std::string& what) {
  return static_cast<size_t>(std::count_if(urls.begin(), urls.end(), [&](const std::string& u) {
    return u.find(what) != std::string::npos;
  }));
}

class DirectoryLobby : public NetFormsTest {
 protected:
  void SetUp() override {
    NetFormsTest::SetUp();
    world::WorldServerOptions options;
    options.Port = 0;
    // Every form here renews every 50 ms from the one loopback address: far
    // beyond a real game's pace, so the per-address limit is not this test's.
    options.Directory.RequestsPerMinute = 0;
    server_ = std::make_unique<world::WorldServer>(options);
    site_ = "http://127.0.0.1:" + std::to_string(server_->Start());
  }
  void TearDown() override {
    forms_.clear();  // their listings ask through http_ until they are gone
    server_->Stop();
  }
  NetForm& AddInternetForm(const std::string& player) {
    NetForm& f = AddForm(player);
    f.Play.DirectoryHttp = http_.Factory();
    f.Play.Timing.DirectoryRenewMs = 50;
    f->PublisherSite = site_;
    return f;
  }
  // Main menu -> lobby -> "EnterIP" -> "I": the directory's sessions.
  static void EnterInternetLobby(NetForm& f) {
    EnterLobby(f);
    f->MenuSel = 6;
    f.H.Press(vk::Return);
    ASSERT_EQ(f->CurScreen, "EnterIP");
    f.H.Press(vk::Key('I'));
    ASSERT_EQ(f->CurScreen, "MP");
    ASSERT_TRUE(f.Play.OnDirectory());
    f.H.Frames(1);
    EXPECT_TRUE(f.H.Surface().HasText("Games on the internet")) << "the list's title";
  }
  // The session port as a registration names it (the last field).
  static std::string PortOf(NetForm& f) { return "&port=" + std::to_string(f.Play.LocalPort()); }

  std::unique_ptr<world::WorldServer> server_;
  std::string site_;
  std::unique_ptr<IHttpClient> curl_ = CreateCurlHttp(std::chrono::seconds(5));
  SharedHttp http_{*curl_};
};

TEST_F(DirectoryLobby, ACreatedSessionIsListedRenewedJoinedHandedOnAndWithdrawn) {
  NetForm& host = AddInternetForm("HOST");
  EnterInternetLobby(host);
  EXPECT_EQ(host->SessionSel, 255);  // nobody listed yet
  host.H.Press(vk::Up);               // JOIN -> CREATE
  host.H.Press(vk::Return);
  ASSERT_EQ(host->CurScreen, "MP2");

  // Registered with its own session port, then renewed while it lives.
  ASSERT_TRUE(PumpUntil([&] { return CountOf(http_.Urls(), "op=renew") >= 2; }));
  const auto urls = http_.Urls();
  ASSERT_EQ(CountOf(urls, "op=register"), 1u);
  const std::string reg = *std::find_if(urls.begin(), urls.end(), [](auto& u) { return u.find("op=register") != std::string::npos; });
  // The listing's key comes last: every member can make it, so whoever hosts
  // next takes the listing over with the same one.
  const size_t keyAt = reg.find(PortOf(host) + "&key=");
  ASSERT_NE(keyAt, std::string::npos) << reg;
  const std::string key = reg.substr(reg.find("&key=", keyAt));
  EXPECT_EQ(key.size(), 5u + 32u) << reg;
  EXPECT_NE(reg.find("&name=GAME&players=1&most=6&match=0&"), std::string::npos) << reg;
  EXPECT_EQ(server_->Directory().Size(), 1u);

  // Another player finds it in the lobby's rows and joins at the listed address.
  NetForm& guest = AddInternetForm("GUEST");
  EnterInternetLobby(guest);
  ASSERT_EQ(guest->SessionNames, std::vector<std::string>{"GAME"});
  EXPECT_EQ(guest->SessionSel, 0);
  guest.H.Frames(1);
  const TextRecord* row = guest.H.Surface().FindText("1.  GAME");
  ASSERT_NE(row, nullptr);
  // The row shows the round trip the guest's own probe measured, beside the name.
  const int ms = guest.Play.SessionRoundTrip(0);
  ASSERT_GE(ms, 0);
  // (On loopback it is under a millisecond, which reads "<1 ms".)
  const TextRecord* rtt = guest.H.Surface().FindText(ms < 1 ? "<1 ms" : std::to_string(ms) + " ms");
  ASSERT_NE(rtt, nullptr);
  EXPECT_EQ(rtt->Y, row->Y);
  EXPECT_GT(rtt->X, row->X);
  guest.H.Press(vk::Return);  // JOIN is lit after a search
  ASSERT_EQ(guest->CurScreen, "MP2");
  ASSERT_TRUE(PumpUntil([&] { return host->PlayerCount() == 2 && guest->PlayerCount() == 2; }));
  // The next renewals carry the new count, the host's leg to the directory
  // once its beacons are answered, and its router's kind (on loopback the
  // relay's answer to what went to the introducer gets in: no router).
  ASSERT_TRUE(PumpUntil([&] {
    const auto all = http_.Urls();
    return std::any_of(all.begin(), all.end(), [](const std::string& u) {
      return u.find("players=2&match=0&leg=") != std::string::npos && u.find("&router=c") != std::string::npos;
    });
  }));
  EXPECT_TRUE(host.H.Desktop.Messages.empty());
  EXPECT_TRUE(guest.H.Desktop.Messages.empty());

  // The creator leaves: its entry is withdrawn, and the guest, host now,
  // lists the session from its own port.
  const std::string guestPort = PortOf(guest);
  host.H.Press(vk::Escape);
  ASSERT_EQ(host->CurScreen, "MP");
  EXPECT_TRUE(host.Play.OnDirectory());  // back in the internet's lobby
  EXPECT_EQ(CountOf(http_.Urls(), "op=withdraw"), 1u);
  ASSERT_TRUE(PumpUntil([&] {
    return guest->PlayerCount() == 1 && CountOf(http_.Urls(), guestPort + key) >= 1 &&
           server_->Directory().Size() == 1;
  }));
  host->MenuSel = 5;  // refresh
  host.H.Press(vk::Return);
  EXPECT_EQ(host->SessionNames, std::vector<std::string>{"GAME"});

  // Its last player leaves: nothing is listed.
  guest.H.Press(vk::Escape);
  ASSERT_EQ(guest->CurScreen, "MP");
  EXPECT_EQ(CountOf(http_.Urls(), "op=withdraw"), 2u);
  EXPECT_EQ(server_->Directory().Size(), 0u);
  EXPECT_EQ(guest->SessionSel, 255);
}

// A session whose match runs says so, and a third player's lobby shows it
// "in Game" before any join.
TEST_F(DirectoryLobby, AMatchUnderWayIsListedInGame) {
  NetForm& host = AddInternetForm("HOST");
  EnterInternetLobby(host);
  host.H.Press(vk::Up);
  host.H.Press(vk::Return);
  ASSERT_EQ(host->CurScreen, "MP2");
  NetForm& guest = AddInternetForm("GUEST");
  EnterInternetLobby(guest);
  guest.H.Press(vk::Return);
  ASSERT_EQ(guest->CurScreen, "MP2");
  ASSERT_TRUE(PumpUntil([&] { return host->PlayerCount() == 2; }));
  for (NetForm* p : {&host, &guest}) {
    (*p)->MenuSel = 2;  // READY
    p->H.Press(vk::Return);
  }
  ASSERT_TRUE(PumpUntil([&] { return host->AllPlayersReady(); }));
  host->MenuSel = 1;  // START
  host.H.Press(vk::Return);
  ASSERT_EQ(host->CurScreen, "Game");
  ASSERT_TRUE(PumpUntil([&] { return CountOf(http_.Urls(), "players=2&match=1") >= 1; }));

  NetForm& third = AddInternetForm("THIRD");
  EnterInternetLobby(third);
  EXPECT_EQ(third->SessionNames, std::vector<std::string>{"GAME;"});
  third.H.Frames(1);
  EXPECT_NE(third.H.Surface().FindText("in Game"), nullptr);
  EXPECT_NE(third.H.Surface().FindText("1.  GAME"), nullptr);
}

// A host no probe reaches (its router lets no stranger in) shows the round
// trip through the directory, marked "~": the host's leg as listed plus the
// searcher's own, timed to the introducer's cookie; and "relay" when its
// router and ours let no punch through (here ours keeps out what it did not
// send to: a symmetric host can be reached only through the server's
// relay). A host that has not said its leg or router shows neither.
TEST_F(NetFormsTest, AHostNoProbeReachesShowsTheRoundTripThroughTheDirectoryAndWhetherOnlyTheRelayReachesIt) {
  session::StandInIntroducer introducer(
      [](const std::vector<uint8_t>& got) {
        return got.size() == 13 && got[3] == 'J' ? session::IntroducerCookie(7) : std::vector<uint8_t>{};
      },
      30, false, 'p');
  int closedA = 0, closedB = 0, closedC = 0;  // bound, never answering: a router that keeps the probe out
  const int fdA = session::LoopbackUdpSocket(closedA), fdB = session::LoopbackUdpSocket(closedB),
            fdC = session::LoopbackUdpSocket(closedC);
  auto listed = [](int port, const char* sid, const char* name, const char* paths) {
    return "127.0.0.1|" + std::to_string(port) + "|" + sid + "|1|6|0|" + name + "|" + paths + "|\n";
  };
  RecordingHttp directory;
  directory.Script = {RecordingHttp::Body("OK|3|\n" + listed(closedA, "00000000000000A1", "BEHIND", "120|s") +
                                          listed(closedB, "00000000000000B2", "UNSAID", "|") +
                                          listed(closedC, "00000000000000C3", "CONE", "40|c"))};
  SharedHttp shared(directory);
  NetForm& f = AddForm("GUEST");
  f.Play.DirectoryHttp = shared.Factory();
  f->PublisherSite = "http://127.0.0.1:" + std::to_string(introducer.Port());
  EnterLobby(f);
  f->MenuSel = 6;
  f.H.Press(vk::Return);
  f.H.Press(vk::Key('I'));
  ASSERT_EQ(f->SessionNames, (std::vector<std::string>{"BEHIND", "UNSAID", "CONE"}));
  EXPECT_EQ(f.Play.SessionRoundTrip(0), -1);
  const int via = f.Play.SessionRoundTripThroughDirectory(0);
  EXPECT_GE(via, 150);  // 120 and the 30 ms the introducer takes
  EXPECT_LT(via, 650);
  EXPECT_EQ(f.Play.SessionRoundTripThroughDirectory(1), -1);
  EXPECT_EQ(f.Play.SessionRoundTripThroughDirectory(2), via - 80);
  EXPECT_EQ(std::vector<bool>({f.Play.SessionRelayOnly(0), f.Play.SessionRelayOnly(1), f.Play.SessionRelayOnly(2)}),
            std::vector<bool>({true, false, false}));
  f.H.Frames(1);
  const TextRecord* row = f.H.Surface().FindText("1.  BEHIND");
  const TextRecord* rtt = f.H.Surface().FindText("~" + std::to_string(via) + " ms relay");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(rtt, nullptr);
  EXPECT_EQ(rtt->Y, row->Y);
  EXPECT_NE(f.H.Surface().FindText("~" + std::to_string(via - 80) + " ms"), nullptr);
  close(fdA);
  close(fdB);
  close(fdC);
}

// What a directory answers is checked row by row before the lobby shows it.
TEST_F(NetFormsTest, DirectoryAnswersAreCheckedBeforeTheLobbyShowsThem) {
  auto row = [](const std::string& addr, const std::string& port, const std::string& sid, const std::string& counts,
                const std::string& name) { return addr + "|" + port + "|" + sid + "|" + counts + "|" + name + "|\n"; };
  const std::string a = row("198.51.100.7", "47624", "00000000000000A1", "1|6|0", "ALPHA");
  const std::string b = row("203.0.113.9", "47625", "00000000000000B2", "3|6|1", "BRAVO");
  std::string many = "OK|60|\n";
  for (int i = 0; i < 60; ++i)
    many += row("198.51.100.7", std::to_string(1000 + i), "00000000000001" + std::to_string(10 + i), "1|6|0",
                "G" + std::to_string(i));
  struct Case {
    const char* What;
    RecordingHttp::Reply Answer;
    std::vector<std::string> Rows;  // SessionNames after the search
    size_t Listed;                  // sessions the component holds
    const char* Error = nullptr;    // the message shown
  };
  const std::vector<Case> cases = {
      {"good rows kept, bad ones dropped",
       RecordingHttp::Body("OK|12|\n" + a + b + row("198.51.100.7", "0", "00000000000000C3", "1|6|0", "BADPORT") +
                           row("198.51.100.7", "65536", "00000000000000C4", "1|6|0", "BADPORT") +
                           row("0.0.0.0", "47624", "00000000000000C5", "1|6|0", "NOWHERE") +
                           row("224.0.0.1", "47624", "00000000000000C6", "1|6|0", "MULTI") +
                           row("example.com", "47624", "00000000000000C7", "1|6|0", "NAMED") +
                           row("198.51.100.8", "47624", "00000000000000A1", "1|6|0", "SAMEID") +
                           row("198.51.100.7", "47626", "00000000000000C8", "6|6|0", "FULL") +
                           row("198.51.100.7", "47627", "0000000000000000", "1|6|0", "NOID") +
                           row("198.51.100.7", "47628", "00000000000000C9", "1|6|0", "SEVENTEENLETTERSX") +
                           row("198.51.100.7", "47629", "00000000000000CA", "1|99|0", "HUGE")),
       {"ALPHA", "BRAVO;"}, 2},
      {"extra fields and missing bars", RecordingHttp::Body("OK|3|\n" + a + "1.2.3.4|5|00000000000000D1|1|6|0|X|Y|\n" +
                                                            "1.2.3.4|5|00000000000000D2|1|6|0|X\n"),
       {"ALPHA"}, 1},
      {"the host's leg (up to 9999 ms) and router (c, p or s), each or both empty",
       RecordingHttp::Body("OK|8|\n" + a.substr(0, a.size() - 1) + "120|s|\n" + b.substr(0, b.size() - 1) + "||\n" +
                           row("198.51.100.7", "47630", "00000000000000E1", "1|6|0", "LONG|10000|c") +
                           row("198.51.100.7", "47631", "00000000000000E2", "1|6|0", "SIGNED|-5|c") +
                           row("198.51.100.7", "47632", "00000000000000E3", "1|6|0", "ZERO|007|c") +
                           row("198.51.100.7", "47633", "00000000000000E4", "1|6|0", "SLOW|9999|") +
                           row("198.51.100.7", "47634", "00000000000000E5", "1|6|0", "ODD|1|x") +
                           row("198.51.100.7", "47635", "00000000000000E6", "1|6|0", "HALF|1")),
       {"ALPHA", "BRAVO;", "SLOW"}, 3},
      {"fewer rows than counted", RecordingHttp::Body("OK|5|\n" + a), {"ALPHA"}, 1},
      {"more rows than counted", RecordingHttp::Body("OK|1|\n" + a + b), {"ALPHA"}, 1},
      {"none", RecordingHttp::Body("OK|0|\n"), {}, 0},
      {"no more than fifty taken, ten shown", RecordingHttp::Body(many),
       {"G0", "G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8", "G9"}, 50},
      {"a page instead of a list", RecordingHttp::Body("<html>OK</html>"), {}, 0, "Session list cannot be acquired"},
      {"an answer over 16 KiB", RecordingHttp::Body("OK|1|\n" + a + std::string(17000, ' ')), {}, 0,
       "Session list cannot be acquired"},
      {"a count that is no number", RecordingHttp::Body("OK|-1|\n" + a), {}, 0, "Session list cannot be acquired"},
      {"no server", RecordingHttp::Failure(), {}, 0, "Session list cannot be acquired"},
  };
  RecordingHttp directory;
  SharedHttp shared(directory);
  NetForm& f = AddForm("GUEST");
  f.Play.DirectoryHttp = shared.Factory();
  f->PublisherSite = "http://directory.test:8480";
  EnterLobby(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    directory.Script = {c.Answer};
    f.H.Desktop.Messages.clear();
    f->SessionNames.clear();
    f->MenuSel = 6;
    f.H.Press(vk::Return);
    f.H.Press(vk::Key('I'));
    EXPECT_EQ(f->CurScreen, "MP");
    EXPECT_EQ(f->SessionNames, c.Rows);
    EXPECT_EQ(f.Play.Sessions().size(), c.Listed);
    if (c.Error)
      EXPECT_EQ(f.H.Desktop.Messages, std::vector<std::string>{c.Error});
    else
      EXPECT_TRUE(f.H.Desktop.Messages.empty()) << f.H.Desktop.Messages.front();
  }
  // The search asks for this game's sessions of this protocol version, with
  // their hosts' legs to the directory and their routers' kinds.
  EXPECT_EQ(directory.Urls.front(), "http://directory.test:8480/sessions?op=list&guid=%7B" +
                                        f.Play.GUID.substr(1, 36) + "%7D&v=" + std::to_string(session::kProtocolVersion) +
                                        "&paths=1");
  // Without a way to reach the directory the provider cannot be had.
  TDXPlay bare;
  bare.DirectorySite = "http://directory.test:8480";
  EXPECT_THROW(bare.SetProviderName(TDXPlay::DirectoryProvider), PlatformError);
}

}  // namespace
}  // namespace tw::test
