/*
 * Keeps a hosted session listed on an HTTP directory and reads what the directory answers. The
 * free functions build the request URLs and check each answer field by field before any of it is
 * used. A DirectoryListing runs one thread that registers, renews with the ticket it was given and
 * withdraws at the end; a failed renewal drops the ticket, which leads back to registering.
 * Callers on other threads share the offer and the ticket with it under one mutex, which is
 * released around every request so that they need not wait for the network.
 */
#include "session/DirectoryClient.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <exception>

namespace tw::session {
namespace {

// Escapes every byte but letters, digits, '-' and '_', so an '&' in a session name cannot start a
// new parameter. The bytes are read as unsigned, which keeps the table index in range: 0xE9 gives
// 14 and 9, hence %E9.
std::string Encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Filled from the right to a fixed width, so 0x1F becomes 000000000000001F; Row accepts ids of
// exactly 16 digits.
std::string Hex16(uint64_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) out[static_cast<size_t>(i)] = kHex[v & 15];
  return out;
}

std::string Base(const std::string& site) {
  std::string s = site;
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s + "/sessions?";
}

// Fields of one line split at '|'; the line must end with '|'.
std::optional<std::vector<std::string>> Fields(const std::string& line) {
  // The closing bar shows that the line arrived whole. "OK|3|" gives two fields, and "a||" gives
  // "a" and an empty one, so empty fields keep their place.
  if (line.empty() || line.back() != '|') return std::nullopt;
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(line.substr(start, bar - start));
  return out;
}

// Decimal, no sign, no leading zero, within [low, high].
std::optional<long> Number(const std::string& text, long low, long high) {
  // Six digits at most, so the sum below stays under a million and cannot overflow. "0" passes,
  // "05" does not.
  if (text.empty() || text.size() > 6 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return std::nullopt;
  return v;
}

bool GoodName(const std::string& name) {
  if (name.empty() || name.size() > kDirectoryMaxName || name.find_first_not_of(' ') == std::string::npos)
    return false;
  // Plain ASCII ranges, independent of the locale; the '|' and line breaks that structure the list
  // are excluded with all other characters.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
  });
}

// A host one can join: a dotted IPv4 unicast address (not 0/8, not
// loopback-broadcast, multicast or the broadcast address).
std::optional<uint32_t> HostAddress(const std::string& text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  // In host order the first octet is on top, so the shifts below can test it: 224 gives 14 and is
  // refused, 223 gives 13 and passes.
  const uint32_t ip = ntohl(a.s_addr);
  if ((ip >> 24) == 0 || (ip >> 28) >= 14) return std::nullopt;  // 0/8, 224/4 multicast, 240/4 and broadcast
  return ip;
}

// Turns one line into a session, or nothing: a single bad field discards the whole row, and the
// caller goes on with the next.
std::optional<DirectorySession> Row(const std::string& line) {
  const auto f = Fields(line);
  // Two more fields when asked for: the host's leg to the directory and its
  // router's kind (each empty when the host has not said).
  if (!f || (f->size() != 7 && f->size() != 9)) return std::nullopt;
  // Starts as a present -1, meaning not told. Only a field that is there but malformed empties the
  // optional, so the check below can tell the two apart.
  std::optional<long> leg = -1;
  if (f->size() == 9 && !(*f)[7].empty()) leg = Number((*f)[7], 0, kMaxLegMs);
  const std::string router = f->size() == 9 ? (*f)[8] : "";
  if (!leg || !(router.empty() || router == "c" || router == "p" || router == "s")) return std::nullopt;
  const auto ip = HostAddress((*f)[0]);
  const auto port = Number((*f)[1], 1, 65535);
  const std::string& sid = (*f)[2];
  const auto players = Number((*f)[3], 1, kDirectoryMaxMost);
  const auto most = Number((*f)[4], 2, kDirectoryMaxMost);
  const std::string& match = (*f)[5];
  // A full session is dropped here as one nobody can join: 5 of 6 passes, 6 of 6 does not.
  if (!ip || !port || !players || !most || *players >= *most || (match != "0" && match != "1") ||
      !GoodName((*f)[6]) || sid.size() != 16)
    return std::nullopt;
  // Sixteen digits of four bits fill the 64 exactly. Zero is refused, and SearchDirectory relies
  // on that when it uses 0 for "no session chosen yet".
  uint64_t id = 0;
  for (char c : sid) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    id = id << 4 | static_cast<uint64_t>(d);
  }
  if (id == 0) return std::nullopt;
  DirectorySession s;
  s.Session.Name = (*f)[6];
  s.Session.Host = {*ip, static_cast<uint16_t>(*port)};
  s.Session.SessionId = id;
  s.Session.Players = static_cast<int>(*players);
  s.Session.MaxPlayers = static_cast<int>(*most);
  s.InMatch = match == "1";
  s.HostLegMs = static_cast<int>(*leg);
  s.HostRouter = router.empty() ? 0 : router[0];
  return s;
}

}  // namespace

