#include "SessionDirectory.h"

#include <arpa/inet.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <climits>
#include <cstring>
#include <set>

#include "AddressKey.h"
#include "DirectoryAdmission.h"
#include "DirectoryEntry.h"
#include "PgDirectory.h"

namespace tw::world {
namespace directory_detail {

std::string DottedIp(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." + std::to_string((ip >> 8) & 255) +
         "." + std::to_string(ip & 255);
}
uint32_t IpOf(const std::string& dotted) {
  in_addr a{};
  return inet_pton(AF_INET, dotted.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

}  // namespace directory_detail

namespace {

const std::set<std::string> kKeys = {"op",   "guid",   "v",   "sid", "name", "players", "most",
                                     "match", "port", "ticket", "key", "leg", "router", "paths"};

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

// What a host may say of its router: "c" (lets in another port of an
// address it sent to), "p" (only the port it sent to), "s" (a port of its
// own for every destination).
bool RouterKind(const std::string& text) { return text == "c" || text == "p" || text == "s"; }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

// `digits` hex digits, any case; upper case, or "".
std::string Hex(const std::string& text, size_t digits) {
  if (text.size() != digits || !std::all_of(text.begin(), text.end(), IsHex)) return "";
  return Upper(text);
}

// Letters, digits, blanks, '-' and '_', 1 to 16 of them.
bool NameLetters(const std::string& name) {
  if (name.empty() || name.size() > DirectoryNameMax) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '_';
  });
}
// What a lobby row can show: those, not only blanks.
bool GoodName(const std::string& name) {
  return NameLetters(name) && name.find_first_not_of(' ') != std::string::npos;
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

std::array<uint8_t, 16> RandomSecret() {
  std::random_device device;
  std::array<uint8_t, 16> secret{};
  for (size_t i = 0; i < secret.size(); i += 4) {
    const uint32_t v = device();
    for (size_t j = 0; j < 4; ++j) secret[i + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  return secret;
}

uint64_t Seed(const std::array<uint8_t, 16>& secret) {
  const char tag[] = "list order";
  return SipHash24(secret.data(), tag, sizeof tag);
}

}  // namespace

using directory_detail::IpOf;

SessionDirectory::SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs,
                                   std::function<std::string()> newTicket,
                                   std::optional<std::array<uint8_t, 16>> secret)
    : SessionDirectory(limits, std::move(nowMs), std::move(newTicket), secret, nullptr) {}

SessionDirectory::SessionDirectory(DirectoryLimits limits, std::function<int64_t()> nowMs,
                                   std::function<std::string()> newTicket,
                                   std::optional<std::array<uint8_t, 16>> secret,
                                   std::unique_ptr<PgDirectory> shared)
    : limits_(limits),
      now_(std::move(nowMs)),
      newTicket_(newTicket ? std::move(newTicket) : RandomTicket),
      secret_(secret ? *secret : shared ? shared->Secret() : RandomSecret()),
      requests_(limits.RequestsPerMinute, limits.RequestBurst),
      // Some four buckets for every entry there may be (65,536 for 10,000).
      datagrams_(limits.DatagramsPerMinute, limits.DatagramBurst, secret_,
                 std::bit_ceil(std::max<size_t>(1024, 4 * limits.MaxEntries))),
      shuffle_(Seed(secret_)),
      shared_(std::move(shared)) {
  if (shared_) rereader_ = std::thread([this] { RereadLoop(); });
}

SessionDirectory::~SessionDirectory() {
  if (!rereader_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  dueCv_.notify_all();
  rereader_.join();
}

IntroducerCounts SessionDirectory::Counts() const {
  return {counts_.Beacons.load(),       counts_.Intents.load(),   counts_.Cookies.load(),
          counts_.Introductions.load(), counts_.Throttled.load(), counts_.Dropped.load()};
}

void SessionDirectory::SetOutlet(std::function<void(const DirectoryDatagram&)> outlet) {
  if (shared_) shared_->SetOutlet(std::move(outlet));
}

size_t SessionDirectory::Size() {
  if (shared_) return shared_->Size(now_());
  std::lock_guard lock(mutex_);
  Expire(now_());
  return entries_.size();
}

DirectoryReply SessionDirectory::Handle(const std::string& source, const DirectoryArgs& args, size_t queryLength,
                                        bool head) {
  const int64_t now = now_();
  // Every request counts against its address, the malformed ones first of
  // all; datagrams have a budget of their own and never spend this one.
  if (!requests_.Allow(AddressKey(source), now)) return {429, "ERR|slow down"};
  if (queryLength > limits_.MaxQuery) return {414, "ERR|request too long"};
  Fields a;
  for (const auto& [key, value] : args) {
    // Known keys only, each once, each with a value.
    if (!kKeys.count(key) || !value || !a.emplace(key, *value).second) return Bad();
  }
  const std::string op = a.count("op") ? a["op"] : "";
  if (op != "list" && op != "register" && op != "renew" && op != "withdraw") return Bad();
  if (head && op != "list") return {405, "ERR|GET only"};  // these write
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!shared_) {
    lock.lock();
    Expire(now);
  }
  try {
    if (op == "list") return List(a, now);
    if (op == "register") return Register(source, a, now);
    if (op == "renew") return Renew(source, a, now);
    return Withdraw(source, a, now);
  } catch (const std::exception&) {
    return {503, "ERR|directory unavailable"};  // the shared tables cannot be reached
  }
}

DirectoryReply SessionDirectory::Register(const std::string& source, const Fields& a, int64_t now) {
  auto field = [&](const char* key) -> std::string {
    auto it = a.find(key);
    return it == a.end() ? std::string() : it->second;
  };
  if (a.size() != 10) return Bad();  // op and the nine fields, nothing else
  auto e = std::make_unique<Entry>();
  e->Source = source;
  e->Guid = Guid(field("guid"));
  const auto version = Number(field("v"), 1, 255);
  e->SessionId = Hex(field("sid"), 16);
  const std::string key = Hex(field("key"), 32);
  e->Name = field("name");
  const auto most = Number(field("most"), 2, DirectoryMostMax);
  const auto players = Number(field("players"), 1, DirectoryMostMax);
  const auto port = Number(field("port"), 1, 65535);
  const std::string match = field("match");
  if (e->Guid.empty() || !version || e->SessionId.empty() || key.empty() || !GoodName(e->Name) || !most ||
      !players || *players > *most || !port || (match != "0" && match != "1"))
    return Bad();
  e->Sid = std::stoull(e->SessionId, nullptr, 16);
  if (e->Sid == 0) return Bad();
  // Game sessions are IPv4: a host seen over IPv6 could not be reached.
  e->Ip = IpOf(source);
  if (e->Ip == 0) return {400, "ERR|IPv4 only"};
  e->Address = AddressKey(source);
  e->Prefix = PrefixKey(source);
  e->Wide = WidePrefixKey(source);
  e->Version = *version;
  e->Most = *most;
  e->Players = *players;
  e->Port = static_cast<uint16_t>(*port);
  e->InMatch = match == "1";
  if (shared_) {
    const DirectoryListing l{e->Source, e->Address, e->Prefix, e->Wide,    e->Ip,      e->Port,
                             e->Guid,   e->Version, e->Sid,    e->SessionId, e->Name, key,
                             e->Players, e->Most,   e->InMatch};
    // A ticket drawn for a refused registration serves the next one.
    std::string ticket;
    {
      std::lock_guard lock(mutex_);
      ticket = spareTicket_.empty() ? newTicket_() : std::exchange(spareTicket_, std::string());
    }
    Admission why = Admission::Ok;
    DirectoryReply reply = shared_->Register(l, ticket, now, why);
    if (why != Admission::Ok) reply = Refuse(static_cast<int>(why));
    if (reply.Status == 200) {
      ++changes_;
    } else {
      std::lock_guard lock(mutex_);
      spareTicket_ = std::move(ticket);
    }
    return reply;
  }

  // The identifier is its first registration's key's, for as long as it is
  // bound; with that key, from anywhere, the registration takes the
  // listing over (a new host after a host change, or a host that lost its
  // ticket).
  auto bound = bindings_.find(e->Sid);
  if (bound != bindings_.end() && bound->second.Key != key) return {403, "ERR|session taken"};
  Entry* old = bound != bindings_.end() ? bound->second.Live : nullptr;
  auto held = [&](const std::unordered_map<std::string, size_t>& counts, const std::string& k, bool oldHere) {
    auto it = counts.find(k);
    return (it == counts.end() ? 0 : it->second) - (old && oldHere ? 1 : 0);
  };
  DirectoryHeld h;
  h.Entries = entries_.size() - (old ? 1 : 0);
  h.Address = held(perAddress_, e->Address, old && old->Address == e->Address);
  h.Prefix = held(perPrefix_, e->Prefix, old && old->Prefix == e->Prefix);
  h.Wide = held(perWide_, e->Wide, old && old->Wide == e->Wide);
  // The old entry's /24 counts as long as it holds another.
  h.Prefixes = perPrefix_.size() - (old && held(perPrefix_, old->Prefix, true) == 0 ? 1 : 0);
  if (const Admission why = Admit(limits_, h); why != Admission::Ok) return Refuse(static_cast<int>(why));
  if (old) Remove(old, now, true);

  std::string ticket = newTicket_();
  while (entries_.count(ticket)) ticket = newTicket_();
  e->Ticket = ticket;
  Entry* entry = e.get();
  entries_.emplace(ticket, std::move(e));
  entry->Deadline = deadlines_.emplace(now + limits_.LifetimeMs, entry);
  ++perAddress_[entry->Address];
  ++perPrefix_[entry->Prefix];
  ++perWide_[entry->Wide];
  if (entry->Players < entry->Most) Index(entry);
  Binding& binding = bindings_[entry->Sid];
  if (binding.Key.empty()) binding.Key = key;
  if (!binding.Live && binding.Lapse != 0) --lapsedCount_;  // bound again before it was forgotten
  binding.Live = entry;
  binding.Lapse = 0;
  return {200, "OK|" + ticket + "|" + std::to_string(limits_.LifetimeMs / 1000) + "|"};
}

DirectoryReply SessionDirectory::Renew(const std::string& source, const Fields& a, int64_t now) {
  // The host's own leg to us (its beacons' round trip) and its router's
  // kind come when it knows them.
  if (a.size() != 4 + a.count("leg") + a.count("router") || !a.count("ticket") || !a.count("players") ||
      !a.count("match"))
    return Bad();
  const auto players = Number(a.at("players"), 1, DirectoryMostMax);
  const std::string match = a.at("match");
  const auto leg = a.count("leg") ? Number(a.at("leg"), 0, DirectoryLegMax) : std::optional<int>(-1);
  const std::string router = a.count("router") ? a.at("router") : "";
  if (!players || (match != "0" && match != "1") || !leg || (a.count("router") && !RouterKind(router))) return Bad();
  if (shared_) {
    bool changed = false;
    DirectoryReply reply =
        shared_->Renew(source, a.at("ticket"), *players, match == "1", *leg, router, now, changed);
    if (changed) ++changes_;
    return reply;
  }
  auto it = entries_.find(a.at("ticket"));
  // A ticket is good only from the address that registered it.
  if (it == entries_.end() || it->second->Source != source) return NoEntry();
  Entry* e = it->second.get();
  if (*players > e->Most) return Bad();
  e->Players = *players;
  e->InMatch = match == "1";
  e->LegMs = *leg;
  e->Router = router;
  if (e->Players < e->Most && !e->In) Index(e);
  if (e->Players >= e->Most && e->In) Unindex(e);
  Renewed(e, now);
  return {200, "OK|"};
}

DirectoryReply SessionDirectory::Withdraw(const std::string& source, const Fields& a, int64_t now) {
  if (a.size() != 2 || !a.count("ticket")) return Bad();
  if (shared_) {
    DirectoryReply reply = shared_->Withdraw(source, a.at("ticket"), now);
    if (reply.Status == 200) ++changes_;
    return reply;
  }
  auto it = entries_.find(a.at("ticket"));
  if (it == entries_.end() || it->second->Source != source) return NoEntry();
  Remove(it->second.get(), now);
  return {200, "OK|"};
}

DirectoryReply SessionDirectory::List(const Fields& a, int64_t now) {
  // Optional: a name filter; "paths=1", rows with the host's leg and its
  // router's kind (fields a searcher that does not ask would not read).
  const bool paths = a.count("paths") != 0;
  if (a.size() != 3 + a.count("name") + a.count("paths") || (paths && a.at("paths") != "1")) return Bad();
  const std::string guid = Guid(a.count("guid") ? a.at("guid") : "");
  const auto version = Number(a.count("v") ? a.at("v") : "", 1, 255);
  if (guid.empty() || !version) return Bad();
  // A searcher's filter: part of a name, any case.
  const std::string filter = a.count("name") ? Lower(a.at("name")) : "";
  if (a.count("name") && !NameLetters(filter)) return Bad();
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);  // held already without shared tables
  if (shared_) Refresh({guid, *version}, now, lock);

  // Sessions that can still be joined, a fair share for every /24 (/48):
  // the groups in a shuffled order, one row from each in turn, each its
  // rows at random, until the list is full or a group has given its share.
  // Neither being first nor renewing often earns a place.
  std::vector<Entry*> rows;
  auto game = games_.find({guid, *version});
  if (game != games_.end()) {
    const std::vector<Group*>& groups = game->second->Groups;
    std::vector<Group*> order;
    if (!filter.empty() || groups.size() <= 2 * limits_.MaxListed) {
      order = groups;
      std::shuffle(order.begin(), order.end(), shuffle_);
    } else {
      // More groups than rows: a sample, one row each.
      std::set<size_t> picked;
      std::uniform_int_distribution<size_t> any(0, groups.size() - 1);
      while (picked.size() < limits_.MaxListed) {
        const size_t g = any(shuffle_);
        if (picked.insert(g).second) order.push_back(groups[g]);
      }
    }
    // Each group's rows: with a filter, a sample of those that match (as
    // many as the group may give); without, drawn at random as they are
    // needed.
    std::vector<std::vector<Entry*>> pools(order.size());
    for (size_t g = 0; g < order.size() && !filter.empty(); ++g) {
      size_t seen = 0;
      const Group& group = *order[g];
      for (size_t i = 0; i < group.Entries.size(); ++i) {
        const auto& folded = group.Folded[i];
        if (std::string_view(folded.data(), strnlen(folded.data(), folded.size())).find(filter) ==
            std::string_view::npos)
          continue;
        Entry* e = group.Entries[i];
        if (pools[g].size() < limits_.MaxListedPerPrefix) {
          pools[g].push_back(e);
        } else if (const size_t at = std::uniform_int_distribution<size_t>(0, seen)(shuffle_);
                   at < pools[g].size()) {
          pools[g][at] = e;
        }
        ++seen;
      }
      std::shuffle(pools[g].begin(), pools[g].end(), shuffle_);
    }
    for (size_t round = 0; round < limits_.MaxListedPerPrefix && rows.size() < limits_.MaxListed; ++round) {
      bool any = false;
      for (size_t g = 0; g < order.size() && rows.size() < limits_.MaxListed; ++g) {
        std::vector<Entry*>& pool = pools[g];
        const std::vector<Entry*>& all = order[g]->Entries;
        if (filter.empty() && pool.size() == round && round < all.size()) {
          // One more of the group not drawn yet.
          std::uniform_int_distribution<size_t> draw(0, all.size() - 1);
          Entry* e = all[draw(shuffle_)];
          while (std::find(pool.begin(), pool.end(), e) != pool.end()) e = all[draw(shuffle_)];
          pool.push_back(e);
        }
        if (round < pool.size()) {
          rows.push_back(pool[round]);
          any = true;
        }
      }
      if (!any) break;
    }
  }
  std::string body = "OK|" + std::to_string(rows.size()) + "|\n";
  for (const Entry* e : rows) {
    // Once its beacons are seen, the port the world reaches the host on.
    const uint16_t port = e->SeenPort ? e->SeenPort : e->Port;
    body += e->Source + "|" + std::to_string(port) + "|" + e->SessionId + "|" + std::to_string(e->Players) + "|" +
            std::to_string(e->Most) + "|" + (e->InMatch ? "1" : "0") + "|" + e->Name + "|";
    if (paths) body += (e->LegMs >= 0 ? std::to_string(e->LegMs) : std::string()) + "|" + e->Router + "|";
    body += "\n";
  }
  return {200, body};
}

void SessionDirectory::Refresh(const std::pair<std::string, int>& game, int64_t now,
                               std::unique_lock<std::mutex>& lock) {
  const uint64_t changes = changes_;
  lock.lock();
  auto copy = copies_.find(game);
  if (copy != copies_.end() && copy->second.Changes == changes && now >= copy->second.At &&
      now < copy->second.Until) {
    const int64_t age = now - copy->second.At;
    if (age < ListCopyMs) return;
    if (age < ListCopyStaleMs) {
      // Read again by the reading thread; this list is drawn from what is
      // here (a request never waits for the database for that).
      if (due_.insert(game).second) dueCv_.notify_one();
      return;
    }
  }
  lock.unlock();
  Reread(game, now, changes, lock);
}

void SessionDirectory::Reread(const std::pair<std::string, int>& game, int64_t now, uint64_t changes,
                              std::unique_lock<std::mutex>& lock) {
  std::vector<std::unique_ptr<Entry>> entries;
  int64_t until = INT64_MAX;
  for (DirectoryRow& row : shared_->Joinable(game.first, game.second, now)) {
    until = std::min(until, row.Deadline);
    auto e = std::make_unique<Entry>();
    e->Source = std::move(row.Source);
    e->Prefix = std::move(row.Prefix);
    e->SessionId = std::move(row.SessionId);
    e->Name = std::move(row.Name);
    e->Port = row.Port;
    e->SeenPort = row.SeenPort;
    e->Players = row.Players;
    e->Most = row.Most;
    e->InMatch = row.InMatch;
    e->LegMs = row.LegMs;
    e->Router = std::move(row.Router);
    e->Guid = game.first;
    e->Version = game.second;
    entries.push_back(std::move(e));
  }
  lock.lock();
  if (auto copy = copies_.find(game);
      copy != copies_.end() && (copy->second.Changes > changes || copy->second.At > now))
    return;  // a newer read came in first
  // Games asked for once are not kept for ever.
  if (copies_.size() > 64) {
    copies_.clear();
    games_.clear();
  }
  games_.erase(game);  // before the entries its groups point to
  Copy& fresh = copies_[game];
  fresh = Copy{now, until, changes, std::move(entries)};
  for (const auto& e : fresh.Entries) Index(e.get());
}

void SessionDirectory::RereadLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    dueCv_.wait(lock, [this] { return stopping_ || !due_.empty(); });
    if (stopping_) return;
    const std::pair<std::string, int> game = *due_.begin();
    due_.erase(due_.begin());
    const uint64_t changes = changes_;
    lock.unlock();
    try {
      Reread(game, now_(), changes, lock);
    } catch (const std::exception&) {
      // The database did not answer: the next list past the stale age
      // reads for itself, and hears why.
      lock.lock();
    }
  }
}

