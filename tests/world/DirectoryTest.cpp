// The session directory on a clock of the test's own: scripts of requests
// from several addresses, each answer checked, time moved between steps;
// the same for the introducer's datagrams mixed with requests. Then the real
// program on loopback: the address listed is the one the server saw, and
// beacons, intents and their echoes over real UDP sockets get their answers.
// What strangers try against it: DirectoryAttackTest.cpp.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "DirectoryQuery.h"
#include "DirectoryScripts.h"
#include "SessionDirectory.h"
#include "WorldClient.h"

namespace tw::world {
namespace {

using namespace dirtest;

// Walks an entry from registration through beacon, cookie and echo to the introduction. A step
// with port 0 goes in as an HTTP query, the rest as datagrams, and both act on the same directory,
// so the effect of a beacon is checked through the list that another address then asks for.
TEST_P(Introducer, BeaconsListThePublicPortAndIntentsReachTheHost) {
  // The same session that the datagrams name as the number 0xAB: queries carry it as 16 hex
  // digits, datagrams as 8 little-endian bytes.
  const std::string sid = "00000000000000AB";
  // A status and a body joined by a blank, the form Run builds for queries. The 15 is the entry's
  // lifetime in seconds, from LifetimeMs = 15000 in Limits().
  const std::string registered = "200 OK|TK1|15|";
  // One listed row for the session as registered: 1 player of at most 6, no match running. Only
  // the port varies, 47624 as registered until a beacon is accepted, the beacon's source port
  // afterwards.
  auto listing = [&](const char* from, int port) { return "200 OK|1|\n" + Row(from, port, sid, 1, 6, 0, "GAME"); };
  // The lifetime is counted from the registration, not from the beacons: 10000 + 4999 ms still
  // finds the entry, and 1 ms more makes 15000 and ends it, although a beacon was answered just
  // before. An intent wanting "" without Join expects not even a cookie, as when no beacon has
  // come yet and there is nowhere to send an introduction. Intent(0xAB00000000000000) is 0xAB with
  // its bytes reversed, which would find the session if the id were read in the wrong byte order.
  const std::vector<MixedScript> scripts = {
      {"a beacon with its ticket from the registering address is told where it came from; the list shows that port",
       {{0, kHostA, 0, RegOk(47624), registered},
        // 203.0.113.5:40000, little-endian.
        {0, kHostA, 40000, Beacon("TK1"), std::string("TWDS\x02\x05\x71\x00\xCB\x40\x9C", 11), "203.0.113.5:40000"},
        {0, kHostB, 0, kList, listing(kHostA, 40000)}}},
      {"a beacon with another ticket or from another address is not answered and changes nothing",
       {{0, kHostA, 0, RegOk(47624), registered},
        {0, kHostA, 40000, Beacon("TK9"), ""},
        {0, kHostA, 40000, Beacon("TK"), ""},
        {0, kHostB, 40000, Beacon("TK1"), ""},
        {0, kHostB, 0, kList, listing(kHostA, 47624)},
        {0, kHostB, 50000, Intent(0xAB), ""}}},
      {"a beacon is no renewal; the ticket of an entry gone is not answered",
       {{0, kHostA, 0, RegOk(47624), registered},
        {10000, kHostA, 40000, Beacon("TK1"), Seen(kIpA, 40000), "203.0.113.5:40000"},
        {4999, kHostA, 40000, Beacon("TK1"), Seen(kIpA, 40000), "203.0.113.5:40000"},
        {1, kHostB, 0, kList, "200 OK|0|\n"},
        {0, kHostA, 40000, Beacon("TK1"), ""},
        {0, kHostB, 50000, Intent(0xAB), ""}}},
      {"the latest beacon's port counts; a renewal keeps it; registering again starts without one",
       {{0, kHostA, 0, RegOk(47624), registered},
        {0, kHostA, 40000, Beacon("TK1"), Seen(kIpA, 40000), "203.0.113.5:40000"},
        {0, kHostA, 40001, Beacon("TK1"), Seen(kIpA, 40001), "203.0.113.5:40001"},
        {0, kHostA, 0, "op=renew&ticket=TK1&players=1&match=0", "200 OK|"},
        {0, kHostB, 0, kList, listing(kHostA, 40001)},
        Join(kHostB, 50000, 0xAB, Introduce(0xAB, kIpB, 50000, "TK1"), "203.0.113.5:40001"),
        {0, kHostA, 0, RegOk(47624), "200 OK|TK2|15|"},
        {0, kHostB, 0, kList, listing(kHostA, 47624)},
        {0, kHostB, 50000, Intent(0xAB), ""}}},
      {"an intent is answered with a cookie; its echo reaches the host's beacon endpoint with the joiner's address "
       "and port, tagged with the host's ticket; nothing else goes back",
       {{0, kHostA, 0, RegOk(47624), registered},
        {0, kHostB, 50000, Intent(0xAB), ""},
        {0, kHostA, 40000, Beacon("TK1"), Seen(kIpA, 40000), "203.0.113.5:40000"},
        Join(kHostB, 50000, 0xAB, Introduce(0xAB, kIpB, 50000, "TK1"), "203.0.113.5:40000"),
        {0, kHostB, 50000, Intent(0xAC), ""},
        {0, kHostB, 50000, Intent(0xAB00000000000000), ""},
        {0, kHostA, 0, "op=withdraw&ticket=TK1", "200 OK|"},
        {0, kHostB, 50000, Intent(0xAB), ""}}},
  };
  // Run makes a new directory for each script and sets the clock and the ticket counter back,
  // which is why every script can count on its first registration getting TK1.
  for (const MixedScript& s : scripts) Run(s, Limits());
}

// The introduction's bytes as the host reads them, for session 0xAB from
// 198.51.100.7:50000, ticket TK1: everything but the tag written out.
TEST_P(Introducer, IntroductionBytes) {
  // Introduce is the tests' own builder, which the scripts compare the directory's answers with.
  // Pinning its bytes here keeps those comparisons from agreeing on a wrong layout.
  const std::string want = Introduce(0xAB, kIpB, 50000, "TK1");
  // 4 bytes of magic, 1 of version, 8 of session id, 4 of address, 2 of port and 8 of tag make 27.
  // Asserted first because the checks below read at fixed offsets.
  ASSERT_EQ(want.size(), 27u);
  EXPECT_EQ(want.substr(0, 19), std::string("TWDI\x02\xAB\0\0\0\0\0\0\0\x07\x64\x33\xC6\x50\xC3", 19));
  // The tag is SipHash-2-4 under "TK1" and 13 zero bytes of the 14 before it.
  const uint8_t key[16] = {'T', 'K', '1'};
  // Offset 5 skips magic and version, so the tag covers the session id (8), the address (4) and
  // the port (2), 14 bytes in all.
  const std::string tagged = want.substr(5, 14);
  // The tag is the last 8 bytes, from offset 19, read as a little-endian number.
  EXPECT_EQ(LeOf(want, 19, 8), SipHash24(key, tagged.data(), tagged.size()));
}

// On a directory of several addresses, a host's router lets in only what
// comes from the address its beacons go to: seen and introduce leave from
// there, whichever address the echo reached; a joiner's cookie leaves from
// the address its intent reached.
TEST_P(Introducer, AnswersLeaveFromTheAddressTheBeaconsReached) {
  // The scripts of Run never name the address of the directory that a datagram reached, so this
  // test calls Datagram itself with that address as the fourth argument and looks at the From of
  // the answer.
  auto dir = Make(Limits());
  ASSERT_EQ(Ask(*dir, kHostA, RegOk(47624)).Status, 200);
  // One datagram in and the address its answer must leave from. The cases depend on each other and
  // run in order against one directory.
  struct Case {
    uint32_t From;
    uint16_t Port;
    std::string Bytes;      // "" for the echo of the last cookie
    uint32_t To;            // the directory's address it is sent to
    uint32_t AnswerFrom;    // the address the answer leaves from
  };
  const std::vector<Case> cases = {
      {kIpA, 40000, Beacon("TK1"), 0x0A000001, 0x0A000001},
      {kIpB, 50000, Intent(0xAB), 0x0A000002, 0x0A000002},
      {kIpB, 50000, "", 0x0A000002, 0x0A000001},
      {kIpA, 40000, Beacon("TK1"), 0x0A000002, 0x0A000002},
      {kIpB, 50000, Intent(0xAB), 0x0A000001, 0x0A000001},
      {kIpB, 50000, "", 0x0A000001, 0x0A000002},
  };
  // Carried from one case to the next: an intent's answer sets it and the echo after it uses it
  // up.
  uint64_t cookie = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string bytes = cases[i].Bytes.empty() ? Echo(0xAB, cookie) : cases[i].Bytes;
    const auto out = dir->Datagram(cases[i].From, cases[i].Port, bytes, cases[i].To);
    // Each case must bring an answer, and the lines below dereference it, so the test stops here
    // when there is none.
    ASSERT_TRUE(out) << i;
    EXPECT_EQ(out->From, cases[i].AnswerFrom) << i;
    // Zero stands for "no cookie in these bytes", and then the last one is left standing.
    if (CookieOf(out->Bytes)) cookie = CookieOf(out->Bytes);
  }
}

// Whatever is not a beacon or intent exactly as written is dropped without
// a word and leaves the entry as it was; the dropped are counted.
TEST_P(Introducer, MalformedDatagramsAreDroppedSilently) {
  const std::string good = Beacon("TK1");
  // The default port 40001 is not the 40000 of the one good beacon sent first. Were a malformed
  // beacon taken after all, the listed port would move to 40001 and the list at the end would show
  // it.
  struct Case {
    const char* What;
    std::string Bytes;
    uint16_t Port = 40001;
  };
  // Most cases spoil one thing in a datagram that is otherwise well formed. An intent is 13 bytes
  // (magic 4, version 1, session 8); an echo is those 13, then the cookie's 8 and 8 zeros, 29 in
  // all, so a cut to 28 or one byte more is neither. Strings with a zero byte inside are given a
  // length, or the literal would end there.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"magic only", "TWDB"},
      {"no text length", "TWDB\x02"},
      {"empty ticket", std::string("TWDB\x02\0", 6)},
      {"text length past the end", "TWDB\x02\x04TK1"},
      {"a byte after the text", good + "x"},
      {"over 96 bytes", good + std::string(97 - good.size(), 'x')},
      {"a ticket of 65", std::string("TWDB\x02") + '\x41' + std::string(65, 'T')},
      {"bad magic", "TWDX\x02\x03TK1"},
      {"magic in lower case", "twdb\x02\x03TK1"},
      {"version 0", std::string("TWDB\0\x03TK1", 8)},
      {"version 1", "TWDB\x01\x03TK1"},
      {"version 3", "TWDB\x03\x03TK1"},
      {"an intent of version 1", "TWDJ\x01" + Le(0xAB, 8)},
      {"intent short", Intent(0xAB).substr(0, 12)},
      {"intent long", Intent(0xAB) + '\0'},
      {"intent of session 0", Intent(0)},
      {"echo short", Echo(0xAB, 1).substr(0, 28)},
      {"echo long", Echo(0xAB, 1) + '\0'},
      {"echo padded with other than zeros", Intent(0xAB) + Le(1, 8) + Le(1, 8)},
      {"echo of a cookie never given", Echo(0xAB, 0x0123456789ABCDEF)},
      {"echo of session 0", Echo(0, 1)},
      {"the directory's own seen, sent back", Seen(kIpA, 40000)},
      {"the directory's own cookie, sent back", "TWDC\x02" + Le(1, 8)},
      {"the directory's own introduction, sent back", Introduce(0xAB, kIpB, 50000, "TK1")},
      {"from port 0", good, 0},
  };
  auto dir = Make(Limits());
  ASSERT_EQ(dir->Handle(kHostA, ArgsOf(RegOk(47624)), RegOk(47624).size(), false).Body, "OK|TK1|15|");
  // The only valid beacon of the test: it sets the listed port to 40000 and accounts for the
  // single beacon in the counts below.
  ASSERT_TRUE(dir->Datagram(kIpA, 40000, good));
  for (const Case& c : cases) {
    // At 120 a minute one more datagram is allowed every 500 ms, so no case is refused for its
    // rate instead of its form. The 26 cases take 13000 ms of the entry's 15000; with 30 of them
    // the entry would have expired before the list at the end is asked for.
    now_ += 500;  // within the rate and the entry's lifetime
    EXPECT_FALSE(dir->Datagram(kIpA, c.Port, c.Bytes)) << c.What;
  }
  const IntroducerCounts counts = dir->Counts();
  // Equal to the number of cases, so the echo with the unknown cookie is counted twice: here as
  // dropped, and below as an intent, since its form is right and only its cookie is not.
  EXPECT_EQ(counts.Dropped, cases.size());
  EXPECT_EQ(counts.Beacons, 1u);
  EXPECT_EQ(counts.Intents, 1u);  // the echo of a cookie never given
  // No malformed datagram may bring out a cookie or an introduction, and none may have been held
  // back by the rate, which would mean its form was never looked at.
  EXPECT_EQ(counts.Cookies + counts.Introductions + counts.Throttled, 0u);
  // The entry still lists the first beacon's port.
  EXPECT_EQ(dir->Handle(kHostB, ArgsOf(kList), kList.size(), false).Body,
            "OK|1|\n" + Row(kHostA, 40000, "00000000000000AB", 1, 6, 0, "GAME"));

