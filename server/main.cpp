// tarnwick-world: the world high-score server and its operator's commands.
//   tarnwick-world [serve] [OPTIONS]        serve until SIGINT or SIGTERM
//   tarnwick-world list [--limit N]         the world list with entry ids
//   tarnwick-world delete ID...             remove entries
//   tarnwick-world ban NAME | unban NAME | banned
//   tarnwick-world backup FILE              an online copy of an SQLite database
// Settings come from --config FILE (lines "key = value", keys as the long
// options without "--") and then from the command line. The commands open
// only a database that exists, unless --create is given; --help and
// --version look at nothing and create nothing.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "HttpLayer.h"
#include "WorldServer.h"
#include "platform/GameDirs.h"

namespace {

using tw::world::WorldServerOptions;

// "127.0.0.1:8480", "[::1]:8480" or "localhost:0".
bool ParseListen(const std::string& text, std::string& host, int& port) {
  // The last colon is the one before the port, as an IPv6 address has colons of its own:
  // "[::1]:8480" splits into "[::1]" and "8480". The size test leaves the port at most five
  // characters.
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6)
    return false;
  // Written before the port is checked, so a refused text can leave `host` changed. The callers
  // give up on false and never use it.
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  long value = 0;
  // Five digits make at most 99999, so `value` can't overflow before the range check.
  for (char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

// Takes plain digits only, no sign or blanks, and both bounds are inclusive. Twelve digits at most
// keep the sum far inside a long long. `out` is written only on success, so a refused value leaves
// the setting as it was.
bool ParseNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty() || text.size() > 12) return false;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  out = v;
  return true;
}

// What one option prints in the usage text and how it takes its value; Apply returns false for a
// value it refuses.
struct Setting {
  const char* Help;
  std::function<bool(const std::string&)> Apply;
};

