// The session component: a peer-to-peer game session of up to MaxPlayers
// players over UDP (ENet), found by a search of the local network or of one
// host, or listed by the world server's session directory (the internet
// provider). Every player is linked to every other; a message reaches every other
// player, guaranteed and in order per sender. The host (the oldest player)
// answers searches and admits newcomers; when it leaves, the next oldest takes
// over on every peer. Wire format: docs/protocol.md.
//
// Threading: a service thread per open session only moves bytes; every event
// runs on the caller's thread inside Pump() (once per main-loop turn), in
// arrival order. Failures throw tw::PlatformError with the texts below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace tw {

class IHttpClient;

namespace session {
class SessionNet;
struct FoundSession;
class DirectoryListing;
}  // namespace session

struct TDXPlayPlayer {
  uint32_t ID = 0;
  std::string Name;
  bool operator==(const TDXPlayPlayer&) const = default;
};

// Port 0 means DXPlayDefaultPort. Sessions take the first free port of
// Port .. Port + DXPlayPortSpan - 1, and a search asks every port of that range.
struct TDXPlayTCPIPSetting {
  bool Enabled = true;
  std::string HostName;  // blank (" " or empty): the local network, by broadcast
  int Port = 0;
};

// Time limits, all in milliseconds. The defaults are the game's: a search
// takes one second, and a player that vanishes is dropped within ten
// (KeepAliveMs + TimeoutMs + LostGraceMs).
struct TDXPlayTiming {
  int SearchMs = 1000;
  // Before an internet join: how long the local network is asked whether
  // the host is there (0: not asked).
  int LocalLookMs = 300;
  int JoinMs = 5000;
  int KeepAliveMs = 500;
  int TimeoutMs = 8000;
  int LostGraceMs = 1000;
  // A hosted session's directory entry is renewed this often; 0: a third of
  // the lifetime the directory gives its entries (5 s with the server's 15).
  int DirectoryRenewMs = 0;
  // After an internet list: how long each listed host is probed for its
  // round trip (0: not probed).
  int ProbeMs = 500;
};

inline constexpr int DXPlayDefaultPort = 47624;
inline constexpr int DXPlayPortSpan = 16;

class TDXPlay {
 public:
  // The providers, chosen by name: the local network (or one host by
  // address), and the session directory of the world server at DirectorySite.
  static constexpr const char* TCPIPProvider = "Internet TCP/IP Connection For DirectPlay";
  static constexpr const char* DirectoryProvider = "Internet Game Directory For Tarnwick";

  TDXPlay();
  ~TDXPlay();  // leaves an open session without firing events
  TDXPlay(const TDXPlay&) = delete;
  TDXPlay& operator=(const TDXPlay&) = delete;

  // Settings (as on the form).
  std::string GUID;
  int MaxPlayers = 6;
  TDXPlayTCPIPSetting TCPIPSetting;
  TDXPlayTiming Timing;
  // Local address to bind ("" = every interface). Tests use "127.0.0.1".
  std::string BindAddress;
  // Where a blank-host search broadcasts ("" entries ignored). Empty = the
  // broadcast address of every interface that has one.
  std::vector<std::string> BroadcastAddresses;
  // The internet provider: the world server (scheme, host and port) and a
  // way to make an HTTP client for it (one for searches, one per listing,
  // which renews on a thread of its own). Without both the provider
  // cannot be initialized.
  std::string DirectorySite;
  std::function<std::unique_ptr<IHttpClient>()> DirectoryHttp;
  // The game's match is running: a listed session says so.
  bool InMatch = false;

  // Providers.
  std::vector<std::string> Providers() const;
  const std::string& ProviderName() const { return providerName_; }
  // Closes an open session (OnClose), then takes the provider.
  // Throws "Provider '%s' not found", "DirectPlay cannot be initialized".
  void SetProviderName(const std::string& name);
  bool Connected() const { return !providerName_.empty(); }

