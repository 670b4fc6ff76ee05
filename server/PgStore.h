// The world store in PostgreSQL, shared by every server instance that opens
// the same database. Writes run on connections of their own (one by
// default): each writer takes what has queued up (up to a few hundred jobs)
// and sends it in one pipeline of prepared statements, one transaction, one
// commit; its askers hear back after that commit. A submission spends its token and
// stores its result in one statement, so a token is good for one
// submission across all instances. Every call gives up after the store's
// time-out.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "JobQueue.h"
#include "PgConnection.h"
#include "WorldStore.h"

namespace tw::world {

class PgStore final : public WorldStore {
 public:
  // `uri`: a libpq connection URI; the password, if any, comes from the
  // environment (PGPASSWORD, PGPASSFILE) or the URI itself.
  PgStore(const std::string& uri, StoreSettings settings);
  ~PgStore() override;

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
  // Runs the batch as one transaction and answers each job after its commit.
  void Write(PgConnection& conn, std::vector<StoreJob>& batch);
  StoreReply Read(const StoreJob& job);

  std::atomic<bool> abandoned_{false};
  std::unique_ptr<PgConnection> reader_;  // reads and operator commands
  std::mutex readMutex_;
  std::vector<std::unique_ptr<PgConnection>> writers_;  // one a writing thread
  int64_t lastSweep_ = 0;                               // the first writer's
  // Last: their threads stop before the connections close.
  std::unique_ptr<JobQueue> writes_, reads_;
};

}  // namespace tw::world
