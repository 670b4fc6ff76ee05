// The client's submission against the real world server, and the ways a
// server can fail it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "SqliteStore.h"
#include "WorldPages.h"
#include "WorldServer.h"
#include "online/WorldScore.h"
#include "support/Doubles.h"
#include "platform/Http.h"

namespace tw::online {
namespace {

// Forwards to a real client and keeps every address asked for.
class Tap : public IHttpClient {
 public:
  explicit Tap(IHttpClient& inner) : inner_(inner) {}
  std::string Get(const std::string& url) override {
    // Noted before the call, so a request that throws is still on the list. The failure tests
    // depend on this.
    Urls.push_back(url);
    return inner_.Get(url);
  }
  std::vector<std::string> Urls;

 private:
  // Held by reference, so the wrapped client must outlive the Tap.
  IHttpClient& inner_;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Each test gets its own server. Port 0 lets the system pick a free port, which Start returns, so
// tests do not collide on a fixed number.
class WorldServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world::WorldServerOptions options;
    options.Port = 0;
    server_ = std::make_unique<world::WorldServer>(options);
    site_ = "http://127.0.0.1:" + std::to_string(server_->Start());
  }
  // Reads through curl_ and not http_, so looking at the page adds nothing to the recorded
  // addresses.
  std::string Page() { return curl_->Get(WorldPageUrl(site_)); }
  size_t Rows() { return CountOf(Page(), "<tr><td"); }

