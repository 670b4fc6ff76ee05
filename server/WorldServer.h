// The world high-score server: the version request, the submission, the
// world page, the home page and the session directory, over HTTP on one address (libmicrohttpd:
// epoll with a thread per worker, per-connection memory pools); and the
// directory's introducer, UDP on a thread of its own (by default on the
// HTTP server's address and port).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Introducer.h"
#include "Relay.h"
#include "SessionDirectory.h"
#include "WorldStore.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tw::world {

struct WorldServerOptions {
  std::string Host = "127.0.0.1";  // bound exactly as given
  int Port = 8480;                 // 0 picks a free port
  std::string Db = ":memory:";     // an SQLite file or a postgresql:// URI
  int64_t TokenLifetimeSeconds = 600;
  int ListLength = 100;              // rows on the world page
  uint32_t ScoreCap = 4294967295u;   // higher submitted scores are refused
  int Workers = 0;                   // serving threads; 0: one per core
  int DbConnections = 1;             // PostgreSQL connections for writes
  int DbTimeoutSeconds = 5;          // a database call, or a request's wait for the store, gives up
  int IdleTimeoutSeconds = 15;       // a connection silent this long is closed
  int RequestDeadlineSeconds = 10;   // a request not done this long after it began (or the last one ended) is cut
  int64_t HeadDeadlineMs = 2000;     // a request head not all in this long is taken like an idle connection
  int MaxConnections = 4000;          // near it, the longest idle connections make room
  // Per client address (an IPv4 address, or the /64 of an IPv6 one).
  int MaxConnectionsPerAddress = 64;  // 0: no limit (behind a proxy, count on the proxy's)
  int TokensPerMinute = 60;           // version requests per client address, on average ...
  int TokenBurst = 30;                // ... and at once
  int MaxHeaders = 48;
  size_t ConnectionMemory = 16 * 1024;  // per-connection pool: request line and headers must fit
  int ShutdownGraceSeconds = 10;        // SIGTERM: time to answer what is owed
  std::string TrustedProxy;             // its X-Forwarded-For is believed; "" trusts nobody
  bool LogRequests = false;             // one line per request on stderr
  DirectoryLimits Directory;            // the session directory (GET /sessions)
  // The directory's introducer (UDP). An empty host means Host; port -1
  // means the HTTP port (the one bound, when Port is 0); port 0 picks one.
  bool Introducer = true;
  std::string IntroducerHost;
  int IntroducerPort = -1;
  // Several instances on one machine share its port (SO_REUSEPORT): the
  // system hands each source's datagrams to one of them. Only with the
  // directory in PostgreSQL, where every instance knows every entry.
  bool IntroducerShared = false;
  // The relay of last resort (UDP): on the introducer's address, its port
  // + 1 (where games look for it); off with the introducer.
  bool Relay = true;
  RelayLimits Relaying;
};

// What the version reply names.
inline constexpr const char* ProgramName = "Tarnwick";
inline constexpr const char* ServerVersion = "1.0";
inline constexpr int WorldListLength = 100;

class Metrics;
struct Exchange;
class RateLimiter;
class ConnectionTable;
class StoreWaits;
struct StoreWait;

class WorldServer {
 public:
  explicit WorldServer(WorldServerOptions options);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Opens the database, binds and serves on background threads; returns the
  // port. Throws std::runtime_error when the database or the address is
  // unusable (an address in use included).
  int Start();
  // Stops accepting, answers every request already received (for at most
  // ShutdownGraceSeconds), then closes everything; safe to call twice.
  void Stop();

  int Port() const { return port_; }
  // The introducer's UDP port, 0 when it is off.
  int IntroducerPort() const { return introducer_ ? introducer_->Port() : 0; }
  // The relay's UDP port, 0 when it is off.
  int RelayPort() const { return relaySocket_ ? relaySocket_->Port() : 0; }
  WorldStore& Store() { return *store_; }
  SessionDirectory& Directory() { return *directory_; }

  // libmicrohttpd's callbacks (public for the C trampolines only).
  int OnRequest(MHD_Connection* conn, const char* url, const char* method, size_t* uploadSize, void** context);
  void OnCompleted(MHD_Connection* conn, void** context, int why);
  void OnConnection(MHD_Connection* conn, void** socketContext, int what);
  void* OnUri(const char* uri, MHD_Connection* conn);

 private:
  int Answer(MHD_Connection* conn, Exchange& ex, int status, const std::string& body, bool html = false);
  int Dispatch(MHD_Connection* conn, Exchange& ex);
  int Route(MHD_Connection* conn, Exchange& ex);
  // Suspends the connection until the store answers or `patience` runs out.
  std::shared_ptr<StoreWait> Suspend(MHD_Connection* conn, Exchange& ex, std::chrono::milliseconds patience);
  // The store's error: 503 when it is worth trying again later, else 500.
  void Failed(const std::shared_ptr<StoreWait>& wait, const StoreReply& reply);
  std::string MetricsText();
  void ReapLoop();

  WorldServerOptions options_;
  std::unique_ptr<WorldStore> store_;
  std::unique_ptr<Metrics> metrics_;
  std::unique_ptr<RateLimiter> limiter_;
  std::unique_ptr<ConnectionTable> connections_;
  std::unique_ptr<StoreWaits> waits_;
  std::unique_ptr<SessionDirectory> directory_;
  MHD_Daemon* daemon_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  // Requests whose headers have arrived and whose answer has not gone yet.
  std::mutex owedMutex_;
  std::condition_variable owedCv_;
  int owed_ = 0;

  // The request deadline's reaper.
  std::mutex reapMutex_;
  std::condition_variable reapCv_;
  bool reaping_ = false;
  std::thread reaper_;

  std::unique_ptr<Introducer> introducer_;  // none when off
  std::unique_ptr<RelayTable> relay_;       // none when off
  std::unique_ptr<Introducer> relaySocket_;
};

}  // namespace tw::world
