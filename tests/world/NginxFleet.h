// Debian's nginx in front of tarnwick-world instances, as the deploy kit's
// nginx-fleet.conf sets it up: one nginx process in a folder of its own, on
// loopback ports, for the fleet test and the benchmark.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "WorldClient.h"

namespace tw::worldtest {

inline constexpr const char* NginxProgram = "/usr/sbin/nginx";

// A loopback TCP port free just now.
inline int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("no free port");
  close(fd);
  return ntohs(addr.sin_port);
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("nginx-fleet.conf has no " + from);
  return text.replace(at, from.size(), to);
}

// The kit's site (`kit` is its text) with the instances on `ports` and
// nginx listening on loopback at `listen`.
inline std::string FleetSite(std::string kit, const std::vector<int>& ports, int listen) {
  for (size_t i = 0; i < ports.size(); ++i)
    kit = Replace(kit, "127.0.0.1:848" + std::to_string(i + 1), "127.0.0.1:" + std::to_string(ports[i]));
  return Replace(kit, "listen 80;", "listen 127.0.0.1:" + std::to_string(listen) + ";");
}

// nginx in the folder `dir`, one process serving `site`, as `as` (or as
// whoever runs it when null).
class NginxProcess {
 public:
  NginxProcess(const std::string& dir, const std::string& site, int port, const passwd* as = nullptr) : Port(port) {
    std::filesystem::create_directories(dir + "/tmp");
    std::ofstream(dir + "/nginx.conf") << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                       << "worker_rlimit_nofile 8192;\n"
                                       << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log warn;\n"
                                       << "events { worker_connections 2048; }\nhttp {\n  access_log off;\n"
                                       << "  client_body_temp_path " << dir << "/tmp/body;\n"
                                       << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
                                       << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
                                       << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
                                       << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
                                       << "  include " << site << ";\n}\n";
    if (as) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (chown(entry.path().c_str(), as->pw_uid, as->pw_gid) != 0) throw std::runtime_error("chown");
      if (chown(dir.c_str(), as->pw_uid, as->pw_gid) != 0) throw std::runtime_error("chown");
    }
    const std::string conf = dir + "/nginx.conf", errors = dir + "/error.log";
    Pid = fork();
    if (Pid == 0) {
      if (as && (setgroups(0, nullptr) != 0 || setgid(as->pw_gid) != 0 || setuid(as->pw_uid) != 0)) _exit(126);
      execl(NginxProgram, NginxProgram, "-p", dir.c_str(), "-e", errors.c_str(), "-c", conf.c_str(), nullptr);
      _exit(127);
    }
    for (int tries = 0; tries < 200; ++tries) {
      if (const int fd = Connect(Port); fd >= 0) {
        close(fd);
        return;
      }
      usleep(25000);
    }
    Stop();
    throw std::runtime_error("nginx did not start: " + ReadAll(errors));
  }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;
  ~NginxProcess() { Stop(); }
  void Stop() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);  // fast shutdown
    int status = 0;
    for (int tries = 0; tries < 200 && waitpid(Pid, &status, WNOHANG) == 0; ++tries) usleep(25000);
    if (kill(Pid, SIGKILL) == 0) waitpid(Pid, &status, 0);
    Pid = -1;
  }
  pid_t Pid = -1;
  int Port;
};

}  // namespace tw::worldtest
