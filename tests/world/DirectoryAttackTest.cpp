// What strangers on the internet try against the session directory, each
// row an attack with the directory's default limits on a clock of the
// test's own: forged datagrams from a host's or a searcher's address,
// impostors naming a listed session, crowds from a few addresses and from
// one /24, reflection off the introducer, cookies that are not the
// joiner's. Then forged datagrams over real UDP against the real program.
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "DirectoryScripts.h"
#include "WorldClient.h"

namespace tw::world {
namespace {

using namespace dirtest;

// The same identifier twice: datagrams carry it as a number, HTTP queries as 16 hex digits. Change
// one and the other must follow, or intents would name a session that no host registered.
constexpr uint64_t kSid = 0xAB;
const std::string kSidText = "00000000000000AB";

// Takes the text between the first bar and the second: "OK|TK1|..." gives "TK1", 3 characters from
// position 3. With no second bar the count is huge and substr stops at the body's end. An answer
// other than 200 gives "", which Host reports as a failure.
std::string TicketOf(const DirectoryReply& r) {
  return r.Status == 200 ? r.Body.substr(3, r.Body.find('|', 3) - 3) : "";
}

// "ADDRESS|PORT|SID" of every row of a list answer.
std::set<std::string> Rows(const std::string& body) {
  // A set, so the rows' order does not matter and equal rows count once.
  std::set<std::string> rows;
  // Starts after the first newline, which skips the "OK|..." line. A body without a newline, such
  // as an error, makes find return npos; npos + 1 wraps to 0, the loop does not run and the result
  // is empty.
  for (size_t at = body.find('\n') + 1; at > 0 && at < body.size();) {
    const size_t end = body.find('\n', at);
    const std::string row = body.substr(at, end - at);
    // Finds the first bar, then the second; the row is cut before the third, which drops the
    // players, the match flag and the name. Tests can then compare who is listed without knowing
    // those values.
    size_t bar = row.find('|');
    bar = row.find('|', bar + 1);
    rows.insert(row.substr(0, row.find('|', bar + 1)));
    at = end == std::string::npos ? body.size() : end + 1;
  }
  return rows;
}

// The helpers below all work on the directory in dir_ and on the fixture's clock now_, which moves
// when a test adds to it. A row can therefore send hundreds of datagrams in one instant and then
// jump ten minutes.
class DirectoryAttack : public Directory {
 protected:
  // Must be set before a helper is called, as they dereference it. The test loop fills it for each
  // row, and rows that need smaller limits put their own directory in its place first.
  std::unique_ptr<SessionDirectory> dir_;

