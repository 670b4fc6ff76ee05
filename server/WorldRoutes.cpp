// The world server's routes: the home page, the version request, the
// submission, the world page, the health check, the metrics and the session
// directory.
#include <microhttpd.h>

#include <chrono>
#include <optional>

#include "HttpLayer.h"
#include "RateLimiter.h"
#include "WorldPages.h"
#include "WorldServer.h"
#include "online/InfoCode.h"

namespace tw::world {
namespace {

constexpr size_t MaxInfoLength = 1024;  // a full record encodes to well under 200

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double NowSecondsPrecise() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int WorldServer::Dispatch(MHD_Connection* conn, Exchange& ex) {
  try {
    return Route(conn, ex);
  } catch (const std::exception&) {
    return Answer(conn, ex, 500, "ERR|server error");
  }
}

int WorldServer::Route(MHD_Connection* conn, Exchange& ex) {
  const std::string path = ex.RawPath;
  if (path == "/") {
    ex.Kind = RouteHome;
    return Answer(conn, ex, 200, RenderHomePage(), true);
  }
  if (path == "/healthz") {
    ex.Kind = RouteHealth;
    return store_->Healthy() ? Answer(conn, ex, 200, "OK") : Answer(conn, ex, 503, "ERR|database");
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

  // The store answers on its own thread; the connection waits suspended,
  // and the serving thread goes on with others.
  auto later = [this, conn, &ex](auto start) {
    ex.Suspended = true;
    MHD_suspend_connection(conn);
    start([this, conn, exp = &ex](StoreReply reply) {
      Exchange& e = *exp;
      std::string outcome;
      if (reply.Error) {
        e.PendingStatus = 500;
        e.PendingBody = "ERR|server error";
        outcome = "error";
      } else if (e.Kind == RouteVersion) {
        // OK | program | server version | token lifetime in seconds | token |
        e.PendingStatus = 200;
        e.PendingBody = std::string("OK|") + ProgramName + "|" + ServerVersion + "|" +
                        std::to_string(store_->TokenLifetime()) + "|" + reply.Token + "|";
      } else {
        static constexpr std::pair<int, const char*> Replies[] = {
            {200, "OK"}, {403, "ERR|bad token"}, {403, "ERR|refused"}, {403, "ERR|refused"}};
        static constexpr const char* Outcomes[] = {"stored", "bad_token", "banned", "over_cap"};
        const int v = static_cast<int>(reply.Result);
        e.PendingStatus = Replies[v].first;
        e.PendingBody = Replies[v].second;
        outcome = Outcomes[v];
      }
      if (!outcome.empty() && e.Kind == RouteSubmit) metrics_->CountSubmission(outcome);
      MHD_resume_connection(conn);
    });
    return MHD_YES;
  };

  if (args.Has("version")) {
    ex.Kind = RouteVersion;
    if (ex.Head) return Answer(conn, ex, 405, "ERR|GET only");  // issuing a token is a write
    if (!limiter_->Allow(ex.Client, NowSecondsPrecise())) return Answer(conn, ex, 429, "ERR|slow down");
    return later([&](StoreCallback done) { store_->IssueTokenAsync(now, std::move(done)); });
  }
  if (args.Has("hs")) {
    ex.Kind = RouteSubmit;
    if (ex.Head) return Answer(conn, ex, 405, "ERR|GET only");  // a HEAD stores nothing
    const std::string info = args.Value("inf");
    std::optional<online::WorldRecord> record;
    if (info.size() <= MaxInfoLength) {
      if (auto text = online::DecodeInfo(info)) record = online::ParseRecordText(*text);
    }
    if (!record) {
      metrics_->CountSubmission("bad_record");
      return Answer(conn, ex, 400, "ERR|bad record");
    }
    return later([&](StoreCallback done) { store_->SubmitAsync(*record, now, std::move(done)); });
  }
  if (args.Has("show")) {
    ex.Kind = RouteShow;
    if (args.Has("type") && args.Value("type") != "0") return Answer(conn, ex, 404, "ERR|no such list");
    return Answer(conn, ex, 200, RenderWorldPage(store_->Best(options_.ListLength)), true);
  }
  return Answer(conn, ex, 400, "ERR|unknown request");
}

}  // namespace tw::world