  // A beacon's ticket is at most 64 bytes, whatever tickets there are.
  for (const size_t length : {64u, 65u}) {
    // With 65 bytes of ticket the beacon is 4 + 1 + 1 + 65 = 71 bytes, well under the 96 allowed
    // for a datagram, so it is the bound on the ticket alone that refuses it.
    const std::string ticket(length, 'T');
    // Built directly and not by Make, because the ticket maker has to hand out this one long
    // ticket. It is given no PostgreSQL tables, whichever kind the test runs for.
    SessionDirectory longTickets(Limits(), [this] { return now_; }, [&] { return ticket; });
    // Registering succeeds for both lengths: the bound belongs to the beacon's form, not to the
    // tickets a directory may give out.
    ASSERT_EQ(longTickets.Handle(kHostA, ArgsOf(RegOk(47624)), RegOk(47624).size(), false).Status, 200);
    EXPECT_EQ(longTickets.Datagram(kIpA, 40000, Beacon(ticket)).has_value(), length == 64) << length;
  }
}

// The life of an entry over HTTP alone. Each script has its own directory, and its answers are
// compared whole, with a list's rows in any order, so a field too many in an answer fails as well
// as a wrong one.
TEST_P(Directory, RegistrationRenewalExpiryAndWithdrawal) {
  // A list's body starts with the number of rows, which follow one to a line; with none there is
  // still the line break.
  const std::string empty = "OK|0|\n";
  const std::string sid = "00000000000000AB";
  // A renewal starts the lifetime anew: registered at 0 and renewed at 14000, the entry is listed
  // at 28000 and at 28999 and is gone at 29000, exactly 15000 after the renewal. A wrong ticket
  // and a right one from a wrong address get the same 404, while a count over the entry's most (7
  // of 6) is a 400 and changes nothing. A renewal without a leg clears the one before it, as the
  // last step with paths shows.
  const std::vector<Script> scripts = {
      {"registered and listed with the address it came from",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
      {"a search sees only its own game and protocol version",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, Reg("sid=0000000000000002&name=OTHER&players=1&most=6&match=0&port=47625&key=" +
                            std::string(kKey), kOther),
         200, "OK|TK2|15|"},
        {0, kHostA,
         "op=register&guid=" + std::string(kGuid) + "&v=3&sid=0000000000000003&name=NEWER&players=1&most=6&match=0"
                                                     "&port=47626&key=" + kKey,
         200, "OK|TK3|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")},
        {0, kHostB, "op=list&guid={b32ec6c6-e98a-42ac-833c-054165599dfd}&v=2", 200,
         "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")},
        {0, kHostB, "op=list&guid=" + std::string(kGuid) + "&v=3", 200,
         "OK|1|\n" + Row(kHostA, 47626, "0000000000000003", 1, 6, 0, "NEWER")}}},
      {"renewals keep an entry and carry its count and match flag; silence ends it",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {14000, kHostA, "op=renew&ticket=TK1&players=3&match=1", 200, "OK|"},
        {14000, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 3, 6, 1, "GAME")},
        {999, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 3, 6, 1, "GAME")},
        {1, kHostB, kList, 200, empty},
        {0, kHostA, "op=renew&ticket=TK1&players=3&match=1", 404, "ERR|no such entry"}}},
      {"a ticket is good only from the address that registered, and only within the entry's bounds",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostB, "op=renew&ticket=TK1&players=2&match=0", 404, "ERR|no such entry"},
        {0, kHostB, "op=withdraw&ticket=TK1", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK9&players=2&match=0", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK1&players=7&match=0", 400, "ERR|bad request"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
      {"a withdrawn entry is gone at once, and only once",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, "op=withdraw&ticket=TK1", 200, "OK|"},
        {0, kHostB, kList, 200, empty},
        {0, kHostA, "op=withdraw&ticket=TK1", 404, "ERR|no such entry"},
        {0, kHostA, "op=renew&ticket=TK1&players=1&match=0", 404, "ERR|no such entry"}}},
      {"a session registered again with its key replaces its entry (the same port or not); the old ticket is void",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, RegOk(47624, sid, "AGAIN"), 200, "OK|TK2|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "AGAIN")},
        {0, kHostA, "op=renew&ticket=TK1&players=1&match=0", 404, "ERR|no such entry"},
        {0, kHostA, RegOk(47625, sid, "MOVED"), 200, "OK|TK3|15|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47625, sid, 1, 6, 0, "MOVED")}}},
      {"two sessions from one address and port are both listed",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, RegOk(47624, "00000000000000CD", "SECOND"), 200, "OK|TK2|15|"},
        {0, kHostB, kList, 200,
         "OK|2|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME") +
             Row(kHostA, 47624, "00000000000000CD", 1, 6, 0, "SECOND")}}},
      {"a searcher's filter: part of the name, any case",
       {{0, kHostA, RegOk(47624, sid, "Pike Pond"), 200, "OK|TK1|15|"},
        {0, kHostA, RegOk(47625, "00000000000000CD", "Trout_1"), 200, "OK|TK2|15|"},
        {0, kHostB, kList + "&name=pond", 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "Pike Pond")},
        {0, kHostB, kList + "&name=T", 200,
         "OK|1|\n" + Row(kHostA, 47625, "00000000000000CD", 1, 6, 0, "Trout_1")},
        {0, kHostB, kList + "&name=E P", 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "Pike Pond")},
        {0, kHostB, kList + "&name=carp", 200, "OK|0|\n"},
        {0, kHostB, kList + "&name=", 400, "ERR|bad request"},
        {0, kHostB, kList + "&name=a|b", 400, "ERR|bad request"}}},
      {"a renewal carries the host's leg to us and its router's kind when it knows them; only a list that asks "
       "shows them",
       {{0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostB, kList + "&paths=1", 200, "OK|1|\n" + WithPaths(Row(kHostA, 47624, sid, 1, 6, 0, "GAME"), "", "")},
        {0, kHostA, "op=renew&ticket=TK1&players=2&match=0&leg=137&router=p", 200, "OK|"},
        {0, kHostB, kList + "&paths=1", 200,
         "OK|1|\n" + WithPaths(Row(kHostA, 47624, sid, 2, 6, 0, "GAME"), "137", "p")},
        {0, kHostB, kList + "&name=am&paths=1", 200,
         "OK|1|\n" + WithPaths(Row(kHostA, 47624, sid, 2, 6, 0, "GAME"), "137", "p")},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 2, 6, 0, "GAME")},
        // (A new leg alone need not reach a list at once: a copy of the
        // shared tables is read again as it ages.)
        {0, kHostA, "op=renew&ticket=TK1&players=3&match=0&router=s", 200, "OK|"},
        {0, kHostB, kList + "&paths=1", 200, "OK|1|\n" + WithPaths(Row(kHostA, 47624, sid, 3, 6, 0, "GAME"), "", "s")}}},
      {"a full session is kept but not listed until a place is free",
       {{0, kHostA, RegOk(47624, sid, "FULL", "players=6&most=6&match=0"), 200, "OK|TK1|15|"},
        {0, kHostB, kList, 200, empty},
        {0, kHostA, "op=renew&ticket=TK1&players=5&match=0", 200, "OK|"},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 5, 6, 0, "FULL")}}},
      {"HEAD lists but never writes",
       {{0, kHostA, RegOk(47624), 405, "ERR|GET only", true},
        {0, kHostB, kList, 200, empty, true},
        {0, kHostA, RegOk(47624), 200, "OK|TK1|15|"},
        {0, kHostA, "op=withdraw&ticket=TK1", 405, "ERR|GET only", true},
        {0, kHostB, kList, 200, "OK|1|\n" + Row(kHostA, 47624, sid, 1, 6, 0, "GAME")}}},
  };
  for (const Script& s : scripts) Run(s, Limits());
}

