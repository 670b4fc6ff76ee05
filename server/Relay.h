// The relay of last resort: a UDP port beside the directory's introducer
// through which two members of a listed session that cannot reach each other
// in any other way exchange their datagrams (formats: docs/protocol.md, "The
// server's relay"; src/session/RelayWire.h).
//
// An allocation belongs to one session identifier and lives while that
// session is listed (or was, within a host change's grace) and a member is
// bound to it. A member binds its player id to the address its datagrams come
// from by echoing a cookie made for that address, with a tag only a holder of
// the session's listing key can make; only bound members send through the
// allocation, and only to other bound members of it, each datagram tagged
// with that key. An unverified source gets nothing back but a cookie shorter
// than what it sent; everything passed on goes, one for one and no larger,
// to an address that proved it receives there. Each allocation has caps on
// packets and bytes; the sources of unverified datagrams a budget each.
//
// A newcomer (no key yet) gets through only when a bound member let it try:
// the member names the newcomer's address (the one the introducer vouched
// for) and a handle; the newcomer proves that address with a cookie and then
// tunnels to that member alone, never to anyone else of the session, within
// the same caps (RelayNewcomers.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "DirectoryBudget.h"
#include "SessionDirectory.h"

namespace tw::world {

struct RelayLimits {
  size_t MaxAllocations = 10000;   // sessions relayed at once
  size_t MaxMembers = 16;          // bound players per allocation
  int PacketsPerMinute = 12000;    // passed on per allocation, on average (200 a second) ...
  int PacketBurst = 600;           // ... and at once
  int BytesPerMinute = 3000000;    // passed on per allocation, on average (50 KB a second) ...
  int ByteBurst = 128 * 1024;      // ... and at once
  int64_t MemberIdleMs = 30000;    // a member not heard from this long is unbound
  int64_t CheckEveryMs = 5000;     // how often an allocation's session is looked up again
  size_t MaxNewcomers = 4;         // newcomers bound per allocation at once ...
  size_t MaxAdmissions = 8;        // ... and let in to try, not bound yet
  int64_t AdmissionMs = 20000;     // how long a member's word lets a newcomer bind
  int DatagramsPerMinute = 600;    // asks and binds per source address, on average ...
  int DatagramBurst = 40;          // ... and at once; 0 per minute: no limit
};

// What the relay has done since start, and holds now.
struct RelayCounts {
  uint64_t Cookies = 0;    // cookies sent
  uint64_t Binds = 0;      // members bound (or bound again)
  uint64_t Forwarded = 0;  // datagrams passed on ...
  uint64_t Bytes = 0;      // ... and their bytes
  uint64_t Capped = 0;     // over an allocation's packet or byte cap
  uint64_t Throttled = 0;  // over a source's budget
  uint64_t Dropped = 0;    // everything else: malformed, unknown, unbound, wrong cookie or tag
  uint64_t Admissions = 0;  // newcomers a member let try
  uint64_t NewcomerBinds = 0;  // newcomers bound (or bound again)
  uint64_t Tunnelled = 0;   // of the datagrams passed on, those between a newcomer and its member
  uint64_t Allocations = 0;  // now
  uint64_t Members = 0;      // now
  uint64_t Newcomers = 0;    // now
  uint64_t Tallies = 0;      // members' tallies taken
  uint64_t LinksByPlayers = 0;  // now: pairs of players passed on by a player, as the tallies say ...
  uint64_t LinksByServer = 0;   // ... and links through this relay (each end says so: halved)
};

// The listing key of a session the relay may serve now, if any.
using RelayKeyLookup = std::function<std::optional<std::array<uint8_t, 16>>(uint64_t sid)>;

class RelayTable {
 public:
  // `nowMs` is a steady clock in milliseconds; `secret` keys the cookies and
  // the budgets (random when not given).
  RelayTable(RelayLimits limits, std::function<int64_t()> nowMs, RelayKeyLookup lookup,
             std::optional<std::array<uint8_t, 16>> secret = std::nullopt);

