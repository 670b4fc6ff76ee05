/*
 * Screens and answers HTTP requests on top of libmicrohttpd, and turns socket addresses into text.
 * CheckRequest reads only the method, the headers and the upload size, and its first failing test
 * decides the status; QueueAnswer then builds a reply, records it in the caller's Exchange and
 * hands it to the library. Client addresses, whether from the socket or a proxy's header, end up
 * in the one spelling AddressText prints, so they can be compared as strings. The functions keep
 * no state between calls. BindListener hands its caller an open descriptor, which BoundPort can
 * then be asked about.
 */
#include "HttpLayer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tw::world {

// Tells a key that is present without a value from one that is absent; Value gives "" for both.
bool Args::Has(const char* key) const {
  return std::any_of(Items.begin(), Items.end(), [&](const auto& kv) { return kv.first == key; });
}

std::string Args::Value(const char* key) const {
  // The first match wins when a key is repeated: for "a=1&a=2" the value of "a" is "1".
  for (const auto& kv : Items)
    if (kv.first == key) return kv.second.value_or("");
  return "";
}

Args QueryArgs(MHD_Connection* conn) {
  Args args;
  MHD_get_connection_values(
      conn, MHD_GET_ARGUMENT_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char* value) {
        // The library passes a null value for a key without '=', kept as nullopt so that "a" and
        // "a=" stay different. The callback can't capture, so the list arrives through `cls`.
        static_cast<Args*>(cls)->Items.emplace_back(key ? key : "",
                                                    value ? std::optional<std::string>(value) : std::nullopt);
        return MHD_YES;
      },
      &args);
  return args;
}

const char* Header(MHD_Connection* conn, const char* name) {
  return MHD_lookup_connection_value(conn, MHD_HEADER_KIND, name);
}

namespace {

// How many header lines have this name (any capitals).
int HeaderCount(MHD_Connection* conn, const char* name) {
  // A lookup by name yields a single value and would hide a repeated header, so the lines are
  // counted one by one.
  struct Count {
    const char* Name;
    int N = 0;
  } count{name};
  MHD_get_connection_values(
      conn, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) {
        auto* c = static_cast<Count*>(cls);
        if (key && strcasecmp(key, c->Name) == 0) ++c->N;
        return MHD_YES;
      },
      &count);
  return count.N;
}

}  // namespace

// Works on the raw bytes and decodes each escape once: "%0A" gives 0 * 16 + 10 = 10, a control
// byte, while "%250A" gives a '%' followed by the plain text "0A" and passes.
bool ControlInQuery(std::string_view query) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < query.size(); ++i) {
    int byte = static_cast<unsigned char>(query[i]);
    // The bound lets an escape end exactly at the last byte: in "%00", i = 0 and 0 + 2 < 3. A
    // cut-off or malformed escape such as "%4" or "%zz" is taken as a literal '%', and its other
    // characters are then tested by themselves.
    if (byte == '%' && i + 2 < query.size() && hex(query[i + 1]) >= 0 && hex(query[i + 2]) >= 0) {
      byte = hex(query[i + 1]) * 16 + hex(query[i + 2]);
      i += 2;
    }
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

namespace {

// A header name is a token (RFC 9110): white space before the colon makes
// it none, and a proxy may read the line as the header it nearly names.
bool Token(const char* name) {
  if (!name || !*name) return false;
  for (const char* c = name; *c; ++c) {
    const unsigned char b = static_cast<unsigned char>(*c);
    // strchr would also match the terminating NUL of its list, but the loop ends before a zero
    // byte gets here.
    if (b <= 0x20 || b >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", b)) return false;
  }
  return true;
}

bool AllTokens(MHD_Connection* conn) {
  bool all = true;
  MHD_get_connection_values(
      conn, MHD_HEADER_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) {
        if (Token(key)) return MHD_YES;
        *static_cast<bool*>(cls) = false;
        // MHD_NO ends the iteration: one bad name settles the result.
        return MHD_NO;
      },
      &all);
  return all;
}

// One non-negative decimal, nothing else (RFC 9112: "0, 45", "+0" and "-1"
// are no length).
bool Decimal(const char* text) {
  // An empty value is no number. The digits are only looked at, never converted, so a very long
  // length can't overflow.
  if (!text || !*text) return false;
  for (const char* c = text; *c; ++c)
    if (*c < '0' || *c > '9') return false;
  return true;
}

}  // namespace

Refusal CheckRequest(MHD_Connection* conn, const char* method, size_t uploadSize, int maxHeaders) {
  // The comparison is case-sensitive, as HTTP methods are: "get" is refused too.
  if (std::strcmp(method, "HEAD") != 0 && std::strcmp(method, "GET") != 0) return {405, "ERR|GET only"};
  // Without a callback the library just returns how many headers there are.
  if (MHD_get_connection_values(conn, MHD_HEADER_KIND, nullptr, nullptr) > maxHeaders)
    return {431, "ERR|too many headers"};
  // Two framings of one body (two lengths, or a length and a transfer
  // coding, or a length that is not one number) are read one way here and
  // another way by a proxy: whatever follows could pass for a second
  // request. Refused, the connection ends.
  if (!AllTokens(conn)) return {400, "ERR|bad header", RefusedFraming};
  // The framing tests come before the body test below, so that a request with two lengths is
  // reported as RefusedFraming with 400 and not as a plain 413.
  const int lengths = HeaderCount(conn, "Content-Length");
  const char* coding = Header(conn, "Transfer-Encoding");
  if (lengths > 1 || (lengths == 1 && coding)) return {400, "ERR|ambiguous length", RefusedFraming};
  if (lengths == 1 && !Decimal(Header(conn, "Content-Length"))) return {400, "ERR|bad length", RefusedFraming};
  // No request of this server has a body, in any transfer coding.
  const char* length = Header(conn, "Content-Length");
  // Only the exact text "0" counts as no body: "00" passes Decimal but is refused here.
  if ((length && std::strcmp(length, "0") != 0) || coding || uploadSize != 0) return {413, "ERR|no body expected"};
  if (Header(conn, "Content-Encoding")) return {415, "ERR|no encoded bodies"};
  return {};
}

bool QueueAnswer(MHD_Connection* conn, Exchange& ex, int status, const std::string& body, bool html, bool closing) {
  // The library may send the reply after this function has returned, when `body` can be gone,
  // hence the copy.
  MHD_Response* res =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  // On this path `ex` is left as it was.
  if (!res) return false;
  if (html) {
    MHD_add_response_header(res, "Content-Type", "text/html; charset=utf-8");
    MHD_add_response_header(res, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(res, "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
  } else {
    MHD_add_response_header(res, "Content-Type", "text/plain; charset=utf-8");
    MHD_add_response_header(res, "Cache-Control", "no-store");
  }
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(res, "Allow", "GET, HEAD");
  if (status == MHD_HTTP_TOO_MANY_REQUESTS) MHD_add_response_header(res, "Retry-After", "10");
  if (status == MHD_HTTP_SERVICE_UNAVAILABLE) MHD_add_response_header(res, "Retry-After", "5");
  // After a refused request, the connection ends with the reply.
  if (closing || status == 400 || status == 405 || status == 413 || status == 414 || status == 415 || status == 431)
    MHD_add_response_header(res, "Connection", "close");
  ex.Status = status;
  ex.Answered = true;
  const MHD_Result queued = MHD_queue_response(conn, static_cast<unsigned>(status), res);
  // Drops only this function's reference; a queued response is kept alive by the library until it
  // has been sent.
  MHD_destroy_response(res);
  return queued == MHD_YES;
}

std::string AddressText(const sockaddr* addr) {
  // The "?" remains for a null address or a family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "?";
  if (!addr) return text;
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  } else if (addr->sa_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr))
      inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, &a6->sin6_addr, text, sizeof text);
  }
  return text;
}

