// Three directories on one PostgreSQL database, as three server instances
// see it: whichever instance a request reaches answers it from the same
// entries, bindings and limits (a list shows another instance's changes
// within ListCopyMs); a joiner's intent and echo reaching other
// instances than the host's beacons still introduce the joiner, the
// introduction leaving from the instance the beacons reach.
#include <gtest/gtest.h>

#include <condition_variable>

#include "DirectoryScripts.h"
#include "session/RelayWire.h"

namespace tw::world {
namespace {

using namespace dirtest;

class PgDirectoryFleet : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    pg_ = std::make_unique<worldtest::PostgresServer>();
    DirectoryLimits limits;
    limits.RequestsPerMinute = 0;
    limits.DatagramsPerMinute = 0;
    for (auto& dir : dirs_) {
      dir = std::make_unique<SessionDirectory>(
          limits, [this] { return now_.load(); }, nullptr, std::nullopt,
          std::make_unique<PgDirectory>(pg_->Uri, limits, std::chrono::seconds(10), std::chrono::seconds(10), 2));
    }
  }
  DirectoryReply Ask(int i, const char* from, const std::string& query) {
    return dirs_[i]->Handle(from, ArgsOf(query), query.size(), false);
  }
  static std::string TicketOf(const DirectoryReply& r) {
    return r.Status == 200 ? r.Body.substr(3, r.Body.find('|', 3) - 3) : "";
  }

  std::unique_ptr<worldtest::PostgresServer> pg_;
  std::atomic<int64_t> now_{1'700'000'000'000};
  std::array<std::unique_ptr<SessionDirectory>, 3> dirs_;
};

TEST_F(PgDirectoryFleet, EveryInstanceAnswersFromTheSameTables) {
  const std::string sid = "00000000000000AB";
  const std::string row = Row(kHostA, 47624, sid, 1, 6, 0, "GAME");
  const std::string ticket = TicketOf(Ask(0, kHostA, RegOk(47624)));
  ASSERT_EQ(ticket.size(), 24u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(i, kHostB, kList).Body, "OK|1|\n" + row) << i;
  // What the relay asks: the session's key, at every instance.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dirs_[i]->ListedKey(0xAB, 60000), session::relay::KeyOfHex(kKey)) << i;
  EXPECT_FALSE(dirs_[1]->ListedKey(0xAC, 60000));

  struct Step {
    int Instance;
    const char* From;
    std::string Query;
    std::string Want;
  };
  const std::string renew = "op=renew&ticket=" + ticket + "&players=2&match=1";
  const std::vector<Step> steps = {
      {2, kHostA, renew, "OK|"},
      {1, kHostB, renew, "ERR|no such entry"},
      {1, kHostB, "op=register&guid=" + std::string(kGuid) + "&v=2&sid=" + sid +
                      "&name=MINE&players=1&most=6&match=0&port=1&key=" + kOtherKey,
       "ERR|session taken"},
      {1, kHostA, RegOk(47625, "00000000000000C1"), ""},
      {2, kHostA, RegOk(47626, "00000000000000C2"), ""},
      {0, kHostA, RegOk(47627, "00000000000000C3"), ""},
      {1, kHostA, RegOk(47628, "00000000000000C4"), "ERR|too many sessions"},
      {2, kHostA, "op=withdraw&ticket=" + ticket, "OK|"},
      {0, kHostA, "op=withdraw&ticket=" + ticket, "ERR|no such entry"},
      // Withdrawn, the session is still its key's.
      {0, kHostB, "op=register&guid=" + std::string(kGuid) + "&v=2&sid=" + sid +
                      "&name=MINE&players=1&most=6&match=0&port=1&key=" + kOtherKey,
       "ERR|session taken"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const DirectoryReply r = Ask(steps[i].Instance, steps[i].From, steps[i].Query);
    if (steps[i].Want.empty())
      EXPECT_EQ(TicketOf(r).size(), 24u) << "step " << i + 1 << ": " << r.Body;
    else
      EXPECT_EQ(r.Body, steps[i].Want) << "step " << i + 1;
  }
  for (int i = 0; i < 3; ++i) {
    const std::string list = Ask(i, kHostB, kList).Body;
    EXPECT_EQ(list.substr(0, 6), "OK|3|\n") << i;
    EXPECT_EQ(list.find(sid), std::string::npos) << i;
    EXPECT_EQ(dirs_[i]->Size(), 3u);
  }
  // Another instance's registration is listed everywhere once the copies
  // are ListCopyMs old and read again (the first list after that starts the
  // read and is drawn from the old copy), and at once past ListCopyStaleMs.
  ASSERT_EQ(TicketOf(Ask(0, kHostB, RegOk(47630, "00000000000000D1"))).size(), 24u);
  now_ += ListCopyMs;
  for (int i = 1; i < 3; ++i) {
    std::string list = Ask(i, kHostB, kList).Body;
    for (int tries = 0; tries < 100 && list.substr(0, 6) != "OK|4|\n"; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      list = Ask(i, kHostB, kList).Body;
    }
    EXPECT_EQ(list.substr(0, 6), "OK|4|\n") << i;
  }
  EXPECT_EQ(Ask(0, kHostB, kList).Body.substr(0, 6), "OK|4|\n");  // its own registration: read at once
  // Withdrawn, the session's key is served as long as the grace asked.
  EXPECT_EQ(dirs_[1]->ListedKey(0xAB, ListCopyMs), session::relay::KeyOfHex(kKey));
  EXPECT_FALSE(dirs_[1]->ListedKey(0xAB, ListCopyMs - 1));
  ASSERT_EQ(TicketOf(Ask(0, kHostB, RegOk(47631, "00000000000000D2"))).size(), 24u);
  now_ += ListCopyStaleMs;
  EXPECT_EQ(Ask(1, kHostB, kList).Body.substr(0, 6), "OK|5|\n");
  // Past the lifetime, gone for every instance.
  now_ += 15000;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(i, kHostB, kList).Body, "OK|0|\n") << i;
}