std::string DirectoryListUrl(const std::string& site, const std::string& guid, int version) {
  // The last parameter asks for the two extra fields, the host's leg and its router's kind, that
  // Row reads from nine-field lines.
  return Base(site) + "op=list&guid=" + Encode(guid) + "&v=" + std::to_string(version) + "&paths=1";
}

std::string DirectoryRegisterUrl(const std::string& site, const DirectoryOffer& o) {
  return Base(site) + "op=register&guid=" + Encode(o.Guid) + "&v=" + std::to_string(o.Version) +
         "&sid=" + Hex16(o.SessionId) + "&name=" + Encode(o.Name) + "&players=" + std::to_string(o.Players) +
         "&most=" + std::to_string(o.Most) + "&match=" + (o.InMatch ? "1" : "0") + "&port=" + std::to_string(o.Port) +
         "&key=" + Encode(o.Key);
}

// An unknown leg (negative) or router kind is left out of the request altogether rather than sent
// as a value.
std::string DirectoryRenewUrl(const std::string& site, const std::string& ticket, int players, bool inMatch,
                              int legMs, char router) {
  return Base(site) + "op=renew&ticket=" + Encode(ticket) + "&players=" + std::to_string(players) +
         "&match=" + (inMatch ? "1" : "0") +
         (legMs >= 0 ? "&leg=" + std::to_string(std::min(legMs, kMaxLegMs)) : std::string()) +
         (router == 'c' || router == 'p' || router == 's' ? std::string("&router=") + router : std::string());
}

std::string DirectoryWithdrawUrl(const std::string& site, const std::string& ticket) {
  return Base(site) + "op=withdraw&ticket=" + Encode(ticket);
}

// Nothing means that the answer was no list at all; an empty vector is a valid list without usable
// rows. SearchDirectory throws only for the first.
std::optional<std::vector<DirectorySession>> ParseDirectoryList(const std::string& body) {
  if (body.size() > kDirectoryMaxAnswer) return std::nullopt;
  const size_t eol = body.find('\n');
  const auto head = Fields(body.substr(0, eol));
  if (!head || head->size() != 2 || (*head)[0] != "OK") return std::nullopt;
  const auto count = Number((*head)[1], 0, 1000000);
  if (!count) return std::nullopt;
  std::vector<DirectorySession> out;
  size_t start = eol == std::string::npos ? body.size() : eol + 1;
  // The announced count limits the lines read, and malformed or repeated ones use it up too. A
  // body shorter than announced simply ends the loop.
  for (long row = 0; row < *count && start < body.size() && out.size() < kDirectoryMaxListed; ++row) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    auto s = Row(body.substr(start, end - start));
    start = end + 1;
    if (!s) continue;
    // The first row of a session id wins, so each session has one index in the list.
    const bool dup = std::any_of(out.begin(), out.end(), [&](const DirectorySession& d) {
      return d.Session.SessionId == s->Session.SessionId;
    });
    if (!dup) out.push_back(std::move(*s));
  }
  return out;
}

std::optional<DirectoryTicket> ParseDirectoryTicket(const std::string& body) {
  // The whole body is taken as one line, so it must end at its third bar; even a line break after
  // that is refused.
  if (body.size() > 256) return std::nullopt;
  const auto f = Fields(body);
  if (!f || f->size() != 3 || (*f)[0] != "OK") return std::nullopt;
  const std::string& ticket = (*f)[1];
  if (ticket.empty() || ticket.size() > 64 ||
      !std::all_of(ticket.begin(), ticket.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }))
    return std::nullopt;
  const auto lifetime = Number((*f)[2], 3, 3600);
  if (!lifetime) return std::nullopt;
  return DirectoryTicket{ticket, static_cast<int>(*lifetime)};
}

DirectoryListing::DirectoryListing(std::unique_ptr<IHttpClient> http, std::string site, DirectoryOffer offer,
                                   int renewMs, std::function<char()> router)
    : http_(std::move(http)), site_(std::move(site)), router_(std::move(router)), renewMs_(renewMs),
      offer_(std::move(offer)),
      intervalMs_(renewMs > 0 ? renewMs : 5000) {
  // Started in the body, when the members that Run reads have been initialized.
  thread_ = std::thread([this] { Run(); });
}

