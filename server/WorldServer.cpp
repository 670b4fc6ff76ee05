#include "WorldServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Introducer.h"
#include "WorldPages.h"
#include "online/InfoCode.h"

namespace tw::world {
namespace {

constexpr size_t MaxInfoLength = 1024;  // a full record encodes to well under 200

using Clock = std::chrono::steady_clock;

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The routes as counted in the metrics.
enum RouteKind {
  RouteHome, RouteVersion, RouteSubmit, RouteShow, RouteHealth, RouteMetrics, RouteDirectory, RouteOther, RouteCount
};
constexpr std::array<const char*, RouteCount> RouteNames = {"home",   "version", "submit",    "show",
                                                           "health", "metrics", "directory", "other"};
constexpr std::array<double, 12> LatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,   0.25,   0.5,   1,    2.5,   10};

}  // namespace

// One request, from its request line to the end of its answer.
struct Exchange {
  std::string RawPath;  // as received, before any decoding, without the query
  size_t QueryLength = 0;  // bytes after the '?', as received
  Clock::time_point Began = Clock::now();
  std::string Method;
  std::string Client;
  RouteKind Kind = RouteOther;
  int Status = 0;
  bool Owed = false;       // counted in owed_
  bool Answered = false;   // a reply is queued
  bool Suspended = false;  // waiting for the store
  bool Head = false;
  bool Checked = false;    // headers looked at; routed in the next call
  // Filled by the store's thread before it resumes the connection.
  int PendingStatus = 0;
  std::string PendingBody;
};

struct Metrics {
  std::mutex Mutex;
  std::map<std::pair<int, int>, uint64_t> Requests;  // (route, status) -> count
  std::array<uint64_t, LatencyBuckets.size()> Buckets{};
  uint64_t LatencyCount = 0;
  double LatencySum = 0;
  std::map<std::string, uint64_t> Submissions;  // outcome -> count
  std::atomic<int64_t> OpenConnections{0};
  std::atomic<uint64_t> Cut{0};  // connections closed at the request deadline
};

// Tokens per client address: a bucket of `burst` refilled at `perMinute`.
class RateLimiter {
 public:
  RateLimiter(int perMinute, int burst) : perMinute_(perMinute), burst_(std::max(1, burst)) {}
  bool Allow(const std::string& client) {
    if (perMinute_ <= 0) return true;
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100000) Forget(now);
    Bucket& b = buckets_.try_emplace(client, Bucket{static_cast<double>(burst_), now}).first->second;
    b.Level = std::min<double>(burst_, b.Level + (now - b.Seen) * perMinute_ / 60.0);
    b.Seen = now;
    if (b.Level < 1) return false;
    b.Level -= 1;
    return true;
  }

 private:
  struct Bucket {
    double Level;
    double Seen;
  };
  // Full buckets say nothing; dropped when the table grows.
  void Forget(double now) {
    std::erase_if(buckets_, [&](const auto& kv) {
      return kv.second.Level + (now - kv.second.Seen) * perMinute_ / 60.0 >= burst_;
    });
  }
  int perMinute_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

std::string LogEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7e || c == '\\' || c == '"') {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

// The C callbacks.
MHD_Result RequestTrampoline(void* cls, MHD_Connection* conn, const char* url, const char* method,
                             const char* /*version*/, const char* /*upload*/, size_t* uploadSize, void** context) {
  return static_cast<WorldServer*>(cls)->OnRequest(conn, url, method, uploadSize, context) ? MHD_YES : MHD_NO;
}
void CompletedTrampoline(void* cls, MHD_Connection* conn, void** context, MHD_RequestTerminationCode why) {
  static_cast<WorldServer*>(cls)->OnCompleted(conn, context, static_cast<int>(why));
}
void ConnectionTrampoline(void* cls, MHD_Connection* conn, void** socketContext, MHD_ConnectionNotificationCode what) {
  static_cast<WorldServer*>(cls)->OnConnection(conn, socketContext, static_cast<int>(what));
}
void* UriTrampoline(void* cls, const char* uri, MHD_Connection* conn) {
  return static_cast<WorldServer*>(cls)->OnUri(uri, conn);
}

// Query arguments in order; a key without '=' has no value.
struct Args {
  std::vector<std::pair<std::string, std::optional<std::string>>> Items;
  bool Has(const char* key) const {
    return std::any_of(Items.begin(), Items.end(), [&](const auto& kv) { return kv.first == key; });
  }
  std::string Value(const char* key) const {
    for (const auto& kv : Items)
      if (kv.first == key) return kv.second.value_or("");
    return "";
  }
};

MHD_Result CollectArg(void* cls, MHD_ValueKind, const char* key, const char* value) {
  static_cast<Args*>(cls)->Items.emplace_back(key ? key : "",
                                              value ? std::optional<std::string>(value) : std::nullopt);
  return MHD_YES;
}

const char* Header(MHD_Connection* conn, const char* name) {
  return MHD_lookup_connection_value(conn, MHD_HEADER_KIND, name);
}

std::string AddressText(const sockaddr* addr) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (!addr) return text;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  } else if (addr->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
      inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
  }
  return text;
}

