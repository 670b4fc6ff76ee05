#include "PgStore.h"

#include <libpq-fe.h>

#include <chrono>
#include <stdexcept>

namespace tw::world {
namespace {

// One result, freed on leaving; throws unless the statement succeeded.
class Result {
 public:
  Result(PGconn* conn, const char* sql, std::initializer_list<std::string> params) {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    res_ = PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(res_);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const std::string why = PQresultErrorMessage(res_);
      PQclear(res_);
      throw std::runtime_error("PostgreSQL: " + why);
    }
  }
  ~Result() { PQclear(res_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  int Rows() const { return PQntuples(res_); }
  int Changed() const { return std::atoi(PQcmdTuples(res_)); }
  std::string Text(int row, int col) const { return PQgetvalue(res_, row, col); }
  int64_t Int(int row, int col) const { return std::stoll(PQgetvalue(res_, row, col)); }

 private:
  PGresult* res_ = nullptr;
};

PGconn* Connect(const std::string& uri) {
  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message names host and database, never the password.
    const std::string why = conn ? PQerrorMessage(conn) : "out of memory";
    PQfinish(conn);
    throw std::runtime_error("Can't connect to PostgreSQL: " + why);
  }
  return conn;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Several instances may start at once: the schema is made under a lock.
constexpr const char* Schema =
    "SET client_min_messages = warning;"
    "SELECT pg_advisory_lock(748201);"
    "CREATE TABLE IF NOT EXISTS scores ("
    " id BIGSERIAL PRIMARY KEY, type INTEGER NOT NULL, name TEXT NOT NULL, score BIGINT NOT NULL,"
    " add_info TEXT NOT NULL, created BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS scores_rank ON scores(type, score DESC, id DESC);"
    "DROP INDEX IF EXISTS scores_name;"
    "CREATE INDEX IF NOT EXISTS scores_lname ON scores(lower(name));"
    "CREATE TABLE IF NOT EXISTS tokens (token TEXT PRIMARY KEY, issued BIGINT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS tokens_issued ON tokens(issued);"
    "CREATE TABLE IF NOT EXISTS banned (name TEXT PRIMARY KEY, since BIGINT NOT NULL);"
    // Bans of earlier layouts kept their capitals: they become small letters.
    "INSERT INTO banned(name, since) SELECT lower(name), min(since) FROM banned WHERE name <> lower(name)"
    " GROUP BY lower(name) ON CONFLICT DO NOTHING;"
    "DELETE FROM banned WHERE name <> lower(name);"
    "SELECT pg_advisory_unlock(748201);";

}  // namespace

PgStore::PgStore(const std::string& uri, StoreSettings settings) : WorldStore(settings), uri_(uri) {
  reader_ = Connect(uri);
  try {
    PGresult* res = PQexec(reader_, Schema);
    const bool ok = PQresultStatus(res) == PGRES_TUPLES_OK || PQresultStatus(res) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(res);
    PQclear(res);
    if (!ok) throw std::runtime_error("PostgreSQL: " + why);
    for (int i = 0; i < std::max(1, settings_.Connections); ++i) writers_.push_back(Connect(uri));
  } catch (...) {
    for (PGconn* c : writers_) PQfinish(c);
    PQfinish(reader_);
    throw;
  }
  for (size_t i = 0; i < writers_.size(); ++i) threads_.emplace_back([this, i] { WorkerLoop(i); });
}

PgStore::~PgStore() {
  {
    std::lock_guard lock(queueMutex_);
    closing_ = true;
  }
  queueCv_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (PGconn* c : writers_) PQfinish(c);
  PQfinish(reader_);
}

void PgStore::Post(Job job) {
  {
    std::lock_guard lock(queueMutex_);
    if (!closing_) {
      queue_.push_back(std::move(job));
      queueCv_.notify_one();
      return;
    }
  }
  StoreReply reply;
  reply.Error = std::make_exception_ptr(std::runtime_error("the store is closing"));
  job.Done(std::move(reply));
}

void PgStore::IssueTokenAsync(int64_t now, StoreCallback done) { Post(Job{true, {}, now, std::move(done)}); }

void PgStore::SubmitChecked(const online::WorldRecord& record, int64_t now, StoreCallback done) {
  Post(Job{false, record, now, std::move(done)});
}

void PgStore::Flush() {
  std::unique_lock lock(queueMutex_);
  idleCv_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

StoreReply PgStore::Run(PGconn* conn, const Job& job) {
  StoreReply reply;
  if (job.Issue) {
    reply.Token = NewToken();
    Result(conn, "INSERT INTO tokens(token, issued) VALUES($1, $2)", {reply.Token, std::to_string(job.Now)});
    return reply;
  }
  const online::WorldRecord& r = job.Record;
  if (Result(conn, "SELECT 1 FROM banned WHERE name = lower($1)", {r.Name}).Rows() > 0) {
    reply.Result = Verdict::Banned;
    return reply;
  }
  // The token is spent and the result stored by one statement: of two
  // instances given the same token at once, one deletes it and stores, the
  // other finds nothing to delete and stores nothing.
  const Result stored(conn,
                      "WITH spent AS (DELETE FROM tokens WHERE token = $1 AND issued >= $2 AND issued <= $3"
                      " RETURNING token)"
                      " INSERT INTO scores(type, name, score, add_info, created)"
                      " SELECT 0, $4, $5, $6, $3 FROM spent RETURNING id",
                      {r.P, std::to_string(job.Now - settings_.TokenLifetime), std::to_string(job.Now), r.Name,
                       std::to_string(r.Score), r.Add});
  reply.Result = stored.Rows() == 1 ? Verdict::Stored : Verdict::BadToken;
  return reply;
}

void PgStore::WorkerLoop(size_t index) {
  PGconn* conn = writers_[index];
  int64_t lastSweep = index == 0 ? 0 : INT64_MAX;  // one worker sweeps
  std::unique_lock lock(queueMutex_);
  for (;;) {
    queueCv_.wait_for(lock, std::chrono::seconds(1), [this] { return !queue_.empty() || closing_; });
    if (queue_.empty() && closing_) break;
    const int64_t now = NowSeconds();
    if (settings_.SweepInterval > 0 && lastSweep != INT64_MAX && now - lastSweep >= settings_.SweepInterval) {
      lock.unlock();
      try {
        Result(conn, "DELETE FROM tokens WHERE issued < $1", {std::to_string(now - settings_.TokenLifetime)});
      } catch (const std::exception&) {
        if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
      }
      lastSweep = now;
      lock.lock();
    }
    if (queue_.empty()) continue;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    StoreReply reply;
    try {
      reply = Run(conn, job);
    } catch (...) {
      reply.Error = std::current_exception();
      if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);  // a restarted server: connect again
    }
    job.Done(std::move(reply));
    lock.lock();
    --busy_;
    if (queue_.empty() && busy_ == 0) idleCv_.notify_all();
  }
}

namespace {
template <typename F>
auto WithReader(PGconn* conn, std::mutex& mutex, F&& f) {
  std::lock_guard lock(mutex);
  if (PQstatus(conn) != CONNECTION_OK) PQreset(conn);
  return f(conn);
}
}  // namespace

std::vector<StoredScore> PgStore::Best(int limit) {
  return WithReader(reader_, readMutex_, [&](PGconn* c) {
    const Result q(c,
                   "SELECT name, score, add_info, created, id FROM scores WHERE type = 0"
                   " ORDER BY score DESC, id DESC LIMIT $1",
                   {std::to_string(limit)});
    std::vector<StoredScore> rows;
    for (int i = 0; i < q.Rows(); ++i)
      rows.push_back(StoredScore{q.Text(i, 0), static_cast<uint32_t>(q.Int(i, 1)), q.Text(i, 2), q.Int(i, 3),
                                 q.Int(i, 4)});
    return rows;
  });
}

bool PgStore::Healthy() {
  try {
    return WithReader(reader_, readMutex_, [](PGconn* c) { return Result(c, "SELECT 1", {}).Rows() == 1; });
  } catch (const std::exception&) {
    return false;
  }
}

bool PgStore::Delete(int64_t id) {
  return WithReader(reader_, readMutex_, [&](PGconn* c) {
    return Result(c, "DELETE FROM scores WHERE id = $1", {std::to_string(id)}).Changed() == 1;
  });
}

int PgStore::Ban(const std::string& name, int64_t now) {
  return WithReader(reader_, readMutex_, [&](PGconn* c) {
    const Result r(c,
                   "WITH ban AS (INSERT INTO banned(name, since) VALUES(lower($1), $2) ON CONFLICT DO NOTHING)"
                   " DELETE FROM scores WHERE lower(name) = lower($1)",
                   {name, std::to_string(now)});
    return r.Changed();
  });
}

bool PgStore::Unban(const std::string& name) {
  return WithReader(reader_, readMutex_, [&](PGconn* c) {
    return Result(c, "DELETE FROM banned WHERE name = lower($1)", {name}).Changed() >= 1;
  });
}

std::vector<std::string> PgStore::Banned() {
  return WithReader(reader_, readMutex_, [](PGconn* c) {
    const Result q(c, "SELECT name FROM banned ORDER BY name", {});
    std::vector<std::string> names;
    for (int i = 0; i < q.Rows(); ++i) names.push_back(q.Text(i, 0));
    return names;
  });
}

void PgStore::Backup(const std::string&) {
  throw std::runtime_error("a PostgreSQL database is backed up with pg_dump or pg_basebackup");
}

void PgStore::Sweep(int64_t now) {
  WithReader(reader_, readMutex_, [&](PGconn* c) {
    Result(c, "DELETE FROM tokens WHERE issued < $1", {std::to_string(now - settings_.TokenLifetime)});
    return 0;
  });
}

}  // namespace tw::world
