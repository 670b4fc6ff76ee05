/*
 * Turns the store's calls into jobs and hands them to a back-end through PostWrite and PostRead,
 * which the PostgreSQL and SQLite stores supply. The waiting calls go through Wait, which starts
 * the asynchronous twin and blocks on its reply, so both kinds take the same road. OpenStore picks
 * the back-end from the form of the database name.
 */
#include "WorldStore.h"

#include <sys/random.h>

#include <future>
#include <stdexcept>
#include <string_view>

#include "JobQueue.h"
#include "PgStore.h"
#include "SqliteStore.h"

namespace tw::world {

void WorldStore::IssueTokenAsync(int64_t now, StoreDeadline deadline, StoreCallback done) {
  PostWrite({.What = StoreJob::Issue, .Now = now, .Deadline = deadline, .Done = std::move(done)});
}

void WorldStore::SubmitAsync(const online::WorldRecord& record, int64_t now, StoreDeadline deadline,
                             StoreCallback done) {
  // Refused here, no job is made and the token stays unspent. `done` then runs on the caller's own
  // thread, before this returns. A score equal to the cap passes.
  if (record.Score > settings_.ScoreCap) {
    StoreReply reply;
    reply.Result = Verdict::OverCap;
    done(std::move(reply));
    return;
  }
  PostWrite({.What = StoreJob::Submit, .Record = record, .Now = now, .Deadline = deadline, .Done = std::move(done)});
}

void WorldStore::BestAsync(int limit, StoreDeadline deadline, StoreCallback done) {
  PostRead({.What = StoreJob::Best, .Limit = limit, .Deadline = deadline, .Done = std::move(done)});
}

void WorldStore::HealthAsync(StoreDeadline deadline, StoreCallback done) {
  PostRead({.What = StoreJob::Health, .Deadline = deadline, .Done = std::move(done)});
}

namespace {
StoreReply Wait(const std::function<void(StoreCallback)>& start) {
  // Shared because std::function needs a copyable callable, and a promise can only be moved.
  auto promise = std::make_shared<std::promise<StoreReply>>();
  auto future = promise->get_future();
  start([promise](StoreReply reply) { promise->set_value(std::move(reply)); });
  // Blocks with no time-out of its own: it relies on the store calling back for every job, even
  // one past its deadline.
  StoreReply reply = future.get();
  if (reply.Error) std::rethrow_exception(reply.Error);
  return reply;
}
}  // namespace

std::string WorldStore::IssueToken(int64_t now) {
  return Wait([&](StoreCallback cb) { IssueTokenAsync(now, CallDeadline(), std::move(cb)); }).Token;
}

Verdict WorldStore::SubmitVerdict(const online::WorldRecord& record, int64_t now) {
  return Wait([&](StoreCallback cb) { SubmitAsync(record, now, CallDeadline(), std::move(cb)); }).Result;
}

std::vector<StoredScore> WorldStore::Best(int limit) {
  return Wait([&](StoreCallback cb) { BestAsync(limit, CallDeadline(), std::move(cb)); }).Rows;
}

bool WorldStore::Healthy() {
  try {
    Wait([&](StoreCallback cb) { HealthAsync(CallDeadline(), std::move(cb)); });
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string WorldStore::NewToken() {
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string token;
  // A draw of 32 bytes may leave fewer than 24 usable ones, so it repeats. Byte 251 gives 251 % 36
  // = 35, the last character; 252 to 255 are dropped.
  while (token.size() < 24) {
    unsigned char bytes[32];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      throw std::runtime_error("no random bytes from the system");
    for (unsigned char b : bytes)  // 252 = 7 * 36: no letter is likelier than another
      if (b < 252 && token.size() < 24) token.push_back(alphabet[b % alphabet.size()]);
  }
  return token;
}

// The type inside an exception_ptr shows only by rethrowing it. A null pointer gives false.
bool IsUnavailable(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const StoreUnavailable&) {
    return true;
  } catch (...) {
  }
  return false;
}

bool IsPostgresUri(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<WorldStore> OpenStore(const std::string& db, StoreSettings settings) {
  if (IsPostgresUri(db)) return std::make_unique<PgStore>(db, settings);
  return std::make_unique<SqliteStore>(db, settings);
}

}  // namespace tw::world
