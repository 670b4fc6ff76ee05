/*
 * Keeps scores and single-use tokens in two SQLite tables behind one connection. IssueToken stores
 * a token, Submit spends it and adds the score in one transaction, and Best reads the ranking
 * back; each holds mutex_ for its database work. Transaction undoes whatever was not committed, so
 * an exception or early return leaves both tables as they were.
 */
#include "ScoreStore.h"

#include <sqlite3.h>

#include <random>
#include <stdexcept>

namespace tw::world {
namespace {

constexpr std::string_view TokenAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int TokenLength = 24;  // about 124 bits

// One prepared statement; values go in through Bind only.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    // On failure SQLite leaves stmt_ null, so nothing is leaked though the destructor does not run
    // after a throw.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, int64_t v) {
    Check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so v need not outlive this call.
    Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // True while a row is available.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) const {
    // The text is fetched before its byte count, since fetching may convert the value and change
    // the count; NULL becomes an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so a busy database shows here and not between two
  // writes.
  explicit Transaction(sqlite3* db) : db_(db) { Run("BEGIN IMMEDIATE"); }
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void Commit() {
    // A failed COMMIT throws before done_ is set, so the destructor still rolls back.
    Run("COMMIT");
    done_ = true;
  }

 private:
  void Run(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  bool done_ = false;
};

}  // namespace

ScoreStore::ScoreStore(const std::string& path, int64_t tokenLifetime) : tokenLifetime_(tokenLifetime) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle: its message is read first, then it is closed.
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("Can't open " + path + ": " + why);
  }
  try {
    sqlite3_busy_timeout(db_, 2000);
    Exec("PRAGMA journal_mode=WAL");
    Exec(
        "CREATE TABLE IF NOT EXISTS scores ("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " type INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " score INTEGER NOT NULL,"
        " add_info TEXT NOT NULL,"
        " created INTEGER NOT NULL)");
    // The same order as in Best, which can then read the top rows without sorting.
    Exec("CREATE INDEX IF NOT EXISTS scores_rank ON scores(type, score DESC, id DESC)");
    Exec(
        "CREATE TABLE IF NOT EXISTS tokens ("
        " token TEXT PRIMARY KEY,"
        " issued INTEGER NOT NULL,"
        " used INTEGER NOT NULL DEFAULT 0)");
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the handle is closed here.
    sqlite3_close(db_);
    throw;
  }
}

ScoreStore::~ScoreStore() { sqlite3_close(db_); }

void ScoreStore::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string why = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("SQLite: " + why);
  }
}

std::string ScoreStore::IssueToken(int64_t now) {
  std::random_device entropy;
  std::uniform_int_distribution<size_t> pick(0, TokenAlphabet.size() - 1);
  std::string token;
  for (int i = 0; i < TokenLength; ++i) token.push_back(TokenAlphabet[pick(entropy)]);

  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  // With a lifetime of 3600 and now at 10000, tokens issued before 6400 go and one issued at 6400
  // stays, the same edge Submit accepts.
  Statement(db_, "DELETE FROM tokens WHERE issued < ?1").Bind(1, now - tokenLifetime_).Step();
  Statement(db_, "INSERT INTO tokens(token, issued) VALUES(?1, ?2)").Bind(1, token).Bind(2, now).Step();
  tx.Commit();
  return token;
}

bool ScoreStore::Submit(const online::WorldRecord& record, int64_t now) {
  std::lock_guard lock(mutex_);
  Transaction tx(db_);
  Statement spend(db_,
                  "UPDATE tokens SET used = 1"
                  " WHERE token = ?1 AND used = 0 AND issued >= ?2 AND issued <= ?3");
  spend.Bind(1, record.P).Bind(2, now - tokenLifetime_).Bind(3, now).Step();
  // No row changes for a token that is unknown, used, expired or issued after now; tx then rolls
  // back.
  if (sqlite3_changes(db_) != 1) return false;
  Statement(db_,
            "INSERT INTO scores(type, name, score, add_info, created) VALUES(0, ?1, ?2, ?3, ?4)")
      .Bind(1, record.Name)
      .Bind(2, static_cast<int64_t>(record.Score))
      .Bind(3, record.Add)
      .Bind(4, now)
      .Step();
  tx.Commit();
  return true;
}

std::vector<StoredScore> ScoreStore::Best(int limit) {
  std::lock_guard lock(mutex_);
  // New rows get growing ids, so id DESC puts the newest first among equal scores.
  Statement q(db_,
              "SELECT name, score, add_info, created FROM scores WHERE type = 0"
              " ORDER BY score DESC, id DESC LIMIT ?1");
  q.Bind(1, limit);
  std::vector<StoredScore> rows;
  while (q.Step())
    rows.push_back(StoredScore{q.Text(0), static_cast<uint32_t>(q.Int(1)), q.Text(2), q.Int(3)});
  return rows;
}

}  // namespace tw::world
