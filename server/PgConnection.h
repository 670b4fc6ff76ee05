// One PostgreSQL connection whose every call has a deadline: libpq's
// non-blocking interface, waiting on its socket at most the time-out (and
// in slices, so that a store giving up is heard within a tenth of a
// second). A connection that timed out or broke is closed and made again
// on the next call; a statement that timed out may still complete on the
// server, but its caller has been told it failed. Statements run often are
// prepared once on each connection made, and a group of them goes to the
// server in one pipeline (libpq's pipeline mode) as one transaction.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace tw::world {

// One result, freed on leaving.
class PgResult {
 public:
  explicit PgResult(PGresult* res) : res_(res) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : res_(other.res_) { other.res_ = nullptr; }
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  int Rows() const;
  int Changed() const;
  std::string Text(int row, int col) const;
  int64_t Int(int row, int col) const;

 private:
  PGresult* res_;
};

// One run of a prepared statement: its index in the connection's list, and
// its parameters.
struct PgQuery {
  int Statement = 0;
  std::vector<std::string> Params;
};

// A text array parameter ("{...}") holding `items` as they are: each
// quoted, its quotes and backslashes escaped.
std::string PgTextArray(const std::vector<std::string>& items);

class PgConnection {
 public:
  // Connects at once and prepares `prepared` (statements with parameters,
  // run by Pipeline); throws std::runtime_error when it cannot.
  PgConnection(std::string uri, std::chrono::milliseconds timeout, const std::atomic<bool>& abandoned,
               std::vector<std::string> prepared = {});
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement with its parameters (or, without parameters,
  // several separated by ';'); the last result. Throws when it fails, when
  // the server does not answer within the time-out, or when abandoned.
  PgResult Exec(const std::string& sql, std::initializer_list<std::string> params = {});
  // Runs the queries in order, sent together, as one transaction committed
  // before it returns: a result for each, or, when one fails, nothing of
  // them stays and it throws. Waits at most the time-out in all.
  std::vector<PgResult> Pipeline(const std::vector<PgQuery>& queries);
  // False when the last call left no connection (it broke or timed out):
  // after a failure with a connection, the server refused a statement and
  // the transaction was rolled back.
  bool Connected() const { return conn_ != nullptr; }

 private:
  using Clock = std::chrono::steady_clock;
  void Connect(Clock::time_point deadline);
  // Waits until the socket is ready for `events` (poll's), or throws.
  void Wait(short events, Clock::time_point deadline);
  // Sends what libpq holds, then waits until a result is ready.
  void Flush(Clock::time_point deadline);
  void AwaitResult(Clock::time_point deadline);
  // The results of the statement sent last; throws when it failed.
  PgResult Collect(Clock::time_point deadline);
  [[noreturn]] void Fail(const std::string& why);
  void Drop();

  const std::string uri_;
  const std::chrono::milliseconds timeout_;
  const std::atomic<bool>& abandoned_;
  const std::vector<std::string> prepared_;
  PGconn* conn_ = nullptr;
};

}  // namespace tw::world