DirectoryListing::~DirectoryListing() {
  {
    // Set under the mutex so that the thread cannot miss it between testing its condition and
    // going to sleep. The join then lasts until any request or router check under way and the
    // withdrawal are done.
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void DirectoryListing::Update(int players, bool inMatch, int legMs) {
  {
    std::lock_guard lock(mu_);
    offer_.LegMs = legMs;  // waits for the next renewal
    // A new leg alone does not wake the thread; otherwise a varying measurement would cause a
    // request at nearly every Pump.
    if (offer_.Players == players && offer_.InMatch == inMatch) return;
    offer_.Players = players;
    offer_.InMatch = inMatch;
    changed_ = true;
  }
  cv_.notify_all();
}

std::string DirectoryListing::Ticket() {
  std::lock_guard lock(mu_);
  return ticket_;
}

// Makes one request: a registration without a ticket, a renewal with one. It is entered and left
// with the lock held but gives it up in between, so it works on copies of the offer and ticket.
bool DirectoryListing::Exchange(std::unique_lock<std::mutex>& lock) {
  const DirectoryOffer offer = offer_;
  const std::string ticket = ticket_;
  // Cleared before the lock is released: an Update during the request sets it again, and the next
  // wait returns at once to send the newer state.
  changed_ = false;
  lock.unlock();
  std::optional<DirectoryTicket> got;
  bool renewed = false;
  try {
    if (ticket.empty())
      got = ParseDirectoryTicket(http_->Get(DirectoryRegisterUrl(site_, offer)));
    else
      renewed = http_->Get(DirectoryRenewUrl(site_, ticket, offer.Players, offer.InMatch, offer.LegMs, offer.Router)).rfind("OK|", 0) == 0;
  } catch (const std::exception&) {
    // Unreachable, or the directory forgot us: registering again (which
    // takes the place of our old entry) mends both.
  }
  lock.lock();
  if (got) {
    ticket_ = got->Ticket;
    // A third of the lifetime leaves room for a lost renewal: 15 seconds give 5000 ms. A
    // registration sets this interval; renewals leave it as it is.
    intervalMs_ = renewMs_ > 0 ? renewMs_ : std::max(1000, got->LifetimeSeconds * 1000 / 3);
  } else if (!renewed) {
    // Without a ticket the next round registers afresh, and callers of Ticket() see an empty one
    // meanwhile.
    ticket_.clear();
    return false;
  }
  return true;
}

void DirectoryListing::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    Exchange(lock);
    if (router_ && !ticket_.empty() && offer_.Router == 0 && routerAsks_ < kRouterAsks) {
      // Once listed, what our router does (it takes a moment: the list
      // shows the game meanwhile); asked again at the next renewals while
      // the server's answers were lost (a few times: a server without its
      // relay never answers, and the listing's end waits for an ask).
      ++routerAsks_;
      // The check can take a while, and Update and Ticket must not block on it.
      lock.unlock();
      char kind = 0;
      try {
        kind = router_();
      } catch (const std::exception&) {
        // unknown: the renewals say nothing of it
      }
      lock.lock();
      // Goes out with the next renewal; a kind of 0 leaves the question open for another round.
      offer_.Router = kind;
    }
    // Not listed: tried again, but never more than once a second.
    const int wait = ticket_.empty() ? std::max(intervalMs_, 1000) : intervalMs_;
    // The condition is tested before sleeping as well, so a stop or change that came while the
    // lock was released is acted on without delay.
    cv_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return stop_ || changed_; });
  }
  // Nothing to withdraw when the last exchange failed or none was made.
  if (ticket_.empty()) return;
  const std::string url = DirectoryWithdrawUrl(site_, ticket_);
  lock.unlock();
  try {
    http_->Get(url);
  } catch (const std::exception&) {
    // The entry runs out by itself.
  }
}

// Takes host and port from the site's address, with 443 for https and 80 otherwise when no port is
// given. A port that is malformed or out of range yields nothing rather than the default.
std::optional<DirectorySiteAddress> DirectoryIntroducer(const std::string& site) {
  std::string rest = site;
  long port = 80;
  if (const size_t scheme = rest.find("://"); scheme != std::string::npos) {
    if (rest.compare(0, scheme, "https") == 0) port = 443;
    rest = rest.substr(scheme + 3);
  }
  // The path goes first, so that an '@' or ':' in it is not mistaken for part of the host. The
  // user part goes next, as it may hold a colon of its own.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  std::string host = rest;
  if (const size_t colon = rest.rfind(':'); colon != std::string::npos) {
    host = rest.substr(0, colon);
    const auto given = Number(rest.substr(colon + 1), 1, 65535);
    if (!given) return std::nullopt;
    port = *given;
  }
  if (host.empty()) return std::nullopt;
  return DirectorySiteAddress{host, static_cast<uint16_t>(port)};
}

}  // namespace tw::session