// A numeric address in its normal spelling, or "" when it is none.
std::string NormalAddress(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t start = text.find_first_not_of(" \t");
  text = start == std::string::npos ? "" : text.substr(start);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  sockaddr_storage ss{};
  if (inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
    ss.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
    ss.ss_family = AF_INET6;
  } else {
    return "";
  }
  return AddressText(reinterpret_cast<sockaddr*>(&ss));
}

int BindListener(const std::string& host, int port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("Can't listen on " + host + ":" + service + ": " + gai_strerror(rc));
  std::string why = "no address";
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR lets a restart bind past connections in TIME_WAIT; it
    // does not let two servers share the port (that takes SO_REUSEPORT).
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by every accepted socket: replies go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (ai->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      why = std::strerror(errno);
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw std::runtime_error("Can't listen on " + host + ":" + service + ": " + why);
  return fd;
}

}  // namespace

WorldServer::WorldServer(WorldServerOptions options) : options_(std::move(options)) {}

WorldServer::~WorldServer() { Stop(); }

void* WorldServer::OnUri(const char* uri, MHD_Connection* /*conn*/) {
  auto* ex = new Exchange;
  std::string_view raw = uri ? uri : "";
  const size_t query = raw.find('?');
  ex->RawPath = std::string(raw.substr(0, std::min(query, size_t{512})));
  ex->QueryLength = query == std::string_view::npos ? 0 : raw.size() - query - 1;
  return ex;
}

void WorldServer::OnConnection(MHD_Connection* conn, void** /*socketContext*/, int what) {
  std::lock_guard lock(openMutex_);
  if (what == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
    open_[conn] = Open{info ? info->connect_fd : -1, SteadyMs()};
    ++metrics_->OpenConnections;
  } else {
    // Called before the socket is closed: the reaper, under the same lock,
    // never touches a descriptor that may have been reused.
    if (open_.erase(conn)) --metrics_->OpenConnections;
  }
}

void WorldServer::ReapLoop() {
  std::unique_lock lock(openMutex_);
  while (reaping_) {
    reapCv_.wait_for(lock, std::chrono::milliseconds(250));
    const int64_t limit = SteadyMs() - int64_t{options_.RequestDeadlineSeconds} * 1000;
    for (auto& [conn, open] : open_) {
      if (open.SinceMs < limit && open.Fd >= 0) {
        // The event loop sees the end of the stream and closes it.
        shutdown(open.Fd, SHUT_RDWR);
        open.SinceMs = INT64_MAX;
        ++metrics_->Cut;
      }
    }
  }
}

std::string WorldServer::ClientAddress(MHD_Connection* conn) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = AddressText(info ? info->client_addr : nullptr);
  if (!options_.TrustedProxy.empty() && peer == options_.TrustedProxy) {
    // The proxy appends the address it saw: the last entry is the only one
    // it vouches for.
    if (const char* forwarded = Header(conn, "X-Forwarded-For")) {
      std::string list = forwarded;
      const size_t comma = list.rfind(',');
      std::string last = NormalAddress(comma == std::string::npos ? list : list.substr(comma + 1));
      if (!last.empty()) return last;
    }
  }
  return peer;
}

