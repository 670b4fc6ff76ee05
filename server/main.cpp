// tarnwick-world: the world high-score server.
//   tarnwick-world [--listen ADDRESS:PORT] [--db FILE]
// Serves until SIGINT or SIGTERM, then stops cleanly.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "WorldServer.h"
#include "platform/GameDirs.h"

namespace {

// "127.0.0.1:8480", "[::1]:8480" or "localhost:0".
bool ParseListen(const std::string& text, std::string& host, int& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6)
    return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  long value = 0;
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

void Usage(std::FILE* to) {
  std::fprintf(to,
               "usage: tarnwick-world [--listen ADDRESS:PORT] [--db FILE]\n"
               "  --listen  address and port to serve on (default 127.0.0.1:8480; port 0 picks one)\n"
               "  --db      SQLite file of the world list (default world.db where the game keeps\n"
               "            Config.cfg: beside this program in a build folder, else\n"
               "            $XDG_DATA_HOME/tarnwick or ~/.local/share/tarnwick)\n");
}

}  // namespace

int main(int argc, char** argv) {
  tw::world::WorldServerOptions options;
  options.LogRequests = true;
  std::string db;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if ((arg == "--listen" || arg == "--db") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--db") {
        db = value;
      } else if (!ParseListen(value, options.Host, options.Port)) {
        std::fprintf(stderr, "tarnwick-world: bad --listen value '%s'\n", value.c_str());
        return 2;
      }
      continue;
    }
    std::fprintf(stderr, "tarnwick-world: unknown argument '%s'\n", arg.c_str());
    Usage(stderr);
    return 2;
  }

  // By default the list is kept with the game's settings (a folder created here).
  options.DbPath = db.empty() ? tw::FindGameDirs().Config + "world.db" : db;

  // The serving threads inherit this mask; the signals are taken by sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  tw::world::WorldServer server(options);
  try {
    const int port = server.Start();
    const bool v6 = options.Host.find(':') != std::string::npos;
    std::printf("tarnwick-world: serving http://%s%s%s:%d/ (database %s)\n", v6 ? "[" : "",
                options.Host.c_str(), v6 ? "]" : "", port, options.DbPath.c_str());
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick-world: %s\n", e.what());
    return 1;
  }

  int received = 0;
  sigwait(&stopSignals, &received);
  std::printf("tarnwick-world: %s, stopping\n", strsignal(received));
  std::fflush(stdout);
  server.Stop();
  return 0;
}
