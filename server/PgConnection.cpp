/*
 * Wraps libpq's non-blocking interface in calls that block up to a deadline. Exec and Pipeline
 * each fix one deadline, connect first if conn_ is null, send, and read results through Flush and
 * AwaitResult, which sleep in Wait. A null conn_ is the sign that the next call must connect,
 * within its own deadline. Nothing here locks, so calls on one connection must not overlap.
 */
#include "PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "WorldStore.h"

namespace tw::world {

// PQclear accepts null, which is what a moved-from result holds.
PgResult::~PgResult() { PQclear(res_); }
int PgResult::Rows() const { return PQntuples(res_); }
// PQcmdTuples gives text, empty for a command that reports no row count; atoi turns that into 0.
int PgResult::Changed() const { return std::atoi(PQcmdTuples(res_)); }
std::string PgResult::Text(int row, int col) const { return PQgetvalue(res_, row, col); }
// An SQL NULL comes from libpq as an empty string: Text returns it so, while stoll throws here.
int64_t PgResult::Int(int row, int col) const { return std::stoll(PQgetvalue(res_, row, col)); }

std::string PgTextArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const std::string& item : items) {
    // Longer than the opening brace means an item was written, since even an empty one leaves its
    // two quotes. The items a"b and c\d become {"a\"b","c\\d"}; no items give {}.
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : item) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

PgConnection::PgConnection(std::string uri, std::chrono::milliseconds timeout, const std::atomic<bool>& abandoned,
                           std::vector<std::string> prepared)
    : uri_(std::move(uri)), timeout_(timeout), abandoned_(abandoned), prepared_(std::move(prepared)) {
  Connect(Clock::now() + timeout_);
}

PgConnection::~PgConnection() { Drop(); }

void PgConnection::Drop() {
  PQfinish(conn_);
  conn_ = nullptr;
}

// After a refused statement outside a pipeline the connection is kept, and Connected() stays true.
// The message is already a string of its own, so text taken from PQerrorMessage outlives the Drop.
void PgConnection::Fail(const std::string& why) {
  // The message names host and database, never the password. A connection
  // left inside a pipeline is not worth mending.
  if (conn_ && (PQstatus(conn_) != CONNECTION_OK || PQpipelineStatus(conn_) != PQ_PIPELINE_OFF)) Drop();
  throw std::runtime_error("PostgreSQL: " + why);
}

void PgConnection::Wait(short events, Clock::time_point deadline) {
  for (;;) {
    if (abandoned_) {
      Drop();
      throw StoreUnavailable("PostgreSQL: given up");
    }
    // Cut to whole milliseconds, so less than one left counts as time run out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Drop();  // what it was doing is left unfinished: a fresh connection next time
      throw StoreUnavailable("PostgreSQL did not answer within " + std::to_string(timeout_.count()) + " ms");
    }
    pollfd p{PQsocket(conn_), events, 0};
    // With 250 ms left it waits 100, 100 and about 50, looking at abandoned_ before each. A slice
    // that ends without an event, or a signal, goes round again.
    const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) Fail("poll failed");
  }
}

void PgConnection::Connect(Clock::time_point deadline) {
  conn_ = PQconnectStart(uri_.c_str());
  if (!conn_) throw std::runtime_error("Can't connect to PostgreSQL: out of memory");
  // libpq asks that the first wait be for writing, before PQconnectPoll has been called. Wait
  // fetches the socket anew each time because it may change while connecting.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  try {
    while (state != PGRES_POLLING_OK) {
      if (state == PGRES_POLLING_FAILED || PQstatus(conn_) == CONNECTION_BAD)
        throw std::runtime_error(std::string("Can't connect to PostgreSQL: ") + PQerrorMessage(conn_));
      Wait(state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline);
      state = PQconnectPoll(conn_);
    }
  } catch (...) {
    // Wait may have dropped the connection already; PQfinish on null does nothing.
    Drop();
    throw;
  }
  PQsetnonblocking(conn_, 1);
  try {
    // A statement's name is its index as text: prepared_[3] is "3", which Pipeline asks for with
    // Statement 3. Connecting, preparing and the call that caused it share one deadline.
    for (size_t i = 0; i < prepared_.size(); ++i) {
      if (!PQsendPrepare(conn_, std::to_string(i).c_str(), prepared_[i].c_str(), 0, nullptr))
        Fail(PQerrorMessage(conn_));
      Collect(deadline);
    }
  } catch (...) {
    Drop();  // a connection without its statements is of no use
    throw;
  }
}