// The one table behind the command line, the config file and the usage text, keyed by option name
// without "--". The functions in it hold references to `o` and `limit`, so both must outlive the
// map.
std::map<std::string, Setting> Settings(WorldServerOptions& o, int& limit) {
  // Makes the Apply function of a numeric option. The cast to the field's own type is unchecked,
  // so the bounds given must fit that type: score-cap ends at 4294967295, the largest uint32_t.
  auto number = [](auto& field, long long low, long long high) {
    return [&field, low, high](const std::string& v) {
      long long n = 0;
      if (!ParseNumber(v, low, high, n)) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(n);
      return true;
    };
  };
  return {
      {"listen", {"ADDRESS:PORT to serve on (default 127.0.0.1:8480; port 0 picks one)",
                  [&o](const std::string& v) { return ParseListen(v, o.Host, o.Port); }}},
      {"db", {"SQLite file (default world.db where the game keeps Config.cfg: beside this program in a build folder, else $XDG_DATA_HOME/tarnwick) or postgresql://user@host/db",
              [&o](const std::string& v) { return o.Db = v, !v.empty(); }}},
      {"workers", {"serving threads (default: one per core)", number(o.Workers, 1, 256)}},
      {"db-connections", {"PostgreSQL connections for writes (default 1)", number(o.DbConnections, 1, 64)}},
      {"db-timeout",
       {"seconds a database call may take, and a request may wait for the database, before 503 (default 5)",
        number(o.DbTimeoutSeconds, 1, 600)}},
      {"idle-timeout", {"seconds a silent connection is kept (default 15)", number(o.IdleTimeoutSeconds, 1, 3600)}},
      {"request-deadline",
       {"seconds a request may take from its first byte to its answer (default 10)",
        number(o.RequestDeadlineSeconds, 1, 3600)}},
      {"head-deadline",
       {"seconds a request head (its line and headers) may take to arrive before its connection is taken like an"
        " idle one to make room (default 2)",
        [&o](const std::string& v) {
          // Read in seconds but kept in milliseconds, so it can't use `number`: "2" becomes 2000.
          long long n = 0;
          if (!ParseNumber(v, 1, 600, n)) return false;
          o.HeadDeadlineMs = n * 1000;
          return true;
        }}},
      {"token-lifetime", {"seconds a version token stays good (default 600)", number(o.TokenLifetimeSeconds, 10, 86400)}},
      {"list-length", {"rows on the world page (default 100)", number(o.ListLength, 1, 10000)}},
      {"score-cap", {"higher scores are refused (default 4294967295)", number(o.ScoreCap, 0, 4294967295LL)}},
      {"max-connections", {"open connections in all (default 4000)", number(o.MaxConnections, 1, 1000000)}},
      {"max-per-address",
       {"open connections per client address, 0 for no limit (default 64)", number(o.MaxConnectionsPerAddress, 0, 1000000)}},
      {"tokens-per-minute",
       {"version requests per client address and minute, 0 for no limit (default 60)", number(o.TokensPerMinute, 0, 1000000)}},
      {"token-burst", {"version requests per client address at once (default 30)", number(o.TokenBurst, 1, 1000000)}},
      {"shutdown-grace", {"seconds to answer what is owed after SIGTERM (default 10)", number(o.ShutdownGraceSeconds, 0, 600)}},
      {"trusted-proxy",
       {"address of the reverse proxy whose X-Forwarded-For is believed (default: none)",
        [&o](const std::string& v) { return o.TrustedProxy = v, true; }}},
      {"log", {"1 logs one line per request on stderr, 0 does not (default 1)",
               [&o](const std::string& v) { return (v == "0" || v == "1") && (o.LogRequests = v == "1", true); }}},
      {"directory-lifetime",
       {"seconds a listed session stays without renewal (default 15)",
        [&o](const std::string& v) {
          // Seconds in, milliseconds kept: "15" becomes 15000.
          long long n = 0;
          if (!ParseNumber(v, 5, 3600, n)) return false;
          o.Directory.LifetimeMs = n * 1000;
          return true;
        }}},
      {"directory-entries", {"listed sessions in all (default 10000)", number(o.Directory.MaxEntries, 1, 1000000)}},
      {"directory-per-address",
       {"listed sessions per client address (default 4)", number(o.Directory.MaxPerAddress, 1, 1000)}},
      {"directory-requests-per-minute",
       {"directory requests per client address and minute, 0 for no limit (default 120)",
        number(o.Directory.RequestsPerMinute, 0, 1000000)}},
      {"directory-udp",
       {"ADDRESS:PORT of the directory's introducer (UDP), or off (default: the listen address and port)",
        [&o](const std::string& v) {
          // "off" leaves host and port alone, and an address given later switches the introducer
          // on again. The comma makes the result true although the value assigned is false.
          if (v == "off") return o.Introducer = false, true;
          o.Introducer = true;
          return ParseListen(v, o.IntroducerHost, o.IntroducerPort);
        }}},
      {"directory-udp-shared",
       {"1: several instances on this machine bind the same directory-udp port, the system spreading the "
        "datagrams among them by source (PostgreSQL only; default 0)",
        [&o](const std::string& v) {
          // The comma matters: without it the result would be the assigned value, and "0" would be
          // refused as bad.
          return (v == "0" || v == "1") && (o.IntroducerShared = v == "1", true);
        }}},
      {"directory-burst",
       {"directory requests per client address at once (default 20)", number(o.Directory.RequestBurst, 1, 1000000)}},
      {"directory-datagrams-per-minute",
       {"introducer datagrams per source address and minute, 0 for no limit (default 600)",
        number(o.Directory.DatagramsPerMinute, 0, 1000000)}},
      {"relay",
       {"on or off: the relay of last resort for players that cannot reach each other, UDP on the port after the introducer's (default on)",
        [&o](const std::string& v) { return (v == "on" || v == "off") && (o.Relay = v == "on", true); }}},
      {"relay-sessions", {"sessions relayed at once (default 10000)", number(o.Relaying.MaxAllocations, 1, 1000000)}},
      {"relay-bytes-per-minute",
       {"bytes the relay passes on per session and minute (default 3000000)",
        number(o.Relaying.BytesPerMinute, 1000, 1000000000)}},
      {"limit", {"list: how many entries (default 100)", number(limit, 1, 1000000)}},
  };
}

