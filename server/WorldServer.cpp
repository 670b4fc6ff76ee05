// The world server's serving side: libmicrohttpd's callbacks, the
// connections' bookkeeping, start and stop. The routes are in
// WorldRoutes.cpp, the HTTP plumbing in HttpLayer.cpp.
#include "WorldServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "ConnectionTable.h"
#include "HttpLayer.h"
#include "Introducer.h"
#include "PgDirectory.h"
#include "session/RelayWire.h"
#include "RateLimiter.h"
#include "StoreWaits.h"

namespace tw::world {
namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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

}  // namespace

WorldServer::WorldServer(WorldServerOptions options) : options_(std::move(options)) {}

WorldServer::~WorldServer() { Stop(); }

void* WorldServer::OnUri(const char* uri, MHD_Connection* conn) {
  // The request line is in; the connection waits until its whole head is.
  connections_->HeadBegun(conn);
  auto* ex = new Exchange;
  std::string_view raw = uri ? uri : "";
  const size_t query = raw.find('?');
  ex->RawPath = std::string(raw.substr(0, std::min(query, size_t{512})));
  ex->QueryLength = query == std::string_view::npos ? 0 : raw.size() - query - 1;
  ex->ControlInArgs = query != std::string_view::npos && ControlInQuery(raw.substr(query + 1));
  return ex;
}

void WorldServer::OnConnection(MHD_Connection* conn, void** /*socketContext*/, int what) {
  if (what == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    connections_->Open(conn, fd ? fd->connect_fd : -1, AddressText(peer ? peer->client_addr : nullptr), SteadyMs());
  } else {
    // Called before the socket is closed: nothing cuts it afterwards.
    connections_->Close(conn);
  }
}

void WorldServer::ReapLoop() {
  std::unique_lock lock(reapMutex_);
  while (reaping_) {
    reapCv_.wait_for(lock, std::chrono::milliseconds(250));
    connections_->CutOverdue(SteadyMs());
  }
}

int WorldServer::Answer(MHD_Connection* conn, Exchange& ex, int status, const std::string& body, bool html) {
  // Once stopping, the connection ends with the reply.
  return QueueAnswer(conn, ex, status, body, html, stopping_) ? MHD_YES : MHD_NO;
}