int WorldServer::Answer(MHD_Connection* conn, Exchange& ex, int status, const std::string& body, bool html) {
  MHD_Response* res =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!res) return MHD_NO;
  if (html) {
    MHD_add_response_header(res, "Content-Type", "text/html; charset=utf-8");
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(res, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  } else {
    MHD_add_response_header(res, "Content-Type", "text/plain; charset=utf-8");
    MHD_add_response_header(res, "Cache-Control", "no-store");
  }
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(res, "Allow", "GET, HEAD");
  if (status == MHD_HTTP_TOO_MANY_REQUESTS) MHD_add_response_header(res, "Retry-After", "10");
  // After a refused request or once stopping, the connection ends with the reply.
  if (status == 400 || status == 405 || status == 413 || status == 414 || status == 415 || status == 431 || stopping_)
    MHD_add_response_header(res, "Connection", "close");
  ex.Status = status;
  ex.Answered = true;
  const MHD_Result queued = MHD_queue_response(conn, static_cast<unsigned>(status), res);
  MHD_destroy_response(res);
  return queued == MHD_YES;
}

int WorldServer::OnRequest(MHD_Connection* conn, const char* /*url*/, const char* method, size_t* uploadSize,
                           void** context) {
  auto* ex = static_cast<Exchange*>(*context);
  if (!ex) *context = ex = new Exchange;  // never without the request line; kept for safety
  if (ex->Suspended) {  // back from the store
    ex->Suspended = false;
    return Answer(conn, *ex, ex->PendingStatus, ex->PendingBody);
  }
  if (ex->Answered) {  // a body after an early refusal: dropped unread
    *uploadSize = 0;
    return MHD_YES;
  }
  if (ex->Checked) {
    if (*uploadSize != 0) {  // cannot happen: a body was refused above
      *uploadSize = 0;
      return MHD_NO;
    }
    return Dispatch(conn, *ex);
  }
  ex->Method = method;
  ex->Client = ClientAddress(conn);
  {
    std::lock_guard lock(owedMutex_);
    ++owed_;
    ex->Owed = true;
  }
  if (stopping_) return Answer(conn, *ex, 503, "ERR|stopping");
  ex->Head = std::strcmp(method, "HEAD") == 0;
  if (!ex->Head && std::strcmp(method, "GET") != 0) return Answer(conn, *ex, 405, "ERR|GET only");
  if (MHD_get_connection_values(conn, MHD_HEADER_KIND, nullptr, nullptr) > options_.MaxHeaders)
    return Answer(conn, *ex, 431, "ERR|too many headers");
  // No request of this server has a body, in any transfer coding.
  const char* length = Header(conn, "Content-Length");
  if ((length && std::strcmp(length, "0") != 0) || Header(conn, "Transfer-Encoding") || *uploadSize != 0)
    return Answer(conn, *ex, 413, "ERR|no body expected");
  if (Header(conn, "Content-Encoding")) return Answer(conn, *ex, 415, "ERR|no encoded bodies");
  // An answer queued in this first call would end the connection after it
  // (libmicrohttpd refuses to read on): the request is routed in the next
  // call, made once the (empty) body is complete.
  ex->Checked = true;
  return MHD_YES;
}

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
    Args args;
    MHD_get_connection_values(conn, MHD_GET_ARGUMENT_KIND, CollectArg, &args);
    const DirectoryReply reply = directory_->Handle(ex.Client, args.Items, ex.QueryLength, ex.Head);
    return Answer(conn, ex, reply.Status, reply.Body);
  }
  if (path != "/cgi/version.pl") return Answer(conn, ex, 404, "ERR|not found");

  Args args;
  MHD_get_connection_values(conn, MHD_GET_ARGUMENT_KIND, CollectArg, &args);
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
      if (!outcome.empty() && e.Kind == RouteSubmit) {
        std::lock_guard lock(metrics_->Mutex);
        ++metrics_->Submissions[outcome];
      }
      MHD_resume_connection(conn);
    });
    return MHD_YES;
  };

  if (args.Has("version")) {
    ex.Kind = RouteVersion;
    if (ex.Head) return Answer(conn, ex, 405, "ERR|GET only");  // issuing a token is a write
    if (!limiter_->Allow(ex.Client)) return Answer(conn, ex, 429, "ERR|slow down");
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
      std::lock_guard lock(metrics_->Mutex);
      ++metrics_->Submissions["bad_record"];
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

void WorldServer::OnCompleted(MHD_Connection* conn, void** context, int /*why*/) {
  std::unique_ptr<Exchange> ex(static_cast<Exchange*>(*context));
  *context = nullptr;
  if (!ex) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - ex->Began).count();
  {
    std::lock_guard lock(openMutex_);
    if (auto it = open_.find(conn); it != open_.end() && it->second.SinceMs != INT64_MAX)
      it->second.SinceMs = SteadyMs();  // the next request's deadline starts now
  }
  if (ex->Owed) {
    std::lock_guard lock(metrics_->Mutex);
    ++metrics_->Requests[{ex->Kind, ex->Status}];
    for (size_t i = 0; i < LatencyBuckets.size(); ++i)
      if (seconds <= LatencyBuckets[i]) ++metrics_->Buckets[i];
    ++metrics_->LatencyCount;
    metrics_->LatencySum += seconds;
  }
  if (options_.LogRequests && (ex->Owed || !ex->RawPath.empty())) {
    // Address, method, path (never the query: it carries tokens), status
    // (0: no answer, the client left or was cut) and time taken.
    const std::string client = ex->Client.empty() ? ClientAddress(conn) : ex->Client;
    std::fprintf(stderr, "%s %s %s %d %.1fms\n", LogEscape(client).c_str(),
                 ex->Method.empty() ? "-" : LogEscape(ex->Method).c_str(), LogEscape(ex->RawPath).c_str(),
                 ex->Status, seconds * 1000);
  }
  if (ex->Owed) {
    std::lock_guard lock(owedMutex_);
    if (--owed_ == 0) owedCv_.notify_all();
  }
}

