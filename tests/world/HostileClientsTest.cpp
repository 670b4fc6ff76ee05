// The real server against clients that are slow, greedy or malformed, on
// loopback. Memory is read from /proc; nothing here is timed beyond
// generous time-outs on answers that must come.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "SlowSenders.h"
#include "WorldClient.h"

namespace tw::worldtest {
namespace {

// Hundreds of connections trickle header bytes or say nothing, from ten
// addresses; a probe from another address is answered while they hang, and
// the request deadline ends them.
TEST(HostileClients, SlowAndIdleConnectionsNeitherBlockAProbeNorStayForever) {
  ServerProcess server({"--db", ":memory:", "--request-deadline", "3", "--idle-timeout", "60", "--max-per-address",
                        "40", "--workers", "2"});
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 10);
    const int fd = Connect(server.Port, from.c_str());
    ASSERT_GE(fd, 0) << i;
    if (i % 2) {  // and then a byte now and then
      ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\n"));
    }
    slow.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (size_t i = 1; i < slow.size(); i += 2) SendAll(slow[i], "X");
      std::this_thread::sleep_for(200ms);
    }
  });
  for (int probe = 0; probe < 5; ++probe) {
    const Reply r = Fetch(server.Port, "/healthz");
    EXPECT_EQ(r.Status, 200) << "probe " << probe;
  }
  EXPECT_TRUE(Fetch(server.Port, VersionPath).Ok());

  // Past the deadline every slow connection has been closed by the server.
  std::this_thread::sleep_for(3500ms);
  trickling = false;
  trickle.join();
  int closed = 0;
  for (int fd : slow) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    ssize_t n = 1;
    while (poll(&p, 1, 2000) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
    }
    closed += n <= 0;
    close(fd);
  }
  EXPECT_EQ(closed, 300);
  EXPECT_EQ(Fetch(server.Port, "/healthz").Status, 200);
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

// The 41st connection of one address is closed unanswered, and the forty
// stay. (The request deadline is long here: on a busy machine the server
// takes the forty in its own time, and a short deadline would cut the first
// before the last were in. The probe waits until the server holds all forty:
// one taken in before the last of them would be served, and that one cut.)
TEST(HostileClients, AnAddressPastItsConnectionLimitGetsNoService) {
  ServerProcess server({"--db", ":memory:", "--request-deadline", "60", "--idle-timeout", "60", "--max-per-address",
                        "40", "--workers", "2"});
  std::vector<int> greedy;
  for (int i = 0; i < 40; ++i) {
    greedy.push_back(Connect(server.Port, "127.0.0.20"));
    SendAll(greedy.back(), "GET / HTTP/1.1\r\n");  // begun, never ended
  }
  const std::string allIn = "tarnwick_open_connections 41\n";  // and the one asking
  for (int tries = 0; tries < 600 && Fetch(server.Port, "/metrics").Body.find(allIn) == std::string::npos; ++tries)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Fetch(server.Port, "/healthz", "", "GET", "127.0.0.20").Status, 0);
  EXPECT_EQ(Fetch(server.Port, "/healthz", "", "GET", "127.0.0.21").Status, 200);  // its neighbour is served
  int cut = 0;
  for (int fd : greedy) {
    char c;
    pollfd p{fd, POLLIN, 0};
    cut += poll(&p, 1, 0) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
  }
  EXPECT_EQ(cut, 0);
  for (int fd : greedy) close(fd);
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

// Idle connections from many addresses, each under its own limit, fill the
// limit in all and then some: the longest idle ones make room, the newest
// stay, and a probe is answered at once.
TEST(HostileClients, NearTheLimitTheLongestIdleConnectionsMakeRoom) {
  ServerProcess server({"--db", ":memory:", "--max-connections", "150", "--workers", "2"});
  std::vector<int> idle;
  for (int i = 0; i < 210; ++i) {  // 30 from each of 7 addresses
    const std::string from = "127.0.1." + std::to_string(1 + i % 7);
    idle.push_back(Connect(server.Port, from.c_str()));
    ASSERT_GE(idle.back(), 0) << i;
  }
  // Answered: the server has taken every connection before it.
  ASSERT_TRUE(SendAll(idle.back(), Request("/healthz")));
  ASSERT_EQ(ReadReply(idle.back()).Status, 200);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch(server.Port, "/healthz", "", "GET", "127.0.2.1").Status, 200);
  // Required within 100 ms; the bound leaves room for a loaded machine.
  EXPECT_LT(MsSince(start), 1000);

  auto closedByServer = [](int fd, int waitMs) {
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0 && recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
  };
  // The server's two workers take the connections in nearly, not exactly, the
  // order they were made: most of the first sixty are the ones closed.
  int oldestClosed = 0;
  for (int i = 0; i < 60; ++i) oldestClosed += closedByServer(idle[i], i == 0 ? 5000 : 200);
  EXPECT_GE(oldestClosed, 45);
  for (size_t i = idle.size() - 50; i < idle.size(); ++i) EXPECT_FALSE(closedByServer(idle[i], 0)) << "newest " << i;
  const std::string metrics = Fetch(server.Port, "/metrics").Body;
  EXPECT_NE(metrics.find("tarnwick_connections_closed_total{why=\"evicted\"} 6"), std::string::npos) << metrics;
  for (int fd : idle) close(fd);
}

