#include "WorldServer.h"

#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "ScoreStore.h"
#include "WorldPages.h"
#include "online/InfoCode.h"

namespace tw::world {
namespace {

constexpr size_t MaxInfoLength = 1024;  // a full record encodes to well under 200

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SetText(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "text/plain; charset=utf-8");
}

void SetHtml(httplib::Response& res, const std::string& body) {
  res.status = 200;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  res.set_content(body, "text/html; charset=utf-8");
}

}  // namespace

WorldServer::WorldServer(WorldServerOptions options) : options_(std::move(options)) {}

WorldServer::~WorldServer() { Stop(); }

void WorldServer::Route() {
  httplib::Server& svr = *http_;

  svr.Get("/", [](const httplib::Request&, httplib::Response& res) { SetHtml(res, RenderHomePage()); });

  svr.Get("/cgi/version.pl", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.get_param_value("prg") != ProgramName) {
      SetText(res, 404, "ERR|unknown program");
      return;
    }
    const int64_t now = NowSeconds();
    if (req.has_param("version")) {
      // OK | program | server version | token lifetime in seconds | token |
      SetText(res, 200,
              std::string("OK|") + ProgramName + "|" + ServerVersion + "|" +
                  std::to_string(store_->TokenLifetime()) + "|" + store_->IssueToken(now) + "|");
    } else if (req.has_param("hs")) {
      const std::string info = req.get_param_value("inf");
      std::optional<online::WorldRecord> record;
      if (info.size() <= MaxInfoLength) {
        if (auto text = online::DecodeInfo(info)) record = online::ParseRecordText(*text);
      }
      if (!record) {
        SetText(res, 400, "ERR|bad record");
      } else if (!store_->Submit(*record, now)) {
        SetText(res, 403, "ERR|bad token");
      } else {
        SetText(res, 200, "OK");
      }
    } else if (req.has_param("show")) {
      if (req.has_param("type") && req.get_param_value("type") != "0") {
        SetText(res, 404, "ERR|no such list");
        return;
      }
      SetHtml(res, RenderWorldPage(store_->Best(WorldListLength)));
    } else {
      SetText(res, 400, "ERR|unknown request");
    }
  });

  svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SetText(res, 500, "ERR|server error");
  });

  if (options_.LogRequests) {
    // Path and status only: the query carries tokens.
    svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::fprintf(stderr, "%s %s %s %d\n", req.remote_addr.c_str(), req.method.c_str(), req.path.c_str(),
                   res.status);
    });
  }
}

int WorldServer::Start() {
  if (http_) throw std::logic_error("world server already started");
  // The server writes to sockets whose peer may have gone; a broken pipe
  // must fail that write, not end the process.
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
  store_ = std::make_unique<ScoreStore>(options_.DbPath, options_.TokenLifetimeSeconds);
  http_ = std::make_unique<httplib::Server>();
  http_->set_read_timeout(std::chrono::seconds(5));
  http_->set_write_timeout(std::chrono::seconds(5));
  http_->set_keep_alive_timeout(2);
  http_->set_payload_max_length(4096);
  Route();

  int port = options_.Port;
  if (port == 0) {
    port = http_->bind_to_any_port(options_.Host);
  } else if (!http_->bind_to_port(options_.Host, port)) {
    port = -1;
  }
  if (port <= 0) {
    http_.reset();
    throw std::runtime_error("Can't listen on " + options_.Host + ":" + std::to_string(options_.Port));
  }
  port_ = port;
  finished_ = false;
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    finished_ = true;
  });
  // stop() only reaches a server whose loop has begun.
  while (!http_->is_running() && !finished_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port_;
}

void WorldServer::Stop() {
  if (!http_) return;
  http_->stop();  // Start waited for the loop to begin, so this reaches it
  if (thread_.joinable()) thread_.join();
  http_.reset();
  store_.reset();
}

}  // namespace tw::world