  DirectoryReply Http(const char* from, const std::string& query) { return Ask(*dir_, from, query); }
  std::optional<DirectoryDatagram> Udp(uint32_t ip, uint16_t port, const std::string& bytes) {
    return dir_->Datagram(ip, port, bytes, 0x0A000001);
  }
  // A joiner's intent and, when a cookie comes back, its echo: what the
  // echo brings (an introduction for the host), or nothing.
  std::optional<DirectoryDatagram> Join(uint32_t ip, uint16_t port, uint64_t sid) {
    // Two steps from the same address and port, because the cookie is bound to both. An empty
    // result can mean that the intent got no cookie or that its echo was turned down; rows that
    // care which must send the two datagrams themselves.
    const auto cookie = Udp(ip, port, Intent(sid));
    if (!cookie) return std::nullopt;
    return Udp(ip, port, Echo(sid, CookieOf(cookie->Bytes)));
  }
  // Registers `sid` from `from` and sends a beacon from `beaconPort`; the ticket.
  std::string Host(const char* from, uint16_t beaconPort, const std::string& sid = kSidText,
                   const std::string& key = kKey, int port = 47624) {
    // `port` is what the host claims, `beaconPort` where its beacon really comes from, and lists
    // show the latter: Host(kHostA, 40000) claims 47624 and is listed at 40000. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    const std::string ticket = TicketOf(Http(from, RegOk(port, sid, "GAME", "players=1&most=6&match=0", key)));
    EXPECT_FALSE(ticket.empty()) << from << " " << sid;
    EXPECT_TRUE(Udp(IpOf(from), beaconPort, Beacon(ticket))) << from;
    return ticket;
  }
  std::string List(const char* from = "192.0.2.200") { return Http(from, kList).Body; }
};

// One row of the table. Run is a closure over the fixture, so a failed ASSERT inside it leaves
// that closure alone and the later rows still run.
struct Attack {
  const char* What;
  std::function<void()> Run;
};

// A session identifier of its own for the n-th fake.
std::string FakeSid(int n) {
  // 16 digits and the terminating zero. The offset keeps the fakes clear of kSid: 0 gives
  // 0000000000100000, 255 gives 00000000001000FF.
  char text[17];
  std::snprintf(text, sizeof text, "%016X", 0x100000 + n);
  return text;
}

// Runs the whole table once for each kind of storage the suite is instantiated with at the end, so
// a row must hold for both.
TEST_P(DirectoryAttack, RefusedOrAbsorbed) {
  const DirectoryLimits defaults;
  const std::vector<Attack> attacks = {
      {"junk datagrams forged from a listed host's address, 5 a second, and 500 intents at once, cost it no "
       "renewal, no beacon and no list",
       [&] {
         const std::string ticket = Host(kHostA, 40000);
         for (int second = 0; second < 40; ++second) {
           for (int i = 0; i < 5; ++i) Udp(kIpA, 40000, "junk");
           // The burst comes once, at second 20, with the clock standing still, from ports 40000
           // to 40499. A limit kept per port would see one intent from each; one kept per address
           // sees 500.
           for (int i = 0; i < (second == 20 ? 500 : 0); ++i) Udp(kIpA, static_cast<uint16_t>(40000 + i), Intent(kSid));
           // True at seconds 4, 9, ... 39, which makes eight rounds of renewal, beacon and list.
           // The round at second 24 is the first after the burst.
           if (second % 5 == 4) {
             EXPECT_EQ(Http(kHostA, "op=renew&ticket=" + ticket + "&players=1&match=0").Status, 200) << second;
             // value_or turns a missing answer into empty bytes, so the comparison fails with a
             // message instead of reading an empty optional.
             EXPECT_EQ(Udp(kIpA, 40000, Beacon(ticket)).value_or(DirectoryDatagram{}).Bytes, Seen(kIpA, 40000))
                 << second;
             EXPECT_EQ(Http(kHostA, kList).Status, 200) << second;
           }
           now_ += 1000;
         }
         EXPECT_EQ(Rows(List()), std::set<std::string>{std::string(kHostA) + "|40000|" + kSidText});
         // The flood silenced the forged address's other datagrams only.
         EXPECT_GT(dir_->Counts().Throttled, 0u);
       }},
      {"intents forged from a searcher's address cost it no list",
       [&] {
         Host(kHostA, 40000);
         for (int second = 0; second < 20; ++second) {
           for (int i = 0; i < 100; ++i) Udp(kIpB, 50000, Intent(kSid));
           // Only the status counts here: the host does not renew during these 20 seconds, so
           // whether it is still in the list is left open.
           EXPECT_EQ(Http(kHostB, kList).Status, 200) << second;
           now_ += 1000;
         }
       }},
      {"a flood from one forged address leaves other joiners' intents answered",
       [&] {
         Host(kHostA, 40000);
         // All at one instant, so no allowance comes back in between, and the next intent from
         // that address goes unanswered.
         for (int i = 0; i < 1000; ++i) Udp(0xC0000263, 50000, Intent(kSid));
         EXPECT_FALSE(Udp(0xC0000263, 50000, Intent(kSid)));
         // The test directory hands out tickets in order, TK1 first, so the one host registered
         // here holds TK1. The clock has not moved since the flood, which shows that the other
         // joiner's allowance is separate.
         EXPECT_EQ(Join(kIpB, 50000, kSid).value_or(DirectoryDatagram{}).Bytes,
                   Introduce(kSid, kIpB, 50000, "TK1"));
       }},
      {"an impostor with another key is refused while the entry lives, after it lapses, after its withdrawal; "
       "an identifier is forgotten only long after",
       [&] {
         const std::string ticket = Host(kHostA, 40000);
         const std::string impostor = RegOk(47700, kSidText, "IMPOSTOR", "players=1&most=6&match=0", kOtherKey);
         EXPECT_EQ(Http(kHostB, impostor).Body, "ERR|session taken");
         // The entry leaves the list after its lifetime, but the tie between the identifier and
         // its key outlives it; that tie is what refuses the impostor from here on.
         now_ += defaults.LifetimeMs;  // lapsed: a failed renewal, a host change under way
         EXPECT_EQ(Rows(List()).size(), 0u);
         EXPECT_EQ(Http(kHostB, impostor).Body, "ERR|session taken");
         now_ += 10 * 60 * 1000;
         EXPECT_EQ(Http(kHostB, impostor).Body, "ERR|session taken");
         // The rightful key may come back after the lapse and gets a new ticket. Withdrawing it
         // ends the listing and the introductions, not the tie to the key.
         const std::string again = Host(kHostA, 40001);
         EXPECT_EQ(Http(kHostA, "op=withdraw&ticket=" + again).Status, 200);
         EXPECT_EQ(Http(kHostB, impostor).Body, "ERR|session taken");
         EXPECT_FALSE(Join(kIpB, 50000, kSid));
         EXPECT_NE(ticket, again);
         // Counted from the withdrawal, with nobody using the right key meanwhile. After the whole
         // hold the identifier is free and the other key gets it.
         now_ += defaults.BindingHoldMs;
         EXPECT_EQ(Http(kHostB, impostor).Status, 200);
       }},
      {"a new host with the session's key takes the listing over at once: the old ticket dies, intents go to "
       "the new host",
       [&] {
         const std::string old = Host(kHostA, 40000);
         // Same identifier and same default key from another address. The key proves the right to
         // the session, so the address may change.
         const std::string taken = Host(kHostB, 41000);
         EXPECT_EQ(Rows(List()), std::set<std::string>{std::string(kHostB) + "|41000|" + kSidText});
         EXPECT_EQ(Http(kHostA, "op=renew&ticket=" + old + "&players=1&match=0").Status, 404);
         EXPECT_FALSE(Udp(kIpA, 40000, Beacon(old)));
         const auto intro = Join(0xC0000201, 50000, kSid);
         ASSERT_TRUE(intro);
         EXPECT_EQ(EndpointText(intro->Ip, intro->Port), std::string(kHostB) + ":41000");
         // The introduction goes to the new host, names the joiner's endpoint and carries the new
         // ticket.
         EXPECT_EQ(intro->Bytes, Introduce(kSid, 0xC0000201, 50000, taken));
       }},
      {"four hosts behind one address, each claiming port 47624, are all listed at their beacons' ports and "
       "each gets its own joiners; a fifth is refused",
       [&] {
         std::set<std::string> want;
         for (int i = 0; i < 4; ++i) {
           // 15 characters and one digit make the identifiers A0 to A3, the same numbers the
           // joiners use below as 0xA0 + i.
           const std::string sid = "00000000000000A" + std::to_string(i);
           Host(kHostA, static_cast<uint16_t>(40000 + i), sid);
           want.insert(std::string(kHostA) + "|" + std::to_string(40000 + i) + "|" + sid);
         }
         EXPECT_EQ(Http(kHostA, RegOk(47624, "00000000000000A4")).Body, "ERR|too many sessions");
         // The beacons were sent once, in Host. Four rounds of renewals 5 s apart must keep the
         // ports they showed, not fall back to the claimed 47624.
         for (int round = 0; round < 4; ++round) {
           EXPECT_EQ(Rows(List()), want) << round;
           now_ += 5000;
           for (int i = 0; i < 4; ++i)
             EXPECT_EQ(Http(kHostA, "op=renew&ticket=TK" + std::to_string(i + 1) + "&players=1&match=0").Status,
                       200);
         }
         for (uint64_t i = 0; i < 4; ++i) {
           const auto intro = Join(kIpB, 50000, 0xA0 + i);
           ASSERT_TRUE(intro) << i;
           // All four hosts share an address, so the port alone tells whose introduction this is.
           EXPECT_EQ(intro->Port, 40000 + i);
         }
       }},
      {"50 sessions renewed from 13 addresses in 13 /24s cannot keep an honest host out of any list",
       [&] {
         for (int a = 0; a < 13; ++a)
           for (int s = 0; s < 4; ++s)
             Http(("198.18." + std::to_string(a) + ".9").c_str(),
                  RegOk(47624, "0000000000F0" + std::to_string(10 + a) + "0" + std::to_string(s), "FAKE"));
         ASSERT_EQ(dir_->Size(), 52u);
         Host(kHostA, 40000);
         for (int list = 0; list < 6; ++list) {
           EXPECT_TRUE(Rows(List()).count(std::string(kHostA) + "|40000|" + kSidText)) << list;
           now_ += 5000;
           for (int t = 1; t <= 53; ++t) {
             const std::string from = t == 53 ? kHostA : "198.18." + std::to_string((t - 1) / 4) + ".9";
             Http(from.c_str(), "op=renew&ticket=TK" + std::to_string(t) + "&players=1&match=0");
           }
         }
         EXPECT_EQ(dir_->Size(), 53u);
       }},
      {"one /24 gets at most 8 rows of a list and 64 entries of the directory",
       [&] {
         // 20 addresses with 4 sessions each make 80 tries, of which the /24's limit lets in 64.
         int listed = 0;
         for (int a = 1; a <= 20; ++a)
           for (int s = 0; s < 4; ++s) {
             const std::string sid = "00000000000B" + std::to_string(100 + a) + std::to_string(s);
             listed += Http(("198.18.7." + std::to_string(a)).c_str(), RegOk(47624, sid, "FAKE")).Status == 200;
           }
         EXPECT_EQ(listed, 64);
         Host(kHostA, 40000);
         const std::set<std::string> rows = Rows(List());
         // Eight from the crowded /24 and the honest host.
         EXPECT_EQ(rows.size(), 9u);
         EXPECT_TRUE(rows.count(std::string(kHostA) + "|40000|" + kSidText));
       }},
      // The next three on a directory of 1,000 entries (the default's tenth,
      // so that PostgreSQL fills it in seconds): a room of 900 and a
      // reserve of 100, 256 entries a /16 at most.
      {"300 /24s, 4 sessions from each, fill the room but not the reserve: a host behind a fresh /24 registers "
       "and is listed, and each fresh /24 after it has one entry until the last",
       [&] {
         DirectoryLimits small = defaults;
         small.MaxEntries = 1000;
         dir_ = Make(small);
         int fakes = 0, taken = 0;
         // The sessions are the outer loop, so all 300 /24s get their first entry before any gets
         // a second. Three rounds fill the room of 900 and the fourth, 300 tries, meets the
         // reserve.
         for (int s = 0; s < 4; ++s)
           for (int a = 0; a < 300; ++a) {  // each /24 in a /16 of its own
             const std::string from = std::to_string(20 + a / 200) + "." + std::to_string(a % 200) + ".7.9";
             taken += Http(from.c_str(), RegOk(47624, FakeSid(fakes++), "FAKE")).Status == 200;
           }
         EXPECT_EQ(taken, 900);
         EXPECT_EQ(dir_->Refusals().Reserve, 300u);
         Host(kHostA, 40000);
         // The reserve takes a /24 that holds nothing yet; this one has its entry already. The
         // host and the 99 fresh /24s that follow use up the 100 places.
         EXPECT_EQ(Http(kHostA, RegOk(47625, FakeSid(fakes++), "SECOND")).Body, "ERR|directory full");
         for (int a = 0; a < 99; ++a) {
           const std::string from = "30." + std::to_string(a) + ".1.1";
           EXPECT_EQ(Http(from.c_str(), RegOk(47624, FakeSid(fakes++), "LATE")).Status, 200) << from;
         }
         EXPECT_EQ(Http("31.0.1.1", RegOk(47624, FakeSid(fakes++), "LATE")).Body, "ERR|directory full");
         EXPECT_EQ(dir_->Size(), 1000u);
         // The name narrows the list to one session, so the fakes cannot crowd the row out.
         EXPECT_EQ(Rows(Http("192.0.2.100", kList + "&name=GAME").Body),
                   std::set<std::string>{std::string(kHostA) + "|40000|" + kSidText});
       }},
      {"40 /24s of 16 addresses each, taking turns: once half full no /24 grows past its share (900 / 40), "
       "and a host behind a fresh /24 registers",
       [&] {
         DirectoryLimits small = defaults;
         small.MaxEntries = 1000;
         dir_ = Make(small);
         std::map<int, int> held;
         int fakes = 0;
         // Rounds 0 to 3 come from .1, rounds 60 to 63 from .16. That is 64 tries for each /24, so
         // neither the limit per address nor the 64 per /24 refuses one; only the share can.
         for (int round = 0; round < 64; ++round)
           for (int p = 0; p < 40; ++p) {
             const std::string from =
                 "40." + std::to_string(p) + ".3." + std::to_string(1 + round / 4);  // 4 from each address
             held[p] += Http(from.c_str(), RegOk(47624, FakeSid(fakes++), "FAKE")).Status == 200;
           }
         // Integer division: 900 / 40 is 22. Forty times 22 is 880, which leaves places in the
         // room.
         for (const auto& [p, n] : held) EXPECT_LE(n, 900 / 40) << p;
         EXPECT_GT(dir_->Refusals().FairShare, 0u);
         EXPECT_EQ(dir_->Refusals().Prefix, 0u);
         Host(kHostA, 40000);
       }},
      {"200 /24s of one /16 get 256 entries: a host elsewhere registers, one of the same /16 does not",
       [&] {
         DirectoryLimits small = defaults;
         small.MaxEntries = 1000;
         dir_ = Make(small);
         int fakes = 0, taken = 0;
         for (int s = 0; s < 2; ++s)
           for (int a = 0; a < 200; ++a) {
             const std::string from = "50.1." + std::to_string(a) + ".9";
             taken += Http(from.c_str(), RegOk(47624, FakeSid(fakes++), "FAKE")).Status == 200;
           }
         EXPECT_EQ(taken, 256);
         EXPECT_EQ(Http("50.1.250.9", RegOk(47624, FakeSid(fakes++), "FAKE")).Body, "ERR|too many sessions");
         EXPECT_EQ(dir_->Refusals().WidePrefix, 145u);
         Host(kHostA, 40000);
       }},
      {"forged intents are answered with no more bytes and datagrams than came in, only to their source; no "
       "host hears of them",
       [&] {
         Host(kHostA, 40000);
         size_t in = 0, out = 0, datagrams = 0;
         for (uint32_t victim = 1; victim <= 500; ++victim) {
           const std::string intent = Intent(kSid);
           const auto answer = Udp(0xC6120000 + victim, 9999, intent);
           in += intent.size();
           if (!answer) continue;
           ++datagrams;
           out += answer->Bytes.size();
           EXPECT_EQ(answer->Ip, 0xC6120000 + victim);
           EXPECT_EQ(answer->Port, 9999);
         }
         EXPECT_EQ(datagrams, 500u);
         EXPECT_LE(out, in);
         EXPECT_EQ(dir_->Counts().Introductions, 0u);
       }},
      {"joiners who echo their cookies get one host at most 8 introductions a second",
       [&] {
         Host(kHostA, 40000);
         int sent = 0;
         for (uint32_t joiner = 1; joiner <= 500; ++joiner) {
           // 249 joiners come at the first instant and 251 at 999 ms. The host may get 8 at once
           // and nearly a second's worth again, hence at most 16 and at least 8.
           if (joiner == 250) now_ += 999;
           sent += Join(0xC6120000 + joiner, 9999, kSid).has_value();
         }
         EXPECT_LE(sent, 16);
         EXPECT_GE(sent, 8);
         EXPECT_GE(dir_->Counts().Throttled, static_cast<uint64_t>(500 - sent));
       }},
      {"a cookie is good only for its source, its port and its session, for 10 to 20 seconds",
       [&] {
         Host(kHostA, 40000);
         // A second listed session, so that the echo for 0xCD below fails for its cookie and not
         // for an unknown session.
         Host(kHostA, 40001, "00000000000000CD");
         const uint64_t cookie = CookieOf(Udp(kIpB, 50000, Intent(kSid)).value_or(DirectoryDatagram{}).Bytes);
         ASSERT_NE(cookie, 0u);
         // Each of the four echoes changes one thing: the address, the port, the session, one bit
         // of the cookie.
         EXPECT_FALSE(Udp(kIpB + 1, 50000, Echo(kSid, cookie)));
         EXPECT_FALSE(Udp(kIpB, 50001, Echo(kSid, cookie)));
         EXPECT_FALSE(Udp(kIpB, 50000, Echo(0xCD, cookie)));
         EXPECT_FALSE(Udp(kIpB, 50000, Echo(kSid, cookie ^ 1)));
         now_ += 10000;  // the clock started at a step's beginning
         // Renews the host halfway, so that the refusal at 20 s comes from the cookie's age and
         // not from a lapsed listing.
         EXPECT_EQ(Http(kHostA, "op=renew&ticket=TK1&players=1&match=0").Status, 200);
         now_ += 9999;
         // At 19,999 ms the cookie still holds, 1 ms later it does not. It was made at the start
         // of a step and so lives the full 20 s; one made at a step's end would live little more
         // than 10.
         EXPECT_TRUE(Udp(kIpB, 50000, Echo(kSid, cookie)));
         now_ += 1;
         EXPECT_FALSE(Udp(kIpB, 50000, Echo(kSid, cookie)));
       }},
  };
  for (const Attack& a : attacks) {
    SCOPED_TRACE(a.What);
    // A new directory for each row: entries, keys and used-up allowances do not carry over, and
    // tickets start at TK1 again, which several rows count on.
    dir_ = Make(defaults);
    a.Run();
  }
}

// A UDP datagram with a source address of our choosing, through a raw
// socket (root only): what an attacker elsewhere on the internet can send.
class Forger {
 public:
  // With IPPROTO_RAW the sender supplies the IP header itself, which is what lets Send choose the
  // source. Without the privilege socket returns -1 and Ok is false.
  Forger() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  ~Forger() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0; }
  void Send(const char* from, uint16_t fromPort, const char* to, uint16_t toPort, const std::string& payload) {
    std::string packet(sizeof(iphdr) + sizeof(udphdr), '\0');
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    // Counted in 4-byte words: 5 is 20 bytes, a header without options.
    ip->ihl = 5;
    ip->ttl = 64;
    ip->protocol = IPPROTO_UDP;
    // Both headers and the payload: 20 + 8 + 4 = 32 for "junk". The payload is not in the packet
    // yet, so its size is added here and in the UDP length, which is 12.
    ip->tot_len = htons(static_cast<uint16_t>(packet.size() + payload.size()));
    ip->saddr = htonl(IpOf(from));
    ip->daddr = htonl(IpOf(to));
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(fromPort);
    udp->dest = htons(toPort);
    udp->len = htons(static_cast<uint16_t>(sizeof(udphdr) + payload.size()));
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_addr.s_addr = ip->daddr;
    // Must come after the last use of ip and udp: appending may move the string's buffer and leave
    // both pointing at freed memory.
    packet += payload;  // no UDP checksum: optional over IPv4
    sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
  }

