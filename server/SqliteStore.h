// The world store in one SQLite file (WAL). Writes go through one writer
// thread that commits whatever has queued up in one durable transaction
// (synchronous=FULL): each caller hears back only after that commit.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "WorldStore.h"

struct sqlite3;

namespace tw::world {

class SqliteStore final : public WorldStore {
 public:
  SqliteStore(const std::string& path, StoreSettings settings);
  ~SqliteStore() override;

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
  void WriterLoop();
  void RunBatch(std::deque<Job>& batch);

  sqlite3* db_ = nullptr;      // the writer's connection (and everything, for ":memory:")
  sqlite3* reader_ = nullptr;  // reads of a file database, beside the writer
  std::mutex dbMutex_;         // guards db_
  std::mutex readMutex_;       // guards reader_

  std::mutex queueMutex_;
  std::condition_variable queueCv_, idleCv_;
  std::deque<Job> queue_;
  bool writing_ = false;
  bool closing_ = false;
  std::thread writer_;
};

}  // namespace tw::world
