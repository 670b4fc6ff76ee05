// The session directory's tables in PostgreSQL, for a server running on
// PostgreSQL: every instance on the same database answers every request
// from the same entries, bindings and counts (SessionDirectory parses and
// checks the requests, then asks here). A registration runs in one
// function under the directory's advisory lock, so the limits per address,
// per /24 and in all hold across instances; a renewal, a list, a beacon are
// one statement each. The entries' clock is the wall clock (milliseconds
// since the epoch), the same on every machine.
//
// An introduction must leave from the socket whose address the host's
// beacons reach (the one address its router lets in), which may be another
// instance's: the instance that verified the echo then sends it to that
// instance with NOTIFY on the channel tarnwick_introductions, and every
// instance LISTENs there on a connection of its own and sends those meant
// for it.
//
// Lapsed entries go and bindings lapse in each registration (under the
// lock, before its counts); every other statement passes over entries past
// their deadline. NOTIFY is delivered at its commit, in a few hundred microseconds,
// with no table to write or sweep and nothing to poll; one lost while an
// instance is down is lost as a datagram is (the joiner tries again).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryAdmission.h"
#include "PgConnection.h"
#include "SessionDirectory.h"

namespace tw::world {

// What a registration names, checked.
struct DirectoryListing {
  std::string Source, Address, Prefix, Wide;  // as seen, its per-address key, its /24 (/48), its /16 (/32)
  uint32_t Ip = 0;
  uint16_t Port = 0;
  std::string Guid;
  int Version = 0;
  uint64_t Sid = 0;
  std::string SessionId, Name, Key;
  int Players = 0, Most = 0;
  bool InMatch = false;
};

// A joinable entry as a list shows it.
struct DirectoryRow {
  std::string Source, Prefix, SessionId, Name;
  uint16_t Port = 0, SeenPort = 0;
  int Players = 0, Most = 0;
  bool InMatch = false;
  int LegMs = -1;
  std::string Router;
  int64_t Deadline = 0;
};

// Where an introduction goes, and whether this instance sends it.
struct DirectoryHost {
  uint32_t Ip = 0;
  uint16_t SeenPort = 0;
  uint32_t SeenBy = 0;
  std::string Ticket;
  std::string Instance;  // whose introducer the beacons reach
};

class PgDirectory {
 public:
  // Connects (`connections` for the requests, one for the notifications)
  // and makes the schema current; throws std::runtime_error when it cannot.
  // A statement gives up after `timeout`; for a second after a connection
  // broke or timed out, every statement is refused at once (a request holds
  // a serving thread while it waits).
  // Making the schema current and the first connections may take up to
  // `startTimeout`.
  PgDirectory(std::string uri, DirectoryLimits limits, std::chrono::milliseconds timeout,
              std::chrono::milliseconds startTimeout, int connections = 4);
  ~PgDirectory();
  PgDirectory(const PgDirectory&) = delete;
  PgDirectory& operator=(const PgDirectory&) = delete;

  // The key of the cookies, the same for every instance (made by the first).
  std::array<uint8_t, 16> Secret();
  const std::string& Instance() const { return instance_; }

  // The requests, checked already; each throws when the database fails.
  // `why` says which rule refused it (Admission::Ok: none did).
  DirectoryReply Register(const DirectoryListing& l, const std::string& ticket, int64_t now, Admission& why);
  // `changed`: whether a list would show the entry otherwise now.
  // `legMs`: the host's round trip to the directory (-1: not said);
  // `router`: its router's kind ("" not said).
  DirectoryReply Renew(const std::string& source, const std::string& ticket, int players, bool inMatch, int legMs,
                       const std::string& router, int64_t now, bool& changed);
  DirectoryReply Withdraw(const std::string& source, const std::string& ticket, int64_t now);
  // Every entry of the game that can be joined (SessionDirectory draws a
  // list's rows from them, as from its own tables).
  std::vector<DirectoryRow> Joinable(const std::string& guid, int version, int64_t now);
  size_t Size(int64_t now);

  enum class Taken { No, OverBudget, Yes, Moved };  // Moved: taken, from another endpoint than before
  // A beacon with `ticket` from ip:port reaching this instance at `localIp`.
  Taken Beacon(const std::string& ticket, uint32_t ip, uint16_t port, uint32_t localIp, int64_t now);
  // Whether `sid` has a live entry whose beacons were seen.
  bool Introducible(uint64_t sid, int64_t now);
  // The host to introduce a joiner to, spending the entry's budget
  // (OverBudget: nothing returned).
  std::optional<DirectoryHost> Introduce(uint64_t sid, int64_t now, Taken& taken);
  // The listing key (hex) of `sid` while it is listed, or was within
  // `graceMs`.
  std::optional<std::string> ListedKey(uint64_t sid, int64_t now, int64_t graceMs);
  // Hands `d` to `instance`'s introducer to send.
  void Forward(const std::string& instance, const DirectoryDatagram& d);
  // What this instance's introducer sends for the others (empty: nothing).
  void SetOutlet(std::function<void(const DirectoryDatagram&)> outlet);

 private:
  // Runs prepared statement `statement` on a free connection.
  PgResult Run(int statement, std::vector<std::string> params);
  // The listening connection's thread: hands on what is meant for this
  // instance.
  void Listen();
  void Deliver(const char* payload);

  const std::string uri_;
  const DirectoryLimits limits_;
  const std::string instance_;
  std::atomic<bool> abandoned_{false};
  std::vector<std::unique_ptr<PgConnection>> pool_;
  std::unique_ptr<std::mutex[]> busy_;
  std::atomic<size_t> next_{0};
  std::atomic<int64_t> downUntil_{0};  // steady clock ticks: refused at once before
  std::mutex outletMutex_;
  std::function<void(const DirectoryDatagram&)> outlet_;
  int wake_ = -1;
  std::thread listener_;  // last: stopped before the rest goes
};

}  // namespace tw::world