std::string NormalAddress(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  size_t start = text.find_first_not_of(" \t");
  text = start == std::string::npos ? "" : text.substr(start);
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  sockaddr_storage ss{};
  // inet_pton fills in the address alone; the family has to be set afterwards, as AddressText
  // chooses its branch by it.
  if (inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
    ss.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
    ss.ss_family = AF_INET6;
  } else {
    return "";
  }
  return AddressText(reinterpret_cast<sockaddr*>(&ss));
}

std::string ClientAddress(MHD_Connection* conn, const std::string& trustedProxy) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  std::string peer = AddressText(info ? info->client_addr : nullptr);
  // A comparison of strings: `trustedProxy` must be spelled as AddressText prints it, or the
  // header is ignored and the proxy's own address is returned.
  if (!trustedProxy.empty() && peer == trustedProxy) {
    // The proxy appends the address it saw: the last entry is the only one
    // it vouches for.
    if (const char* forwarded = Header(conn, "X-Forwarded-For")) {
      std::string list = forwarded;
      const size_t comma = list.rfind(',');
      std::string last = NormalAddress(comma == std::string::npos ? list : list.substr(comma + 1));
      // An entry that is no address falls back to the peer's.
      if (!last.empty()) return last;
    }
  }
  return peer;
}

// Tries the addresses `host` resolves to in turn and keeps the first that can be bound and
// listened on. The caller owns the returned descriptor and must close it.
int BindListener(const std::string& host, int port, int backlog) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    throw std::runtime_error("Can't listen on " + host + ":" + service + ": " + gai_strerror(rc));
  std::string why = "no address";
  int fd = -1;
  for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR lets a restart bind past connections in TIME_WAIT; it
    // does not let two servers share the port (that takes SO_REUSEPORT).
    const int on = 1;
    // This option and IPV6_V6ONLY below must be set before bind to have their effect on it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Inherited by every accepted socket: replies go out at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Every IPv6 address ("::") takes IPv4 clients too, as IPv4-mapped
    // addresses (counted as their IPv4 address); any other IPv6 address
    // takes IPv6 only.
    if (ai->ai_family == AF_INET6) {
      // Set explicitly in both cases, so the system's default for IPV6_V6ONLY doesn't matter.
      const int only = IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr) ? 0 : 1;
      setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, backlog) != 0) {
      // Read before close, which may change errno.
      why = std::strerror(errno);
      close(fd);
      // Back to -1 so that the loop goes on to the next address, and so that a failure on the last
      // one is seen below.
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) throw std::runtime_error("Can't listen on " + host + ":" + service + ": " + why);
  return fd;
}

// Looks at the address itself, not its spelling: "::", "[::]" and "0:0:0:0:0:0:0:0" all match.
// Names are not resolved.
bool IsIpv6Any(const std::string& host) {
  std::string text = host;
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  in6_addr a6{};
  return inet_pton(AF_INET6, text.c_str(), &a6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&a6);
}

int BoundPort(int fd) {
  // Zeroed, so that the result is 0 if getsockname fails.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

std::string LogEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Taken as unsigned: a negative char would be widened and printed with more than two hex digits.
  for (unsigned char c : text) {
    // Spaces are escaped as well, which keeps the result one word in the line: "a b" becomes
    // "a\x20b". Escaping the backslash keeps a client's literal "\x0A" apart from a real line
    // feed.
    if (c < 0x21 || c > 0x7e || c == '\\' || c == '"') {
      // Four characters, as in "\x0A", and the terminating NUL.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace tw::world