// One option and its help, the help wrapped within 80 columns beside the
// option (or under it, when the option reaches the help's column).
void PrintOption(std::FILE* to, const std::string& option, const std::string& help) {
  constexpr size_t kColumn = 24;
  constexpr size_t kWidth = 80;
  std::string line = "  " + option;
  // An option this long gets a line of its own and the help starts below it.
  // "--directory-requests-per-minute" with its indent is 33 characters, past column 24.
  if (line.size() >= kColumn) {
    std::fprintf(to, "%s\n", line.c_str());
    line.clear();
  }
  // Pads up to the help's column; after the clear above, that is a line of blanks only.
  line.resize(kColumn, ' ');
  bool empty = true;  // no word on this line yet
  // Takes the help word by word, `at` being the start of the next one. After the last word `at`
  // lies past the end, which stops the loop.
  for (size_t at = 0; at < help.size();) {
    size_t end = help.find(' ', at);
    // "(default N)" stays on one line.
    if (end != std::string::npos && help.compare(at, end - at, "(default") == 0) end = help.find(' ', end + 1);
    if (end == std::string::npos) end = help.size();
    const std::string word = help.substr(at, end - at);
    // The 1 is the blank before the word, so a line may fill all 80 columns. The first word on a
    // line is never wrapped: one too wide for the space would otherwise push out blank lines
    // forever.
    if (!empty && line.size() + 1 + word.size() > kWidth) {
      std::fprintf(to, "%s\n", line.c_str());
      line.assign(kColumn, ' ');
      empty = true;
    }
    line += (empty ? "" : " ") + word;
    empty = false;
    at = end + 1;
  }
  std::fprintf(to, "%s\n", line.c_str());
}

void Usage(std::FILE* to) {
  // Options of its own, only to build the table: the help is the same whatever the command line
  // has set so far.
  WorldServerOptions o;
  int limit = 0;
  std::fprintf(to,
               "usage: tarnwick-world [serve] [OPTIONS]\n"
               "       tarnwick-world list [--limit N] | delete ID... | backup FILE\n"
               "       tarnwick-world ban NAME | unban NAME | banned\n"
               "       tarnwick-world --help | --version\n");
  PrintOption(to, "--config FILE",
              "settings, one \"key = value\" a line (keys as below); options given later win");
  PrintOption(to, "--create", "the commands other than serve: make the database when it does not exist");
  PrintOption(to, "-h, --help", "this text");
  PrintOption(to, "--version", "the version");
  // The map is sorted, so the options come out in alphabetical order whatever their order in the
  // table.
  for (const auto& [name, s] : Settings(o, limit)) PrintOption(to, "--" + name, s.Help);
}

// Also strips "\r", so a config file with Windows line ends reads the same. Text of blanks only
// gives "".
std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Settings are applied line by line, so those before a bad line have already taken effect when
// this returns false; main then exits without using them.
bool ReadConfig(const std::string& file, std::map<std::string, Setting>& settings) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "tarnwick-world: can't read %s\n", file.c_str());
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    // "#" starts a comment only as the first character of a line; after a value it is part of the
    // value.
    if (line.empty() || line[0] == '#') continue;
    // Splits at the first "=", so a value may hold more of them, as a database URI with parameters
    // does.
    const size_t eq = line.find('=');
    const std::string key = Trim(line.substr(0, eq));
    auto it = settings.find(key);
    // The missing "=" is tested first: with npos, eq + 1 wraps to 0 and the whole line would be
    // taken as the value. "limit" is refused because it belongs to the list command, not to the
    // settings.
    if (eq == std::string::npos || it == settings.end() || key == "limit" ||
        !it->second.Apply(Trim(line.substr(eq + 1)))) {
      std::fprintf(stderr, "tarnwick-world: %s:%d: bad setting\n", file.c_str(), number);
      return false;
    }
  }
  return true;
}