// Slow senders hold every connection the server allows and come back the
// moment one is closed: a request line and then a header every 300 ms
// (drip), or the request line itself a byte at a time (byte drip). Probes
// from addresses of their own are answered all the same: the /24 holding the
// most gives way, its slowest head first, and /metrics counts what made room.
TEST(HostileClients, SlowSendersHoldingTheLimitNeverShutOutAProbe) {
  struct Case {
    const char* What;
    int Addresses, PerAddress;
    bool RequestLine;
    const char* Counted;  // the kind of close that made room
  } cases[] = {
      {"drip from 63 addresses", 63, 5, true, "slow_head"},
      {"byte drip from 200 addresses", 200, 2, false, "evicted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ServerProcess server({"--db", ":memory:", "--max-connections", "300", "--max-per-address",
                          std::to_string(c.PerAddress), "--head-deadline", "1", "--request-deadline", "4",
                          "--idle-timeout", "60", "--workers", "2", "--log", "0"});
    std::vector<std::function<int()>> connects;
    for (int a = 0; a < c.Addresses; ++a)
      for (int k = 0; k < c.PerAddress; ++k)
        connects.push_back([port = server.Port, from = "127.0." + std::to_string(10 + a / 50) + "." +
                                                       std::to_string(1 + a % 50)] {
          return Connect(port, from.c_str());
        });
    auto attack = std::make_unique<SlowSenders>(std::move(connects), c.RequestLine);
    // The attack holds the limit before the probes begin.
    auto open = [&] {
      return MetricOf(Fetch(server.Port, "/metrics", "", "GET", "127.0.5.1").Body, "tarnwick_open_connections");
    };
    for (int tries = 0; tries < 200 && open() < 295; ++tries) std::this_thread::sleep_for(50ms);
    int answered = 0;
    for (int probe = 0; probe < 12; ++probe) {
      const std::string from = "127.0.6." + std::to_string(1 + probe);
      answered += Fetch(server.Port, "/healthz", "", "GET", from.c_str()).Ok();
      std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(answered, 12);
    const std::string metrics = Fetch(server.Port, "/metrics", "", "GET", "127.0.5.2").Body;
    attack.reset();
    EXPECT_GT(MetricOf(metrics, std::string("tarnwick_connections_closed_total{why=\"") + c.Counted + "\"}"), 0)
        << metrics;
    EXPECT_EQ(server.Signal(SIGTERM), 0);
  }
}

