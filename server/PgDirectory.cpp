/*
 * Keeps the directory's entries in PostgreSQL and carries datagrams between server instances
 * through its notifications. The request methods fill in a prepared statement, send it through Run
 * on a pooled connection and turn the row that comes back into a reply. Forward publishes a
 * datagram for a named instance; there, the listener thread, on a connection of its own, hands it
 * to Deliver and so to the outlet. busy_[k] guards pool_[k], and outletMutex_ guards outlet_.
 */
#include "PgDirectory.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "PgSchema.h"

namespace tw::world {
namespace {

// Each value is an index into Prepared, which is also the statement's name on the connection, so
// both lists must change together. Inside the class the plain names mean its methods, hence
// Statement::Register in the calls.
enum Statement { Register, Renew, Withdraw, Joinable, Size, Beacon, Introducible, Introduce, Notify, ListedKey };

// In the order of Statement.
const std::vector<std::string> Prepared = {
    "SELECT directory_register_fair($1, $2::bigint, $3, $4, $5, $6::bigint, $7::int, $8, $9::int, $10, $11,"
    " $12::int, $13::int, $14::boolean, $15, $16::bigint, $17::bigint, $18::int, $19::int, $20::int, $21::bigint,"
    " $22::int, $23, $24::int, $25::int)",
    // How many entries the ticket names from there, how many were renewed
    // (none: the players over the entry's most), and whether what a list
    // shows changed.
    "WITH e AS (SELECT ticket, most, players, in_match FROM directory_entries"
    "  WHERE ticket = $1 AND source = $2 AND deadline > $5::bigint),"
    " u AS (UPDATE directory_entries d SET players = $3::int, in_match = $4::boolean, deadline = $5::bigint + $6::bigint,"
    "  leg = $7::int, router = $8"
    "  FROM e WHERE d.ticket = e.ticket AND $3::int <= e.most RETURNING 1)"
    " SELECT (SELECT count(*) FROM e), (SELECT count(*) FROM u),"
    " (SELECT count(*) FROM e WHERE players <> $3::int OR in_match <> $4::boolean)",
    "WITH d AS (DELETE FROM directory_entries WHERE ticket = $1 AND source = $2 AND deadline > $3::bigint"
    "  RETURNING sid)"
    " UPDATE directory_bindings b SET lapsed_at = $3::bigint FROM d WHERE b.sid = d.sid RETURNING 1",
    "SELECT source, port, seen_port, session_id, players, most, in_match, name, prefix, deadline, leg, router"
    " FROM directory_entries"
    " WHERE guid = $1 AND version = $2::int AND players < most AND deadline > $3::bigint",
    "SELECT count(*) FROM directory_entries WHERE deadline > $1::bigint",
    "SELECT directory_beacon($1, $2::bigint, $3::int, $4::bigint, $5, $6::bigint, $7::float8, $8::float8)",
    "SELECT 1 FROM directory_entries WHERE sid = $1::bigint AND deadline > $2::bigint AND seen_port <> 0",
    "SELECT status, ip, seen_port, seen_by, seen_at, ticket"
    " FROM directory_introduce($1::bigint, $2::bigint, $3::float8, $4::float8)",
    "SELECT pg_notify('tarnwick_introductions', $1)",
    // A session's key while it has an entry, or had one within $3 ms (an
    // entry past its deadline lapsed then).
    "SELECT b.key FROM directory_bindings b WHERE b.sid = $1::bigint"
    " AND (b.lapsed_at >= $2::bigint - $3::bigint OR EXISTS (SELECT 1 FROM directory_entries e"
    "  WHERE e.sid = b.sid AND e.deadline >= $2::bigint - $3::bigint))",
};

std::string RandomHex(size_t bytes) {
  std::random_device device;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    // The high four bits come first: 0xAB becomes "ab". Eight bytes give sixteen digits.
    const unsigned v = device() & 0xFF;
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

// PostgreSQL's bigint is signed, so ids from 2^63 up are stored as negative numbers: the highest,
// 2^64 - 1, is -1. An id has to pass through here wherever it is sent, or it won't match its row.
std::string Signed(uint64_t v) { return std::to_string(static_cast<int64_t>(v)); }

}  // namespace

PgDirectory::PgDirectory(std::string uri, DirectoryLimits limits, std::chrono::milliseconds timeout,
                         std::chrono::milliseconds startTimeout, int connections)
    : uri_(std::move(uri)), limits_(limits), instance_(RandomHex(8)) {
  // One deadline for the whole start. It is looked at when an attempt to connect fails, so the
  // pool may be finished a little after it.
  const auto deadline = std::chrono::steady_clock::now() + std::max(timeout, startTimeout);
  {
    // The functions exist before any connection prepares their calls.
    PgConnection schema(uri_, std::max(timeout, startTimeout), abandoned_);
    MigratePgSchema(schema);
  }
  // At least one, because Run divides by the pool's size.
  const int n = std::max(1, connections);
  // An array made at its full size, since a mutex cannot be moved as a growing vector would need.
  busy_ = std::make_unique<std::mutex[]>(static_cast<size_t>(n));
  while (pool_.size() < static_cast<size_t>(n)) {
    // A busy database may take longer to let a connection in than a
    // statement is given: tried again until the start's own time-out.
    try {
      pool_.push_back(std::make_unique<PgConnection>(uri_, timeout, abandoned_, Prepared));
    } catch (const std::exception&) {
      if (std::chrono::steady_clock::now() >= deadline) throw;
    }
  }
  // Gives the destructor something to wake the listener's poll with.
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) throw std::runtime_error(std::string("Can't start the directory's listener: ") + std::strerror(errno));
  // Started last: were the constructor to throw with the thread running, destroying the unjoined
  // thread would end the process.
  listener_ = std::thread([this] { Listen(); });
}

PgDirectory::~PgDirectory() {
  // Ends waits on the pool's connections within a slice. The listener does not look at this flag
  // and is woken through wake_.
  abandoned_ = true;
  if (listener_.joinable()) {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) != sizeof one) std::perror("tarnwick-world: directory listener wake-up");
    listener_.join();
  }
  // Closed after the join, as the listener polls it until it ends.
  if (wake_ >= 0) close(wake_);
}

