/*
 * Keeps scores, single-use tokens and banned names in a SQLite database. Token and score jobs go
 * through one queue that runs them in batches, each batch in one transaction; top lists and health
 * checks go through a second queue. A database file gets a read-only connection of its own for
 * reads, while an in-memory one shares the writer's. Deleting, banning, unbanning and sweeping run
 * at once on the calling thread. The connections do no locking themselves, so dbMutex_ guards the
 * writing one and readMutex_ the reading one.
 */
#include "SqliteStore.h"

#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace tw::world {
namespace {

std::runtime_error Failure(sqlite3* db) { return std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db)); }

// One prepared statement; values go in through Bind only.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // A failed prepare leaves stmt_ null, so nothing leaks although the destructor doesn't run
    // after this throw.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) throw Failure(db);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    Check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step runs.
    Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Failure(db_);
  }
  void Reset() { sqlite3_reset(stmt_); }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The length is asked for after the text, since sqlite3_column_text may convert the value;
    // NULL reads as an empty string.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw Failure(db_);
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string why = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("SQLite: " + why);
  }
}

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock here, so waiting for another writer happens before any
  // statement of the transaction has run.
  explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // Calls sqlite3_exec directly and ignores its result, because Exec would throw out of a
    // destructor.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    Exec(db_, "COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

sqlite3* Open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  // With NOMUTEX two threads must not use the connection at once; the store's mutexes see to that.
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("Can't open " + path + ": " + why);
  }
  return db;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

constexpr size_t MaxBatch = 1024;

}  // namespace