void SessionDirectory::Renewed(Entry* e, int64_t now) {
  deadlines_.erase(e->Deadline);
  e->Deadline = deadlines_.emplace(now + limits_.LifetimeMs, e);
}

void SessionDirectory::Index(Entry* e) {
  std::unique_ptr<Game>& game = games_[{e->Guid, e->Version}];
  if (!game) {
    game = std::make_unique<Game>();
    game->Key = {e->Guid, e->Version};
  }
  std::unique_ptr<Group>& group = game->ByPrefix[e->Prefix];
  if (!group) {
    group = std::make_unique<Group>();
    group->Prefix = e->Prefix;
    group->Of = game.get();
    group->Slot = game->Groups.size();
    game->Groups.push_back(group.get());
  }
  e->In = group.get();
  e->Slot = group->Entries.size();
  group->Entries.push_back(e);
  const std::string folded = Lower(e->Name);
  group->Folded.emplace_back();
  std::memcpy(group->Folded.back().data(), folded.data(), std::min(folded.size(), DirectoryNameMax));
}

void SessionDirectory::Unindex(Entry* e) {
  Group* group = e->In;
  if (!group) return;
  e->In = nullptr;
  group->Entries[e->Slot] = group->Entries.back();
  group->Entries[e->Slot]->Slot = e->Slot;
  group->Entries.pop_back();
  group->Folded[e->Slot] = group->Folded.back();
  group->Folded.pop_back();
  if (!group->Entries.empty()) return;
  Game* game = group->Of;
  game->Groups[group->Slot] = game->Groups.back();
  game->Groups[group->Slot]->Slot = group->Slot;
  game->Groups.pop_back();
  const auto key = game->Key;
  game->ByPrefix.erase(group->Prefix);
  if (game->Groups.empty()) games_.erase(key);
}

