// The session directory: hosts of network games list their sessions here so
// that players outside their local network can find them. Entries live in
// memory only; a host renews its entry every few seconds and an entry not
// renewed within its lifetime is gone. The address listed is always the one
// the request came from, never one the client names.
//
// Requests are GET /sessions?op=... (register, renew, withdraw, list); the
// formats, limits and answers are in docs/protocol.md ("Session directory").
//
// A session identifier belongs to the listing key of its first
// registration: only a registration with that key (from a member of the
// session, after a host change) takes its listing over, for as long as the
// entry lives and a while after.
//
// Beside HTTP the directory answers small UDP datagrams (the introducer): a
// host's session socket sends a beacon with its ticket, so the directory
// learns the port its router shows the world and the router keeps that
// mapping open; a joiner proves it receives at its address by echoing a
// cookie, and the directory then passes the joiner's address and port on to
// that host, tagged with the host's ticket, and the host sends toward the
// joiner first.
//
// Every operation costs a few hash look-ups (a list: its rows); nothing reads
// every entry.
//
// On PostgreSQL the tables are the database's instead (PgDirectory.h), shared
// by every instance on it; the requests are checked here all the same, and
// each instance keeps its own request and datagram budgets. A list is drawn
// as from the tables in memory, from a copy of the game's joinable entries
// read again when this instance registered, withdrew or changed an entry,
// when one of its entries ran out, and otherwise once it is ListCopyMs old:
// by a thread of its own, the lists drawn from the older copy meanwhile (a
// copy ListCopyStaleMs old is read again before the list). Another
// instance's changes show within ListCopyMs and the read that follows. Whether an intent's session
// can be introduced is remembered as long, but not past this instance's own
// changes. (An echo always asks the tables.)
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DirectoryBudget.h"

