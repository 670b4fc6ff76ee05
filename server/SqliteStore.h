// The world store in one SQLite file (WAL). Writes go through one writer
// thread that commits whatever has queued up in one durable transaction
// (synchronous=FULL): each caller hears back only after that commit. Reads
// for the HTTP layer run on a reader thread of their own.
#pragma once

#include <memory>
#include <mutex>

#include "JobQueue.h"
#include "WorldStore.h"

struct sqlite3;

namespace tw::world {

class SqliteStore final : public WorldStore {
 public:
  SqliteStore(const std::string& path, StoreSettings settings);
  ~SqliteStore() override;

  bool Delete(int64_t id) override;
  int Ban(const std::string& name, int64_t now) override;
  bool Unban(const std::string& name) override;
  std::vector<std::string> Banned() override;
  void Backup(const std::string& file) override;
  void Sweep(int64_t now) override;
  bool Flush(StoreDeadline until) override;
  void Abandon() override;

 protected:
  void PostWrite(StoreJob job) override;
  void PostRead(StoreJob job) override;

 private:
  void RunBatch(std::vector<StoreJob>& batch);
  void SweepWhenDue();
  void RunRead(StoreJob& job);

  sqlite3* db_ = nullptr;      // the writer's connection (and everything, for ":memory:")
  sqlite3* reader_ = nullptr;  // reads of a file database, beside the writer
  std::mutex dbMutex_;         // guards db_
  std::mutex readMutex_;       // guards reader_
  int64_t lastSweep_ = 0;      // the writer's own
  // Last: their threads stop before the connections close.
  std::unique_ptr<JobQueue> writes_, reads_;
};

}  // namespace tw::world