  // One datagram from sourceIp:sourcePort (host order) to the relay at its
  // address localIp (0 when not known); what to send, if anything. Safe from
  // any thread.
  std::optional<DirectoryDatagram> Datagram(uint32_t sourceIp, uint16_t sourcePort, std::string_view bytes,
                                            uint32_t localIp = 0);

  RelayCounts Counts() const;

 private:
  struct Member {
    uint64_t Sid = 0;
    uint32_t Id = 0;  // a newcomer's handle
    uint32_t Admitter = 0;  // a newcomer's: the member it tunnels to
    uint32_t By = 0;  // the relay's address it sends to (answers leave from there)
    int64_t Seen = 0;
    int64_t IdleAt = 0;  // its place in idle_ (other places there are stale)
    uint16_t Relaying = 0, ThroughServer = 0;  // as its last tally said
  };
  struct Admission {
    uint32_t Ip = 0;
    uint32_t By = 0;  // the member that let it try
    int64_t Until = 0;
  };
  struct Allocation {
    std::array<uint8_t, 16> Key{};
    std::unordered_map<uint32_t, uint64_t> Members;  // player id -> endpoint
    std::unordered_map<uint32_t, uint64_t> Newcomers;  // handle -> its key in members_
    std::unordered_map<uint32_t, Admission> Admissions;  // handle -> who may bind it
    int64_t CheckAt = 0;
    TokenBucket Packets, Bytes;
  };
  static uint64_t EndpointOf(uint32_t ip, uint16_t port) { return uint64_t{ip} << 16 | port; }
  // A newcomer's entry in members_, beside a member's binding at the same
  // endpoint (it keeps its tunnel once it is a member).
  static constexpr uint64_t kNewcomerEntry = uint64_t{1} << 63;
  uint64_t Cookie(uint32_t ip, uint16_t port, uint64_t sid, uint32_t id, int64_t step) const;
  std::optional<DirectoryDatagram> Ask(uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local,
                                       int64_t now);
  std::optional<DirectoryDatagram> Bind(uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local,
                                        int64_t now);
  std::optional<DirectoryDatagram> Pass(uint64_t from, std::string_view bytes, int64_t now);
  std::optional<DirectoryDatagram> Tally(uint64_t from, std::string_view bytes, int64_t now);
  // Newcomers (RelayNewcomers.cpp), under the lock.
  std::optional<DirectoryDatagram> Admit(uint64_t from, std::string_view bytes, int64_t now);
  std::optional<DirectoryDatagram> BindNewcomer(uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local,
                                                int64_t now);
  std::optional<DirectoryDatagram> Tunnel(uint64_t from, std::string_view bytes, int64_t now);
  std::array<uint8_t, 16> NewcomerKey(uint64_t entry, uint64_t sid, uint32_t handle) const;
  // The allocation of `sid` while its session is still served (closed when not).
  Allocation* Served(uint64_t sid, int64_t now);
  // Spends the allocation's caps on a datagram; false (counted) when over.
  bool Spend(Allocation& a, size_t bytes, int64_t now);
  // Under the lock: members not heard from in time go, and allocations left
  // without members or whose session is no longer served.
  void Expire(int64_t now);
  void Unbind(uint64_t endpoint);
  void Close(uint64_t sid);
  std::optional<DirectoryDatagram> Drop();

  RelayLimits limits_;
  std::function<int64_t()> now_;
  RelayKeyLookup lookup_;
  std::array<uint8_t, 16> secret_;
  HashedBudgets sources_;

  std::mutex mutex_;
  std::unordered_map<uint64_t, Member> members_;         // by endpoint
  std::unordered_map<uint64_t, Allocation> allocations_;  // by session identifier
  std::multimap<int64_t, uint64_t> idle_;                // when to look at a member again (endpoint)

  struct Counters {
    std::atomic<uint64_t> Cookies{0}, Binds{0}, Forwarded{0}, Bytes{0}, Capped{0}, Throttled{0}, Dropped{0},
        Admissions{0}, NewcomerBinds{0}, Tunnelled{0}, Allocations{0}, Members{0}, Newcomers{0}, Tallies{0},
        Relaying{0}, ServerEnds{0};
  };
  Counters counts_;
};

}  // namespace tw::world