void SessionDirectory::Remove(Entry* e, int64_t now, bool keepBinding) {
  Unindex(e);
  deadlines_.erase(e->Deadline);
  for (auto [counts, key] : {std::pair{&perAddress_, &e->Address}, std::pair{&perPrefix_, &e->Prefix},
                             std::pair{&perWide_, &e->Wide}}) {
    auto it = counts->find(*key);
    if (it != counts->end() && --it->second == 0) counts->erase(it);
  }
  auto bound = bindings_.find(e->Sid);
  if (!keepBinding && bound != bindings_.end() && bound->second.Live == e) {
    // The identifier stays its key's a while: a lapse is no opening.
    bound->second.Live = nullptr;
    bound->second.LapsedAt = now;
    bound->second.Lapse = ++lapses_;
    lapsed_.push_back({now, lapses_, e->Sid});
    ++lapsedCount_;
  }
  entries_.erase(e->Ticket);
}

DirectoryReply SessionDirectory::Refuse(int admission) {
  const auto why = static_cast<Admission>(admission);
  switch (why) {
    case Admission::Address: ++refusals_.Address; break;
    case Admission::Prefix: ++refusals_.Prefix; break;
    case Admission::WidePrefix: ++refusals_.WidePrefix; break;
    case Admission::FairShare: ++refusals_.FairShare; break;
    case Admission::Reserve: ++refusals_.Reserve; break;
    case Admission::Full: ++refusals_.Full; break;
    case Admission::Ok: break;
  }
  return Refused(why);
}

