#include "PgStore.h"

#include <chrono>
#include <stdexcept>

#include "PgSchema.h"

namespace tw::world {
namespace {

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The writers' prepared statements, by their index in this list. Each
// takes a batch's values as arrays (one element a job): a batch costs the
// server two statements however many jobs it holds.
enum Prepared { IssueStatement, SubmitStatement };
const std::vector<std::string> WriterStatements = {
    "INSERT INTO tokens(token, issued) SELECT * FROM unnest($1::text[], $2::bigint[])",
    // The submissions in their order: each is judged as if alone after the
    // ones before it. A banned name stores nothing and spends nothing; of
    // several with one token, the first whose time lies within the token's
    // lifetime spends it. The token is spent and the result stored by one
    // statement: of two instances given the same token at once, one deletes
    // it and stores, the other (waiting for the row, then finding it gone)
    // deletes nothing and stores nothing.
    "WITH input AS ("
    "  SELECT * FROM unnest($1::text[], $2::bigint[], $3::text[], $4::bigint[], $5::text[])"
    "  WITH ORDINALITY AS i(token, now, name, score, add_info, n)),"
    " judged AS (SELECT i.*, EXISTS (SELECT 1 FROM banned b WHERE b.name = lower(i.name)) AS banned FROM input i),"
    " first AS (SELECT DISTINCT ON (j.token) j.* FROM judged j JOIN tokens t ON t.token = j.token"
    "  AND t.issued >= j.now - $6::bigint AND t.issued <= j.now WHERE NOT j.banned ORDER BY j.token, j.n),"
    " spent AS (DELETE FROM tokens t USING first f WHERE t.token = f.token RETURNING f.*),"
    " stored AS (INSERT INTO scores(type, name, score, add_info, created)"
    "  SELECT 0, name, score, add_info, now FROM spent ORDER BY n)"
    " SELECT j.banned, s.n IS NOT NULL FROM judged j LEFT JOIN spent s ON s.n = j.n ORDER BY j.n",
};

// Jobs a writer takes at once into one transaction.
constexpr size_t MaxBatch = 256;

// Starting instances wait for each other's schema step: longer than a call.
constexpr std::chrono::milliseconds SchemaPatience(60000);

}  // namespace

PgStore::PgStore(const std::string& uri, StoreSettings settings) : WorldStore(settings) {
  const std::chrono::milliseconds timeout(settings_.TimeoutMs);
  {
    PgConnection schema(uri, std::max(timeout, SchemaPatience), abandoned_);
    MigratePgSchema(schema);
  }
  reader_ = std::make_unique<PgConnection>(uri, timeout, abandoned_);
  for (int i = 0; i < std::max(1, settings_.Connections); ++i)
    writers_.push_back(std::make_unique<PgConnection>(uri, timeout, abandoned_, WriterStatements));
  writes_ = std::make_unique<JobQueue>(
      writers_.size(), MaxBatch, [this](size_t worker, std::vector<StoreJob>& batch) { Write(*writers_[worker], batch); },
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

void PgStore::Write(PgConnection& conn, std::vector<StoreJob>& batch) {
  std::vector<StoreReply> replies(batch.size());
  std::vector<size_t> submissions;  // their places in the batch
  std::vector<std::string> tokens, issued, spend, now, names, scores, adds;
  for (size_t i = 0; i < batch.size(); ++i) {
    const StoreJob& job = batch[i];
    if (job.What == StoreJob::Issue) {
      replies[i].Token = NewToken();
      tokens.push_back(replies[i].Token);
      issued.push_back(std::to_string(job.Now));
    } else {
      submissions.push_back(i);
      spend.push_back(job.Record.P);
      now.push_back(std::to_string(job.Now));
      names.push_back(job.Record.Name);
      scores.push_back(std::to_string(job.Record.Score));
      adds.push_back(job.Record.Add);
    }
  }
  std::vector<PgQuery> queries;
  if (!tokens.empty()) queries.push_back({IssueStatement, {PgTextArray(tokens), PgTextArray(issued)}});
  if (!submissions.empty())
    queries.push_back({SubmitStatement,
                       {PgTextArray(spend), PgTextArray(now), PgTextArray(names), PgTextArray(scores),
                        PgTextArray(adds), std::to_string(settings_.TokenLifetime)}});
  // The whole batch is one transaction with one commit; each asker hears
  // back after it.
  std::vector<PgResult> results;
  try {
    results = conn.Pipeline(queries);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The server refused a statement and rolled the batch back (a value it
    // would not take; two instances spending the same tokens in opposite
    // orders may deadlock): each job is tried again alone, so one bad job
    // fails only itself. When the connection broke or timed out, the
    // commit's fate is unknown and nothing is tried again.
    if (batch.size() > 1 && conn.Connected() && !IsUnavailable(error)) {
      for (size_t i = 0; i < batch.size(); ++i) {
        std::vector<StoreJob> alone;
        alone.push_back(std::move(batch[i]));
        Write(conn, alone);
      }
      return;
    }
    for (size_t i = 0; i < batch.size(); ++i) batch[i].Done(StoreReply{{}, Verdict::BadToken, {}, error});
    return;
  }
  if (!submissions.empty()) {
    const PgResult& verdicts = results.back();
    if (verdicts.Rows() != static_cast<int>(submissions.size())) {
      // Committed, but not as asked: never tried again.
      const auto error = std::make_exception_ptr(std::runtime_error("PostgreSQL: verdicts missing"));
      for (size_t i = 0; i < batch.size(); ++i) batch[i].Done(StoreReply{{}, Verdict::BadToken, {}, error});
      return;
    }
    for (size_t k = 0; k < submissions.size(); ++k) {
      const int row = static_cast<int>(k);
      replies[submissions[k]].Result = verdicts.Text(row, 0) == "t"   ? Verdict::Banned
                                       : verdicts.Text(row, 1) == "t" ? Verdict::Stored
                                                                      : Verdict::BadToken;
    }
  }
  for (size_t i = 0; i < batch.size(); ++i) batch[i].Done(std::move(replies[i]));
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