std::string WorldServer::MetricsText() {
  std::string out;
  char line[512];
  const IntroducerCounts udp = directory_->Counts();
  std::lock_guard lock(metrics_->Mutex);
  out += "# HELP tarnwick_requests_total Requests answered, by route and status.\n"
         "# TYPE tarnwick_requests_total counter\n";
  for (const auto& [key, count] : metrics_->Requests) {
    std::snprintf(line, sizeof line, "tarnwick_requests_total{route=\"%s\",status=\"%d\"} %llu\n",
                  RouteNames[static_cast<size_t>(key.first)], key.second, static_cast<unsigned long long>(count));
    out += line;
  }
  out += "# HELP tarnwick_submissions_total Submissions by outcome.\n"
         "# TYPE tarnwick_submissions_total counter\n";
  for (const char* outcome : {"stored", "bad_record", "bad_token", "banned", "over_cap", "error"}) {
    auto it = metrics_->Submissions.find(outcome);
    std::snprintf(line, sizeof line, "tarnwick_submissions_total{outcome=\"%s\"} %llu\n", outcome,
                  static_cast<unsigned long long>(it == metrics_->Submissions.end() ? 0 : it->second));
    out += line;
  }
  out += "# HELP tarnwick_request_duration_seconds From the request line to the end of the answer.\n"
         "# TYPE tarnwick_request_duration_seconds histogram\n";
  for (size_t i = 0; i < LatencyBuckets.size(); ++i) {
    std::snprintf(line, sizeof line, "tarnwick_request_duration_seconds_bucket{le=\"%g\"} %llu\n",
                  LatencyBuckets[i], static_cast<unsigned long long>(metrics_->Buckets[i]));
    out += line;
  }
  std::snprintf(line, sizeof line,
                "tarnwick_request_duration_seconds_bucket{le=\"+Inf\"} %llu\n"
                "tarnwick_request_duration_seconds_sum %.6f\n"
                "tarnwick_request_duration_seconds_count %llu\n",
                static_cast<unsigned long long>(metrics_->LatencyCount), metrics_->LatencySum,
                static_cast<unsigned long long>(metrics_->LatencyCount));
  out += line;
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_open_connections Connections open now.\n"
                "# TYPE tarnwick_open_connections gauge\n"
                "tarnwick_open_connections %lld\n"
                "# HELP tarnwick_deadline_cuts_total Connections closed at the request deadline.\n"
                "# TYPE tarnwick_deadline_cuts_total counter\n"
                "tarnwick_deadline_cuts_total %llu\n",
                static_cast<long long>(metrics_->OpenConnections.load()),
                static_cast<unsigned long long>(metrics_->Cut.load()));
  out += line;
  std::snprintf(line, sizeof line,
                "# HELP tarnwick_directory_datagrams_total The directory's introducer (UDP), by what was done.\n"
                "# TYPE tarnwick_directory_datagrams_total counter\n"
                "tarnwick_directory_datagrams_total{kind=\"beacon\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"intent\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"cookie\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"introduction\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"throttled\"} %llu\n"
                "tarnwick_directory_datagrams_total{kind=\"dropped\"} %llu\n",
                static_cast<unsigned long long>(udp.Beacons), static_cast<unsigned long long>(udp.Intents),
                static_cast<unsigned long long>(udp.Cookies), static_cast<unsigned long long>(udp.Introductions),
                static_cast<unsigned long long>(udp.Throttled), static_cast<unsigned long long>(udp.Dropped));
  out += line;
  return out;
}

