// The session component over SessionNet: settings, the session list, the
// player list as the game sees it, and event delivery on the caller's thread.
#include "session/DXPlay.h"

#include <algorithm>
#include <future>
#include <stdexcept>

#include "session/DirectoryClient.h"
#include "platform/Http.h"
#include "session/SessionNet.h"
#include "session/SessionProbe.h"
#include "session/SessionRouter.h"
#include "session/SessionSearch.h"
#include "session/SessionWire.h"

namespace tw {

namespace {


// Copies the settings as they stand at the call, so each search, probe, host or join works from
// its own snapshot and a later change to the form does not reach it. With the directory provider
// this includes finding the introducer's address, so it is more than a plain copy.
session::NetConfig ConfigOf(const TDXPlay& p) {
  session::NetConfig c;
  c.Guid = p.GUID;
  c.MaxPlayers = std::clamp(p.MaxPlayers, 1, 255);
  c.BindAddress = p.BindAddress;
  c.BasePort = p.TCPIPSetting.Port != 0 ? p.TCPIPSetting.Port : DXPlayDefaultPort;
  c.PortSpan = DXPlayPortSpan;
  c.JoinMs = p.Timing.JoinMs;
  c.KeepAliveMs = p.Timing.KeepAliveMs;
  c.TimeoutMs = p.Timing.TimeoutMs;
  c.LostGraceMs = p.Timing.LostGraceMs;
  c.Trace = p.OnTrace;
  if (p.OnDirectory()) {
    c.Traversal = true;
    // The introducer's host resolves as a search's host name does.
    if (const auto at = session::DirectoryIntroducer(p.DirectorySite)) {
      const std::vector<uint32_t> ips = session::SearchTargets(at->Host, {});
      // When the host name yields no address, Introducer and Relay keep their defaults while
      // Traversal stays on.
      if (!ips.empty()) c.Introducer = {ips.front(), at->Port};
      // The server's relay is at the introducer's port + 1.
      if (!ips.empty() && at->Port < 65535) c.Relay = {ips.front(), static_cast<uint16_t>(at->Port + 1)};
    }
  }
  return c;
}

}  // namespace

TDXPlay::TDXPlay() = default;

// Ending the listing joins its thread, so this can wait for a request under way and for the
// withdrawal. Leave is called directly rather than through Close, which would fire OnClose.
TDXPlay::~TDXPlay() {
  listing_.reset();
  if (net_) net_->Leave();
}

std::vector<std::string> TDXPlay::Providers() const { return {TCPIPProvider, DirectoryProvider}; }

// The open session is closed before the name is even checked, so a refused name still ends it. An
// unknown name or a failed network start leaves the earlier provider chosen; only a missing HTTP
// client clears the name and makes Connected() false.
void TDXPlay::SetProviderName(const std::string& name) {
  Close();
  if (name != TCPIPProvider && name != DirectoryProvider) throw PlatformError("Provider '" + name + "' not found");
  if (!session::InitNetwork()) throw PlatformError("DirectPlay cannot be initialized");
  searchHttp_.reset();
  if (name == DirectoryProvider) {
    // The directory is reached over HTTP: without a client there is no provider.
    std::unique_ptr<IHttpClient> http;
    if (!DirectorySite.empty() && DirectoryHttp) {
      try {
        http = DirectoryHttp();
      } catch (const std::exception&) {
        http.reset();
      }
    }
    if (!http) {
      providerName_.clear();
      throw PlatformError("DirectPlay cannot be initialized");
    }
    searchHttp_ = std::move(http);
  }
  // What the previous provider found is dropped with the change, and with searched_ false the next
  // join by name or index searches again through the new one.
  providerName_ = name;
  sessionNames_.clear();
  sessionInMatch_.clear();
  sessionRtt_.clear();
  sessionViaRtt_.clear();
  sessionRelayOnly_.clear();
  found_.clear();
  searched_ = false;
}

// Connected means that a provider has been chosen, not that a session is open.
void TDXPlay::Require() const {
  if (!Connected()) throw PlatformError("TDXPlay component is not connected now.");
}

// Blocks the caller for the length of the search. On the local network the result is gathered
// apart and put in place only on success, so a failed search leaves the earlier list as it was.
void TDXPlay::Search() {
  Require();
  if (OnDirectory()) {
    SearchDirectory();
    return;
  }
  auto targets = session::SearchTargets(TCPIPSetting.HostName, BroadcastAddresses);
  if (targets.empty()) throw PlatformError("Session list cannot be acquired");
  std::vector<session::FoundSession> found;
  try {
    found = session::Search(ConfigOf(*this), targets, Timing.SearchMs);
  } catch (const std::exception&) {
    throw PlatformError("Session list cannot be acquired");
  }
  found_ = std::move(found);
  // The directory's extra columns are emptied too: the accessors then answer false or -1 for every
  // index, instead of showing values that belonged to an earlier internet list.
  sessionNames_.clear();
  sessionInMatch_.clear();
  sessionRtt_.clear();
  sessionViaRtt_.clear();
  sessionRelayOnly_.clear();
  for (auto& f : found_) sessionNames_.push_back(f.Name);
  searched_ = true;
}

// Fetches the list, then measures the way to its sessions. The list itself must arrive, or the
// call throws with the old one untouched; the probe and the router check may fail, and then only
// their columns stay unknown. All the vectors run parallel to found_, so an index means the same
// session in each.
void TDXPlay::SearchDirectory() {
  std::optional<std::vector<session::DirectorySession>> listed;
  try {
    listed = session::ParseDirectoryList(
        searchHttp_->Get(session::DirectoryListUrl(DirectorySite, GUID, session::kProtocolVersion)));
  } catch (const std::exception&) {
    listed.reset();
  }
  // A failed request and an answer that does not parse both end here, before anything kept has
  // been changed.
  if (!listed) throw PlatformError("Session list cannot be acquired");
  found_.clear();
  sessionNames_.clear();
  sessionInMatch_.clear();
  // Our own leg to the directory is timed with an intent for a session whose
  // host beacons there (one that reports its own leg does).
  uint64_t introduceSid = 0;
  for (auto& d : *listed) {
    found_.push_back(d.Session);
    sessionNames_.push_back(d.Session.Name);
    sessionInMatch_.push_back(d.InMatch);
    if (d.HostLegMs >= 0 && introduceSid == 0) introduceSid = d.Session.SessionId;
  }
  // Our own router's kind, asked of the server while the probe runs: with
  // the host's, it tells which games no punch can reach.
  const session::NetConfig cfg = ConfigOf(*this);
  const int probeMs = Timing.ProbeMs;
  // Runs beside the probe so that the two waits overlap instead of adding up. It takes copies of
  // its inputs and does not touch this object from the other thread.
  auto router = std::async(std::launch::async, [cfg, probeMs] { return session::ClassifyRouter(cfg, probeMs); });
  session::ProbeResult probe;
  try {
    probe = session::ProbeRoundTrips(cfg, found_, introduceSid, probeMs);
  } catch (const std::exception&) {
    // the list stands without its round trips
  }
  session::RouterView mine;
  try {
    // get() also rethrows whatever the other thread threw, hence the try around it.
    mine = router.get();
  } catch (const std::exception&) {
    // unknown: no game is marked
  }
  // After a failed probe Direct is empty; padding with -1 gives every listed session an entry,
  // which the loop below relies on.
  probe.Direct.resize(found_.size(), -1);
  sessionRtt_ = probe.Direct;
  sessionViaRtt_.assign(found_.size(), -1);
  sessionRelayOnly_.assign(found_.size(), false);
  for (size_t i = 0; i < found_.size(); ++i) {
    const session::DirectorySession& d = (*listed)[i];
    // The estimate is made only where the direct probe got no answer and both legs are known: a
    // host leg of 40 and our own of 25 give 65, held to kMaxLegMs at most. Otherwise the entry
    // stays -1.
    if (sessionRtt_[i] < 0 && d.HostLegMs >= 0 && probe.DirectoryLegMs >= 0)
      sessionViaRtt_[i] = std::min(d.HostLegMs + probe.DirectoryLegMs, session::kMaxLegMs);
    // A host that has not told its router's kind comes in as 0. The last two arguments say whether
    // the direct probe got through and whether our public address is the one the host is listed
    // at, as happens behind one router.
    sessionRelayOnly_[i] = session::ReachableOnlyByRelay(static_cast<session::RouterKind>(d.HostRouter), mine.Kind,
                                                         sessionRtt_[i] >= 0, mine.Public.Ip == d.Session.Host.Ip);
  }
  searched_ = true;
}

// Brings the directory entry in line with the present state, whatever that was before: it creates,
// updates or withdraws as needed. Open calls it once and Pump on each way out, so a peer that
// becomes host by succession gets listed without further steps.
void TDXPlay::KeepListed() {
  const bool wanted = net_ && OnDirectory() && IsHost() && DirectoryHttp && !DirectorySite.empty();
  if (!wanted) {
    listing_.reset();  // withdraws
    if (net_) net_->SetDirectoryTicket({});
    return;
  }
  const int players = static_cast<int>(players_.size());
  if (listing_) {
    listing_->Update(players, InMatch, net_->DirectoryLegMs());
    // The ticket is obtained on the listing's thread: empty until the registration is answered,
    // and again after a failed renewal. So it is handed to the session afresh on each call.
    net_->SetDirectoryTicket(listing_->Ticket());
    return;
  }
  session::DirectoryOffer offer;
  offer.Guid = GUID;
  offer.Version = session::kProtocolVersion;
  offer.SessionId = net_->SessionId();
  offer.Name = sessionName_;
  offer.Players = players;
  // At least 2, since a row with a smaller maximum is refused when the list is parsed.
  offer.Most = std::clamp(MaxPlayers, 2, session::kDirectoryMaxMost);
  offer.InMatch = InMatch;
  offer.Port = net_->BoundPort();
  offer.Key = net_->ListingKey();
  std::unique_ptr<IHttpClient> http;
  try {
    http = DirectoryHttp();
  } catch (const std::exception&) {
    return;  // tried again at the next Pump
  }
  // Our router's kind goes with the renewals: a searcher tells from it and
  // its own whether only the server's relay can link it to us.
  const session::NetConfig cfg = ConfigOf(*this);
  // Copied out because the lambda below runs on the listing's thread, where reading Timing or
  // other members would race with the caller's.
  const int probeMs = Timing.ProbeMs;
  auto router = [cfg, probeMs] { return static_cast<char>(session::ClassifyRouter(cfg, probeMs).Kind); };
  // Without a client listing_ stays null, so the next call starts over from the offer.
  if (http)
    listing_ = std::make_unique<session::DirectoryListing>(std::move(http), DirectorySite, offer,
                                                           Timing.DirectoryRenewMs, router);
}

const std::vector<std::string>& TDXPlay::GetSessions() {
  Search();
  return sessionNames_;
}

// The names are checked before Close, so a blank one leaves a running session alone. Once past
// that the old session is gone, even if the new one cannot be created.
void TDXPlay::Open(const std::string& sessionName, const std::string& playerName) {
  Require();
  if (sessionName.empty()) throw PlatformError("Session name is not specified");
  if (playerName.empty()) throw PlatformError("Player name is not specified");
  Close();
  std::unique_ptr<session::SessionNet> net;
  try {
    net = session::SessionNet::Create(ConfigOf(*this), sessionName, playerName);
  } catch (const std::exception&) {
    throw PlatformError(sessionName + " cannot be opened");
  }
  Begin(std::move(net), sessionName, playerName, {});
  KeepListed();
}

// A list from an earlier search is used as it stands, however old. Names need not be unique: the
// first match is taken, and JoinSessionAt is the way to pick another.
void TDXPlay::JoinSession(const std::string& sessionName, const std::string& playerName) {
  Require();
  if (sessionName.empty()) throw PlatformError("Session name is not specified");
  if (playerName.empty()) throw PlatformError("Player name is not specified");
  if (!searched_) Search();
  auto it = std::find_if(found_.begin(), found_.end(), [&](auto& f) { return f.Name == sessionName; });
  if (it == found_.end()) throw PlatformError("Session '" + sessionName + "' not found");
  // A copy, not a reference: JoinFound closes the open session first, and an OnClose handler that
  // searches again would replace found_ under it.
  session::FoundSession found = *it;
  JoinFound(found, playerName);
}

void TDXPlay::JoinSessionAt(int index, const std::string& playerName) {
  Require();
  if (playerName.empty()) throw PlatformError("Player name is not specified");
  if (!searched_) Search();
  // Negative values are turned away here, before the index is cast to an unsigned one.
  if (index < 0 || index >= static_cast<int>(found_.size())) throw PlatformError("Session name is not specified");
  session::FoundSession found = found_[static_cast<size_t>(index)];
  JoinFound(found, playerName);
}

// Closes the old session, looks for the host nearby if the directory listed it, then joins. A
// failure to join therefore leaves no session open.
void TDXPlay::JoinFound(const session::FoundSession& found, const std::string& playerName) {
  Close();
  std::vector<session::Member> members;
  std::unique_ptr<session::SessionNet> net;
  session::FoundSession at = found;
  if (OnDirectory() && Timing.LocalLookMs > 0) {
    // A host behind our own router is listed at the router's address, which
    // routers seldom answer from inside: when it answers a search on our
    // own network, it is joined there.
    try {
      // The empty host name makes this a broadcast search, which holds the join up by about
      // LocalLookMs. Sessions are matched by id, since another may carry the same name, and only
      // the host address is replaced.
      const auto near = session::Search(ConfigOf(*this), session::SearchTargets("", BroadcastAddresses), Timing.LocalLookMs);
      for (const auto& f : near)
        if (f.SessionId == found.SessionId) at.Host = f.Host;
    } catch (const std::exception&) {
      // No socket for the look: the listed address is tried alone.
    }
  }
  try {
    // Join fills `members` with the players already present; Begin lists them after the local
    // player without announcing them.
    net = session::SessionNet::Join(ConfigOf(*this), at, playerName, members);
  } catch (const std::exception&) {
    throw PlatformError("Session " + found.Name + " cannot be opened");
  }
  std::vector<TDXPlayPlayer> others;
  for (auto& m : members) others.push_back({m.Id, m.Name});
  Begin(std::move(net), found.Name, playerName, others);
}

// All state is in place before OnAddPlayer fires, so the handler already sees an open session with
// its full player list.
void TDXPlay::Begin(std::unique_ptr<session::SessionNet> net, const std::string& sessionName,
                    const std::string& playerName, const std::vector<TDXPlayPlayer>& others) {
  local_ = {net->LocalId(), playerName};
  net_ = std::move(net);
  sessionName_ = sessionName;
  players_.clear();
  players_.push_back(local_);
  players_.insert(players_.end(), others.begin(), others.end());
  // Passes a temporary copy: a handler that calls Close resets local_ while its argument is still
  // in use.
  if (OnAddPlayer) OnAddPlayer(TDXPlayPlayer(local_));
}

// Drops the session's state but keeps the provider and the found list, so another join needs no
// new search.
void TDXPlay::Reset() {
  listing_.reset();
  net_.reset();
  players_.clear();
  local_ = {};
  sessionName_.clear();
}

// A second call returns at once, so OnClose fires once for a session. It fires last, when
// everything is reset, and the handler may therefore open or join another.
void TDXPlay::Close() {
  if (!net_) return;
  net_->Leave();
  Reset();
  if (OnClose) OnClose();
}

// The lowest id hosts: with players 2, 3 and 5 listed, 3 becomes host once 2 is gone from
// players_. That happens in Pump, so the answer changes there and not when the old host leaves.
bool TDXPlay::IsHost() const {
  if (!net_) return false;
  for (auto& p : players_)
    if (p.ID < local_.ID) return false;
  return true;
}

void TDXPlay::SendMessage(uint32_t toId, const void* data, int size) {
  if (!net_) return;
  if (size < 4 || static_cast<size_t>(size) > session::kMaxGamePayload || !data)
    throw PlatformError("The message form is illegal");
  // The local player's own id is refused like an unknown one; 0 stands for all the others.
  if (toId != 0 && (toId == local_.ID || std::none_of(players_.begin(), players_.end(),
                                                       [&](auto& p) { return p.ID == toId; })))
    throw PlatformError("The player of specified ID is not found");
  net_->Send(toId, static_cast<const uint8_t*>(data), static_cast<size_t>(size));
  // Fires once for each receiver: with players 1, 2 and 3, of whom 1 is local, a message to 0
  // reports 2 and 3.
  for (const TDXPlayPlayer& p : players_)
    if (p.ID != local_.ID && (toId == 0 || p.ID == toId) && OnMessageSent) OnMessageSent(p.ID);
}

void TDXPlay::Pump() {
  // After the events below: a host change or a new player count.
  struct Listed {
    TDXPlay& p;
    // A destructor, so that it runs on every way out of Pump, including the early returns and the
    // throw for an unlisted sender. Nothing may escape it: an exception leaving a destructor ends
    // the program.
    ~Listed() {
      try {
        p.KeepListed();
      } catch (const std::exception&) {
        // No thread to be had now: tried again at the next Pump.
      }
    }
  } listed{*this};
  session::NetEvent ev;
  while (net_) {
    // Remembered for comparison: any handler below may close the session, and `net` must not be
    // used once net_ has moved on.
    session::SessionNet* net = net_.get();
    if (!net->Poll(ev)) break;
    // Leaves out the local player, so an event that bears our own id counts as one from nobody
    // listed.
    auto find = [&](uint32_t id) {
      return std::find_if(players_.begin(), players_.end(), [&](auto& p) { return p.ID == id && id != local_.ID; });
    };
    switch (ev.Type) {
      case session::NetEvent::Add: {
        // A player already listed is not added or announced twice.
        if (find(ev.Id) != players_.end()) break;
        players_.push_back({ev.Id, ev.Name});
        if (OnAddPlayer) OnAddPlayer(TDXPlayPlayer(players_.back()));
        break;
      }
      case session::NetEvent::Delete: {
        auto it = find(ev.Id);
        if (it == players_.end()) break;
        // The handler gets a copy and runs while the player is still in Players(). It may change
        // that list, which would invalidate the iterator, so the player is looked up again before
        // being erased.
        TDXPlayPlayer gone = *it;
        if (OnDeletePlayer) OnDeletePlayer(gone);
        if (net_.get() != net) return;  // the handler closed the session
        it = find(ev.Id);
        if (it != players_.end()) players_.erase(it);
        break;
      }
      case session::NetEvent::Message: {
        if (OnMessageTaken) OnMessageTaken(ev.Id);
        auto it = find(ev.Id);
        // The event has already left the queue, so the next Pump goes on with the one behind it.
        if (it == players_.end()) throw PlatformError("The player of specified ID is not found");
        TDXPlayPlayer from = *it;
        if (OnMessage) OnMessage(from, ev.Data.data(), static_cast<int>(ev.Data.size()));
        break;
      }
      case session::NetEvent::Lost:
        if (OnSessionLost) OnSessionLost();
        // Skipped if the OnSessionLost handler has closed the session itself; otherwise OnClose
        // follows OnSessionLost.
        if (net_.get() == net) Close();
        return;
    }
    // The breaks above leave only the switch, so this test also covers the handlers for added
    // players and messages.
    if (net_.get() != net) return;
  }
}

}  // namespace tw

namespace tw {
int TDXPlay::LocalPort() const { return net_ ? net_->BoundPort() : 0; }

int TDXPlay::RelayedPlayers() const { return net_ ? net_->RelayedMembers() : 0; }
int TDXPlay::ServerRelayedPlayers() const { return net_ ? net_->ServerRelayedMembers() : 0; }
}  // namespace tw