DirectoryRefusals SessionDirectory::Refusals() const {
  return {refusals_.Address.load(), refusals_.Prefix.load(),  refusals_.WidePrefix.load(),
          refusals_.FairShare.load(), refusals_.Reserve.load(), refusals_.Full.load()};
}

void SessionDirectory::Expire(int64_t now) {
  while (!deadlines_.empty() && deadlines_.begin()->first <= now)
    Remove(deadlines_.begin()->second, deadlines_.begin()->first);
  // Bindings without an entry: forgotten after the hold, or the longest
  // lapsed first when there are too many. Queue items of identifiers bound
  // again since are passed over.
  auto stale = [&](const Lapsed& l) {
    auto it = bindings_.find(l.Sid);
    return it == bindings_.end() || it->second.Live || it->second.Lapse != l.Lapse;
  };
  while (!lapsed_.empty()) {
    const Lapsed& l = lapsed_.front();
    if (!stale(l)) {
      if (now - l.At < limits_.BindingHoldMs && lapsedCount_ <= limits_.MaxLapsedBindings) break;
      bindings_.erase(l.Sid);
      --lapsedCount_;
    }
    lapsed_.pop_front();
  }
  if (lapsed_.size() > 2 * limits_.MaxLapsedBindings + 64) std::erase_if(lapsed_, stale);
}

}  // namespace tw::world