// What an instance's introducer is handed to send for the others.
struct Outbox {
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::vector<DirectoryDatagram> Sent;

  std::optional<DirectoryDatagram> Next() {
    std::unique_lock lock(Mutex);
    if (!Arrived.wait_for(lock, std::chrono::seconds(10), [&] { return !Sent.empty(); })) return std::nullopt;
    DirectoryDatagram d = Sent.front();
    Sent.erase(Sent.begin());
    return d;
  }
};

TEST_F(PgDirectoryFleet, JoinsWhereBeaconsAndIntentsReachDifferentInstances) {
  std::array<Outbox, 3> outboxes;
  for (int i = 0; i < 3; ++i) {
    dirs_[i]->SetOutlet([&box = outboxes[i]](const DirectoryDatagram& d) {
      std::lock_guard lock(box.Mutex);
      box.Sent.push_back(d);
      box.Arrived.notify_all();
    });
  }
  const std::string ticket = TicketOf(Ask(0, kHostA, RegOk(47624)));
  const uint32_t addressOf[3] = {0x0A000001, 0x0A000002, 0x0A000003};
  // Where the beacons go, where the intent and where its echo go: the
  // introduction leaves from the beacons' instance, from its address.
  struct Case {
    int Beacons, Intent, Echo;
  };
  const std::vector<Case> cases = {{0, 1, 1}, {0, 1, 2}, {2, 0, 1}, {1, 1, 1}};
  uint16_t joinerPort = 50000;
  for (const Case& c : cases) {
    SCOPED_TRACE("beacons at " + std::to_string(c.Beacons) + ", intent at " + std::to_string(c.Intent) +
                 ", echo at " + std::to_string(c.Echo));
    now_ += 1000;  // the entry's budgets refill
    ASSERT_TRUE(dirs_[c.Beacons]->Datagram(kIpA, 40000, Beacon(ticket), addressOf[c.Beacons]));
    const auto cookie = dirs_[c.Intent]->Datagram(kIpB, ++joinerPort, Intent(0xAB), addressOf[c.Intent]);
    ASSERT_TRUE(cookie);
    const auto echoed =
        dirs_[c.Echo]->Datagram(kIpB, joinerPort, Echo(0xAB, CookieOf(cookie->Bytes)), addressOf[c.Echo]);
    const auto introduction = c.Echo == c.Beacons ? echoed : outboxes[c.Beacons].Next();
    if (c.Echo != c.Beacons) {
      EXPECT_FALSE(echoed);
    }
    ASSERT_TRUE(introduction);
    EXPECT_EQ(introduction->Bytes, Introduce(0xAB, kIpB, joinerPort, ticket));
    EXPECT_EQ(EndpointText(introduction->Ip, introduction->Port), EndpointText(kIpA, 40000));
    EXPECT_EQ(introduction->From, addressOf[c.Beacons]);
  }
  for (const Outbox& box : outboxes) EXPECT_TRUE(box.Sent.empty());

  // The entry's introductions are counted across instances: 8 at once.
  now_ += 10000;  // within the lifetime, budgets full again
  ASSERT_EQ(Ask(0, kHostA, "op=renew&ticket=" + ticket + "&players=1&match=0").Status, 200);
  ASSERT_TRUE(dirs_[0]->Datagram(kIpA, 40000, Beacon(ticket), addressOf[0]));
  int introduced = 0;
  for (int i = 0; i < 12; ++i) {
    SessionDirectory& at = *dirs_[i % 3];
    const auto cookie = at.Datagram(kIpB, ++joinerPort, Intent(0xAB), addressOf[i % 3]);
    ASSERT_TRUE(cookie);
    if (at.Datagram(kIpB, joinerPort, Echo(0xAB, CookieOf(cookie->Bytes)), addressOf[i % 3])) ++introduced;
  }
  uint64_t throttled = 0;
  for (const auto& dir : dirs_) throttled += dir->Counts().Throttled;
  EXPECT_EQ(throttled, 4u);
  for (int i = 0; i < 8 - introduced; ++i) EXPECT_TRUE(outboxes[0].Next()) << i;
  for (auto& dir : dirs_) dir->SetOutlet({});
}

