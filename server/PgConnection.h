// One PostgreSQL connection whose every call has a deadline: libpq's
// non-blocking interface, waiting on its socket at most the time-out (and
// in slices, so that a store giving up is heard within a tenth of a
// second). A connection that timed out or broke is closed and made again
// on the next call; a statement that timed out may still complete on the
// server, but its caller has been told it failed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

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

class PgConnection {
 public:
  // Connects at once; throws std::runtime_error when it cannot.
  PgConnection(std::string uri, std::chrono::milliseconds timeout, const std::atomic<bool>& abandoned);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs one statement with its parameters (or, without parameters,
  // several separated by ';'); the last result. Throws when it fails, when
  // the server does not answer within the time-out, or when abandoned.
  PgResult Exec(const char* sql, std::initializer_list<std::string> params = {});

 private:
  using Clock = std::chrono::steady_clock;
  void Connect(Clock::time_point deadline);
  // Waits until the socket is ready for `events` (poll's), or throws.
  void Wait(short events, Clock::time_point deadline);
  [[noreturn]] void Fail(const std::string& why);
  void Drop();

  const std::string uri_;
  const std::chrono::milliseconds timeout_;
  const std::atomic<bool>& abandoned_;
  PGconn* conn_ = nullptr;
};

}  // namespace tw::world