// Three separate bounds, each reached exactly and then passed by one: 4 entries from one address,
// 6 in the directory, and 20 requests at once.
TEST_P(Directory, LimitsPerAddressInAllInOneListAndOnTheRate) {
  // Fifteen zeros and one digit make the 16 of a session id, so i must stay between 1 and 9: 0
  // would give the id of all zeros, which is refused, and 10 would give 17 digits.
  auto sidOf = [](int i) { return "000000000000000" + std::to_string(i); };
  // Four from A, then the fifth refused; two more from B fill the directory.
  Script fill{"entries per address and in all", {}};
  // Ports 47624 to 47627 and tickets TK1 to TK4, as the tickets are numbered in the order they are
  // given out.
  for (int i = 1; i <= 4; ++i)
    fill.Steps.push_back({0, kHostA, RegOk(47623 + i, sidOf(i)), 200, "OK|TK" + std::to_string(i) + "|15|"});
  // A refused registration uses up no ticket: the next one accepted gets TK5, and after the 503
  // below the next is TK7.
  fill.Steps.push_back({0, kHostA, RegOk(47629, sidOf(5)), 403, "ERR|too many sessions"});
  fill.Steps.push_back({0, kHostB, RegOk(47624, sidOf(6)), 200, "OK|TK5|15|"});
  fill.Steps.push_back({0, kHostB, RegOk(47625, sidOf(7)), 200, "OK|TK6|15|"});
  // Sent from a third address that has no entries yet, so the bound per address cannot be what
  // refuses it: 4 from A and 2 from B are the 6 of MaxEntries.
  fill.Steps.push_back({0, "192.0.2.1", RegOk(47624, sidOf(8)), 503, "ERR|directory full"});
  // One withdrawn from A makes room for A again.
  fill.Steps.push_back({0, kHostA, "op=withdraw&ticket=TK2", 200, "OK|"});
  // The withdrawal left A with 3 entries and the directory with 5, so both bounds have room for
  // exactly one more.
  fill.Steps.push_back({0, kHostA, RegOk(47629, sidOf(9)), 200, "OK|TK7|15|"});
  Run(fill, Limits());

  // 20 at once, then one every half second (120 a minute); each address its own.
  Script rate{"requests per address", {}};
  // The clock stands still for these, so nothing is regained between them and the 21st request is
  // the first to be refused.
  for (int i = 0; i < 20; ++i) rate.Steps.push_back({0, kHostA, kList, 200, "OK|0|\n"});
  rate.Steps.push_back({0, kHostA, kList, 429, "ERR|slow down"});
  // A query that would be a 400 gets a 429 here: the rate is checked before the query is read, so
  // malformed requests do not escape it.
  rate.Steps.push_back({0, kHostA, "op=nonsense", 429, "ERR|slow down"});
  rate.Steps.push_back({0, kHostB, kList, 200, "OK|0|\n"});
  // 120 a minute is 2 a second, so 500 ms gives back one request. The list takes it, and the next
  // one at the same moment is refused again.
  rate.Steps.push_back({500, kHostA, kList, 200, "OK|0|\n"});
  rate.Steps.push_back({0, kHostA, kList, 429, "ERR|slow down"});
  Run(rate, Limits());
}