// Requests no game sends: refused without reading what they carry, and
// without side effects.
TEST(HostileClients, BodiesHeaderFloodsAndOtherMethodsAreRefusedWithMemoryKeptSmall) {
  ServerProcess server({"--db", ":memory:"});
  const long rssBefore = RssKb(server.Pid);
  const std::string chunk = "4000\r\n" + std::string(0x4000, 'A') + "\r\n";
  std::string manyHeaders, floodHeaders;
  for (int i = 0; i < 100; ++i) manyHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
  for (int i = 0; i < 20000; ++i) floodHeaders += "X-H" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* What;
    std::string Request;
    size_t BodyMegabytes;  // then streamed for as long as the server reads
    std::vector<int> Statuses;
  } cases[] = {
      {"chunked body", Request("/", "Transfer-Encoding: chunked\r\n"), 64, {413}},
      {"huge length", Request("/", "Content-Length: 100000000000\r\n"), 64, {413}},
      {"gzip body", Request("/", "Content-Encoding: gzip\r\nContent-Length: 20\r\n") + std::string(20, '\x1f'), 0,
       {413}},
      {"gzip, no body", Request("/", "Content-Encoding: gzip\r\n"), 0, {415}},
      {"100 headers", Request("/", manyHeaders), 0, {431}},
      // Beyond the connection's memory: refused by the HTTP layer itself.
      {"20000 headers", Request("/", floodHeaders), 0, {431, 0}},
      {"64 KB header", Request("/", "X-Big: " + std::string(65536, 'b') + "\r\n"), 0, {431, 0}},
      {"POST", Request("/", "Content-Length: 0\r\n", "POST"), 0, {405}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int fd = Connect(server.Port);
    ASSERT_GE(fd, 0);
    SendAll(fd, c.Request);
    // A client that goes on sending: the server stops reading, so the
    // socket buffers fill and the sends fail or stall (a send time-out).
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    for (size_t sent = 0; sent < c.BodyMegabytes * 64 && SendAll(fd, chunk); ++sent) {
    }
    const Reply r = ReadReply(fd);
    EXPECT_NE(std::find(c.Statuses.begin(), c.Statuses.end(), r.Status), c.Statuses.end()) << r.Status;
    close(fd);
  }
  EXPECT_LT(RssKb(server.Pid) - rssBefore, 16 * 1024) << "KiB more than at start";

  // HEAD stores nothing and spends no token; Range is not honoured.
  const std::string token = TokenOf(Fetch(server.Port, VersionPath));
  const std::string submit = SubmitPath("Ann", 5, token);
  EXPECT_EQ(Fetch(server.Port, submit, "", "HEAD").Status, 405);
  EXPECT_EQ(Fetch(server.Port, VersionPath, "", "HEAD").Status, 405);
  EXPECT_EQ(Fetch(server.Port, "/cgi/version.pl?prg=Tarnwick&show&type=0", "", "HEAD").Status, 200);
  const Reply ranged = Fetch(server.Port, "/", "Range: bytes=0-0,1-1,2-2\r\n");
  EXPECT_EQ(ranged.Status, 200);
  EXPECT_EQ(ranged.Body, Fetch(server.Port, "/").Body);
  EXPECT_TRUE(Fetch(server.Port, submit).Ok());  // the token was still good
}