void PgConnection::Flush(Clock::time_point deadline) {
  for (int left; (left = PQflush(conn_)) != 0;) {
    if (left < 0) Fail(PQerrorMessage(conn_));
    // Waits for input too: a server that cannot get rid of its results may stop reading, and then
    // neither side would move on.
    Wait(POLLOUT | POLLIN, deadline);
    if (!PQconsumeInput(conn_)) Fail(PQerrorMessage(conn_));
  }
}

void PgConnection::AwaitResult(Clock::time_point deadline) {
  while (PQisBusy(conn_)) {
    Wait(POLLIN, deadline);
    if (!PQconsumeInput(conn_)) Fail(PQerrorMessage(conn_));
  }
}

PgResult PgConnection::Collect(Clock::time_point deadline) {
  Flush(deadline);
  std::unique_ptr<PGresult, decltype(&PQclear)> last(nullptr, &PQclear);
  std::string error;
  // Reads on until null even after an error, since libpq takes no new command before that. The
  // first error and the last result are kept.
  for (;;) {
    AwaitResult(deadline);
    PGresult* res = PQgetResult(conn_);
    if (!res) break;
    const ExecStatusType status = PQresultStatus(res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty()) error = PQresultErrorMessage(res);
    last.reset(res);
  }
  if (!error.empty() || !last) Fail(error.empty() ? "no result" : error);
  return PgResult(last.release());
}

PgResult PgConnection::Exec(const std::string& sql, std::initializer_list<std::string> params) {
  const Clock::time_point deadline = Clock::now() + timeout_;
  if (!conn_) Connect(deadline);
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  // Without parameters the simple protocol is used, which allows several statements in one string;
  // with them, just one.
  const int sent = values.empty() ? PQsendQuery(conn_, sql.c_str())
                                  : PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                                      values.data(), nullptr, nullptr, 0);
  if (!sent) Fail(PQerrorMessage(conn_));
  return Collect(deadline);
}

std::vector<PgResult> PgConnection::Pipeline(const std::vector<PgQuery>& queries) {
  const Clock::time_point deadline = Clock::now() + timeout_;
  if (!conn_) Connect(deadline);
  // Without BEGIN, everything up to the sync is one implicit transaction,
  // committed at the sync (rolled back there when a statement failed): its
  // result comes after the commit.
  if (!PQenterPipelineMode(conn_)) Fail(PQerrorMessage(conn_));
  std::vector<const char*> values;
  for (const PgQuery& q : queries) {
    values.clear();
    for (const std::string& p : q.Params) values.push_back(p.c_str());
    if (!PQsendQueryPrepared(conn_, std::to_string(q.Statement).c_str(), static_cast<int>(values.size()),
                             values.data(), nullptr, nullptr, 0))
      Fail(PQerrorMessage(conn_));
  }
  if (!PQpipelineSync(conn_)) Fail(PQerrorMessage(conn_));
  Flush(deadline);
  std::vector<PgResult> results;
  std::string error;
  for (;;) {
    AwaitResult(deadline);
    PGresult* res = PQgetResult(conn_);
    if (!res) continue;  // between two statements' results
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_PIPELINE_SYNC) {
      PQclear(res);
      break;
    }
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
      error = status == PGRES_PIPELINE_ABORTED ? "pipeline aborted" : PQresultErrorMessage(res);
    results.emplace_back(res);
  }
  // Left before the errors are reported: Fail drops a connection still in pipeline mode, so a mere
  // refused statement would cost a reconnect.
  if (!PQexitPipelineMode(conn_)) Fail(PQerrorMessage(conn_));
  if (!error.empty()) Fail(error);
  if (results.size() != queries.size()) Fail("a result is missing");
  return results;
}

}  // namespace tw::world