  std::unique_ptr<world::WorldServer> server_;
  std::string site_;
  std::unique_ptr<IHttpClient> curl_ = CreateCurlHttp(std::chrono::seconds(5));
  // Must stay below curl_: members are initialised in the order of declaration, and this one
  // dereferences that pointer.
  Tap http_{*curl_};
};

TEST_F(WorldServerTest, SubmissionIsStoredAndShownBestFirstNewestFirstAmongEquals) {
  ASSERT_TRUE(SubmitWorldScore(http_, site_, {"Ann42", 12345, "Lake7"}));
  // One submission is two requests: the first fetches a token, the second carries the record with
  // that token inside.
  ASSERT_EQ(http_.Urls.size(), 2u);
  EXPECT_EQ(http_.Urls[0], VersionUrl(site_));
  // A search from the end limited to position 0 means "starts with". Only the part before the code
  // is compared, because the code changes with the token.
  EXPECT_EQ(http_.Urls[1].rfind(SubmitUrl(site_, ""), 0), 0u);

  // Bob ties with Ann42 and is sent later, so he must stand above her. The next record tests an
  // empty name with the largest 32-bit score.
  ASSERT_TRUE(SubmitWorldScore(http_, site_, {"Bob", 12345, ""}));
  ASSERT_TRUE(SubmitWorldScore(http_, site_, {"", 4294967295u, ""}));
  const std::string page = Page();
  EXPECT_NE(page.find("<td>Ann42</td><td class=\"num\">12345</td><td>Lake7</td>"), std::string::npos);
  const size_t top = page.find("4294967295"), bob = page.find(">Bob<"), ann = page.find(">Ann42<");
  ASSERT_NE(top, std::string::npos);
  // npos is the largest size_t, so without this check a missing Bob would pass as standing below
  // the top score.
  ASSERT_NE(bob, std::string::npos);
  EXPECT_LT(top, bob);
  EXPECT_LT(bob, ann);
  EXPECT_EQ(CountOf(page, "<tr><td"), 3u);
}

TEST_F(WorldServerTest, VersionReplyCarriesAFreshTokenAndHomePageLinksTheList) {
  const VersionReply a = ParseVersionReply(curl_->Get(VersionUrl(site_)));
  const VersionReply b = ParseVersionReply(curl_->Get(VersionUrl(site_)));
  ASSERT_TRUE(a.Ok);
  ASSERT_TRUE(b.Ok);
  EXPECT_GE(a.P.size(), 16u);
  // Two requests in a row must not share a token, since a token is accepted for one submission
  // only.
  EXPECT_NE(a.P, b.P);
  const std::string home = curl_->Get(site_ + "/");
  // The address stands in an HTML attribute, so its ampersands appear as &amp; in the page source.
  EXPECT_NE(home.find("href=\"/cgi/version.pl?prg=Tarnwick&amp;show&amp;type=0\""), std::string::npos);
  // A request for another program's name is refused, and the client turns the refusal into an
  // exception.
  EXPECT_THROW(curl_->Get(site_ + "/cgi/version.pl?version&prg=Other"), PlatformError);
}

TEST_F(WorldServerTest, ReplayedAndForgedSubmissionsAreRefused) {
  ASSERT_TRUE(SubmitWorldScore(http_, site_, {"Ann", 500, ""}));
  // The last recorded address is the submission itself, whose token is now spent. Sending it again
  // unchanged must fail.
  const std::string replay = http_.Urls.back();
  EXPECT_THROW(curl_->Get(replay), PlatformError);

  const std::string token = ParseVersionReply(curl_->Get(VersionUrl(site_))).P;
  // The case with substr(8) drops the first eight symbols, which are exactly the five characters
  // "type=". The rest still decodes, but to a text that starts with "0|name=Eve", so the record
  // parser has to refuse it.
  const std::string forged[] = {
      // A well-formed record with a token the server never issued.
      EncodeInfo(BuildRecordText({"Eve", 999999, "AAAAAAAAAAAAAAAAAAAAAAAA", ""})),
      EncodeInfo(BuildRecordText({"Eve", 999999, "", ""})),
      // A live token but a name the game cannot type.
      EncodeInfo("type=0|name=<script>|score=999999|key=X|p=" + token + "|add=|z=000"),
      // Not the code at all.
      "type=0|name=Eve",
      EncodeInfo(BuildRecordText({"Eve", 999999, token, ""})).substr(8),
      "",
  };
  for (const std::string& inf : forged) {
    EXPECT_THROW(curl_->Get(SubmitUrl(site_, inf)), PlatformError) << inf;
  }
  // Here the inf parameter is absent altogether, not just empty as in the last case above.
  EXPECT_THROW(curl_->Get(site_ + "/cgi/version.pl?hs&prg=Tarnwick"), PlatformError);
  // Only Ann's row is left, so no refused request stored anything before it failed.
  EXPECT_EQ(Rows(), 1u);
}

TEST(ScoreStore, TokensAreSingleUseAndExpire) {
  // The ":memory:" name gives an SQLite database that lives only as long as its connection, so
  // nothing is left on disk.
  world::SqliteStore store(":memory:", {.TokenLifetime = 60});
  const std::string fresh = store.IssueToken(1000);
  const std::string stale = store.IssueToken(1000);
  EXPECT_NE(fresh, stale);
  // The lifetime includes its last second: issued at 1000 with 60 to live, a token works at 1060
  // and is refused at 1061.
  EXPECT_TRUE(store.Submit({"A", 1, fresh, ""}, 1060));
  EXPECT_FALSE(store.Submit({"A", 1, fresh, ""}, 1060));  // spent
  EXPECT_FALSE(store.Submit({"B", 2, stale, ""}, 1061));  // too old
  EXPECT_FALSE(store.Submit({"C", 3, "", ""}, 1000));
  const std::string issuedLater = store.IssueToken(2000);
  // A submission time before the time of issue, 1990 against 2000, is refused too, so the age is
  // checked at both ends.
  EXPECT_FALSE(store.Submit({"D", 4, issuedLater, ""}, 1990));  // not yet issued at that time
  EXPECT_EQ(store.Best(100).size(), 1u);
}

TEST(ScoreStore, WorldListKeepsTheHundredBest) {
  world::SqliteStore store(":memory:", {.TokenLifetime = 60});
  // Each score needs a token of its own because tokens are single use. Issue and submission share
  // time 5, so none expires.
  for (uint32_t i = 1; i <= 105; ++i) ASSERT_TRUE(store.Submit({"P" + std::to_string(i), i, store.IssueToken(5), ""}, 5));
  const auto best = store.Best(world::WorldListLength);
  ASSERT_EQ(best.size(), 100u);
  EXPECT_EQ(best.front().Score, 105u);
  // Scores 1 to 105 went in, and the best hundred run from 105 down to 6.
  EXPECT_EQ(best.back().Score, 6u);
}

TEST(WorldPages, EveryValueIsEscaped) {
  // The row goes straight to the renderer, because a submission with such a name would be refused
  // earlier. The final 0 is the time, shown as the start of the Unix epoch.
  const std::string page = world::RenderWorldPage({{"<b>&\"'", 7, "</td><script>", 0}});
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;b&gt;&amp;&quot;&#39;"), std::string::npos);
  EXPECT_NE(page.find("&lt;/td&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(page.find("1970-01-01 00:00"), std::string::npos);
}

// A server that fails in one way: an error status, a reply that is not
// "OK", or an accepted connection that is never answered. Plain sockets:
// one request per connection.
class BrokenServer {
 public:
  // Status500 and Welcome answer at once, while Silent holds the connection open without a word.
  enum Kind { Status500, Welcome, Silent };
  explicit BrokenServer(Kind kind) : kind_(kind) {
    std::signal(SIGPIPE, SIG_IGN);  // a late answer to a client that gave up
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The address was zeroed, so its port is 0 and the kernel picks one. getsockname then reads
    // back which one it was.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("BrokenServer: no socket");
    Port = ntohs(addr.sin_port);
    // Started last, when the socket already listens and the members are set. A client may connect
    // as soon as the constructor returns.
    thread_ = std::thread([this] { Serve(); });
  }
  ~BrokenServer() {
    {
      // The flag changes under the lock, so Serve cannot miss the wake-up between testing it and
      // going to sleep.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    // Makes a blocked accept return an error on Linux, which ends the loop in Serve. The
    // descriptor is closed only after the join, so the thread never calls accept on a number that
    // may have been reused.
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
  }
  int Port = 0;
  // Atomic because the server thread adds to it while the test thread reads it.
  std::atomic<int> Hits{0};

 private:
  static std::string Reply(const char* status, const char* type, const std::string& body) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Handles one connection at a time until accept fails, which is how the destructor stops it.
  void Serve() {
    for (;;) {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buf[1024];
      ssize_t n = 0;
      // Reads up to the blank line that ends the headers, as a GET has no body. A client that
      // hangs up early makes read return 0 and ends the loop too.
      while (request.find("\r\n\r\n") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0)
        request.append(buf, static_cast<size_t>(n));
      ++Hits;
      std::string reply;
      if (kind_ == Status500) {
        // The body starts with "OK" on purpose: only the error status can make the client fail
        // here.
        reply = Reply("500 Internal Server Error", "text/plain", "OK|but broken|||||");
      } else if (kind_ == Welcome) {
        reply = Reply("200 OK", "text/html", "<html>Welcome</html>");
      } else {
        // A client without a time-out would hang here, then get a usable
        // answer and fail the test.
        std::unique_lock lock(mutex_);
        // Gives false when five seconds pass without a release. A client that gives up after one
        // second lets the test destroy the server first, so the reply stays empty and the
        // connection just closes.
        if (!released_cv_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; }))
          reply = Reply("200 OK", "text/plain", "OK|Tarnwick|1.0|600|LATE|");
      }
      if (!reply.empty()) (void)!write(fd, reply.data(), reply.size());
      close(fd);
    }
  }
  Kind kind_;
  int listen_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Nothing but the version request goes out, and the caller hears failure.
void ExpectFailureWithoutSubmission(const std::string& site) {
  // One second is well under the five that the silent server waits, so a working time-out ends the
  // request before the late answer.
  auto curl = CreateCurlHttp(std::chrono::seconds(1));
  Tap http(*curl);
  EXPECT_FALSE(SubmitWorldScore(http, site, {"Ann", 100, ""}));
  EXPECT_EQ(http.Urls, std::vector<std::string>{VersionUrl(site)});
}

TEST(WorldScoreFailure, UnreachableFailingOrSilentServerGivesFailure) {
  int closedPort = 0;
  {
    world::WorldServerOptions options;
    options.Port = 0;
    // Destroyed at the end of this block, which leaves a port number that was valid a moment ago
    // and on which this server no longer listens.
    world::WorldServer gone(options);
    closedPort = gone.Start();
  }
  {
    SCOPED_TRACE("unreachable");
    ExpectFailureWithoutSubmission("http://127.0.0.1:" + std::to_string(closedPort));
  }
  for (BrokenServer::Kind kind : {BrokenServer::Status500, BrokenServer::Welcome, BrokenServer::Silent}) {
    SCOPED_TRACE(kind);
    BrokenServer server(kind);
    ExpectFailureWithoutSubmission("http://127.0.0.1:" + std::to_string(server.Port));
    // One hit shows that the request did reach the server and that the client did not try again.
    EXPECT_EQ(server.Hits, 1);
  }
}

TEST(WorldScoreFailure, SubmissionErrorsAreIgnored) {
  RecordingHttp http;
  http.Script = {RecordingHttp::Body("OK|Tarnwick|1.0|600|TOK|"), RecordingHttp::Failure("HTTP 500")};
  // True is returned although the second request fails, so a caller cannot take it as proof that
  // the score was stored.
  EXPECT_TRUE(SubmitWorldScore(http, "http://site", {"Ann", 100, "x"}));
  ASSERT_EQ(http.Urls.size(), 2u);
  // The scripted token is fixed, so the whole address can be compared, including the TOK that must
  // have moved from the reply into the record.
  EXPECT_EQ(http.Urls[1], SubmitUrl("http://site", EncodeInfo(BuildRecordText({"Ann", 100, "TOK", "x"}))));
}

}  // namespace
}  // namespace tw::online

namespace tw::online {
namespace {

// The installed program, the way a launcher starts and stops it.
TEST(WorldProgram, StartsAnswersAndStopsCleanlyOnSigterm) {
  const std::string command =
      std::string("bash ") + TW_SOURCE_DIR + "/tests/online/world-cli.sh " + TW_BUILD_DIR;
  // The result is the shell's wait status, and 0 means that the script ended normally with exit
  // code 0.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace tw::online
