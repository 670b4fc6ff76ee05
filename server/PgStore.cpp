#include "PgStore.h"

#include <chrono>
#include <stdexcept>

namespace tw::world {
namespace {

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

PgStore::PgStore(const std::string& uri, StoreSettings settings) : WorldStore(settings) {
  const std::chrono::milliseconds timeout(settings_.TimeoutMs);
  reader_ = std::make_unique<PgConnection>(uri, timeout, abandoned_);
  reader_->Exec(Schema);
  for (int i = 0; i < std::max(1, settings_.Connections); ++i)
    writers_.push_back(std::make_unique<PgConnection>(uri, timeout, abandoned_));
  writes_ = std::make_unique<JobQueue>(
      writers_.size(), 1,
      [this](size_t worker, std::vector<StoreJob>& batch) {
        for (StoreJob& job : batch) job.Done(Write(*writers_[worker], job));
      },
      [this](size_t worker) {  // the first writer sweeps
        const int64_t now = NowSeconds();
        if (worker != 0 || settings_.SweepInterval <= 0 || now - lastSweep_ < settings_.SweepInterval) return;
        lastSweep_ = now;
        try {
          writers_[0]->Exec("DELETE FROM tokens WHERE issued < $1", {std::to_string(now - settings_.TokenLifetime)});
        } catch (const std::exception&) {
          // tried again at the next interval
        }
      });
  reads_ = std::make_unique<JobQueue>(1, 1, [this](size_t, std::vector<StoreJob>& batch) {
    for (StoreJob& job : batch) job.Done(Read(job));
  });
}

PgStore::~PgStore() {
  // The queues answer what is queued, then their threads stop.
  writes_.reset();
  reads_.reset();
}

void PgStore::PostWrite(StoreJob job) { writes_->Post(std::move(job)); }
void PgStore::PostRead(StoreJob job) { reads_->Post(std::move(job)); }

bool PgStore::Flush(StoreDeadline until) { return writes_->Flush(until) && reads_->Flush(until); }

void PgStore::Abandon() {
  abandoned_ = true;  // calls under way give up within a tenth of a second
  writes_->Abandon();
  reads_->Abandon();
}

StoreReply PgStore::Write(PgConnection& conn, const StoreJob& job) {
  StoreReply reply;
  try {
    if (job.What == StoreJob::Issue) {
      reply.Token = NewToken();
      conn.Exec("INSERT INTO tokens(token, issued) VALUES($1, $2)", {reply.Token, std::to_string(job.Now)});
      return reply;
    }
    const online::WorldRecord& r = job.Record;
    if (conn.Exec("SELECT 1 FROM banned WHERE name = lower($1)", {r.Name}).Rows() > 0) {
      reply.Result = Verdict::Banned;
      return reply;
    }
    // The token is spent and the result stored by one statement: of two
    // instances given the same token at once, one deletes it and stores, the
    // other finds nothing to delete and stores nothing.
    const PgResult stored =
        conn.Exec("WITH spent AS (DELETE FROM tokens WHERE token = $1 AND issued >= $2 AND issued <= $3"
                  " RETURNING token)"
                  " INSERT INTO scores(type, name, score, add_info, created)"
                  " SELECT 0, $4, $5, $6, $3 FROM spent RETURNING id",
                  {r.P, std::to_string(job.Now - settings_.TokenLifetime), std::to_string(job.Now), r.Name,
                   std::to_string(r.Score), r.Add});
    reply.Result = stored.Rows() == 1 ? Verdict::Stored : Verdict::BadToken;
  } catch (...) {
    reply.Error = std::current_exception();
  }
  return reply;
}

StoreReply PgStore::Read(const StoreJob& job) {
  StoreReply reply;
  try {
    std::lock_guard lock(readMutex_);
    if (job.What == StoreJob::Health) {
      reader_->Exec("SELECT 1");
      return reply;
    }
    const PgResult q = reader_->Exec(
        "SELECT name, score, add_info, created, id FROM scores WHERE type = 0 ORDER BY score DESC, id DESC LIMIT $1",
        {std::to_string(job.Limit)});
    for (int i = 0; i < q.Rows(); ++i)
      reply.Rows.push_back(
          StoredScore{q.Text(i, 0), static_cast<uint32_t>(q.Int(i, 1)), q.Text(i, 2), q.Int(i, 3), q.Int(i, 4)});
  } catch (...) {
    reply.Error = std::current_exception();
  }
  return reply;
}

bool PgStore::Delete(int64_t id) {
  std::lock_guard lock(readMutex_);
  return reader_->Exec("DELETE FROM scores WHERE id = $1", {std::to_string(id)}).Changed() == 1;
}

int PgStore::Ban(const std::string& name, int64_t now) {
  std::lock_guard lock(readMutex_);
  return reader_
      ->Exec("WITH ban AS (INSERT INTO banned(name, since) VALUES(lower($1), $2) ON CONFLICT DO NOTHING)"
             " DELETE FROM scores WHERE lower(name) = lower($1)",
             {name, std::to_string(now)})
      .Changed();
}

bool PgStore::Unban(const std::string& name) {
  std::lock_guard lock(readMutex_);
  return reader_->Exec("DELETE FROM banned WHERE name = lower($1)", {name}).Changed() >= 1;
}

std::vector<std::string> PgStore::Banned() {
  std::lock_guard lock(readMutex_);
  const PgResult q = reader_->Exec("SELECT name FROM banned ORDER BY name");
  std::vector<std::string> names;
  for (int i = 0; i < q.Rows(); ++i) names.push_back(q.Text(i, 0));
  return names;
}

void PgStore::Backup(const std::string&) {
  throw std::runtime_error("a PostgreSQL database is backed up with pg_dump or pg_basebackup");
}

void PgStore::Sweep(int64_t now) {
  std::lock_guard lock(readMutex_);
  reader_->Exec("DELETE FROM tokens WHERE issued < $1", {std::to_string(now - settings_.TokenLifetime)});
}

}  // namespace tw::world
