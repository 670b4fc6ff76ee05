// A hosted session's directory listing against a scripted directory: what it
// asks, in which order, and how it mends a renewal that fails. Waits are for
// requests that must come, never for how soon.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "session/DirectoryClient.h"
#include "support/Doubles.h"

namespace tw::test {
namespace {

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

TEST(DirectoryListing, RegistersRenewsMendsAFailedRenewalAndWithdraws) {
  RecordingHttp directory;
  directory.Script = {RecordingHttp::Body("OK|T1|15|"), RecordingHttp::Failure("HTTP 404"),
                      RecordingHttp::Body("OK|T2|15|")};
  for (int i = 0; i < 5000; ++i) directory.Script.push_back(RecordingHttp::Body("OK|"));  // 100 s of renewals
  SharedHttp shared(directory);
  session::DirectoryOffer offer;
  offer.Guid = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
  offer.Version = 2;
  offer.SessionId = 0x1122334455667788ull;
  offer.Name = "MY GAME";
  offer.Players = 1;
  offer.Most = 6;
  offer.Port = 47625;
  offer.Key = "00112233445566778899AABBCCDDEEFF";
  const std::string site = "http://dir.test:8480/";
  // Our router's kind is asked once we are listed, and goes with the renewals.
  auto listing = std::make_unique<session::DirectoryListing>(shared.Factory()(), site, offer, 20, [] { return 'p'; });
  ASSERT_TRUE(WaitFor([&] { return shared.Urls().size() >= 5; }));
  listing->Update(3, true);
  ASSERT_TRUE(WaitFor([&] {
    const auto urls = shared.Urls();
    return urls.back().find("players=3&match=1") != std::string::npos;
  }));
  // Our leg to the directory, once known, goes with the renewals.
  listing->Update(3, true, 85);
  ASSERT_TRUE(
      WaitFor([&] { return shared.Urls().back().find("players=3&match=1&leg=85&router=p") != std::string::npos; }));
  listing.reset();

  const auto urls = shared.Urls();
  const std::string base = "http://dir.test:8480/sessions?";
  const std::string reg = base +
                          "op=register&guid=%7BB32EC6C6-E98A-42AC-833C-054165599DFD%7D&v=2&sid=1122334455667788"
                          "&name=MY%20GAME&players=1&most=6&match=0&port=47625&key=00112233445566778899AABBCCDDEEFF";
  ASSERT_GE(urls.size(), 6u);
  EXPECT_EQ(urls[0], reg);
  EXPECT_EQ(urls[1], base + "op=renew&ticket=T1&players=1&match=0&router=p");
  EXPECT_EQ(urls[2], reg);  // the directory forgot us: registered again
  for (size_t i = 3; i + 1 < urls.size(); ++i) {
    const bool before = urls[i] == base + "op=renew&ticket=T2&players=1&match=0&router=p";
    const bool after = urls[i] == base + "op=renew&ticket=T2&players=3&match=1&router=p";
    const bool leg = urls[i] == base + "op=renew&ticket=T2&players=3&match=1&leg=85&router=p";
    EXPECT_TRUE(before || after || leg) << i << ": " << urls[i];
  }
  EXPECT_EQ(urls.back(), base + "op=withdraw&ticket=T2");
}

session::DirectoryOffer SmallOffer() {
  session::DirectoryOffer offer;
  offer.Guid = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
  offer.Version = 2;
  offer.SessionId = 1;
  offer.Name = "G";
  offer.Port = 1;
  return offer;
}

// A router's kind the server's answers did not tell is asked again at the
// next renewals, a few times only (a server without its relay never tells).
TEST(DirectoryListing, AnUnknownRouterIsAskedAgainAFewTimes) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "told at the third ask" : "never told");
    RecordingHttp directory;
    directory.Script = {RecordingHttp::Body("OK|T1|15|")};
    for (int i = 0; i < 5000; ++i) directory.Script.push_back(RecordingHttp::Body("OK|"));
    SharedHttp shared(directory);
    const session::DirectoryOffer offer = SmallOffer();
    std::atomic<int> asked{0};
    auto listing = std::make_unique<session::DirectoryListing>(shared.Factory()(), "http://dir.test", offer, 5, [&] {
      return ++asked == 3 && known ? 's' : '\0';
    });
    ASSERT_TRUE(WaitFor([&] { return shared.Urls().size() >= 10; }));
    listing.reset();
    EXPECT_EQ(asked.load(), 3);
    const auto urls = shared.Urls();
    // Asked after the registration and the first two renewals.
    EXPECT_EQ(urls[2].find("&router="), std::string::npos) << urls[2];
    EXPECT_EQ(urls[3].find("&router=s") != std::string::npos, known) << urls[3];
    EXPECT_EQ(urls[urls.size() - 2].find("&router=s") != std::string::npos, known) << "the last renewal";
  }
}

TEST(DirectoryListing, ARegistrationThatIsNotAnsweredIsRetriedAndNothingIsWithdrawn) {
  RecordingHttp directory;
  directory.Script = {RecordingHttp::Failure(), RecordingHttp::Body("<html>OK</html>")};
  SharedHttp shared(directory);
  auto listing = std::make_unique<session::DirectoryListing>(shared.Factory()(), "http://dir.test", SmallOffer(), 5);
  ASSERT_TRUE(WaitFor([&] { return shared.Urls().size() >= 2; }));
  listing.reset();
  for (const std::string& url : shared.Urls()) EXPECT_NE(url.find("op=register&"), std::string::npos) << url;
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// The introducer is where the site is: its host, and its port or the scheme's.
TEST(DirectoryIntroducer, IsTheSitesHostAndPort) {
  struct Case {
    const char* site;
    const char* host;  // nullptr: no introducer
    uint16_t port;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8480", "127.0.0.1", 8480},
      {"http://10.77.0.1:8480/", "10.77.0.1", 8480},
      {"http://scores.example", "scores.example", 80},
      {"https://127.0.0.1/world?x=1", "127.0.0.1", 443},
      {"http://player@127.0.0.1:9/", "127.0.0.1", 9},
      {"127.0.0.1:8480", "127.0.0.1", 8480},
      {"http://127.0.0.1:0", nullptr, 0},
      {"http://127.0.0.1:65536", nullptr, 0},
      {"http://127.0.0.1:http", nullptr, 0},
      {"http://:8480", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.site);
    const auto at = session::DirectoryIntroducer(c.site);
    if (!c.host) {
      EXPECT_FALSE(at.has_value());
      continue;
    }
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, (session::DirectorySiteAddress{c.host, c.port}));
  }
}

}  // namespace
}  // namespace tw::test
