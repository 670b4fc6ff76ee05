#include "Introducer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SessionDirectory.h"

namespace tw::world {

Introducer::Introducer(SessionDirectory& directory, const std::string& host, int port, bool shared)
    : Introducer([&directory](uint32_t ip, uint16_t p, std::string_view bytes,
                              uint32_t local) { return directory.Datagram(ip, p, bytes, local); },
                 host, port, IntroducerMaxIn, IntroducerMaxOut, shared) {
  directory_ = &directory;
}

Introducer::Introducer(DatagramHandler handler, const std::string& host, int port, size_t maxIn, size_t maxOut,
                       bool shared)
    : handler_(std::move(handler)), maxIn_(maxIn), maxOut_(maxOut) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw IntroducerBindError(gai_strerror(rc), false);
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol);
  // Each datagram tells the address it was sent to: on a socket bound to
  // every address, the answer leaves from that one.
  const int on = 1;
  if (fd >= 0) setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
  if (fd >= 0 && shared) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  // Room for a burst while the thread is busy: a host's beacon waits in the
  // queue rather than being lost behind a flood (the system may give less).
  const int room = 1 << 20;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  bool inUse = false;
  if (fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    inUse = errno == EADDRINUSE;
    const int saved = errno;
    close(fd);
    errno = saved;
    fd = -1;
  }
  const std::string why = fd < 0 ? std::strerror(errno) : "";
  freeaddrinfo(found);
  if (fd < 0) throw IntroducerBindError(why, inUse);
  fd_ = fd;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
  port_ = ntohs(bound.sin_port);
}

Introducer::~Introducer() { Stop(); }

void Introducer::Start() {
  wake_ = eventfd(0, EFD_CLOEXEC);
  if (wake_ < 0) throw std::runtime_error(std::string("Can't start the introducer: ") + std::strerror(errno));
  thread_ = std::thread([this] { Loop(); });
  // Introductions other instances verified for hosts whose beacons come here.
  if (directory_) directory_->SetOutlet([this](const DirectoryDatagram& d) { Send(d); });
}

void Introducer::Stop() {
  if (directory_) directory_->SetOutlet({});  // nothing is sent once it returns
  if (thread_.joinable()) {
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) != sizeof one) std::perror("tarnwick-world: introducer wake-up");
    thread_.join();
  }
  std::lock_guard lock(fdMutex_);
  for (int* fd : {&fd_, &wake_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  port_ = 0;
}

void Introducer::Loop() {
  // Room to see that a datagram is too long; its length is the real one.
  std::vector<char> room(maxIn_ + 1);
  char* buf = room.data();
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // What has queued up, a bounded number at a time.
    for (int i = 0; i < 64; ++i) {
      sockaddr_in source{};
      iovec io{buf, room.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
      msghdr in{};
      in.msg_name = &source;
      in.msg_namelen = sizeof source;
      in.msg_iov = &io;
      in.msg_iovlen = 1;
      in.msg_control = control;
      in.msg_controllen = sizeof control;
      const ssize_t n = recvmsg(fd_, &in, MSG_TRUNC | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        continue;
      }
      if (source.sin_family != AF_INET) continue;
      uint32_t local = 0;  // the address it was sent to
      for (cmsghdr* c = CMSG_FIRSTHDR(&in); c; c = CMSG_NXTHDR(&in, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info{};
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          local = ntohl(info.ipi_addr.s_addr);
        }
      }
      // A datagram longer than the buffer stays longer than any the
      // directory takes.
      const std::string_view bytes(buf, std::min(static_cast<size_t>(n), room.size()));
      const auto reply = handler_(ntohl(source.sin_addr.s_addr), ntohs(source.sin_port), bytes, local);
      if (reply && !reply->Other) Send(*reply);
      if (reply && reply->Other && other_) other_(*reply);
    }
  }
}

void Introducer::Send(const DirectoryDatagram& d) {
  if (d.Bytes.size() > maxOut_) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(d.Ip);
  to.sin_port = htons(d.Port);
  iovec outIo{const_cast<char*>(d.Bytes.data()), d.Bytes.size()};
  msghdr out{};
  out.msg_name = &to;
  out.msg_namelen = sizeof to;
  out.msg_iov = &outIo;
  out.msg_iovlen = 1;
  alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (d.From != 0) {
    out.msg_control = outControl;
    out.msg_controllen = sizeof outControl;
    cmsghdr* c = CMSG_FIRSTHDR(&out);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(d.From);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  // A full send buffer loses the datagram, as the network may.
  std::lock_guard lock(fdMutex_);
  if (fd_ >= 0) sendmsg(fd_, &out, MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool HasIpv4(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace tw::world
