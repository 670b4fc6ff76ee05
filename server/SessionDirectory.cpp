#include "SessionDirectory.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

namespace tw::world {
namespace {

const std::set<std::string> kKeys = {"op", "guid", "v", "sid", "name", "players", "most", "match", "port", "ticket"};

DirectoryReply Bad() { return {400, "ERR|bad request"}; }
DirectoryReply NoEntry() { return {404, "ERR|no such entry"}; }

// Decimal digits only, no sign, no leading zeros, within [low, high].
std::optional<int> Number(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 5 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return std::nullopt;
  return v;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, any case; upper case, or "".
std::string Guid(const std::string& text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return "";
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !IsHex(text[i])) return "";
  }
  return Upper(text);
}

// 16 hex digits, not all zero; upper case, or "".
std::string SessionId(const std::string& text) {
  if (text.size() != 16 || !std::all_of(text.begin(), text.end(), IsHex)) return "";
  if (text.find_first_not_of('0') == std::string::npos) return "";
  return Upper(text);
}

// What a lobby row can show: letters, digits, blanks, '-' and '_'; not only blanks.
bool GoodName(const std::string& name) {
  if (name.empty() || name.size() > DirectoryNameMax) return false;
  if (name.find_first_not_of(' ') == std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
  });
}

// 24 capital letters and digits.
std::string RandomTicket() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(std::random_device{}()) << 32)};
  std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
  std::string t(24, 'A');
  for (char& c : t) c = kAlphabet[pick(rng)];
  return t;
}

bool IsIpv4(const std::string& address) {
  in_addr a{};
  return inet_pton(AF_INET, address.c_str(), &a) == 1;
}

// Host order both ways: 10.0.0.1 is 0x0A000001.
std::string DottedIp(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
         "." + std::to_string(ip & 255);
}
uint32_t IpOf(const std::string& dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

// Little-endian fields of an introducer datagram.
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint64_t Get(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[at + static_cast<size_t>(i)]);
  return v;
}
std::string Header(const char* magic) {
  std::string out(magic, 4);
  out += static_cast<char>(IntroducerVersion);
  return out;
}

std::string HexId(uint64_t id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, id >>= 4) out[static_cast<size_t>(i)] = kDigits[id & 15];
  return out;
}

}  // namespace

SessionDirectory::SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs,
                                   std::function<std::string()> newTicket)
    : limits_(limits), now_(std::move(nowMs)), newTicket_(newTicket ? std::move(newTicket) : RandomTicket) {}

