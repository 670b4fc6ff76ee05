// The real tarnwick-world as a child process, a plain-socket HTTP/1.1
// client for it, and a PostgreSQL server of the test's own. Shared by
// test_world and the server benchmark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "online/InfoCode.h"

namespace tw::worldtest {

using namespace std::chrono_literals;

inline int64_t MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// A TCP connection to 127.0.0.1:port from the loopback address `from`
// (anything in 127/8 is this machine: several client addresses at hand).
inline int Connect(int port, const char* from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  inet_pton(AF_INET, from, &addr.sin_addr);
  if (std::strcmp(from, "127.0.0.1") != 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  addr.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A TCP connection to [to]:port from the IPv6 address `from`.
inline int Connect6(int port, const char* to, const char* from) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  if (inet_pton(AF_INET6, from, &addr.sin6_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      inet_pton(AF_INET6, to, &addr.sin6_addr) != 1) {
    close(fd);
    return -1;
  }
  addr.sin6_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

struct Reply {
  int Status = 0;  // 0: no reply (closed, reset or timed out)
  std::string Head, Body;
  bool Ok() const { return Status == 200; }
};

// One reply from `fd`, waiting at most `timeout` for each read.
inline Reply ReadReply(int fd, bool head = false, std::chrono::milliseconds timeout = 5000ms) {
  Reply reply;
  std::string data;
  char buf[16384];
  auto fill = [&] {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    return true;
  };
  size_t end;
  while ((end = data.find("\r\n\r\n")) == std::string::npos)
    if (!fill()) return reply;
  reply.Head = data.substr(0, end + 2);
  size_t length = 0;
  for (size_t at = 0; (at = reply.Head.find("\r\n", at)) != std::string::npos && at + 2 < reply.Head.size(); at += 2) {
    if (strncasecmp(reply.Head.c_str() + at + 2, "Content-Length:", 15) == 0)
      length = std::strtoul(reply.Head.c_str() + at + 17, nullptr, 10);
  }
  if (!head)
    while (data.size() < end + 4 + length)
      if (!fill()) return reply;
  if (reply.Head.size() > 12) reply.Status = std::atoi(reply.Head.c_str() + 9);
  reply.Body = data.substr(end + 4, head ? 0 : length);
  return reply;
}

inline std::string Request(const std::string& path, const std::string& extra = "", const char* method = "GET") {
  return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// One request on a connection of its own.
inline Reply Fetch(int port, const std::string& path, const std::string& extra = "", const char* method = "GET",
                   const char* from = "127.0.0.1") {
  const int fd = Connect(port, from);
  if (fd < 0) return {};
  Reply r;
  if (SendAll(fd, Request(path, extra, method))) r = ReadReply(fd, std::strcmp(method, "HEAD") == 0);
  close(fd);
  return r;
}

inline const std::string VersionPath = "/cgi/version.pl?version&prg=Tarnwick";

inline std::string SubmitPath(const std::string& name, uint32_t score, const std::string& token) {
  return online::SubmitUrl("", online::EncodeInfo(online::BuildRecordText({name, score, token, ""})));
}

// The token of a version reply, "" when there is none.
inline std::string TokenOf(const Reply& r) {
  return r.Ok() ? online::ParseVersionReply(r.Body).P : std::string();
}

// Resident memory of a process in KiB.
inline long RssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// tarnwick-world started with the given arguments on a free loopback port
// (as the user `as` when given: the caller is root).
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args, const std::string& program = TW_WORLD_PROGRAM,
                         const passwd* as = nullptr) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    args.insert(args.begin(), {program, "--listen", "127.0.0.1:0", "--log", "0"});
    Pid = fork();
    if (Pid == 0) {
      dup2(out[1], 1);
      if (as && (setgroups(0, nullptr) != 0 || setgid(as->pw_gid) != 0 || setuid(as->pw_uid) != 0)) _exit(126);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && read(out_, &c, 1) == 1) line += c;
    // "serving http://127.0.0.1:PORT/ ..." or "http://[::1]:PORT/ ...".
    const size_t site = line.find("http://");
    const size_t slash = site == std::string::npos ? site : line.find('/', site + 7);
    const size_t colon = slash == std::string::npos ? slash : line.rfind(':', slash);
    if (colon == std::string::npos || colon < site + 7) {
      Wait();
      throw std::runtime_error("tarnwick-world did not start: " + line);
    }
    Port = std::atoi(line.c_str() + colon + 1);
  }
  ~ServerProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      Wait();
    }
    if (out_ >= 0) close(out_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The next line it prints (without its line break; "" at the end).
  std::string Line() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Sends `sig` and waits: the exit status, or 128 + the signal that ended it.
  int Signal(int sig) {
    kill(Pid, sig);
    return Wait();
  }
  int Wait() {
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t Pid = -1;
  int Port = 0;

 private:
  int out_ = -1;
};

// A PostgreSQL server of its own in a temporary folder (initdb, pg_ctl),
// reachable through a Unix socket there. PostgreSQL refuses to run as root:
// as root it runs as the user "tarnwick-test", created when missing.
class PostgresServer {
 public:
  // Why it cannot run here, or "" when it can.
  static std::string Unavailable() {
    if (Bin().empty()) return "PostgreSQL is not installed (Debian package postgresql)";
    if (geteuid() == 0 && !getpwnam(User) && std::system("useradd --system --no-create-home tarnwick-test") != 0)
      return "running as root and cannot create the user tarnwick-test";
    return "";
  }

  // `durable`: fsync on, as a production server (benchmarks); tests run
  // without it.
  explicit PostgresServer(bool durable = false) {
    char dir[] = "/tmp/tw-pg-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    dir_ = dir;
    if (geteuid() == 0) {
      const passwd* pw = getpwnam(User);
      if (!pw || chown(dir, pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown");
    }
    port_ = 20000 + static_cast<int>(getpid() % 20000);
    const std::string bin = Bin();
    Run(bin + "/initdb -D " + dir_ + "/data -A trust -U postgres --no-sync >" + dir_ + "/initdb.log 2>&1");
    Run(bin + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 60 -o \"-k " + dir_ + " -p " +
        std::to_string(port_) + " -c listen_addresses='' -c fsync=" + (durable ? "on" : "off") +
        " -c max_connections=100\" start >/dev/null");
    Uri = "postgresql:///postgres?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=postgres";
  }
  ~PostgresServer() {
    if (paused_) Resume();
    // A server that is already gone is stopped as well.
    [[maybe_unused]] const int stopped =
        std::system(As(Bin() + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop >/dev/null 2>&1").c_str());
    std::filesystem::remove_all(dir_);
  }
  std::string Uri;

  // The URI of another database on the same server (made by the caller).
  std::string UriOf(const std::string& database) const {
    return "postgresql:///" + database + Uri.substr(Uri.find('?'));
  }

  // Stops every process of the server (SIGSTOP: a database that no longer
  // answers, its sockets still open), or lets them go on.
  void Pause() {
    paused_ = true;
    for (pid_t pid : Processes()) kill(pid, SIGSTOP);
  }
  void Resume() {
    paused_ = false;
    for (pid_t pid : Processes()) kill(pid, SIGCONT);
  }

 private:
  static constexpr const char* User = "tarnwick-test";
  // The postmaster (from its pid file) first, then its children.
  std::vector<pid_t> Processes() const {
    std::ifstream in(dir_ + "/data/postmaster.pid");
    pid_t main = 0;
    in >> main;
    std::vector<pid_t> found;
    if (main <= 0) return found;
    found.push_back(main);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t paren = text.rfind(')');
      if (paren == std::string::npos) continue;
      char state = 0;
      pid_t parent = 0;
      std::istringstream(text.substr(paren + 2)) >> state >> parent;
      if (parent == main) found.push_back(std::stoi(name));
    }
    return found;
  }
  bool paused_ = false;
  static std::string Bin() {
    for (const char* v : {"17", "16", "15", "14", "13"}) {
      const std::string bin = std::string("/usr/lib/postgresql/") + v + "/bin";
      if (access((bin + "/pg_ctl").c_str(), X_OK) == 0) return bin;
    }
    return "";
  }
  static std::string As(const std::string& command) {
    return geteuid() == 0 ? "runuser -u " + std::string(User) + " -- sh -c '" + command + "'" : command;
  }
  void Run(const std::string& command) {
    std::string quoted;  // the command goes inside '...'
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    if (std::system(As(geteuid() == 0 ? quoted : command).c_str()) != 0)
      throw std::runtime_error("PostgreSQL set-up failed: " + command + " (logs in " + dir_ + ")");
  }
  std::string dir_;
  int port_ = 0;
};

}  // namespace tw::worldtest
