// The game's form, network floor: the lobby screens, the session's events,
// the game messages and the match flow.
#pragma once

#include <cstdint>
#include <string>

#include "model/GameMessage.h"
#include "ui/UiPart.h"

namespace tw {

struct TDXPlayPlayer;

class TNetPart : public TUiPart {
 public:
  using TUiPart::TUiPart;

  // ---------------------------------------------------------------- session
  bool SessionOpen() const override;
  bool IsHost() const override;
  // The host as every peer sees it: the listed player of the lowest
  // identifier (0 without a session).
  uint32_t HostId() const;
  // Where this peer stands, for the messages it takes (GameMessage.h).
  MsgPhase Phase() const;
  void CloseSession() override;
  // Delivers the session's queued events (each main-loop turn).
  void PumpSession();
  int PlayerCount() const;  // players of the session (slots in use)
  bool AllPlayersReady() const;
  // Session events; WireSession points the component's events at them.
  void WireSession();
  void DXPlay1AddPlayer(const TDXPlayPlayer& player);
  void DXPlay1DeletePlayer(const TDXPlayPlayer& player);
  void DXPlay1Message(const TDXPlayPlayer& from, const uint8_t* data, int size);
  void DXPlay1SessionLost();
  void DXPlay1Close();

  // ---------------------------------------------------------------- lobby
  // Lobby "MP", address entry "EnterIP", game room "MP2".
  void ShowMP() override;
  void ShowMP2();
  void CreateSession();
  void JoinSession();
  void ToggleReady();
  void RefreshSessionList();
  void LevelCountAction();     // room choice 3: open, or confirm the typed count
  void ConnectToAddress();     // Enter on "EnterIP"
  void ConnectToDirectory();   // "I" on "EnterIP": the internet's games
  void ListFoundSessions(bool directory);
  // Takes the local-network provider (host name blank) or, with `internet`,
  // the world server's session directory; leaves any session.
  void ChooseProvider(bool internet);
  void TypeAddress(int key) override;  // a digit, a dot or Backspace on "EnterIP"
  void PaintLobbyOverlay(TCanvas& c) override;
  void LobbyClick() override;
  void LobbyMouseMove(int x, int y) override;
  // Released keys on the lobby screens; true when the lobby used the key.
  bool LobbyMoveSelection(bool up) override;
  bool LobbyEscape() override;
  bool LobbyEnter() override;
  // The join waits this long for the room's state, pumping the session.
  int JoinWaitMs = 3000;

  // ---------------------------------------------------------------- match
  // Game messages (5, 12 and 4 bytes, little-endian), broadcast; nothing
  // without an open session. Requests (codes below 20) become PendingRequest.
  void SendShort(uint8_t code, uint8_t value = 0) override;
  void SendLong(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d) override;
  void SendPosition(int x, int hookY) override;
  // Host and clients alike: the match's scene and state (MenuSelSaved after it).
  void SetUpMatchScene(int scene, uint8_t menuSelAfter) override;
  // The end of a match: every boat hidden, scores exchanged, standings shown.
  void ShowNetworkResults() override;
  void Timer5Timer();
  void BuildResults();
  void PaintStandings(TCanvas& c) override;
  void RemoveSlot(int slot);  // boat removed, later boats moved down
  void DropBoats();           // every boat removed (a room left)

  // What received messages do to the scene (fish and objects: src/game).
  void NetPosition(int slot, uint16_t x, uint16_t hookY);
  void NetFishSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t y);
  void NetObjectSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t yOrX);
  void NetFishHooked(int slot, uint8_t id);
  void NetObjectHooked(int slot, uint8_t id);
  void NetCatchesDropped(int slot);        // the slot's rig is going: its catch goes too
  void NetSlotsClosedUp(int removedSlot);  // catchers above the slot move down one
  void NetStartMatch(uint8_t scene);       // StartClientMatch
  void NetPaused();
  void NetResumed();
  // Another player ended `level` (of the match's last level: the match).
  void NetLevelOver(uint32_t player, uint8_t reason, uint16_t level);
  void NetFinalLevelOver(uint32_t player, uint8_t reason, uint16_t level);

  // Who won each level (src/net/LevelWon.cpp, the rules in model/LevelWins.h).
  void LevelEnded(uint16_t level, uint8_t reason) override;  // this player's own end
  // An end of `level` by `player` (own: this player's), reason 1 or 5.
  void TakeLevelEnd(uint32_t player, uint16_t level, uint8_t reason, bool own);
  void NetLevelWon(uint32_t winner, uint16_t level);  // the host's word (0: nobody won)
  void CreditLevel(uint16_t level, uint32_t player);  // the credit moves to `player` (0: nobody)
  void SendLevelWon(uint16_t level);                  // the host's word on one level, if given
  void AnnounceLevelWins();                           // and on every level
  // Once a pump: a new host decides what it holds ends of and says every
  // word again; any other peer asks its new host for them.
  void FollowHost();

  // ---------------------------------------------------------------- asked of the floors above
  // Runs an event handler; an escaping error is shown and the program runs on.
  virtual void Dispatch(const std::function<void()>& handler) = 0;

 protected:
  // Pumps the session once while a join waits for the room's state.
  virtual void PumpWhileJoining();
};

}  // namespace tw