  // Synchronous search (Timing.SearchMs) for joinable sessions of GUID at the
  // host name; returns and keeps their names. Throws "TDXPlay component is not
  // connected now.", "Session list cannot be acquired".
  const std::vector<std::string>& GetSessions();
  const std::vector<std::string>& Sessions() const { return sessionNames_; }
  // The listed session at `index` is playing a match (known from the
  // directory only; false for the local network).
  bool SessionInMatch(size_t index) const { return index < sessionInMatch_.size() && sessionInMatch_[index]; }
  bool OnDirectory() const { return providerName_ == DirectoryProvider; }
  // The round trip to the listed session at `index` in milliseconds, as this
  // player's own probe measured it (internet list only); -1 when the probe
  // got no answer.
  int SessionRoundTrip(size_t index) const { return index < sessionRtt_.size() ? sessionRtt_[index] : -1; }
  // Where the probe got no answer: the round trip through the directory,
  // the host's leg as it reports it plus this player's own as measured (a
  // link through the world server's relay takes that path; a direct one,
  // once punched, is seldom slower). -1 when either is unknown.
  int SessionRoundTripThroughDirectory(size_t index) const {
    return index < sessionViaRtt_.size() ? sessionViaRtt_[index] : -1;
  }
  // The listed session at `index` can be reached only through the world
  // server's relay: its host's router and ours let no punch through (known
  // from what each router showed the server; false when unknown).
  bool SessionRelayOnly(size_t index) const { return index < sessionRelayOnly_.size() && sessionRelayOnly_[index]; }

  // Creates a session and hosts it; OnAddPlayer(local) fires before it returns.
  void Open(const std::string& sessionName, const std::string& playerName);
  // Joins the first listed session of that name (searching first if no search
  // was made), or the listed session at `index`. The local player comes first
  // in Players(), then those present, oldest first; only the local player is
  // announced (OnAddPlayer before it returns).
  void JoinSession(const std::string& sessionName, const std::string& playerName);
  void JoinSessionAt(int index, const std::string& playerName);
  // Leaves; OnClose if a session was open.
  void Close();

  bool Opened() const { return net_ != nullptr; }
  // The UDP port this peer is bound to (0 without a session).
  int LocalPort() const;
  // Listed players this peer reaches only through a relay, another player's
  // or the world server's (internet provider; always 0 on the local
  // network) ...
  int RelayedPlayers() const;
  // ... and of them, those through the world server's.
  int ServerRelayedPlayers() const;
  bool IsHost() const;
  const std::string& SessionName() const { return sessionName_; }
  const std::vector<TDXPlayPlayer>& Players() const { return players_; }
  const TDXPlayPlayer& LocalPlayer() const { return local_; }

  // To one player or to all others (toId 0), guaranteed, in order. Nothing
  // without a session; under 4 bytes (or over 1 MiB): "The message form is
  // illegal"; an unknown toId: "The player of specified ID is not found".
  void SendMessage(uint32_t toId, const void* data, int size);

  // Runs every queued event on the caller's thread. A message from a player
  // not (or no longer) listed raises "The player of specified ID is not
  // found"; the events behind it wait for the next Pump.
  void Pump();

  std::function<void(const TDXPlayPlayer&)> OnAddPlayer;
  std::function<void(const TDXPlayPlayer&)> OnDeletePlayer;
  std::function<void(const TDXPlayPlayer& from, const uint8_t* data, int size)> OnMessage;
  std::function<void()> OnSessionLost;
  std::function<void()> OnClose;
  // What happens to the links (players linked, relayed, removed and why), a
  // line at a time, for a test's or a maintainer's log. Called on the
  // session's own thread: it must be quick and safe to call from there.
  std::function<void(const std::string&)> OnTrace;
  // A game message sent toward a listed player (once for every player it
  // goes to), and one taken off the queue from a player (delivered, or
  // dropped as unlisted): for whoever counts the traffic. Called on the
  // caller's thread.
  std::function<void(uint32_t toId)> OnMessageSent;
  std::function<void(uint32_t fromId)> OnMessageTaken;

 private:
  // The tests' way to kill a peer and to read its session's key.
  friend struct TDXPlayTestAccess;
  void Search();
  void JoinFound(const session::FoundSession& found, const std::string& playerName);
  void Begin(std::unique_ptr<session::SessionNet> net, const std::string& sessionName,
              const std::string& playerName, const std::vector<TDXPlayPlayer>& others);
  void Require() const;
  void Reset();
  void SearchDirectory();
  // Lists a session this peer hosts on the directory while it hosts, with
  // its player count and match state; withdraws it otherwise.
  void KeepListed();

  std::string providerName_;
  std::vector<std::string> sessionNames_;
  std::vector<session::FoundSession> found_;
  std::vector<bool> sessionInMatch_;
  std::vector<int> sessionRtt_;
  std::vector<int> sessionViaRtt_;
  std::vector<bool> sessionRelayOnly_;
  std::unique_ptr<IHttpClient> searchHttp_;
  std::unique_ptr<session::DirectoryListing> listing_;
  bool searched_ = false;
  std::unique_ptr<session::SessionNet> net_;
  std::string sessionName_;
  std::vector<TDXPlayPlayer> players_;
  TDXPlayPlayer local_;
};

}  // namespace tw