// Always UTC, as the list's heading says. A time gmtime_r can't convert gives an empty string.
std::string Date(int64_t when) {
  const std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  char buf[32] = "";
  if (gmtime_r(&t, &tm)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

// The system clock, since the store counts in seconds since the epoch; a steady clock has no fixed
// relation to that.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Runs the server until a stop signal and returns the exit status: 0 after an orderly stop, 1 when
// Start throws. The order matters: descriptor limit and signal mask first, then Start with its
// threads, then the wait, then Stop.
int Serve(const WorldServerOptions& options) {
  // Every connection is a descriptor: take what the system allows.
  rlimit files{};
  // Raises the soft limit to the hard one, which needs no privilege. If it fails, serving goes on
  // with the old limit.
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // The serving threads inherit this mask; the signals are taken by sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before Start makes its threads. A SIGTERM reaching a thread that doesn't block it
  // would end the process at once, and Stop would never answer the requests still owed.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  tw::world::WorldServer server(options);
  try {
    const int port = server.Start();
    const bool v6 = options.Host.find(':') != std::string::npos;
    // A PostgreSQL URI may carry a password: it is not printed.
    const std::string db = tw::world::IsPostgresUri(options.Db) ? "PostgreSQL" : options.Db;
    std::printf("tarnwick-world: serving http://%s%s%s:%d/ (database %s)\n", v6 ? "[" : "", options.Host.c_str(),
                v6 ? "]" : "", port, db.c_str());
    // Ports are asked of the server, not read from the options, where 0 or -1 may stand for a port
    // chosen at the start.
    if (server.IntroducerPort() != 0) {
      // The introducer's own host comes first, then the HTTP host; for the IPv6 any-address the
      // line shows 0.0.0.0.
      const std::string udpHost = !options.IntroducerHost.empty()        ? options.IntroducerHost
                                  : tw::world::IsIpv6Any(options.Host) ? std::string("0.0.0.0")
                                                                       : options.Host;
      std::printf("tarnwick-world: directory introducer on udp %s:%d\n", udpHost.c_str(), server.IntroducerPort());
      if (server.RelayPort() != 0)
        std::printf("tarnwick-world: relay on udp %s:%d\n", udpHost.c_str(), server.RelayPort());
      else
        std::printf("tarnwick-world: relay off\n");
    } else {
      std::printf("tarnwick-world: directory introducer off (and the relay)\n");
    }
    // Into a pipe or a file stdout is buffered in full, so without this the port would stay unseen
    // while the server runs.
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick-world: %s\n", e.what());
    return 1;
  }

  int received = 0;
  // The main thread sleeps here. A signal that came during Start is still pending, since it was
  // blocked, and is taken at once.
  sigwait(&stopSignals, &received);
  std::printf("tarnwick-world: %s, stopping\n", strsignal(received));
  std::fflush(stdout);
  server.Stop();
  std::printf("tarnwick-world: stopped\n");
  std::fflush(stdout);
  return 0;
}

// Runs one operator command against the database directly, with no server needed. Returns 0 when
// done, 1 when an entry or a ban wasn't found and 2 for bad arguments; store errors are thrown to
// main.
int Command(const std::string& command, const std::vector<std::string>& args, const WorldServerOptions& o,
            int limit, bool create) {
  tw::world::StoreSettings settings;
  settings.TokenLifetime = o.TokenLifetimeSeconds;
  settings.Connections = 1;
  // Without --create a mistyped file name is an error rather than a new, empty database.
  settings.Create = create;
  settings.TimeoutMs = int64_t{o.DbTimeoutSeconds} * 1000;
  auto store = tw::world::OpenStore(o.Db, settings);
  // Each command checks its argument count along with its name, so "list 5" matches none of them
  // and ends at the message at the bottom.
  if (command == "list" && args.empty()) {
    std::printf("%-8s %-12s %10s  %-10s %s\n", "id", "name", "score", "note", "date (UTC)");
    for (const auto& s : store->Best(limit))
      std::printf("%-8lld %-12s %10u  %-10s %s\n", static_cast<long long>(s.Id), s.Name.c_str(), s.Score,
                  s.Add.c_str(), Date(s.When).c_str());
    return 0;
  }
  if (command == "delete" && !args.empty()) {
    // One bad or unknown id doesn't stop the others: "delete 3 x 7" still tries 7, and the exit
    // status is 1.
    int status = 0;
    for (const std::string& a : args) {
      long long id = 0;
      // The id is parsed first, so text that isn't a number never reaches Delete. ParseNumber's
      // twelve digits are the tighter limit here, so the largest id accepted is 999999999999.
      if (!ParseNumber(a, 1, LLONG_MAX / 10, id) || !store->Delete(id)) {
        std::fprintf(stderr, "tarnwick-world: no entry %s\n", a.c_str());
        status = 1;
      }
    }
    return status;
  }
  if (command == "ban" && args.size() == 1) {
    // Names that differ only in capitals look alike on the page: one ban takes them all.
    std::printf("banned %s, %d entries removed\n", args[0].c_str(), store->Ban(args[0], Now()));
    return 0;
  }
  // Status 1 tells a script that the store had no such ban to lift.
  if (command == "unban" && args.size() == 1) return store->Unban(args[0]) ? 0 : 1;
  if (command == "banned" && args.empty()) {
    for (const std::string& name : store->Banned()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (command == "backup" && args.size() == 1) {
    store->Backup(args[0]);
    return 0;
  }
  std::fprintf(stderr, "tarnwick-world: bad arguments for %s\n", command.c_str());
  return 2;
}

}  // namespace

// Reads the command, then the options from left to right, and passes them to Serve or Command.
// Exits with 2 when the command line or the config file is wrong, 1 when the work itself fails.
int main(int argc, char** argv) {
  // Asked for help or the version, nothing else is read or made.
  for (int i = 1; i < argc; ++i) {
    // Looks through the whole command line before any option is applied, so --help wins even after
    // a mistake or in the place of a value.
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tarnwick-world %s\n", TW_VERSION);
      return 0;
    }
  }
  WorldServerOptions options;
  // Empty means "not given": the db option refuses an empty value, so nothing else leaves it so.
  // The struct's own default is a database in memory, which would lose the list at exit.
  options.Db.clear();  // the default is found once the command line is read
  // The program logs unless told not to; the struct's default is off.
  options.LogRequests = true;
  int limit = 100;
  bool create = false;
  // Bound to `options` and `limit` above: each Apply from here on writes straight into them.
  auto settings = Settings(options, limit);

  std::string command = "serve";
  std::vector<std::string> rest;
  int i = 1;
  // A first argument without a dash is the command, otherwise it stays "serve". For "ban Bob",
  // `command` is "ban" and the loop starts at "Bob".
  if (argc > 1 && argv[1][0] != '-') command = argv[i++];
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--create") {
      create = true;
      continue;
    }
    // Anything not starting with "--" is an argument of the command, even with a single dash, so a
    // name such as "-x-" can be banned.
    if (arg.rfind("--", 0) != 0) {
      rest.push_back(arg);
      continue;
    }
    // Past this point each option takes a value; --create, the only one without, was handled
    // above.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "tarnwick-world: %s needs a value\n", arg.c_str());
      return 2;
    }
    // The next argument is the value whatever it looks like, and the loop then skips it.
    const std::string value = argv[++i];
    if (arg == "--config") {
      // The file is applied on the spot, so order decides: with "--workers 2 --config FILE
      // --workers 4" the file may replace the 2, but the 4 stands.
      if (!ReadConfig(value, settings)) return 2;
      continue;
    }
    // A bare "--" gives an empty key, which isn't in the table, and is reported as unknown.
    auto it = settings.find(arg.substr(2));
    if (it == settings.end()) {
      std::fprintf(stderr, "tarnwick-world: unknown argument '%s'\n", arg.c_str());
      Usage(stderr);
      return 2;
    }
    if (!it->second.Apply(value)) {
      std::fprintf(stderr, "tarnwick-world: bad %s value '%s'\n", arg.c_str(), value.c_str());
      return 2;
    }
  }
  // By default the list is kept with the game's settings (a folder created here).
  if (options.Db.empty()) options.Db = tw::FindGameDirs().Config + "world.db";
  // Serving takes no plain arguments, so a misplaced word stops the start instead of being
  // ignored.
  if (command == "serve") {
    if (!rest.empty()) {
      std::fprintf(stderr, "tarnwick-world: unknown argument '%s'\n", rest[0].c_str());
      return 2;
    }
    return Serve(options);
  }
  // Catches what opening the store or a database call throws, so that the operator gets one line
  // and status 1 instead of an abort.
  try {
    return Command(command, rest, options, limit, create);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick-world: %s\n", e.what());
    return 1;
  }
}