IntroducerCounts SessionDirectory::Counts() {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::optional<DirectoryDatagram> SessionDirectory::Datagram(uint32_t sourceIp, uint16_t sourcePort,
                                                            std::string_view bytes, uint32_t localIp) {
  const int64_t now = now_();
  const std::string source = DottedIp(sourceIp);
  std::lock_guard lock(mutex_);
  auto drop = [this]() -> std::optional<DirectoryDatagram> {
    ++counts_.Dropped;
    return std::nullopt;
  };
  // Every datagram counts, as every HTTP request does: whatever comes in,
  // no address makes the directory send faster than its rate.
  if (!Allow(source, now)) return drop();
  if (bytes.size() > IntroducerMaxIn || bytes.size() < 5 || sourceIp == 0 || sourcePort == 0) return drop();
  if (static_cast<uint8_t>(bytes[4]) != IntroducerVersion) return drop();
  const std::string_view magic = bytes.substr(0, 4);
  Expire(now);
  if (magic == "TWDB") {
    // Text: a length byte, then exactly that many bytes, nothing after.
    if (bytes.size() < 6) return drop();
    const size_t length = static_cast<uint8_t>(bytes[5]);
    if (length == 0 || length > IntroducerTicketMax || bytes.size() != 6 + length) return drop();
    return Beacon(source, sourceIp, sourcePort, bytes.substr(6), localIp);
  }
  if (magic == "TWDJ") {
    if (bytes.size() != 13) return drop();
    return Intent(sourceIp, sourcePort, Get(bytes, 5, 8));
  }
  return drop();
}

std::optional<DirectoryDatagram> SessionDirectory::Beacon(const std::string& source, uint32_t ip, uint16_t port,
                                                          std::string_view ticket, uint32_t localIp) {
  auto it = entries_.find(std::string(ticket));
  // As with a renewal: the ticket, from the address that registered it.
  if (it == entries_.end() || it->second.Source != source) {
    ++counts_.Dropped;
    return std::nullopt;
  }
  // Not a renewal: the entry's lifetime is the HTTP renewals' business.
  it->second.SeenPort = port;
  it->second.SeenBy = localIp;
  ++counts_.Beacons;
  DirectoryDatagram seen{ip, port, Header("TWDS"), localIp};
  Put(seen.Bytes, ip, 4);
  Put(seen.Bytes, port, 2);
  return seen;
}

std::optional<DirectoryDatagram> SessionDirectory::Intent(uint32_t ip, uint16_t port, uint64_t sessionId) {
  if (sessionId == 0) {
    ++counts_.Dropped;
    return std::nullopt;
  }
  ++counts_.Intents;
  // The host a list shows for the identifier: its oldest entry.
  const std::string sid = HexId(sessionId);
  const Entry* host = nullptr;
  for (const auto& [ticket, e] : entries_)
    if (e.SessionId == sid && (!host || e.Registered < host->Registered)) host = &e;
  if (!host || host->SeenPort == 0) return std::nullopt;
  ++counts_.Introductions;
  // From where the host's beacons go: the one address its router lets in.
  DirectoryDatagram introduce{IpOf(host->Source), host->SeenPort, Header("TWDI"), host->SeenBy};
  Put(introduce.Bytes, sessionId, 8);
  Put(introduce.Bytes, ip, 4);
  Put(introduce.Bytes, port, 2);
  return introduce;
}

size_t SessionDirectory::Size() {
  std::lock_guard lock(mutex_);
  Expire(now_());
  return entries_.size();
}

DirectoryReply SessionDirectory::Handle(const std::string& source, const DirectoryArgs& args, size_t queryLength,
                                        bool head) {
  const int64_t now = now_();
  std::lock_guard lock(mutex_);
  // Every request counts against its address, the malformed ones first of all.
  if (!Allow(source, now)) return {429, "ERR|slow down"};
  if (queryLength > limits_.MaxQuery) return {414, "ERR|request too long"};
  std::map<std::string, std::string> a;
  for (const auto& [key, value] : args) {
    // Known keys only, each once, each with a value.
    if (!kKeys.count(key) || !value || !a.emplace(key, *value).second) return Bad();
  }
  Expire(now);
  const std::string op = a.count("op") ? a["op"] : "";
  if (op == "list") return List(a);
  if (op != "register" && op != "renew" && op != "withdraw") return Bad();
  if (head) return {405, "ERR|GET only"};  // these write
  if (op == "register") return Register(source, a, now);
  if (op == "renew") return Renew(source, a, now);
  return Withdraw(source, a);
}

DirectoryReply SessionDirectory::Register(const std::string& source, const std::map<std::string, std::string>& a,
                                          int64_t now) {
  auto field = [&](const char* key) -> std::string {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
  };
  if (a.size() != 9) return Bad();  // op and the eight fields, nothing else
  Entry e;
  e.Source = source;
  e.Guid = Guid(field("guid"));
  const auto version = Number(field("v"), 1, 255);
  e.SessionId = SessionId(field("sid"));
  e.Name = field("name");
  const auto most = Number(field("most"), 2, DirectoryMostMax);
  const auto players = Number(field("players"), 1, DirectoryMostMax);
  const auto port = Number(field("port"), 1, 65535);
  const std::string match = field("match");
  if (e.Guid.empty() || !version || e.SessionId.empty() || !GoodName(e.Name) || !most || !players ||
      *players > *most || !port || (match != "0" && match != "1"))
    return Bad();
  // Game sessions are IPv4: a host seen over IPv6 could not be reached.
  if (!IsIpv4(source)) return {400, "ERR|IPv4 only"};
  e.Version = *version;
  e.Most = *most;
  e.Players = *players;
  e.Port = static_cast<uint16_t>(*port);
  e.InMatch = match == "1";
  e.Registered = static_cast<int64_t>(++order_);
  e.Renewed = now;
  // The same host port registering again (a host that lost its ticket)
  // takes the place of its old entry.
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.Source == source && it->second.Port == e.Port) {
      Remove(it);
      break;
    }
  }
  if (perSource_[source] >= limits_.MaxPerAddress) {
    if (perSource_[source] == 0) perSource_.erase(source);
    return {403, "ERR|too many sessions"};
  }
  if (entries_.size() >= limits_.MaxEntries) {
    if (perSource_[source] == 0) perSource_.erase(source);
    return {503, "ERR|directory full"};
  }
  std::string ticket = newTicket_();
  while (entries_.count(ticket)) ticket = newTicket_();
  entries_.emplace(ticket, std::move(e));
  ++perSource_[source];
  return {200, "OK|" + ticket + "|" + std::to_string(limits_.LifetimeMs / 1000) + "|"};
}

