// What the session directory's tests share: scripts of requests and
// datagrams run on a clock of the test's own, each against the tables in
// memory and against the tables in PostgreSQL (a server of the test's own,
// emptied for every directory made).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DirectoryQuery.h"
#include "DirectoryWire.h"
#include "PgDirectory.h"
#include "SessionDirectory.h"
#include "WorldClient.h"

namespace tw::world::dirtest {

struct Step {
  int64_t AfterMs;      // the clock moves on this much first
  const char* From;     // source address
  std::string Query;
  int Status;
  std::string Body;     // the whole answer (a list's rows in any order)
  bool Head = false;
};

struct Script {
  const char* What;
  std::vector<Step> Steps;
};

inline constexpr std::array<uint8_t, 16> kSecret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Where a directory keeps its tables.
enum class Tables { Memory, Postgres };

inline std::string TablesName(const ::testing::TestParamInfo<Tables>& info) {
  return info.param == Tables::Memory ? "Memory" : "Postgres";
}

class Directory : public ::testing::TestWithParam<Tables> {
 protected:
  void SetUp() override {
    if (GetParam() != Tables::Postgres) return;
    if (const std::string why = worldtest::PostgresServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    pg_ = std::make_unique<worldtest::PostgresServer>();
  }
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
    std::unique_ptr<PgDirectory> shared;
    if (pg_) {
      shared = std::make_unique<PgDirectory>(pg_->Uri, limits, std::chrono::seconds(10), std::chrono::seconds(10), 2);
      std::atomic<bool> never{false};
      PgConnection(pg_->Uri, std::chrono::seconds(10), never).Exec("TRUNCATE directory_entries, directory_bindings");
    }
    return std::make_unique<SessionDirectory>(
        limits, [this] { return now_; }, [this] { return "TK" + std::to_string(++tickets_); }, kSecret,
        std::move(shared));
  }
  DirectoryReply Ask(SessionDirectory& dir, const char* from, const std::string& query) {
    return dir.Handle(from, ArgsOf(query), query.size(), false);
  }
  void Run(const Script& script, DirectoryLimits limits) {
    auto dir = Make(limits);
    for (size_t i = 0; i < script.Steps.size(); ++i) {
      const Step& s = script.Steps[i];
      now_ += s.AfterMs;
      const DirectoryReply r = dir->Handle(s.From, ArgsOf(s.Query), s.Query.size(), s.Head);
      EXPECT_EQ(r.Status, s.Status) << script.What << ", step " << i + 1 << ": " << s.Query;
      EXPECT_EQ(Sorted(r.Body), Sorted(s.Body)) << script.What << ", step " << i + 1 << ": " << s.Query;
    }
  }
  int64_t now_ = 0;
  int tickets_ = 0;
  std::unique_ptr<worldtest::PostgresServer> pg_;
};

// A step of a script mixing the two ways in: an HTTP query (Port 0, Want
// "STATUS BODY") or a datagram from From:Port (Want the datagram sent back,
// "" for none, and To where it goes). A Join step sends the intent Sent,
// echoes the cookie it is answered with, and Want is what the echo brings
// (no cookie: nothing, and Want must be "").
struct Mixed {
  int64_t AfterMs;
  const char* From;
  uint16_t Port;
  std::string Sent;
  std::string Want;
  std::string To = "";
  bool Join = false;
};

struct MixedScript {
  const char* What;
  std::vector<Mixed> Steps;
};

inline Mixed Join(const char* from, uint16_t port, uint64_t sid, std::string want, std::string to = "") {
  return {0, from, port, Intent(sid), std::move(want), std::move(to), true};
}

class Introducer : public Directory {
 protected:
  void Run(const MixedScript& script, DirectoryLimits limits) {
    auto dir = Make(limits);
    for (size_t i = 0; i < script.Steps.size(); ++i) {
      const Mixed& s = script.Steps[i];
      now_ += s.AfterMs;
      const std::string where = std::string(script.What) + ", step " + std::to_string(i + 1);
      if (s.Port == 0) {
        const DirectoryReply r = dir->Handle(s.From, ArgsOf(s.Sent), s.Sent.size(), false);
        EXPECT_EQ(std::to_string(r.Status) + " " + Sorted(r.Body), Sorted(s.Want)) << where << ": " << s.Sent;
        continue;
      }
      auto out = dir->Datagram(IpOf(s.From), s.Port, s.Sent);
      if (s.Join && out) {
        // The cookie comes back to the intent's source, as long as the intent.
        EXPECT_EQ(EndpointText(out->Ip, out->Port), EndpointText(IpOf(s.From), s.Port)) << where;
        EXPECT_NE(CookieOf(out->Bytes), 0u) << where;
        out = dir->Datagram(IpOf(s.From), s.Port, Echo(LeOf(s.Sent, 5, 8), CookieOf(out->Bytes)));
      }
      EXPECT_EQ(out ? out->Bytes : "", s.Want) << where;
      if (!out) continue;
      EXPECT_EQ(EndpointText(out->Ip, out->Port), s.To) << where;
      EXPECT_LE(out->Bytes.size(), IntroducerMaxOut) << where;
    }
  }
};

// A host at 127.0.0.7 (session 00..AB on port 47624) registered with the
// server on `httpPort`, its first beacon to the introducer on `udpPort`
// seen there: its ticket and UDP socket (the ticket empty when either
// failed).
struct SeenHost {
  std::string Ticket;
  int Socket = -1;
  uint16_t Port = 0;
};
inline SeenHost RegisterSeenHost(int httpPort, int udpPort) {
  SeenHost host;
  const worldtest::Reply r = worldtest::Fetch(httpPort, "/sessions?" + RegOk(47624), "", "GET", "127.0.0.7");
  if (r.Status != 200) return host;
  const std::string ticket = r.Body.substr(3, r.Body.find('|', 3) - 3);
  host.Socket = UdpSocket("127.0.0.7", host.Port);
  SendTo(host.Socket, "127.0.0.1", udpPort, Beacon(ticket));
  if (Receive(host.Socket).first == Seen(0x7F000007, host.Port)) host.Ticket = ticket;
  return host;
}

}  // namespace tw::world::dirtest