namespace tw::world {

struct DirectoryLimits {
  int64_t LifetimeMs = 15000;      // an entry not renewed this long is gone
  size_t MaxEntries = 10000;       // entries in all
  size_t MaxPerAddress = 4;        // entries per source address (an IPv6 /64)
  size_t MaxPerPrefix = 64;        // entries per /24 (IPv6 /48)
  size_t MaxPerWidePrefix = 256;   // entries per /16 (IPv6 /32); the fair share and the reserve: DirectoryAdmission.h
  size_t MaxListed = 50;           // entries in one list answer
  size_t MaxListedPerPrefix = 8;   // of them from one /24 (IPv6 /48)
  size_t MaxQuery = 512;           // bytes of query (after '?')
  int RequestsPerMinute = 120;     // directory requests per source address, on average ...
  int RequestBurst = 20;           // ... and at once; 0 per minute: no limit
  int DatagramsPerMinute = 600;    // introducer datagrams per source address (a budget of their own) ...
  int DatagramBurst = 40;          // ... and at once; 0 per minute: no limit
  int64_t BindingHoldMs = 15 * 60 * 1000;  // a session identifier stays its key's this long after its entry
  size_t MaxLapsedBindings = 100000;       // identifiers kept without an entry; the longest lapsed go first
};

// Fixed by the game: what an entry may say.
inline constexpr size_t DirectoryNameMax = 16;
inline constexpr int DirectoryMostMax = 64;
// A host's round trip to the directory, as its renewals report it (ms).
inline constexpr int DirectoryLegMax = 9999;

struct DirectoryReply {
  int Status = 200;
  std::string Body;
};

// How old the copy of a game's joinable entries a list is drawn from may be,
// with the tables in PostgreSQL.
inline constexpr int64_t ListCopyMs = 250;
inline constexpr int64_t ListCopyStaleMs = 1000;

// Introducer datagrams: magic, a version byte, little-endian fields.
inline constexpr uint8_t IntroducerVersion = 2;
inline constexpr size_t IntroducerMaxIn = 96;   // longer datagrams are dropped unread
inline constexpr size_t IntroducerMaxOut = 27;  // nothing the introducer sends is longer
inline constexpr size_t IntroducerTicketMax = 64;
// Per entry: beacons answered (4 at once, two a second) and introductions
// sent (8 a second).
inline constexpr int BeaconsPerMinute = 120;
inline constexpr int BeaconBurst = 4;
inline constexpr int IntroductionsPerMinute = 480;
inline constexpr int IntroductionBurst = 8;
// A cookie is good in the time step it was made and the next one.
inline constexpr int64_t CookieStepMs = 10000;

// One datagram for the introducer to send.
struct DirectoryDatagram {
  uint32_t Ip = 0;  // host order (10.0.0.1 is 0x0A000001)
  uint16_t Port = 0;
  std::string Bytes;
  uint32_t From = 0;  // the directory's own address to send from (0: any)
  bool Other = false;  // sent from the server's other UDP socket (the relay's, or the introducer's)
};

// What the introducer has done since start.
struct IntroducerCounts {
  uint64_t Beacons = 0;        // beacons answered (an endpoint recorded)
  uint64_t Intents = 0;        // well-formed intents and echoes taken (answered or not)
  uint64_t Cookies = 0;        // cookies sent to joiners
  uint64_t Introductions = 0;  // introductions sent to hosts
  uint64_t Throttled = 0;      // over a budget: the source's, an entry's beacons or introductions
  uint64_t Dropped = 0;        // everything else: malformed, unknown ticket or session, wrong address or cookie
};

// Registrations refused since start, by the rule that refused them
// (DirectoryAdmission.h).
struct DirectoryRefusals {
  uint64_t Address = 0, Prefix = 0, WidePrefix = 0, FairShare = 0, Reserve = 0, Full = 0;
};

// Query arguments in order, as the HTTP layer decoded them; a key without
// '=' has no value.
using DirectoryArgs = std::vector<std::pair<std::string, std::optional<std::string>>>;

class PgDirectory;

class SessionDirectory {
 public:
  // `nowMs` is a steady clock in milliseconds; `newTicket` makes the secret
  // that renews and withdraws an entry (random when not given); `secret`
  // keys the cookies and the datagram budgets and seeds the lists' shuffle
  // (random when not given, the shared one with `shared`). With `shared`
  // the entries live there, on its clock: `nowMs` is then the wall clock.
  SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs,
                   std::function<std::string()> newTicket = {},
                   std::optional<std::array<uint8_t, 16>> secret = std::nullopt);
  SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs, std::function<std::string()> newTicket,
                   std::optional<std::array<uint8_t, 16>> secret, std::unique_ptr<PgDirectory> shared);
  ~SessionDirectory();

  // One request from `source` (a numeric address as the server sees it).
  // `queryLength` is the raw query's length in bytes; `head` a HEAD request
  // (refused for everything that writes). Safe from any thread.
  DirectoryReply Handle(const std::string& source, const DirectoryArgs& args, size_t queryLength, bool head);

  // One datagram from sourceIp:sourcePort (host order) to the introducer at
  // its address localIp (0 when not known); what to send in answer, if
  // anything. An answer leaves from the address its receiver sent to: a
  // router lets in only what comes from there. Datagrams count against a
  // budget of their own per source address, never its HTTP requests'; a
  // live entry's beacons against the entry's. Safe from any thread.
  std::optional<DirectoryDatagram> Datagram(uint32_t sourceIp, uint16_t sourcePort, std::string_view bytes,
                                            uint32_t localIp = 0);

  // The listing key of `sid` (its 16 bytes) while the session is listed, or
  // was within `graceMs` (a host change between the old host's entry and the
  // new one's): what the relay serves. Safe from any thread.
  std::optional<std::array<uint8_t, 16>> ListedKey(uint64_t sid, int64_t graceMs);

  // Live entries now.
  size_t Size();

  // Where introductions passed on by other instances are sent (shared
  // tables only; empty: nowhere). The introducer sets it while it runs.
  void SetOutlet(std::function<void(const DirectoryDatagram&)> outlet);

  IntroducerCounts Counts() const;
  DirectoryRefusals Refusals() const;

 private:
  struct Entry;
  struct Group;
  struct Game;
  struct Binding {
    std::string Key;  // 32 hex digits, upper case
    Entry* Live = nullptr;
    int64_t LapsedAt = 0;
    uint64_t Lapse = 0;  // which lapse, for the queue of lapsed ones
  };
  struct Lapsed {
    int64_t At;
    uint64_t Lapse;
    uint64_t Sid;
  };
  using Fields = std::map<std::string, std::string>;

  DirectoryReply Register(const std::string& source, const Fields& a, int64_t now);
  DirectoryReply Renew(const std::string& source, const Fields& a, int64_t now);
  DirectoryReply Withdraw(const std::string& source, const Fields& a, int64_t now);
  DirectoryReply List(const Fields& a, int64_t now);
  // A datagram of the right length from a real source.
  std::optional<DirectoryDatagram> Answer(uint32_t sourceIp, uint16_t sourcePort, std::string_view bytes,
                                          uint32_t localIp, int64_t now);
  // Whether the beacon was a live entry's (answered in `seen`, or over the
  // entry's budget).
  bool Beacon(uint32_t ip, uint16_t port, std::string_view ticket, uint32_t localIp, int64_t now,
              std::optional<DirectoryDatagram>& seen);
  std::optional<DirectoryDatagram> Intent(uint32_t ip, uint16_t port, uint64_t sid, uint32_t localIp, int64_t now);
  std::optional<DirectoryDatagram> Echo(uint32_t ip, uint16_t port, uint64_t sid, uint64_t cookie, int64_t now);
  uint64_t Cookie(uint32_t ip, uint16_t port, uint64_t sid, int64_t step) const;
  // What introduces joiner ip:port to the host whose beacons come from
  // hostIp:seenPort to the directory's address seenBy.
  DirectoryDatagram Introduction(uint64_t sid, uint32_t ip, uint16_t port, uint32_t hostIp, uint16_t seenPort,
                                 uint32_t seenBy, const std::string& ticket) const;
  // The live entry of `sid` when it has a beacon endpoint (under the lock).
  Entry* Introducible(uint64_t sid, int64_t now);
  void Expire(int64_t now);
  // An entry out of every table; its binding lapses unless `keepBinding`.
  void Remove(Entry* e, int64_t now, bool keepBinding = false);
  void Index(Entry* e);
  void Unindex(Entry* e);
  void Renewed(Entry* e, int64_t now);

  DirectoryLimits limits_;
  std::function<int64_t()> now_;
  std::function<std::string()> newTicket_;
  std::array<uint8_t, 16> secret_;
  KeyedBudgets requests_;
  HashedBudgets datagrams_;

  std::mutex mutex_;
  std::mt19937_64 shuffle_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;  // by ticket
  std::multimap<int64_t, Entry*> deadlines_;                          // when each entry runs out
  std::unordered_map<std::string, size_t> perAddress_, perPrefix_, perWide_;
  std::map<std::pair<std::string, int>, std::unique_ptr<Game>> games_;  // joinable entries by GUID and version
  std::unordered_map<uint64_t, Binding> bindings_;                    // by session identifier
  std::deque<Lapsed> lapsed_;                                         // oldest lapse first
  size_t lapsedCount_ = 0;
  uint64_t lapses_ = 0;

  struct Counters {
    std::atomic<uint64_t> Beacons{0}, Intents{0}, Cookies{0}, Introductions{0}, Throttled{0}, Dropped{0};
  };
  Counters counts_;
  struct RefusalCounters {
    std::atomic<uint64_t> Address{0}, Prefix{0}, WidePrefix{0}, FairShare{0}, Reserve{0}, Full{0};
  };
  RefusalCounters refusals_;
  // Counts a refusal (anything but Admission::Ok) and answers it.
  DirectoryReply Refuse(int admission);
  // The shared tables, and the copies of their games' joinable entries.
  struct Copy {
    int64_t At = 0;
    int64_t Until = 0;     // the first of its entries' deadlines
    uint64_t Changes = 0;  // changes_ when it was read
    std::vector<std::unique_ptr<Entry>> Entries;
  };
  // Reads the game's copy again unless it will do, then locks: the rows of
  // a list are drawn under `lock`.
  void Refresh(const std::pair<std::string, int>& game, int64_t now, std::unique_lock<std::mutex>& lock);
  // Reads the game's joinable entries (unlocked) and puts them in as its
  // copy unless a newer one came in meanwhile; returns locked.
  void Reread(const std::pair<std::string, int>& game, int64_t now, uint64_t changes,
              std::unique_lock<std::mutex>& lock);
  // The reading thread: the games whose copies lists found old.
  void RereadLoop();
  std::set<std::pair<std::string, int>> due_;
  std::condition_variable dueCv_;
  bool stopping_ = false;
  std::thread rereader_;
  std::unique_ptr<PgDirectory> shared_;
  std::map<std::pair<std::string, int>, Copy> copies_;
  std::atomic<uint64_t> changes_{0};  // this instance's changes to what a list shows
  // Whether an intent's session can be introduced, as the shared tables
  // said (when, and after which of this instance's changes): a flood of
  // intents asks them once per ListCopyMs.
  bool SharedIntroducible(uint64_t sid, int64_t now);
  struct Known {
    int64_t At;
    uint64_t Changes;
    bool Yes;
  };
  std::unordered_map<uint64_t, Known> introducible_;
  std::string spareTicket_;  // drawn for a registration the shared tables refused
};

}  // namespace tw::world