SqliteStore::SqliteStore(const std::string& path, StoreSettings settings) : WorldStore(settings) {
  // Each connection to such a path gets a private database, so a second one would not see these
  // tables; reader_ is therefore left out below.
  const bool memory = path == ":memory:" || path.empty();
  if (!settings.Create && !memory && access(path.c_str(), F_OK) != 0)
    throw std::runtime_error("Can't open " + path + ": no such database");
  db_ = Open(path, SQLITE_OPEN_READWRITE | (settings.Create ? SQLITE_OPEN_CREATE : 0));
  sqlite3_busy_timeout(db_, static_cast<int>(settings.TimeoutMs));
  try {
    // In WAL mode the reading connection can go on while the writing one commits.
    Exec(db_, "PRAGMA journal_mode=WAL");
    // Every commit reaches the disk before its callers hear of it.
    Exec(db_, "PRAGMA synchronous=FULL");
    Exec(db_,
         "CREATE TABLE IF NOT EXISTS scores ("
         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " type INTEGER NOT NULL,"
         " name TEXT NOT NULL,"
         " score INTEGER NOT NULL,"
         " add_info TEXT NOT NULL,"
         " created INTEGER NOT NULL)");
    // Follows the order of RunRead's list, so the top rows come straight from the index without a
    // sort.
    Exec(db_, "CREATE INDEX IF NOT EXISTS scores_rank ON scores(type, score DESC, id DESC)");
    // Names are compared in small letters (bans take every spelling).
    Exec(db_, "DROP INDEX IF EXISTS scores_name");
    Exec(db_, "CREATE INDEX IF NOT EXISTS scores_lname ON scores(lower(name))");
    // A token is deleted when spent. Databases of the first layout marked
    // spent tokens in a column `used`; those rows go once, on upgrade.
    Exec(db_, "CREATE TABLE IF NOT EXISTS tokens (token TEXT PRIMARY KEY, issued INTEGER NOT NULL)");
    {
      Statement version(db_, "PRAGMA user_version");
      version.Step();
      // A new database reports version 0 as well, but its tokens table has no `used` column, so
      // only the version is written.
      if (version.Int(0) < 2) {
        Statement hasUsed(db_, "SELECT count(*) FROM pragma_table_info('tokens') WHERE name = 'used'");
        hasUsed.Step();
        if (hasUsed.Int(0) > 0) Exec(db_, "DELETE FROM tokens WHERE used <> 0");
        Exec(db_, "PRAGMA user_version = 2");
      }
    }
    Exec(db_, "CREATE INDEX IF NOT EXISTS tokens_issued ON tokens(issued)");
    Exec(db_, "CREATE TABLE IF NOT EXISTS banned (name TEXT PRIMARY KEY, since INTEGER NOT NULL)");
    // Bans of earlier layouts kept their capitals: they become small letters.
    Exec(db_,
         "INSERT OR IGNORE INTO banned(name, since) SELECT lower(name), min(since) FROM banned"
         " WHERE name <> lower(name) GROUP BY lower(name)");
    // Runs after the insert above, which has saved these bans in small letters: "Bob" since 50 and
    // "BOB" since 30 become "bob" since 30, unless "bob" was there already and keeps its own date.
    Exec(db_, "DELETE FROM banned WHERE name <> lower(name)");
    if (!memory) {
      reader_ = Open(path, SQLITE_OPEN_READONLY);
      sqlite3_busy_timeout(reader_, static_cast<int>(settings.TimeoutMs));
    }
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
  // The queues are made last, since their jobs need the finished tables and both connections.
  writes_ = std::make_unique<JobQueue>(1, MaxBatch, [this](size_t, std::vector<StoreJob>& batch) { RunBatch(batch); },
                                       [this](size_t) { SweepWhenDue(); });
  reads_ = std::make_unique<JobQueue>(1, 1, [this](size_t, std::vector<StoreJob>& batch) {
    for (StoreJob& job : batch) RunRead(job);
  });
}

SqliteStore::~SqliteStore() {
  // The queues run what is queued, then their threads stop.
  writes_.reset();
  reads_.reset();
  // Closed only once both queues are gone, as their jobs use these connections. Closing a null
  // reader_ does nothing.
  sqlite3_close(reader_);
  sqlite3_close(db_);
}

void SqliteStore::PostWrite(StoreJob job) { writes_->Post(std::move(job)); }
void SqliteStore::PostRead(StoreJob job) { reads_->Post(std::move(job)); }

bool SqliteStore::Flush(StoreDeadline until) { return writes_->Flush(until) && reads_->Flush(until); }

// Takes no lock: waiting for dbMutex_ would mean waiting for the very statement to be stopped, and
// sqlite3_interrupt may be called from another thread.
void SqliteStore::Abandon() {
  writes_->Abandon();
  reads_->Abandon();
  // A statement under way stops; a write to the disk that hangs does not.
  sqlite3_interrupt(db_);
  if (reader_) sqlite3_interrupt(reader_);
}

void SqliteStore::SweepWhenDue() {
  const int64_t now = NowSeconds();
  // With an interval of 60 and a last sweep at 1000, 1059 returns here and 1060 sweeps. An
  // interval of zero or less turns this sweeping off.
  if (settings_.SweepInterval <= 0 || now - lastSweep_ < settings_.SweepInterval) return;
  try {
    Sweep(now);
  } catch (const std::exception&) {
    // tried again at the next interval
  }
  lastSweep_ = now;
}

void SqliteStore::RunBatch(std::vector<StoreJob>& batch) {
  std::vector<StoreReply> replies(batch.size());
  try {
    std::lock_guard dbLock(dbMutex_);
    // One COMMIT, and so one wait for the disk, serves the whole batch. The statements below are
    // declared after tx and thus finalized before it can roll back.
    Transaction tx(db_);
    Statement issue(db_, "INSERT INTO tokens(token, issued) VALUES(?1, ?2)");
    Statement banned(db_, "SELECT 1 FROM banned WHERE name = lower(?1)");
    Statement spend(db_, "DELETE FROM tokens WHERE token = ?1 AND issued >= ?2 AND issued <= ?3");
    Statement store(db_, "INSERT INTO scores(type, name, score, add_info, created) VALUES(0, ?1, ?2, ?3, ?4)");
    for (size_t i = 0; i < batch.size(); ++i) {
      StoreJob& job = batch[i];
      StoreReply& reply = replies[i];
      if (job.What == StoreJob::Issue) {
        reply.Token = NewToken();
        issue.Bind(1, reply.Token).Bind(2, job.Now).Step();
      } else {
        const online::WorldRecord& r = job.Record;
        // Checked before the token is touched, so a banned name's attempt doesn't spend it.
        if (banned.Bind(1, r.Name).Step()) {
          reply.Result = Verdict::Banned;
        } else {
          // Deleting is both the check and the spending: with a lifetime of 600 and Now at 1000,
          // tokens issued from 400 to 1000 match. A token used twice, even within one batch, finds
          // no row the second time.
          spend.Bind(1, r.P).Bind(2, job.Now - settings_.TokenLifetime).Bind(3, job.Now).Step();
          if (sqlite3_changes(db_) != 1) {
            reply.Result = Verdict::BadToken;
          } else {
            store.Bind(1, r.Name).Bind(2, static_cast<int64_t>(r.Score)).Bind(3, r.Add).Bind(4, job.Now).Step();
            reply.Result = Verdict::Stored;
          }
        }
      }
      // SQLite refuses to bind to a statement that was stepped and not reset, so all four are made
      // ready for the next job.
      issue.Reset();
      banned.Reset();
      spend.Reset();
      store.Reset();
    }
    tx.Commit();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The rollback undid the whole batch, so every job gets the error, including those that had
    // seemed to succeed; tokens issued in it are dropped from the replies.
    for (StoreReply& reply : replies) reply = StoreReply{{}, Verdict::BadToken, {}, error};
  }
  // Called after the commit and with dbMutex_ released, so a callback neither hears of unsaved
  // work nor holds up other writers.
  for (size_t i = 0; i < batch.size(); ++i) batch[i].Done(std::move(replies[i]));
}

void SqliteStore::RunRead(StoreJob& job) {
  StoreReply reply;
  try {
    // Without a reader, reads use the writing connection and must take its mutex.
    std::unique_lock lock(reader_ ? readMutex_ : dbMutex_);
    sqlite3* db = reader_ ? reader_ : db_;
    if (job.What == StoreJob::Health) {
      // The count is thrown away; what matters is whether the query fails, which reaches the
      // caller as reply.Error.
      Statement(db, "SELECT count(*) FROM banned").Step();
    } else {
      Statement q(db,
                  "SELECT name, score, add_info, created, id FROM scores WHERE type = 0"
                  " ORDER BY score DESC, id DESC LIMIT ?1");
      q.Bind(1, job.Limit);
      // Among equal scores the higher id, the later insert, comes first.
      while (q.Step())
        reply.Rows.push_back(StoredScore{q.Text(0), static_cast<uint32_t>(q.Int(1)), q.Text(2), q.Int(3), q.Int(4)});
    }
  } catch (...) {
    reply.Error = std::current_exception();
  }
  job.Done(std::move(reply));
}

bool SqliteStore::Delete(int64_t id) {
  std::lock_guard lock(dbMutex_);
  Statement(db_, "DELETE FROM scores WHERE id = ?1").Bind(1, id).Step();
  // Read under the lock, as another write on this connection would replace the count.
  return sqlite3_changes(db_) == 1;
}

int SqliteStore::Ban(const std::string& name, int64_t now) {
  std::lock_guard lock(dbMutex_);
  // Ban and removal succeed or fail together, and dbMutex_ keeps a batch from storing a score of
  // this name in between. Banning again keeps the first date.
  Transaction tx(db_);
  Statement(db_, "INSERT OR IGNORE INTO banned(name, since) VALUES(lower(?1), ?2)").Bind(1, name).Bind(2, now).Step();
  Statement(db_, "DELETE FROM scores WHERE lower(name) = lower(?1)").Bind(1, name).Step();
  const int removed = sqlite3_changes(db_);
  tx.Commit();
  return removed;
}

bool SqliteStore::Unban(const std::string& name) {
  std::lock_guard lock(dbMutex_);
  // Lifts the ban only; the scores Ban deleted don't come back.
  Statement(db_, "DELETE FROM banned WHERE name = lower(?1)").Bind(1, name).Step();
  return sqlite3_changes(db_) >= 1;
}

std::vector<std::string> SqliteStore::Banned() {
  std::lock_guard lock(dbMutex_);
  Statement q(db_, "SELECT name FROM banned ORDER BY name");
  std::vector<std::string> names;
  while (q.Step()) names.push_back(q.Text(0));
  return names;
}

void SqliteStore::Backup(const std::string& file) {
  // VACUUM INTO writes a consistent, compact copy from one read transaction
  // while the server keeps writing.
  std::unique_lock lock(reader_ ? readMutex_ : dbMutex_);
  // SQLite refuses a target that exists and isn't empty, and Step throws. Queued reads wait for
  // the mutex until the copy is done.
  Statement(reader_ ? reader_ : db_, "VACUUM INTO ?1").Bind(1, file).Step();
}

void SqliteStore::Sweep(int64_t now) {
  std::lock_guard lock(dbMutex_);
  // Uses the same bound as spending in RunBatch: with a lifetime of 600 at 1000, a token issued at
  // 399 goes and one from 400 stays, so no token still good is swept.
  Statement(db_, "DELETE FROM tokens WHERE issued < ?1").Bind(1, now - settings_.TokenLifetime).Step();
}

}  // namespace tw::world