// A request framed two ways (two lengths, or a length and a transfer
// coding) is refused with 400 and its connection ends: what follows it, here
// a whole second request, is never read as one.
TEST(HostileClients, AmbiguousLengthsAreRefusedAndNothingAfterThemIsServed) {
  ServerProcess server({"--db", ":memory:"});
  const std::string second = Request("/metrics");
  const std::string length = "Content-Length: " + std::to_string(second.size()) + "\r\n";
  struct Case {
    const char* What;
    std::string Headers;
  } cases[] = {
      {"lengths 0 and N", "Content-Length: 0\r\n" + length},
      {"lengths N and 0", length + "Content-Length: 0\r\n"},
      {"length 0 twice", "Content-Length: 0\r\ncontent-length: 0\r\n"},
      {"length 0 and chunked", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n"},
      {"chunked and length N", "Transfer-Encoding: chunked\r\n" + length},
      // A header name with white space before its colon is no header name;
      // a proxy may take it for Transfer-Encoding.
      {"length 0, chunked with a blank", "Content-Length: 0\r\nTransfer-Encoding : chunked\r\n"},
      {"chunked with a tab", "Transfer-Encoding\t: chunked\r\n"},
      // A length that is not one non-negative decimal.
      {"length 0, 45", "Content-Length: 0, 45\r\n"},
      {"length +0", "Content-Length: +0\r\n"},
      {"length -1", "Content-Length: -1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const int fd = Connect(server.Port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Request("/", c.Headers) + second));
    const Reply first = ReadReply(fd);
    EXPECT_EQ(first.Status, 400);
    EXPECT_NE(first.Head.find("Connection: close"), std::string::npos) << first.Head;
    EXPECT_EQ(ReadReply(fd, false, 1000ms).Status, 0);  // no answer to the smuggled request
    close(fd);
  }
  // Nothing was counted as a request to /metrics; the framings this server
  // judges itself are counted (the HTTP layer refuses a length it cannot
  // read before they reach it).
  const std::string metrics = Fetch(server.Port, "/metrics").Body;
  EXPECT_EQ(metrics.find("route=\"metrics\""), std::string::npos);
  EXPECT_NE(metrics.find("tarnwick_requests_refused_total{why=\"framing\"} 7\n"), std::string::npos) << metrics;
}

// A control byte in an argument, NUL above all, would cut the argument
// short wherever it is read as a C string: every route refuses it with 400
// before it is looked at, whichever argument carries it.
TEST(HostileClients, ControlBytesInArgumentsAreRefused) {
  ServerProcess server({"--db", ":memory:", "--log", "0"});
  const std::string reg = "/sessions?op=register&guid={6E1B2D7A-3C44-4F0B-9A51-0C2E7D9F1A35}&v=1"
                          "&sid=00000000000000A1&key=0123456789ABCDEF0123456789ABCDEF&players=1&most=4&match=0";
  const char* cases[] = {
      "&name=a%00%3Cscript%3E&port=2300",  // the name
      "&name=a%0d%0aX&port=2300",         // CR LF
      "&name=a%7f&port=2300",             // DEL
      "&name=Bay&port=2300%00",           // the port
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    const Reply r = Fetch(server.Port, reg + c);
    EXPECT_EQ(r.Status, 400);
    EXPECT_EQ(r.Body, "ERR|control byte in an argument");
  }
  for (const char* path : {"/sessions?op=list%00x&guid={6E1B2D7A-3C44-4F0B-9A51-0C2E7D9F1A35}&v=1",
                           "/sessions?op=renew&ticket=AB%00&players=1&match=0",
                           "/cgi/version.pl?version&prg=Tarnwick%00", "/cgi/version.pl?version%01&prg=Tarnwick"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Fetch(server.Port, path).Status, 400);
  }
  // Nothing was listed, and the same registration without it is taken.
  const std::string list = "/sessions?op=list&guid={6E1B2D7A-3C44-4F0B-9A51-0C2E7D9F1A35}&v=1";
  EXPECT_EQ(Fetch(server.Port, list).Body, "OK|0|\n");
  EXPECT_TRUE(Fetch(server.Port, reg + "&name=Bay&port=2300").Ok());
  const std::string metrics = Fetch(server.Port, "/metrics").Body;
  EXPECT_NE(metrics.find("tarnwick_requests_refused_total{why=\"control\"} 8\n"), std::string::npos) << metrics;
}

// The log shows the path as it came, never decoded, never the query, with
// control characters escaped; X-Forwarded-For counts only from the trusted
// proxy, for the log and for the token rate.
TEST(HostileClients, LogIsEscapedAndForwardedAddressesCountOnlyFromTheTrustedProxy) {
  char dir[] = "/tmp/tw-log-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string log = std::string(dir) + "/err";
  {
    // stderr of the child goes to the file.
    const int saved = dup(2);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    ServerProcess server({"--db", ":memory:", "--log", "1", "--trusted-proxy", "127.0.0.5", "--tokens-per-minute",
                          "1", "--token-burst", "2"});
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(Fetch(server.Port, "/a%0d%0aFAKE%20200%1b[31m\x01?secret=1").Status, 404);
    // Through the proxy: two clients, two token buckets of two.
    for (const char* client : {"198.51.100.7", "198.51.100.8"}) {
      for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(Fetch(server.Port, VersionPath, std::string("X-Forwarded-For: 1.2.3.4, ") + client + "\r\n",
                          "GET", "127.0.0.5")
                        .Ok());
    }
    EXPECT_EQ(Fetch(server.Port, VersionPath, "X-Forwarded-For: 198.51.100.7\r\n", "GET", "127.0.0.5").Status, 429);
    // A forged header from anyone else changes nothing: its own bucket.
    for (int i = 0; i < 2; ++i)
      EXPECT_TRUE(Fetch(server.Port, VersionPath, "X-Forwarded-For: 198.51.100.9\r\n", "GET", "127.0.0.6").Ok());
    EXPECT_EQ(Fetch(server.Port, VersionPath, "X-Forwarded-For: 198.51.100.10\r\n", "GET", "127.0.0.6").Status,
              429);
    EXPECT_EQ(server.Signal(SIGTERM), 0);
  }
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_NE(text.find("127.0.0.1 GET /a%0d%0aFAKE%20200%1b[31m\\x01 404"), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_NE(text.find("198.51.100.8 GET /cgi/version.pl 200"), std::string::npos);
  EXPECT_NE(text.find("127.0.0.6 GET /cgi/version.pl 429"), std::string::npos);
  EXPECT_EQ(text.find("198.51.100.9"), std::string::npos);
}

}  // namespace
}  // namespace tw::worldtest