// The real program: two instances on one PostgreSQL bound to one UDP port
// (directory-udp-shared), the system handing each source's datagrams to one
// of them. Joiners from eight addresses are each introduced to the host,
// from that port, whichever instance took their datagrams and the host's.
// Without the shared directory the option is refused.
TEST(PgDirectoryProgram, InstancesSharingOneUdpPortIntroduceEveryJoiner) {
  EXPECT_THROW(worldtest::ServerProcess({"--db", ":memory:", "--directory-udp-shared", "1"}), std::runtime_error);
  if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  worldtest::PostgresServer pg;
  uint16_t udpPort = 0;
  close(UdpSocket("127.0.0.1", udpPort));  // free just now
  const std::vector<std::string> args = {"--db", pg.Uri, "--directory-udp", "127.0.0.1:" + std::to_string(udpPort),
                                         "--directory-udp-shared", "1"};
  worldtest::ServerProcess first(args), second(args);
  const auto [ticket, host, hostPort] = RegisterSeenHost(first.Port, udpPort);
  ASSERT_FALSE(ticket.empty());
  for (int j = 0; j < 8; ++j) {
    const std::string from = "127.0.2." + std::to_string(j + 1);
    uint16_t joinerPort = 0;
    const int joiner = UdpSocket(from.c_str(), joinerPort);
    SendTo(joiner, "127.0.0.1", udpPort, Intent(0xAB));
    const uint64_t cookie = CookieOf(Receive(joiner).first);
    ASSERT_NE(cookie, 0u) << from;
    SendTo(joiner, "127.0.0.1", udpPort, Echo(0xAB, cookie));
    const auto [introduction, sender] = Receive(host);
    EXPECT_EQ(introduction, Introduce(0xAB, IpOf(from.c_str()), joinerPort, ticket)) << from;
    EXPECT_EQ(sender, "127.0.0.1:" + std::to_string(udpPort)) << from;
    close(joiner);
  }
  close(host);
}

}  // namespace
}  // namespace tw::world
