// The world server's routes: the home page, the version request, the
// submission, the world page, the health check, the metrics and the session
// directory.
#include <microhttpd.h>

#include <chrono>
#include <optional>

#include "HttpLayer.h"
#include "RateLimiter.h"
#include "StoreWaits.h"
#include "WorldPages.h"
#include "WorldServer.h"
#include "online/InfoCode.h"

namespace tw::world {
namespace {

constexpr size_t MaxInfoLength = 1024;  // a full record encodes to well under 200

// The health check answers 503 when the database has not answered in this
// time: well within the second a load balancer's check allows.
constexpr std::chrono::milliseconds HealthPatience(700);

// Wall-clock time, used for what the store keeps with tokens and scores.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Steady time for the rate limiter: a correction of the system clock cannot make it jump. Not
// comparable with NowSeconds.
double NowSecondsPrecise() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Stops exceptions here, since they must not unwind through the C library that called us. Store
// callbacks that run later, on another thread, are outside this try.
int WorldServer::Dispatch(MHD_Connection* conn, Exchange& ex) {
  try {
    return Route(conn, ex);
  } catch (const std::exception&) {
    return Answer(conn, ex, 500, "ERR|server error");
  }
}

// A branch either queues its answer at once or suspends the connection, starts a store call and
// returns MHD_YES. In the second case the callback settles the wait, and OnRequest queues the
// answer when it is called again. The argument checks run in order: a request with both version
// and hs is treated as a version request.
int WorldServer::Route(MHD_Connection* conn, Exchange& ex) {
  const std::string path = ex.RawPath;
  if (path == "/") {
    ex.Kind = RouteHome;
    return Answer(conn, ex, 200, RenderHomePage(), true);
  }
  if (path == "/healthz") {
    ex.Kind = RouteHealth;
    auto wait = Suspend(conn, ex, HealthPatience);
    // The callback holds its own reference to the wait, which therefore outlives the request's
    // Exchange if need be. The store gets the same deadline as the timer.
    store_->HealthAsync(wait->Deadline, [this, wait](StoreReply reply) {
      waits_->Settle(wait, reply.Error ? 503 : 200, reply.Error ? "ERR|database" : "OK");
    });
    return MHD_YES;
  }
  if (path == "/metrics") {
    ex.Kind = RouteMetrics;
    return Answer(conn, ex, 200, MetricsText());
  }
  if (path == "/sessions") {
    ex.Kind = RouteDirectory;
    const Args args = QueryArgs(conn);
    const DirectoryReply reply = directory_->Handle(ex.Client, args.Items, ex.QueryLength, ex.Head);
    return Answer(conn, ex, reply.Status, reply.Body);
  }
  if (path != "/cgi/version.pl") return Answer(conn, ex, 404, "ERR|not found");

  const Args args = QueryArgs(conn);
  if (args.Value("prg") != ProgramName) return Answer(conn, ex, 404, "ERR|unknown program");
  const int64_t now = NowSeconds();
  // Widened before multiplying, so a large number of seconds cannot overflow an int.
  const std::chrono::milliseconds patience(int64_t{options_.DbTimeoutSeconds} * 1000);

  if (args.Has("version")) {
    ex.Kind = RouteVersion;
    if (ex.Head) return Answer(conn, ex, 405, "ERR|GET only");  // issuing a token is a write
    // Checked before suspending, so a refused client costs the store nothing.
    if (!limiter_->Allow(ex.Client, NowSecondsPrecise())) return Answer(conn, ex, 429, "ERR|slow down");
    auto wait = Suspend(conn, ex, patience);
    store_->IssueTokenAsync(now, wait->Deadline, [this, wait](StoreReply reply) {
      if (reply.Error) return Failed(wait, reply);
      // OK | program | server version | token lifetime in seconds | token |
      waits_->Settle(wait, 200,
                     std::string("OK|") + ProgramName + "|" + ServerVersion + "|" +
                         std::to_string(store_->TokenLifetime()) + "|" + reply.Token + "|");
    });
    return MHD_YES;
  }
  if (args.Has("hs")) {
    ex.Kind = RouteSubmit;
    if (ex.Head) return Answer(conn, ex, 405, "ERR|GET only");  // a HEAD stores nothing
    const std::string info = args.Value("inf");
    std::optional<online::WorldRecord> record;
    // The length is checked before any decoding: 1024 characters are decoded, 1025 are not. Too
    // long, undecodable and unparsable input all leave the record empty and get the same 400.
    if (info.size() <= MaxInfoLength) {
      if (auto text = online::DecodeInfo(info)) record = online::ParseRecordText(*text);
    }
    if (!record) {
      metrics_->CountSubmission("bad_record");
      return Answer(conn, ex, 400, "ERR|bad record");
    }
    auto wait = Suspend(conn, ex, patience);
    store_->SubmitAsync(*record, now, wait->Deadline, [this, wait](StoreReply reply) {
      if (reply.Error) {
        metrics_->CountSubmission("error");
        return Failed(wait, reply);
      }
      // Both tables are indexed by the numeric value of the result, so their order must follow
      // that enum. Value 1 answers 403 with "bad token"; 2 and 3 send the same refusal, and only
      // the metrics tell a ban from a score over the cap.
      static constexpr std::pair<int, const char*> Replies[] = {
          {200, "OK"}, {403, "ERR|bad token"}, {403, "ERR|refused"}, {403, "ERR|refused"}};
      static constexpr const char* Outcomes[] = {"stored", "bad_token", "banned", "over_cap"};
      const int v = static_cast<int>(reply.Result);
      // Counted before settling and whatever the client saw: a score stored just after the
      // deadline counts as stored, though the timer has already answered 503.
      metrics_->CountSubmission(Outcomes[v]);
      waits_->Settle(wait, Replies[v].first, Replies[v].second);
    });
    return MHD_YES;
  }
  if (args.Has("show")) {
    ex.Kind = RouteShow;
    // A missing type means list 0, the only one there is.
    if (args.Has("type") && args.Value("type") != "0") return Answer(conn, ex, 404, "ERR|no such list");
    auto wait = Suspend(conn, ex, patience);
    store_->BestAsync(options_.ListLength, wait->Deadline, [this, wait](StoreReply reply) {
      if (reply.Error) return Failed(wait, reply);
      waits_->Settle(wait, 200, RenderWorldPage(reply.Rows), true);
    });
    return MHD_YES;
  }
  return Answer(conn, ex, 400, "ERR|unknown request");
}

// An unavailable database gets the same 503 and text as a wait that ran out, so a client handles
// both alike; other errors become 500.
void WorldServer::Failed(const std::shared_ptr<StoreWait>& wait, const StoreReply& reply) {
  if (IsUnavailable(reply.Error))
    waits_->Settle(wait, 503, "ERR|database busy");
  else
    waits_->Settle(wait, 500, "ERR|server error");
}

// Keeps the wait in the Exchange, where OnRequest looks for it after the resume. It has to come
// before the store call, whose callback needs the wait to settle.
std::shared_ptr<StoreWait> WorldServer::Suspend(MHD_Connection* conn, Exchange& ex,
                                                std::chrono::milliseconds patience) {
  ex.Waiting = waits_->Begin(conn, patience);
  return ex.Waiting;
}

}  // namespace tw::world
