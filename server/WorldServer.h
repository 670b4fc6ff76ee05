// The world high-score server: the version request, the submission, the
// world page and the home page, over HTTP on one address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tw::world {

class ScoreStore;

struct WorldServerOptions {
  std::string Host = "127.0.0.1";  // bound exactly as given
  int Port = 8480;                 // 0 picks a free port
  std::string DbPath = ":memory:";
  int64_t TokenLifetimeSeconds = 600;
  bool LogRequests = false;        // one line per request on stderr
};

// What the version reply names and how long the world list is.
inline constexpr const char* ProgramName = "Tarnwick";
inline constexpr const char* ServerVersion = "1.0";
inline constexpr int WorldListLength = 100;

class WorldServer {
 public:
  explicit WorldServer(WorldServerOptions options);
  ~WorldServer();
  WorldServer(const WorldServer&) = delete;
  WorldServer& operator=(const WorldServer&) = delete;

  // Opens the database, binds and serves on a background thread; returns the
  // port. Throws std::runtime_error when the database or address is unusable.
  // SIGPIPE is ignored from then on unless the process already handles it.
  int Start();
  // Stops serving and waits for the thread; safe to call twice.
  void Stop();

  int Port() const { return port_; }
  ScoreStore& Store() { return *store_; }

 private:
  void Route();

  WorldServerOptions options_;
  std::unique_ptr<ScoreStore> store_;
  std::unique_ptr<httplib::Server> http_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  int port_ = 0;
};

}  // namespace tw::world