PgResult PgDirectory::Run(int statement, std::vector<std::string> params) {
  const std::vector<PgQuery> query = {{statement, std::move(params)}};
  const size_t n = pool_.size();
  // Calls start at successive connections to spread the load. With four connections and next_ at
  // 6, the order tried is 2, 3, 0, 1.
  const size_t first = next_++ % n;
  // Runs with the connection's lock held, so the pause is looked at after any wait for that lock.
  // Calls that queued behind one that timed out are then refused at once, instead of each sitting
  // through a time-out of its own.
  auto run = [&](size_t k) {
    // A database that stopped answering a moment ago is not waited for again
    // by every request: they are refused at once until the pause is over.
    if (std::chrono::steady_clock::now().time_since_epoch().count() < downUntil_)
      throw std::runtime_error("PostgreSQL: the directory's database did not answer a moment ago");
    try {
      return std::move(pool_[k]->Pipeline(query).front());
    } catch (...) {
      // A refused statement leaves the connection up and starts no pause; a lost connection or a
      // time-out makes the whole pool refuse for a second.
      if (!pool_[k]->Connected())
        downUntil_ = (std::chrono::steady_clock::now() + std::chrono::seconds(1)).time_since_epoch().count();
      throw;
    }
  };
  for (size_t i = 0; i < n; ++i) {
    const size_t k = (first + i) % n;
    std::unique_lock lock(busy_[k], std::try_to_lock);
    if (lock) return run(k);
  }
  // Every connection was busy: wait for the one this call started at, which spreads the waiting
  // calls too.
  std::lock_guard lock(busy_[first]);
  return run(first);
}