DirectoryReply SessionDirectory::Renew(const std::string& source, const std::map<std::string, std::string>& a,
                                       int64_t now) {
  if (a.size() != 4 || !a.count("ticket") || !a.count("players") || !a.count("match")) return Bad();
  const auto players = Number(a.at("players"), 1, DirectoryMostMax);
  const std::string match = a.at("match");
  if (!players || (match != "0" && match != "1")) return Bad();
  auto it = entries_.find(a.at("ticket"));
  // A ticket is good only from the address that registered it.
  if (it == entries_.end() || it->second.Source != source) return NoEntry();
  if (*players > it->second.Most) return Bad();
  it->second.Players = *players;
  it->second.InMatch = match == "1";
  it->second.Renewed = now;
  return {200, "OK|"};
}

DirectoryReply SessionDirectory::Withdraw(const std::string& source, const std::map<std::string, std::string>& a) {
  if (a.size() != 2 || !a.count("ticket")) return Bad();
  auto it = entries_.find(a.at("ticket"));
  if (it == entries_.end() || it->second.Source != source) return NoEntry();
  Remove(it);
  return {200, "OK|"};
}

DirectoryReply SessionDirectory::List(const std::map<std::string, std::string>& a) {
  if (a.size() != 3) return Bad();
  const std::string guid = Guid(a.count("guid") ? a.at("guid") : "");
  const auto version = Number(a.count("v") ? a.at("v") : "", 1, 255);
  if (guid.empty() || !version) return Bad();
  // Sessions that can still be joined, oldest first.
  std::vector<const Entry*> found;
  for (const auto& [ticket, e] : entries_)
    if (e.Guid == guid && e.Version == *version && e.Players < e.Most) found.push_back(&e);
  std::sort(found.begin(), found.end(), [](const Entry* x, const Entry* y) { return x->Registered < y->Registered; });
  // One row per session: a later entry naming a listed session's identifier
  // (a new host's, while the old one's runs out, or an impostor's) waits.
  std::set<std::string> seen;
  std::erase_if(found, [&](const Entry* e) { return !seen.insert(e->SessionId).second; });
  if (found.size() > limits_.MaxListed) found.resize(limits_.MaxListed);
  std::string body = "OK|" + std::to_string(found.size()) + "|\n";
  for (const Entry* e : found) {
    // Once its beacons are seen, the port the world reaches the host on.
    const uint16_t port = e->SeenPort ? e->SeenPort : e->Port;
    body += e->Source + "|" + std::to_string(port) + "|" + e->SessionId + "|" + std::to_string(e->Players) + "|" +
            std::to_string(e->Most) + "|" + (e->InMatch ? "1" : "0") + "|" + e->Name + "|\n";
  }
  return {200, body};
}

bool SessionDirectory::Allow(const std::string& source, int64_t now) {
  if (limits_.RequestsPerMinute <= 0) return true;
  const double burst = std::max(1, limits_.RequestBurst);
  const double perMinute = limits_.RequestsPerMinute;
  // Whole requests come back exactly: elapsed × rate / 60000.
  auto refill = [&](int64_t since) { return static_cast<double>(std::max<int64_t>(0, now - since)) * perMinute / 60000.0; };
  if (buckets_.size() > 100000) {
    // Full buckets say nothing: dropped when the table grows.
    std::erase_if(buckets_, [&](const auto& kv) {
      return kv.second.Level + refill(kv.second.Seen) >= burst;
    });
  }
  Bucket& b = buckets_.try_emplace(source, Bucket{burst, now}).first->second;
  b.Level = std::min(burst, b.Level + refill(b.Seen));
  b.Seen = now;
  if (b.Level < 1) return false;
  b.Level -= 1;
  return true;
}

void SessionDirectory::Expire(int64_t now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (now - it->second.Renewed >= limits_.LifetimeMs) Remove(it);
    it = next;
  }
}

void SessionDirectory::Remove(std::unordered_map<std::string, Entry>::iterator it) {
  auto count = perSource_.find(it->second.Source);
  if (count != perSource_.end() && --count->second == 0) perSource_.erase(count);
  entries_.erase(it);
}

}  // namespace tw::world