int WorldServer::Start() {
  if (daemon_) throw std::logic_error("world server already started");
  StoreSettings settings;
  settings.TokenLifetime = options_.TokenLifetimeSeconds;
  settings.ScoreCap = options_.ScoreCap;
  settings.Connections = options_.DbConnections;
  settings.SweepInterval = 60;
  store_ = OpenStore(options_.Db, settings);
  metrics_ = std::make_unique<Metrics>();
  limiter_ = std::make_unique<RateLimiter>(options_.TokensPerMinute, options_.TokenBurst);
  directory_ = std::make_unique<SessionDirectory>(options_.Directory, SteadyMs);

  // The introducer follows the HTTP address unless told otherwise; on an
  // address without IPv4 (game sessions are IPv4) it has nothing to do.
  const bool udpFollows = options_.IntroducerHost.empty();
  const std::string udpHost = udpFollows ? options_.Host : options_.IntroducerHost;
  const bool udp = options_.Introducer && (!udpFollows || HasIpv4(udpHost));
  for (int attempt = 1;; ++attempt) {
    listenFd_ = BindListener(options_.Host, options_.Port, 4096);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    if (!udp) break;
    const int udpPort = options_.IntroducerPort < 0 ? port_ : options_.IntroducerPort;
    try {
      introducer_ = std::make_unique<Introducer>(*directory_, udpHost, udpPort);
      break;
    } catch (const IntroducerBindError& e) {
      close(listenFd_);
      listenFd_ = -1;
      // A free TCP port picked for HTTP may be taken for UDP: another pick.
      if (options_.Port == 0 && options_.IntroducerPort < 0 && e.InUse && attempt < 20) continue;
      store_.reset();
      throw std::runtime_error("Can't listen on " + udpHost + ":" + std::to_string(udpPort) + " (UDP): " + e.what());
    }
  }

  unsigned workers = options_.Workers > 0 ? static_cast<unsigned>(options_.Workers)
                                          : std::max(1u, std::thread::hardware_concurrency());
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_LISTEN_SOCKET, listenFd_, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, options_.MaxConnections, nullptr},
      {MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.MaxConnectionsPerAddress, nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, options_.IdleTimeoutSeconds, nullptr},
      {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(options_.ConnectionMemory), nullptr},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&CompletedTrampoline), this},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&ConnectionTrampoline), this},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&UriTrampoline), this},
      {MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 0, nullptr},
      {MHD_OPTION_END, 0, nullptr},
  };
  if (workers > 1) items.insert(items.begin(), {MHD_OPTION_THREAD_POOL_SIZE, workers, nullptr});
  // epoll with its own thread(s); suspended connections wait for the store.
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
  daemon_ = MHD_start_daemon(flags, 0, nullptr, nullptr, &RequestTrampoline, this, MHD_OPTION_ARRAY,
                             items.data(), MHD_OPTION_END);
  if (!daemon_) {
    close(listenFd_);
    listenFd_ = -1;
    introducer_.reset();
    store_.reset();
    throw std::runtime_error("Can't start serving on " + options_.Host + ":" + std::to_string(port_));
  }
  reaping_ = true;
  reaper_ = std::thread([this] { ReapLoop(); });
  if (introducer_) {
    try {
      introducer_->Start();
    } catch (const std::exception&) {
      Stop();
      throw;
    }
  }
  return port_;
}

void WorldServer::Stop() {
  if (!daemon_) return;
  stopping_ = true;
  // No more datagrams: the introducer keeps nothing owed.
  introducer_.reset();
  // No new connections: the listening socket goes at once.
  const int fd = MHD_quiesce_daemon(daemon_);
  if (fd >= 0) close(fd);
  listenFd_ = -1;
  {
    // Requests already received get their answers.
    std::unique_lock lock(owedMutex_);
    owedCv_.wait_for(lock, std::chrono::seconds(options_.ShutdownGraceSeconds), [this] { return owed_ == 0; });
  }
  // Anything still with the store is answered (its connection resumed)
  // before the connections are closed.
  store_->Flush();
  {
    std::lock_guard lock(openMutex_);
    reaping_ = false;
  }
  reapCv_.notify_all();
  reaper_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  store_.reset();
}

}  // namespace tw::world
