// The HTTP plumbing under the world server's routes (libmicrohttpd): one
// request's state, its query and headers, the checks every request passes
// before it is routed, the answer, and the addresses of clients and of the
// listening socket.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Metrics.h"

struct MHD_Connection;
struct sockaddr;

namespace tw::world {

struct StoreWait;

// One request, from its request line to the end of its answer.
struct Exchange {
  std::string RawPath;     // as received, before any decoding, without the query
  size_t QueryLength = 0;  // bytes after the '?', as received
  std::chrono::steady_clock::time_point Began = std::chrono::steady_clock::now();
  std::string Method;
  std::string Client;
  RouteKind Kind = RouteOther;
  int Status = 0;
  bool Owed = false;       // counted among the requests owed an answer
  bool Answered = false;   // a reply is queued
  bool Head = false;
  bool Checked = false;    // headers looked at; routed in the next call
  bool ControlInArgs = false;  // a control byte in the decoded query
  // While the connection is suspended for the store: its answer, given by
  // the store or at the deadline, whichever comes first.
  std::shared_ptr<StoreWait> Waiting;
};

// Query arguments in order; a key without '=' has no value.
struct Args {
  std::vector<std::pair<std::string, std::optional<std::string>>> Items;
  bool Has(const char* key) const;
  std::string Value(const char* key) const;
};
Args QueryArgs(MHD_Connection* conn);

const char* Header(MHD_Connection* conn, const char* name);

// The refusal every request of this server gets before it is routed
// (method, header count, bodies, two framings of one body, a header name
// that is no token, a length that is not one number), or none.
struct Refusal {
  int Status = 0;  // 0: none
  const char* Body = "";
  RefusalKind Why = RefusedOther;
};
Refusal CheckRequest(MHD_Connection* conn, const char* method, size_t uploadSize, int maxHeaders);

// Whether the raw query, its %-escapes decoded, holds a control byte (NUL
// included): an argument a C string would cut short, or a log or page
// could be fooled by.
bool ControlInQuery(std::string_view query);

// Queues the answer; `closing` ends the connection after it (as every
// refusal does). False when it could not be queued.
bool QueueAnswer(MHD_Connection* conn, Exchange& ex, int status, const std::string& body, bool html, bool closing);

// A numeric address; IPv4 clients of an IPv6 socket as IPv4.
std::string AddressText(const sockaddr* addr);
// A numeric address in its normal spelling, or "" when it is none.
std::string NormalAddress(std::string text);
// The client's address: the peer's, or behind `trustedProxy` the last
// entry of its X-Forwarded-For.
std::string ClientAddress(MHD_Connection* conn, const std::string& trustedProxy);

// A listening TCP socket on host:port; throws std::runtime_error.
int BindListener(const std::string& host, int port, int backlog);
// Whether `host` is IPv6's "every address" (::), where a listener serves
// both stacks.
bool IsIpv6Any(const std::string& host);
// The port a socket is bound to.
int BoundPort(int fd);

// A path or any text from a client, fit for one log line: control
// characters, bytes over 126, backslashes and quotes as \xHH.
std::string LogEscape(std::string_view text);

}  // namespace tw::world
