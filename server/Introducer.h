// The session directory's introducer: a UDP socket on a thread of its own
// that hands every datagram to the directory and sends what it answers,
// from the address the datagram reached. The relay is served the same way,
// on a port of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tw::world {

class SessionDirectory;
struct DirectoryDatagram;

// One datagram in (source address and port in host order, the bytes, the
// address it was sent to); what to send in answer, if anything.
using DatagramHandler =
    std::function<std::optional<DirectoryDatagram>(uint32_t, uint16_t, std::string_view, uint32_t)>;

class Introducer {
 public:
  // Binds `host`:`port` (IPv4 only, as game sessions are; port 0 picks one),
  // `shared` with other sockets of this user bound the same way
  // (SO_REUSEPORT). Throws IntroducerBindError when the address cannot be
  // had. While it runs it also sends the introductions other instances
  // hand this one (SessionDirectory::SetOutlet).
  Introducer(SessionDirectory& directory, const std::string& host, int port, bool shared = false);
  // The same for any handler: datagrams longer than `maxIn` are passed on
  // as too long; answers longer than `maxOut` are not sent.
  Introducer(DatagramHandler handler, const std::string& host, int port, size_t maxIn, size_t maxOut,
             bool shared = false);
  ~Introducer();
  Introducer(const Introducer&) = delete;
  Introducer& operator=(const Introducer&) = delete;

  // Serves on a thread of its own until Stop (or destruction). Throws
  // std::runtime_error when the thread's wake-up cannot be made.
  void Start();
  // Safe to call twice; the socket is closed afterwards.
  void Stop();

  int Port() const { return port_; }

  // Sends `d` from the address it names (safe from any thread; nothing once
  // stopped).
  void Send(const DirectoryDatagram& d);
  // Who sends the answers meant to leave from the server's other socket
  // (DirectoryDatagram::Other); set before Start. Without one they are not
  // sent.
  void SetOther(std::function<void(const DirectoryDatagram&)> other) { other_ = std::move(other); }

 private:
  void Loop();

  DatagramHandler handler_;
  std::function<void(const DirectoryDatagram&)> other_;
  std::mutex fdMutex_;  // Send against Stop's close
  SessionDirectory* directory_ = nullptr;  // the directory's own introducer
  size_t maxIn_ = 0, maxOut_ = 0;
  int fd_ = -1;
  int wake_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Why an introducer could not bind, and whether only because the port is taken.
struct IntroducerBindError : std::runtime_error {
  IntroducerBindError(const std::string& why, bool inUse) : std::runtime_error(why), InUse(inUse) {}
  bool InUse;
};

// Whether `host` has an IPv4 address for the introducer to bind.
bool HasIpv4(const std::string& host);

}  // namespace tw::world