 private:
  int fd_;
};

// The real program: datagrams forged from a listed host's address and from
// a searcher's, junk and intents, hundreds of them, and still the host's
// renewals, beacons and lists and the searcher's lists are answered.
TEST(DirectoryAttackServer, ForgedDatagramsCostNoRenewalsOverRealUdp) {
  Forger forger;
  if (!forger.Ok()) GTEST_SKIP() << "forging source addresses takes a raw socket (root)";
  worldtest::ServerProcess server({"--db", ":memory:"});
  const std::string udpLine = server.Line();
  // The program prints its UDP address first; the port is what follows the last colon.
  const int udpPort = std::atoi(udpLine.c_str() + udpLine.rfind(':') + 1);
  const auto [ticket, host, hostPort] = RegisterSeenHost(server.Port, udpPort);
  ASSERT_FALSE(ticket.empty());

  for (int i = 0; i < 300; ++i) {
    // The first is the listed host, the second the searcher. Each is the forged source of 600
    // datagrams, from 300 ports.
    for (const char* victim : {"127.0.0.7", "127.0.0.8"}) {
      forger.Send(victim, static_cast<uint16_t>(40000 + i), "127.0.0.1", static_cast<uint16_t>(udpPort), "junk");
      forger.Send(victim, static_cast<uint16_t>(40000 + i), "127.0.0.1", static_cast<uint16_t>(udpPort),
                  Intent(0xAB));
    }
  }
  // The forgeries are in once the introducer has throttled some of them.
  bool throttled = false;
  // Waits at most 100 times 20 ms, 2 s. The loop ends when the metrics no longer show the
  // throttled count at zero; asking earlier could test the server before it had read the flood.
  for (int wait = 0; wait < 100 && !throttled; ++wait) {
    usleep(20000);
    throttled = worldtest::Fetch(server.Port, "/metrics").Body.find("tarnwick_directory_datagrams_total{kind=\"throttled\"} 0\n") == std::string::npos;
  }
  EXPECT_TRUE(throttled);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(worldtest::Fetch(server.Port, "/sessions?op=renew&ticket=" + ticket + "&players=1&match=0", "", "GET",
                               "127.0.0.7")
                  .Status,
              200);
    // Sent from the host's own socket, so the answer comes back there and shows the port it
    // registered with, not one of the forged ones.
    SendTo(host, "127.0.0.1", udpPort, Beacon(ticket));
    EXPECT_EQ(Receive(host).first, Seen(0x7F000007, hostPort)) << i;
    for (const char* from : {"127.0.0.7", "127.0.0.8"})
      EXPECT_EQ(worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", from).Body,
                "OK|1|\n" + Row("127.0.0.7", hostPort, "00000000000000AB", 1, 6, 0, "GAME"))
          << from;
  }
  close(host);
  // The server must end by itself with exit code 0 on SIGTERM.
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

INSTANTIATE_TEST_SUITE_P(Tables, DirectoryAttack, ::testing::Values(Tables::Memory, Tables::Postgres), TablesName);

// The real program, its directory a fifth of the default: 60 /24s (each in
// a /16 of its own) fill the room, 3 sessions each, and are refused a fourth
// while a host behind a fresh /24 registers and is listed; /metrics counts
// the refusals by rule.
TEST(DirectoryAttackServer, SixtySlash24sCannotFillItAgainstAFreshOne) {
  // 2,000 entries divide as above: a room of 1,800 and a reserve of 200.
  worldtest::ServerProcess server({"--db", ":memory:", "--directory-entries", "2000"});
  int taken = 0, refused = 0, fakes = 0;
  for (int s = 0; s < 40; ++s)
    for (int a = 0; a < 60; ++a) {
      const std::string from = "127." + std::to_string(10 + a) + ".0." + std::to_string(1 + s / 4);
      const int status =
          worldtest::Fetch(server.Port, "/sessions?" + RegOk(47624, FakeSid(fakes++), "FAKE"), "", "GET", from.c_str())
              .Status;
      taken += status == 200;
      refused += status == 503;
    }
  // The /24s take turns, so after 30 rounds each holds 30 and the room is full. The last 10
  // rounds, 600 tries, are refused.
  EXPECT_EQ(taken, 1800);  // 30 of each /24's 40; the reserve stays
  EXPECT_EQ(refused, 600);
  const worldtest::Reply honest =
      worldtest::Fetch(server.Port, "/sessions?" + RegOk(47624, kSidText, "GAME"), "", "GET", "127.200.0.1");
  EXPECT_EQ(honest.Status, 200) << honest.Body;
  // This host sent no beacon, so it is listed at the port it claimed.
  EXPECT_EQ(worldtest::Fetch(server.Port, "/sessions?" + kList + "&name=GAME").Body,
            "OK|1|\n" + Row("127.200.0.1", 47624, kSidText, 1, 6, 0, "GAME"));
  const std::string metrics = worldtest::Fetch(server.Port, "/metrics").Body;
  // All 600 fall under the reserve's rule: a /24's share, 1,800 / 60 = 30, is reached just as the
  // room fills.
  EXPECT_NE(metrics.find("tarnwick_directory_refused_total{why=\"reserve\"} 600\n"), std::string::npos) << metrics;
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

}  // namespace
}  // namespace tw::world