// Each case is sent to the same directory, and status and body must both match, so that a request
// refused for some other reason than the one meant is noticed where the two answers differ.
TEST_P(Directory, MalformedRequestsAreRefusedAndStoreNothing) {
  const std::string ok = "sid=00000000000000AB&name=GAME&players=1&most=6&match=0&port=47624&key=" + std::string(kKey);
  // Builds a registration from the good one with a single field changed. The value is pasted in as
  // it is, so it can bring more fields along: "47624&colour=red" for the port adds an unknown key,
  // and "47624&port=47625" gives the port twice.
  auto with = [&](const std::string& key, const std::optional<std::string>& value) {
    // `ok` with one field's value replaced (nullopt drops the field).
    std::string out;
    // Every field of `ok` has a value, so `*v` is there to read.
    for (const auto& [k, v] : ArgsOf(ok)) {
      // Has to come before the next line, which dereferences `value` when the key matches.
      if (k == key && !value) continue;
      out += (out.empty() ? "" : "&") + k + "=" + (k == key ? *value : *v);
    }
    return Reg(out);
  };
  // The defaults are the common answer, a 400 from host A, so only the cases that differ spell out
  // more.
  struct Case {
    const char* What;
    std::string Query;
    int Status = 400;
    std::string Body = "ERR|bad request";
    const char* From = kHostA;
  };
  // Numbers are tried just outside their ranges (0 and 256 for the version, 1 and 65 for most, 0
  // and 65536 for the port) and in forms a lenient parser would take: a sign, a leading zero, hex.
  // The query over 512 bytes also holds a key without a value, yet gets 414, so the length is
  // judged first. The IPv6 case sends a good registration, which leaves only its address to
  // refuse.
  const std::vector<Case> cases = {
      {"no op", "guid=" + std::string(kGuid) + "&v=2"},
      {"unknown op", "op=delete&ticket=TK1"},
      {"unknown key", with("port", "47624&colour=red")},
      {"key twice", with("port", "47624&port=47625")},
      {"key without value", with("port", "47624&match")},
      {"missing field", with("name", std::nullopt)},
      {"guid without braces", Reg(ok, "B32EC6C6-E98A-42AC-833C-054165599DFD")},
      {"guid not hex", Reg(ok, "{G32EC6C6-E98A-42AC-833C-054165599DFD}")},
      {"guid dashes moved", Reg(ok, "{B32EC6C6E-98A-42AC-833C-054165599DFD}")},
      {"version 0", "op=register&guid=" + std::string(kGuid) + "&v=0&" + ok},
      {"version 256", "op=register&guid=" + std::string(kGuid) + "&v=256&" + ok},
      {"version with a leading zero", "op=register&guid=" + std::string(kGuid) + "&v=02&" + ok},
      {"session id all zeros", with("sid", "0000000000000000")},
      {"session id short", with("sid", "00000000000000A")},
      {"session id not hex", with("sid", "00000000000000AX")},
      {"no listing key", with("key", std::nullopt)},
      {"listing key of 31 digits", with("key", std::string(kKey).substr(1))},
      {"listing key of 33 digits", with("key", std::string(kKey) + "0")},
      {"listing key not hex", with("key", "0123456789ABCDEF0123456789ABCDEG")},
      {"empty name", with("name", "")},
      {"name of blanks", with("name", "   ")},
      {"name of 17", with("name", "ABCDEFGHIJKLMNOPQ")},
      {"name with a bar", with("name", "A|B")},
      {"name with a line break", with("name", "A\nB")},
      {"name with a byte over 127", with("name", "A\xC3\xA9")},
      {"players 0", with("players", "0")},
      {"players over most", with("players", "7")},
      {"players signed", with("players", "+1")},
      {"most 1", with("most", "1")},
      {"most 65", with("most", "65")},
      {"port 0", with("port", "0")},
      {"port 65536", with("port", "65536")},
      {"port in hex", with("port", "0x1F")},
      {"match 2", with("match", "2")},
      {"list without version", "op=list&guid=" + std::string(kGuid)},
      {"list with something else", kList + "&players=1"},
      {"list with a long filter", kList + "&name=ABCDEFGHIJKLMNOPQ"},
      {"list with a bad guid", "op=list&guid=x&v=2"},
      {"renew without match", "op=renew&ticket=TK1&players=1"},
      {"renew with a leg of 10 s", "op=renew&ticket=TK1&players=1&match=0&leg=10000"},
      {"renew with a leg with a leading zero", "op=renew&ticket=TK1&players=1&match=0&leg=07"},
      {"renew with a negative leg", "op=renew&ticket=TK1&players=1&match=0&leg=-1"},
      {"renew with an empty leg", "op=renew&ticket=TK1&players=1&match=0&leg="},
      {"renew with an unknown router", "op=renew&ticket=TK1&players=1&match=0&router=x"},
      {"renew with two routers", "op=renew&ticket=TK1&players=1&match=0&router=ps"},
      {"list asking for paths otherwise", kList + "&paths=0"},
      {"list asking for paths twice", kList + "&paths=1&paths=1"},
      {"withdraw with more", "op=withdraw&ticket=TK1&players=1"},
      {"over 512 bytes", with("name", "GAME&" + std::string(600, 'x')), 414, "ERR|request too long"},
      {"from an IPv6 address", Reg(ok), 400, "ERR|IPv4 only", "2001:db8::1"},
  };
  auto dir = Make(Limits());
  for (const Case& c : cases) {
    const DirectoryArgs args = ArgsOf(c.Query);
    // The size is that of the query as sent, passed beside the split arguments, and is what
    // MaxQuery is held against.
    const DirectoryReply r = dir->Handle(c.From, args, c.Query.size(), false);
    EXPECT_EQ(r.Status, c.Status) << c.What;
    EXPECT_EQ(r.Body, c.Body) << c.What;
    // A second gives back two requests at 120 a minute, more than the one each case takes, so no
    // 429 can stand in for the answer expected.
    now_ += 1000;  // within the rate
  }
  EXPECT_EQ(dir->Size(), 0u);
  EXPECT_EQ(dir->Handle(kHostB, ArgsOf(kList), kList.size(), false).Body, "OK|0|\n");
}