std::array<uint8_t, 16> PgDirectory::Secret() {
  std::lock_guard lock(busy_[0]);
  PgConnection& conn = *pool_[0];
  // Offers a new secret but lets a row already there win. The secret is then read back from the
  // table rather than taken from the one just made, so instances sharing the database get the
  // same.
  conn.Exec("INSERT INTO directory_secret(secret) VALUES (decode($1, 'hex')) ON CONFLICT DO NOTHING",
            {RandomHex(16)});
  const std::string hex = conn.Exec("SELECT encode(secret, 'hex') FROM directory_secret").Text(0, 0);
  std::array<uint8_t, 16> secret{};
  // Byte i comes from digits 2i and 2i + 1: byte 3 from digits 6 and 7.
  for (size_t i = 0; i < secret.size() && 2 * i + 1 < hex.size(); ++i)
    secret[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return secret;
}

DirectoryReply PgDirectory::Register(const DirectoryListing& l, const std::string& ticket, int64_t now,
                                     Admission& why) {
  // The values stand in the order of $1 to $25 and travel as text; the casts in the statement give
  // them their types. A new parameter has to go into the same place in both.
  const PgResult r = Run(Statement::Register,
                         {ticket, Signed(l.Sid), l.Source, l.Address, l.Prefix, std::to_string(l.Ip),
                          std::to_string(l.Port), l.Guid, std::to_string(l.Version), l.SessionId, l.Name,
                          std::to_string(l.Players), std::to_string(l.Most), l.InMatch ? "true" : "false", l.Key,
                          std::to_string(now), std::to_string(limits_.LifetimeMs), std::to_string(limits_.MaxEntries),
                          std::to_string(limits_.MaxPerAddress), std::to_string(limits_.MaxPerPrefix),
                          std::to_string(limits_.BindingHoldMs), std::to_string(limits_.MaxLapsedBindings), l.Wide,
                          std::to_string(limits_.MaxPerWidePrefix), std::to_string(ReservedEntries(limits_))});
  const std::string verdict = r.Text(0, 0);
  // Stays Ok for "taken" as well, which is not one of the admission limits, so the caller must go
  // by the reply's status and not by this alone.
  why = Admission::Ok;
  if (verdict == "taken") return {403, "ERR|session taken"};
  const std::pair<const char*, Admission> refusals[] = {
      {"address", Admission::Address}, {"prefix", Admission::Prefix},   {"wide", Admission::WidePrefix},
      {"share", Admission::FairShare}, {"reserve", Admission::Reserve}, {"full", Admission::Full}};
  // A verdict found neither here nor above is answered as a success, so a new refusal in the SQL
  // function needs its entry in this table.
  for (const auto& [name, admission] : refusals)
    if (verdict == name) return Refused(why = admission);
  // The lifetime is told in whole seconds, rounded down: 90500 ms is sent as 90.
  return {200, "OK|" + ticket + "|" + std::to_string(limits_.LifetimeMs / 1000) + "|"};
}

DirectoryReply PgDirectory::Renew(const std::string& source, const std::string& ticket, int players, bool inMatch,
                                  int legMs, const std::string& router, int64_t now, bool& changed) {
  const PgResult r =
      Run(Statement::Renew, {ticket, source, std::to_string(players), inMatch ? "true" : "false", std::to_string(now),
                             std::to_string(limits_.LifetimeMs), std::to_string(legMs), router});
  // The three counts are the entries found, those renewed and those whose shown values differ.
  // Found but not renewed means too many players: 5 for an entry of at most 4 gives 1 and 0, hence
  // 400.
  if (r.Int(0, 0) == 0) return {404, "ERR|no such entry"};
  if (r.Int(0, 1) == 0) return {400, "ERR|bad request"};
  // The parts of one statement see the table as it was before it, so the count compares the old
  // values with the new even though the same statement updates them. On a failure `changed` is
  // left untouched.
  changed = r.Int(0, 2) != 0;
  return {200, "OK|"};
}

DirectoryReply PgDirectory::Withdraw(const std::string& source, const std::string& ticket, int64_t now) {
  const PgResult r = Run(Statement::Withdraw, {ticket, source, std::to_string(now)});
  // The rows counted are the bindings marked as lapsed for the deleted entry, not the deleted
  // entries themselves.
  if (r.Rows() == 0) return {404, "ERR|no such entry"};
  return {200, "OK|"};
}

std::vector<DirectoryRow> PgDirectory::Joinable(const std::string& guid, int version, int64_t now) {
  const PgResult r = Run(Statement::Joinable, {guid, std::to_string(version), std::to_string(now)});
  // Sized first and filled by column number, so the numbers below must follow the order of the
  // statement's SELECT list.
  std::vector<DirectoryRow> rows(static_cast<size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) {
    DirectoryRow& row = rows[static_cast<size_t>(i)];
    row.Source = r.Text(i, 0);
    row.Port = static_cast<uint16_t>(r.Int(i, 1));
    row.SeenPort = static_cast<uint16_t>(r.Int(i, 2));
    row.SessionId = r.Text(i, 3);
    row.Players = static_cast<int>(r.Int(i, 4));
    row.Most = static_cast<int>(r.Int(i, 5));
    // A boolean arrives in text form as "t" or "f".
    row.InMatch = r.Text(i, 6) == "t";
    row.Name = r.Text(i, 7);
    row.Prefix = r.Text(i, 8);
    row.Deadline = r.Int(i, 9);
    row.LegMs = static_cast<int>(r.Int(i, 10));
    row.Router = r.Text(i, 11);
  }
  return rows;
}

size_t PgDirectory::Size(int64_t now) {
  return static_cast<size_t>(Run(Statement::Size, {std::to_string(now)}).Int(0, 0));
}

PgDirectory::Taken PgDirectory::Beacon(const std::string& ticket, uint32_t ip, uint16_t port, uint32_t localIp,
                                       int64_t now) {
  const PgResult r = Run(Statement::Beacon,
                         {ticket, std::to_string(ip), std::to_string(port), std::to_string(localIp), instance_,
                          std::to_string(now), std::to_string(BeaconsPerMinute), std::to_string(BeaconBurst)});
  // The function's verdict as a number: 3, 2 and 1 are named here, and anything else counts as No.
  const int64_t v = r.Int(0, 0);
  return v == 3 ? Taken::Moved : v == 2 ? Taken::Yes : v == 1 ? Taken::OverBudget : Taken::No;
}

bool PgDirectory::Introducible(uint64_t sid, int64_t now) {
  // A row means the session is listed, not past its deadline, and has a seen port other than zero.
  return Run(Statement::Introducible, {Signed(sid), std::to_string(now)}).Rows() > 0;
}

std::optional<DirectoryHost> PgDirectory::Introduce(uint64_t sid, int64_t now, Taken& taken) {
  const PgResult r = Run(Statement::Introduce, {Signed(sid), std::to_string(now),
                                                std::to_string(IntroductionsPerMinute),
                                                std::to_string(IntroductionBurst)});
  const int64_t status = r.Int(0, 0);
  taken = status == 2 ? Taken::Yes : status == 1 ? Taken::OverBudget : Taken::No;
  // The host's columns are read for status 2 alone; Int would throw on a NULL one.
  if (status != 2) return std::nullopt;
  // The struct takes the ticket ahead of seen_at, so column 5 comes before column 4.
  return DirectoryHost{static_cast<uint32_t>(r.Int(0, 1)), static_cast<uint16_t>(r.Int(0, 2)),
                       static_cast<uint32_t>(r.Int(0, 3)), r.Text(0, 5), r.Text(0, 4)};
}

std::optional<std::string> PgDirectory::ListedKey(uint64_t sid, int64_t now, int64_t graceMs) {
  // With now at 100000 and a grace of 30000, an entry whose deadline was 70000 or later still
  // yields its key, as does a binding that lapsed since then.
  const PgResult r = Run(Statement::ListedKey, {Signed(sid), std::to_string(now), std::to_string(graceMs)});
  if (r.Rows() == 0) return std::nullopt;
  return r.Text(0, 0);
}

void PgDirectory::Forward(const std::string& instance, const DirectoryDatagram& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Hex, because a notification's payload is text and its fields are split at spaces. The cast to
  // uint8_t matters where char is signed: a byte from 0x80 up would otherwise give a negative
  // index.
  for (const char c : d.Bytes) {
    hex += kDigits[static_cast<uint8_t>(c) >> 4];
    hex += kDigits[static_cast<uint8_t>(c) & 15];
  }
  // Each instance listening on the channel receives this; the leading name lets Deliver discard
  // what is meant for another. The order of the fields is the order Deliver reads them in.
  Run(Statement::Notify, {instance + " " + std::to_string(d.Ip) + " " + std::to_string(d.Port) + " " +
                              std::to_string(d.From) + " " + hex});
}

void PgDirectory::SetOutlet(std::function<void(const DirectoryDatagram&)> outlet) {
  // Waits for a delivery in progress, so once this returns to another thread the old outlet is no
  // longer running.
  std::lock_guard lock(outletMutex_);
  outlet_ = std::move(outlet);
}

void PgDirectory::Deliver(const char* payload) {
  std::istringstream in(payload);
  std::string instance, hex;
  uint64_t ip = 0, port = 0, from = 0;
  // All checks come before the digits are converted: stoi throws on a non-digit, and an exception
  // leaving the listener's thread would end the process. An odd number of digits is refused as
  // half a byte, and a payload without data fails the read of hex.
  if (!(in >> instance >> ip >> port >> from >> hex) || instance != instance_ || hex.size() % 2 != 0 ||
      hex.size() > 2 * IntroducerMaxOut ||
      !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return;  // not one of ours: a payload it cannot read never stops the listener
  DirectoryDatagram d{static_cast<uint32_t>(ip), static_cast<uint16_t>(port), {}, static_cast<uint32_t>(from)};
  for (size_t i = 0; i < hex.size(); i += 2) d.Bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::lock_guard lock(outletMutex_);
  if (outlet_) outlet_(d);
}

void PgDirectory::Listen() {
  PGconn* conn = nullptr;
  auto drop = [&conn] {
    if (conn) PQfinish(conn);
    conn = nullptr;
  };
  for (;;) {
    if (!conn) {
      // This call blocks, which holds up nobody but the listener's own thread.
      conn = PQconnectdb(uri_.c_str());
      // A LISTEN belongs to its connection, so it is issued again after each reconnect.
      // Notifications sent while there was none are not delivered later.
      PGresult* r = PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "LISTEN tarnwick_introductions") : nullptr;
      const bool listening = r && PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
      if (!listening) drop();  // tried again in a second
    }
    pollfd fds[2] = {{wake_, POLLIN, 0}, {conn ? PQsocket(conn) : -1, POLLIN, 0}};
    // Without a connection, wake_ alone is polled, and the second's time-out sets the pace of the
    // attempts to connect. With one, the time-out just goes round again.
    const int n = poll(fds, conn ? 2 : 1, 1000);
    if (n < 0 && errno != EINTR) return;
    // wake_ is never read, so it stays readable and the stop cannot be missed, even if it was
    // written while the thread was connecting.
    if (n > 0 && fds[0].revents != 0) break;
    if (!conn || fds[1].revents == 0) continue;
    // Failing here means the connection is gone; the next pass makes another.
    if (!PQconsumeInput(conn)) {
      drop();
      continue;
    }
    // One read may bring several notifications. They are all taken now, since poll sees the socket
    // and not what libpq already holds in memory.
    while (PGnotify* note = PQnotifies(conn)) {
      Deliver(note->extra);
      PQfreemem(note);
    }
  }
  drop();
}

}  // namespace tw::world
