// The world store in PostgreSQL, shared by every server instance that opens
// the same database. Writes run on a few connections of their own, each an
// autocommitted statement; a submission spends its token and stores its
// result in one statement, so a token is good for one submission across all
// instances.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "WorldStore.h"

typedef struct pg_conn PGconn;

namespace tw::world {

class PgStore final : public WorldStore {
 public:
  // `uri`: a libpq connection URI; the password, if any, comes from the
  // environment (PGPASSWORD, PGPASSFILE) or the URI itself.
  PgStore(const std::string& uri, StoreSettings settings);
  ~PgStore() override;

  void IssueTokenAsync(int64_t now, StoreCallback done) override;
  std::vector<StoredScore> Best(int limit) override;
  bool Healthy() override;
  bool Delete(int64_t id) override;
  int Ban(const std::string& name, int64_t now) override;
  bool Unban(const std::string& name) override;
  std::vector<std::string> Banned() override;
  void Backup(const std::string& file) override;
  void Sweep(int64_t now) override;
  void Flush() override;

 protected:
  void SubmitChecked(const online::WorldRecord& record, int64_t now, StoreCallback done) override;

 private:
  struct Job {
    bool Issue = true;
    online::WorldRecord Record;
    int64_t Now = 0;
    StoreCallback Done;
  };
  void Post(Job job);
  void WorkerLoop(size_t index);
  StoreReply Run(PGconn* conn, const Job& job);

  std::string uri_;
  PGconn* reader_ = nullptr;  // reads and operator commands
  std::mutex readMutex_;
  std::vector<PGconn*> writers_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_, idleCv_;
  std::deque<Job> queue_;
  int busy_ = 0;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tw::world