int WorldServer::OnRequest(MHD_Connection* conn, const char* /*url*/, const char* method, size_t* uploadSize,
                           void** context) {
  auto* ex = static_cast<Exchange*>(*context);
  if (!ex) *context = ex = new Exchange;  // never without the request line; kept for safety
  if (ex->Waiting) {  // back from the store, or from its deadline
    const std::shared_ptr<StoreWait> wait = std::move(ex->Waiting);
    return Answer(conn, *ex, wait->Status, wait->Body, wait->Html);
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
  connections_->Busy(conn);  // the whole head is in: never taken to make room until answered
  ex->Method = method;
  ex->Client = ClientAddress(conn, options_.TrustedProxy);
  {
    std::lock_guard lock(owedMutex_);
    ++owed_;
    ex->Owed = true;
  }
  if (stopping_) return Answer(conn, *ex, 503, "ERR|stopping");
  ex->Head = std::strcmp(method, "HEAD") == 0;
  Refusal refusal = CheckRequest(conn, method, *uploadSize, options_.MaxHeaders);
  // An argument with a NUL would be read cut short at it.
  if (refusal.Status == 0 && ex->ControlInArgs) refusal = {400, "ERR|control byte in an argument", RefusedControl};
  if (refusal.Status != 0) {
    metrics_->CountRefusal(refusal.Why);
    return Answer(conn, *ex, refusal.Status, refusal.Body);
  }
  // An answer queued in this first call would end the connection after it
  // (libmicrohttpd refuses to read on): the request is routed in the next
  // call, made once the (empty) body is complete.
  ex->Checked = true;
  return MHD_YES;
}

void WorldServer::OnCompleted(MHD_Connection* conn, void** context, int /*why*/) {
  std::unique_ptr<Exchange> ex(static_cast<Exchange*>(*context));
  *context = nullptr;
  if (!ex) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ex->Began).count();
  connections_->Idle(conn, SteadyMs());  // the next request's deadline starts now
  if (ex->Owed) metrics_->CountRequest(ex->Kind, ex->Status, seconds);
  if (options_.LogRequests && (ex->Owed || !ex->RawPath.empty())) {
    // Address, method, path (never the query: it carries tokens), status
    // (0: no answer, the client left or was cut) and time taken.
    const std::string client = ex->Client.empty() ? ClientAddress(conn, options_.TrustedProxy) : ex->Client;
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
  return metrics_->Text(connections_->Counts(), directory_->Counts(), relay_ ? relay_->Counts() : RelayCounts{},
                        directory_->Refusals());
}

int WorldServer::Start() {
  if (daemon_) throw std::logic_error("world server already started");
  // Sharing the port spreads the datagrams: each instance must know every entry.
  if (options_.IntroducerShared && !IsPostgresUri(options_.Db))
    throw std::runtime_error("directory-udp-shared needs the directory in PostgreSQL (--db postgresql://...)");
  StoreSettings settings;
  settings.TokenLifetime = options_.TokenLifetimeSeconds;
  settings.ScoreCap = options_.ScoreCap;
  settings.Connections = options_.DbConnections;
  settings.SweepInterval = 60;
  settings.TimeoutMs = int64_t{options_.DbTimeoutSeconds} * 1000;
  store_ = OpenStore(options_.Db, settings);
  metrics_ = std::make_unique<Metrics>();
  waits_ = std::make_unique<StoreWaits>(*metrics_);
  limiter_ = std::make_unique<RateLimiter>(options_.TokensPerMinute, options_.TokenBurst);
  ConnectionLimits limits;
  limits.MaxConnections = options_.MaxConnections;
  limits.MaxPerAddress = options_.MaxConnectionsPerAddress;
  limits.RequestDeadlineMs = int64_t{options_.RequestDeadlineSeconds} * 1000;
  limits.HeadDeadlineMs = options_.HeadDeadlineMs;
  connections_ = std::make_unique<ConnectionTable>(limits, [](int fd) { shutdown(fd, SHUT_RDWR); });
  if (IsPostgresUri(options_.Db)) {
    // Every instance on the database lists the same entries, on the wall
    // clock they share.
    // Its requests hold a serving thread while they wait: a second at most.
    auto shared = std::make_unique<PgDirectory>(options_.Db, options_.Directory,
                                                std::chrono::milliseconds(std::min<int64_t>(settings.TimeoutMs, 1000)),
                                                std::chrono::milliseconds(settings.TimeoutMs));
    directory_ = std::make_unique<SessionDirectory>(options_.Directory, WallMs, nullptr, std::nullopt,
                                                    std::move(shared));
  } else {
    directory_ = std::make_unique<SessionDirectory>(options_.Directory, SteadyMs);
  }
  if (options_.Relay) {
    // A session is served while listed, and for a minute after its entry
    // (time for a new host to list it again).
    relay_ = std::make_unique<RelayTable>(options_.Relaying, SteadyMs, [this](uint64_t sid) {
      return directory_->ListedKey(sid, 60000);
    });
  }

  // The introducer follows the HTTP address unless told otherwise; on an
  // address without IPv4 (game sessions are IPv4) it has nothing to do.
  // On every IPv6 address (dual-stack HTTP) it is on every IPv4 one.
  const bool udpFollows = options_.IntroducerHost.empty();
  const std::string udpHost =
      !udpFollows ? options_.IntroducerHost : IsIpv6Any(options_.Host) ? std::string("0.0.0.0") : options_.Host;
  const bool udp = options_.Introducer && (!udpFollows || HasIpv4(udpHost));
  for (int attempt = 1;; ++attempt) {
    listenFd_ = BindListener(options_.Host, options_.Port, 4096);
    port_ = BoundPort(listenFd_);
    if (!udp) break;
    const int udpPort = options_.IntroducerPort < 0 ? port_ : options_.IntroducerPort;
    int at = udpPort;
    try {
      introducer_ = std::make_unique<Introducer>(*directory_, udpHost, udpPort, options_.IntroducerShared);
      if (relay_) {
        at = introducer_->Port() + 1;
        relaySocket_ = std::make_unique<Introducer>(
            [relay = relay_.get()](uint32_t ip, uint16_t port, std::string_view bytes, uint32_t local) {
              return relay->Datagram(ip, port, bytes, local);
            },
            udpHost, at, tw::session::relay::kMaxDatagram, tw::session::relay::kMaxDatagram,
            options_.IntroducerShared);
        // Each answers a WHERE from the other when asked (a router's kind).
        introducer_->SetOther([r = relaySocket_.get()](const DirectoryDatagram& d) { r->Send(d); });
        relaySocket_->SetOther([i = introducer_.get()](const DirectoryDatagram& d) { i->Send(d); });
      }
      break;
    } catch (const IntroducerBindError& e) {
      close(listenFd_);
      listenFd_ = -1;
      // A free port picked for HTTP (or the introducer) may be taken for
      // UDP (or the relay beside it): another pick.
      const bool picked = introducer_ ? options_.IntroducerPort == 0 || (options_.IntroducerPort < 0 && options_.Port == 0)
                                      : options_.IntroducerPort < 0 && options_.Port == 0;
      introducer_.reset();
      if (picked && e.InUse && attempt < 20) continue;
      store_.reset();
      throw std::runtime_error("Can't listen on " + udpHost + ":" + std::to_string(at) + " (UDP): " + e.what());
    }
  }
  if (!relaySocket_) relay_.reset();  // the relay goes with the introducer

  unsigned workers = options_.Workers > 0 ? static_cast<unsigned>(options_.Workers)
                                          : std::max(1u, std::thread::hardware_concurrency());
  // The limits in all and per address are the connection table's: the HTTP
  // layer's own limit only stands behind it, with room for the connections
  // being closed to make room (its count is split among the workers).
  const intptr_t layerLimit = std::min<intptr_t>(INT_MAX / 2, intptr_t{options_.MaxConnections} * 2 + 64);
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_LISTEN_SOCKET, listenFd_, nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, layerLimit, nullptr},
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
    relaySocket_.reset();
    introducer_.reset();
    store_.reset();
    throw std::runtime_error("Can't start serving on " + options_.Host + ":" + std::to_string(port_));
  }
  reaping_ = true;
  reaper_ = std::thread([this] { ReapLoop(); });
  if (introducer_) {
    try {
      introducer_->Start();
      if (relaySocket_) relaySocket_->Start();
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
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(options_.ShutdownGraceSeconds);
  // No more datagrams: the introducer and the relay keep nothing owed.
  // Both stop before either goes: each may send for the other.
  if (relaySocket_) relaySocket_->Stop();
  if (introducer_) introducer_->Stop();
  relaySocket_.reset();
  introducer_.reset();
  // No new connections: the listening socket goes at once.
  const int fd = MHD_quiesce_daemon(daemon_);
  if (fd >= 0) close(fd);
  listenFd_ = -1;
  {
    // Requests already received get their answers.
    std::unique_lock lock(owedMutex_);
    owedCv_.wait_until(lock, until, [this] { return owed_ == 0; });
  }
  // What the store has not done within the grace (a database that does not
  // answer) is given up; every request still waiting for it gets 503, and
  // its connection is resumed before the connections are closed.
  if (!store_->Flush(until)) store_->Abandon();
  waits_->SettleAll();
  {
    std::lock_guard lock(reapMutex_);
    reaping_ = false;
  }
  reapCv_.notify_all();
  reaper_.join();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  store_.reset();
  waits_.reset();
}

}  // namespace tw::world
