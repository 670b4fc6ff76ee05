// The world list, the version tokens and the banned names, behind one
// interface with two back-ends: SQLite (embedded, the default) and
// PostgreSQL (shared by several server instances). Every statement that
// carries a value from outside binds it as a parameter.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "online/InfoCode.h"

namespace tw::world {

struct StoredScore {
  std::string Name;
  uint32_t Score = 0;
  std::string Add;
  int64_t When = 0;  // seconds since the epoch, UTC
  int64_t Id = 0;
};

struct StoreSettings {
  int64_t TokenLifetime = 600;        // seconds a token stays good
  uint32_t ScoreCap = 4294967295u;    // higher scores are refused
  int Connections = 1;                // PostgreSQL: connections for writes (one groups best)
  // Seconds between expiry sweeps on the store's own thread, by the system
  // clock; 0: only when Sweep() is called.
  int64_t SweepInterval = 0;
  // SQLite: a missing file is made (false: opening it fails).
  bool Create = true;
  // Every database call (a statement, a connection, SQLite's wait for a
  // lock) gives up after this long.
  int64_t TimeoutMs = 5000;
};

using StoreClock = std::chrono::steady_clock;
// When the asker stops waiting: a job not begun by then is not run.
using StoreDeadline = StoreClock::time_point;

enum class Verdict { Stored, BadToken, Banned, OverCap };

// The database did not answer in time, or the store is closing: worth
// trying again later (the HTTP layer answers 503), unlike other errors.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};
bool IsUnavailable(const std::exception_ptr& error);

// What an asynchronous call gives back: the token of an issue, the verdict
// of a submission, the rows of the list, or the error that stopped it (a
// health check answers with no error).
struct StoreReply {
  std::string Token;
  Verdict Result = Verdict::BadToken;
  std::vector<StoredScore> Rows;
  std::exception_ptr Error;
};
using StoreCallback = std::function<void(StoreReply)>;

struct StoreJob;

class WorldStore {
 public:
  virtual ~WorldStore() = default;

  // These run on the store's own threads, and `done` runs there; one not
  // begun by `deadline` is answered with an error without running. Writes
  // are durable before `done` runs (several may share one commit). A
  // submission is stored only when its token was issued, is unused, was
  // issued at most TokenLifetime seconds before `now` and not after it; the
  // token is spent by the same atomic step. Scores over the cap and banned
  // names are refused (their token is left alone).
  void IssueTokenAsync(int64_t now, StoreDeadline deadline, StoreCallback done);
  void SubmitAsync(const online::WorldRecord& record, int64_t now, StoreDeadline deadline, StoreCallback done);
  // The best `limit` results, highest score first, newest first among equals.
  void BestAsync(int limit, StoreDeadline deadline, StoreCallback done);
  // A read of the database; writes nothing.
  void HealthAsync(StoreDeadline deadline, StoreCallback done);

  // The same, waiting for the answer (at most the call's time-out after it
  // begins); errors are thrown.
  std::string IssueToken(int64_t now);
  Verdict SubmitVerdict(const online::WorldRecord& record, int64_t now);
  bool Submit(const online::WorldRecord& record, int64_t now) {
    return SubmitVerdict(record, now) == Verdict::Stored;
  }
  std::vector<StoredScore> Best(int limit);
  // False when the read fails.
  bool Healthy();
  // Removes one entry; false when there was none with that id.
  virtual bool Delete(int64_t id) = 0;
  // Refuses the name from now on, in any capitals, and removes its entries
  // (their number). Bans are kept in small letters.
  virtual int Ban(const std::string& name, int64_t now) = 0;
  virtual bool Unban(const std::string& name) = 0;
  virtual std::vector<std::string> Banned() = 0;
  // A consistent copy of the database in `file` (SQLite only).
  virtual void Backup(const std::string& file) = 0;
  // Forgets tokens issued before now - TokenLifetime (also done periodically).
  virtual void Sweep(int64_t now) = 0;
  // Waits until every call handed in so far has been answered, or until
  // `until`; true when they have.
  virtual bool Flush(StoreDeadline until) = 0;
  // Stops waiting for the database: calls under way fail (SQLite: those
  // that can be interrupted), queued ones are answered with an error.
  virtual void Abandon() = 0;

  const StoreSettings& Settings() const { return settings_; }
  int64_t TokenLifetime() const { return settings_.TokenLifetime; }

 protected:
  explicit WorldStore(StoreSettings settings) : settings_(settings) {}
  // Hands a job to the writers or to the readers.
  virtual void PostWrite(StoreJob job) = 0;
  virtual void PostRead(StoreJob job) = 0;
  StoreDeadline CallDeadline() const { return StoreClock::now() + std::chrono::milliseconds(settings_.TimeoutMs); }
  // A fresh single-use token: 24 capital letters and digits, about 124 bits.
  static std::string NewToken();

  StoreSettings settings_;
};

// "postgresql://..." or "postgres://..." (a libpq connection URI) opens
// PostgreSQL; anything else is an SQLite file (":memory:" for a private one).
// Throws std::runtime_error when it cannot be opened.
std::unique_ptr<WorldStore> OpenStore(const std::string& db, StoreSettings settings);
bool IsPostgresUri(const std::string& db);

}  // namespace tw::world
