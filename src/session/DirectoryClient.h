// The session component's side of the world server's session directory: the
// addresses of its requests, the checks on its answers, and the listing that
// keeps a hosted session registered (renewed on a thread of its own,
// withdrawn when it ends). Wire format: docs/protocol.md, "Session directory".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Http.h"
#include "session/SessionNet.h"

namespace tw::session {

// Bounds on what a directory may say; anything beyond is not taken.
inline constexpr size_t kDirectoryMaxAnswer = 16 * 1024;  // bytes of one answer
inline constexpr size_t kDirectoryMaxListed = 50;         // sessions of one list
inline constexpr size_t kDirectoryMaxName = 16;           // characters of a session name
inline constexpr int kDirectoryMaxMost = 64;              // players of a session

struct DirectorySession {
  FoundSession Session;  // Host: the public address and session port the directory saw
  bool InMatch = false;
  int HostLegMs = -1;  // the host's round trip to the directory, as it reports it (-1: unknown)
  char HostRouter = 0;  // its router's kind, as it reports it ('c', 'p', 's'; 0 unknown)
};

// What a host tells the directory.
struct DirectoryOffer {
  std::string Guid;
  int Version = 0;
  uint64_t SessionId = 0;
  std::string Name;
  int Players = 1;
  int Most = 6;
  bool InMatch = false;
  uint16_t Port = 0;
  std::string Key;  // the listing key: 32 hex digits every member can make
  int LegMs = -1;   // our round trip to the directory, sent with renewals once known
  char Router = 0;  // our router's kind ('c', 'p', 's'), sent with renewals once known
};

std::string DirectoryListUrl(const std::string& site, const std::string& guid, int version);
std::string DirectoryRegisterUrl(const std::string& site, const DirectoryOffer& offer);
// `legMs` < 0, `router` 0: not sent.
std::string DirectoryRenewUrl(const std::string& site, const std::string& ticket, int players, bool inMatch,
                              int legMs = -1, char router = 0);
std::string DirectoryWithdrawUrl(const std::string& site, const std::string& ticket);

// A list answer: the sessions that can be joined, in the directory's order,
// one per session identifier, at most kDirectoryMaxListed. nullopt when the
// answer is not a list at all (too long, no "OK|count|" line). A row that
// fails a check (address, port, identifier, counts, name, the host's leg
// and router when it has them) is left out.
std::optional<std::vector<DirectorySession>> ParseDirectoryList(const std::string& body);

// Where the directory's UDP introducer is: the site's host and port (the
// HTTP port; 80 or 443 by scheme when none is given). nullopt when the site
// names no host or a port out of range. The host is resolved by the caller.
struct DirectorySiteAddress {
  std::string Host;
  uint16_t Port = 0;
  bool operator==(const DirectorySiteAddress&) const = default;
};
std::optional<DirectorySiteAddress> DirectoryIntroducer(const std::string& site);

struct DirectoryTicket {
  std::string Ticket;
  int LifetimeSeconds = 0;
};
// A registration answer "OK|TICKET|LIFETIME|"; nullopt for anything else.
std::optional<DirectoryTicket> ParseDirectoryTicket(const std::string& body);

// Keeps one hosted session listed: registers at once, renews every
// `renewMs` (0: a third of the lifetime the directory gives), registers again
// when the directory has forgotten it, retries after a failure. Update()
// passes a new player count or match state (sent with the next renewal,
// which comes at once) and our leg to the directory (sent with the next
// renewal when it comes). `router`, when given, is asked after the
// registration (and after the next two renewals while it does not know), on
// the listing's thread: its answer goes with the renewals.
// The destructor withdraws the entry.
class DirectoryListing {
 public:
  DirectoryListing(std::unique_ptr<IHttpClient> http, std::string site, DirectoryOffer offer, int renewMs,
                   std::function<char()> router = {});
  ~DirectoryListing();
  DirectoryListing(const DirectoryListing&) = delete;
  DirectoryListing& operator=(const DirectoryListing&) = delete;

  void Update(int players, bool inMatch, int legMs = -1);
  // The entry's ticket while the directory lists it ("" when not).
  std::string Ticket();

 private:
  void Run();
  // One exchange; false when it failed (the server could not be reached or
  // did not answer as it should).
  bool Exchange(std::unique_lock<std::mutex>& lock);

  std::unique_ptr<IHttpClient> http_;
  std::string site_;
  std::function<char()> router_;
  static constexpr int kRouterAsks = 3;
  int routerAsks_ = 0;
  int renewMs_;
  std::mutex mu_;
  std::condition_variable cv_;
  DirectoryOffer offer_;
  bool changed_ = false;
  bool stop_ = false;
  std::string ticket_;
  int intervalMs_ = 5000;
  std::thread thread_;
};

}  // namespace tw::session