// The real program: a registration lists the address the connection came
// from; an X-Forwarded-For from anyone but the trusted proxy is ignored; the
// directory's settings hold; a body is refused as on every route.
TEST(DirectoryServer, ListsTheAddressTheServerSaw) {
  // The settings are small so that each bound is met with few requests: one entry per address,
  // three requests at once, and a lifetime of 60 seconds that shows in the answer to the
  // registration.
  worldtest::ServerProcess server(
      {"--db", ":memory:", "--directory-per-address", "1", "--directory-burst", "3", "--directory-lifetime", "60"});
  // The blank in the name is escaped because this query goes out in a real request line; the list
  // below shows it decoded, as "NET GAME".
  const std::string reg = "/sessions?" + RegOk(47624, "00000000000000AB", "NET%20GAME");
  const worldtest::Reply r =
      worldtest::Fetch(server.Port, reg, "X-Forwarded-For: 192.0.2.99\r\n", "GET", "127.0.0.7");
  ASSERT_EQ(r.Status, 200) << r.Body;
  EXPECT_EQ(r.Body.substr(0, 3), "OK|");
  const worldtest::Reply list = worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8");
  EXPECT_EQ(list.Status, 200);
  EXPECT_EQ(list.Body, "OK|1|\n" + Row("127.0.0.7", 47624, "00000000000000AB", 1, 6, 0, "NET GAME"));
  EXPECT_EQ(r.Body.substr(r.Body.size() - 4), "|60|");

  // Another session id and another port, so this does not replace the first entry; it is the bound
  // of one per address that refuses it.
  const worldtest::Reply second =
      worldtest::Fetch(server.Port, "/sessions?" + RegOk(47625, "00000000000000AC"), "", "GET", "127.0.0.7");
  EXPECT_EQ(second.Status, 403);
  // The list above was this address's first request, so these two use up the burst of three and
  // the next one gets the 429.
  for (int i = 0; i < 2; ++i)  // three at once from one address
    EXPECT_EQ(worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8").Status, 200);
  const worldtest::Reply slow = worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8");
  EXPECT_EQ(slow.Status, 429);
  EXPECT_NE(slow.Head.find("Retry-After"), std::string::npos);
  const worldtest::Reply body = worldtest::Fetch(server.Port, "/sessions?" + kList,
                                                 "Content-Length: 5\r\n", "GET", "127.0.0.9");
  EXPECT_EQ(body.Status, 413);
  EXPECT_EQ(server.Signal(SIGTERM), 0);
}

// The real program: a host's beacon from its session socket is answered
// with the address and port seen, the list then shows that port, and a
// joiner's intent from another socket reaches the host's socket with the
// joiner's; both answers come from the introducer's address and port the
// beacon went to. By default the introducer is on the HTTP address and
// port; bound to every address, it still answers from the one the host's
// beacons reach (127/8 is all this machine's). With HTTP on [::], IPv4
// clients are served as IPv4 and the introducer and the relay are on.
TEST(DirectoryServer, IntroducesOverRealDatagrams) {
  // The beacon and the intent may go to two different addresses of the same introducer. Where they
  // differ, the introduction has to come from BeaconTo although the echo went to IntentTo.
  struct Case {
    const char* What;
    std::vector<std::string> Args;
    const char* BeaconTo;
    const char* IntentTo;
  };
  const std::vector<Case> cases = {
      {"on the HTTP address and port", {}, "127.0.0.1", "127.0.0.1"},
      {"on every address", {"--directory-udp", "0.0.0.0:0"}, "127.0.0.2", "127.0.0.3"},
      // HTTP on every IPv6 address takes IPv4 clients too, each counted and
      // listed as its IPv4 address; the introducer is on every IPv4 one.
      {"HTTP on [::]", {"--listen", "[::]:0"}, "127.0.0.2", "127.0.0.3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--db", ":memory:"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    worldtest::ServerProcess server(args);
    // The server's lines are read in order: the first names the introducer's UDP address, the
    // second, read further down, the relay's.
    const std::string udpLine = server.Line();
    // The last colon, because an address may hold colons of its own; what follows it is the port.
    const size_t colon = udpLine.rfind(':');
    ASSERT_NE(colon, std::string::npos) << c.What << ": " << udpLine;
    const int udpPort = std::atoi(udpLine.c_str() + colon + 1);
    const std::string introducer = std::string(c.BeaconTo) + ":" + std::to_string(udpPort);
    // Only the case with --directory-udp asks for a port of its own; in the others the introducer
    // shares the HTTP port number. The test for empty comes first, since Args[0] is read after it.
    if (c.Args.empty() || c.Args[0] == "--listen") {
      EXPECT_EQ(udpPort, server.Port) << c.What;
    }
    EXPECT_EQ(server.Line().rfind("tarnwick-world: relay on udp ", 0), 0u) << c.What;
    if (c.Args.size() == 2 && c.Args[0] == "--listen") {
      const int fd = worldtest::Connect6(server.Port, "::1", "::1");
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(worldtest::SendAll(fd, worldtest::Request("/healthz")));
      EXPECT_EQ(worldtest::ReadReply(fd).Status, 200) << "an IPv6 client";
      close(fd);
    }

    const worldtest::Reply r = worldtest::Fetch(server.Port, "/sessions?" + RegOk(47624), "", "GET", "127.0.0.7");
    ASSERT_EQ(r.Status, 200) << c.What << ": " << r.Body;
    // The ticket stands between the first two bars: in "OK|TK1|15|" the next bar from offset 3 is
    // at 6, so 3 characters are taken.
    const std::string ticket = r.Body.substr(3, r.Body.find('|', 3) - 3);
    uint16_t hostPort = 0, joinerPort = 0;
    // UdpSocket fills in the port the socket really got. That port, and not the registered 47624,
    // is what the list must show once the beacon is answered.
    const int host = UdpSocket("127.0.0.7", hostPort);
    const int joiner = UdpSocket("127.0.0.8", joinerPort);

    SendTo(host, c.BeaconTo, udpPort, Beacon(ticket));
    // Checks the bytes and the sender together; 0x7F000007 is 127.0.0.7. Waiting for this answer
    // also makes sure the beacon has been handled before the list is asked for.
    EXPECT_EQ(Receive(host), std::make_pair(Seen(0x7F000007, hostPort), introducer)) << c.What;
    const worldtest::Reply list = worldtest::Fetch(server.Port, "/sessions?" + kList, "", "GET", "127.0.0.8");
    EXPECT_EQ(list.Body, "OK|1|\n" + Row("127.0.0.7", hostPort, "00000000000000AB", 1, 6, 0, "GAME")) << c.What;

    // The cookie comes back from where the intent went; its echo makes the
    // introduction, tagged with the host's ticket.
    SendTo(joiner, c.IntentTo, udpPort, Intent(0xAB));
    const auto [cookie, from] = Receive(joiner);
    EXPECT_EQ(from, std::string(c.IntentTo) + ":" + std::to_string(udpPort)) << c.What;
    ASSERT_NE(CookieOf(cookie), 0u) << c.What;
    // Sent from the same socket and to the same address as the intent, with the cookie just
    // received. The answer goes not to the joiner but to the host's socket, where the next line
    // waits for it.
    SendTo(joiner, c.IntentTo, udpPort, Echo(0xAB, CookieOf(cookie)));
    EXPECT_EQ(Receive(host), std::make_pair(Introduce(0xAB, 0x7F000008, joinerPort, ticket), introducer)) << c.What;

    const std::string metrics = worldtest::Fetch(server.Port, "/metrics").Body;
    // The intent and its echo both count as intents, hence the 2, while only the first brings a
    // cookie and only the second an introduction. The line break after each number is part of the
    // match, or a 1 would also be found in 10.
    for (const char* line : {"{kind=\"beacon\"} 1\n", "{kind=\"intent\"} 2\n", "{kind=\"cookie\"} 1\n",
                             "{kind=\"introduction\"} 1\n", "{kind=\"throttled\"} 0\n",
                             "{kind=\"dropped\"} 0\n"})
      EXPECT_NE(metrics.find(std::string("tarnwick_directory_datagrams_total") + line), std::string::npos)
          << c.What << ": " << line;
    close(host);
    close(joiner);
    EXPECT_EQ(server.Signal(SIGTERM), 0) << c.What;
  }
}

// Runs each test once per kind of table, with the kind's name in the test's name. The PostgreSQL
// runs are skipped by SetUp, with the reason, when no such server can be had.
INSTANTIATE_TEST_SUITE_P(Tables, Directory, ::testing::Values(Tables::Memory, Tables::Postgres), TablesName);
// Introducer derives from Directory but is a test suite of its own to GoogleTest, so it needs its
// own instantiation for its tests to run.
INSTANTIATE_TEST_SUITE_P(Tables, Introducer, ::testing::Values(Tables::Memory, Tables::Postgres), TablesName);

}  // namespace
}  // namespace tw::world
