// Game messages between the peers: sending, and what a received one does.
// The layouts and the decoding are in model/GameMessage.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "game/Scene.h"
#include "net/NetPart.h"
#include "session/DXPlay.h"

namespace tw {

void TNetPart::SendShort(uint8_t code, uint8_t value) {
  if (IsRequest(code)) PendingRequest = code;
  if (!SessionOpen()) return;
  uint8_t buf[ShortSize];
  EncodeShort(buf, code, value, LevelBound(code) ? Level : 0);
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TNetPart::SendLong(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d) {
  if (IsRequest(code)) PendingRequest = code;
  if (!SessionOpen()) return;
  uint8_t buf[LongSize];
  EncodeLong(buf, code, a, b, w, d, LevelBound(code) ? Level : 0);
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TNetPart::SendPosition(int x, int hookY) {
  if (!SessionOpen()) return;
  uint8_t buf[PositionSize];
  EncodePosition(buf, static_cast<uint16_t>(x), static_cast<uint16_t>(hookY));
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TNetPart::DXPlay1Message(const TDXPlayPlayer& from, const uint8_t* data, int size) {
  if (!DXPlay1 || size < 0) return;
  const std::optional<GameMessage> msg = ParseGameMessage(data, static_cast<size_t>(size));
  if (!msg) return;  // not a message of ours, or a field out of range
  // Our own messages, and those of a player not (or no longer) listed, are dropped.
  if (from.ID == DXPlay1->LocalPlayer().ID) return;
  const auto& list = DXPlay1->Players();
  auto it = std::find_if(list.begin(), list.end(), [&](const TDXPlayPlayer& p) { return p.ID == from.ID; });
  if (it == list.end()) return;
  const int s = static_cast<int>(it - list.begin());
  if (s >= static_cast<int>(Players.size())) return;
  TPlayer* sender = Players[static_cast<size_t>(s)];
  TPlayer* me = Players[MySlot];
  const GameMessage& m = *msg;
  // What only the host may say is dropped from anybody else; what makes no
  // sense where this peer stands (a pause in the room, a spawn at the
  // standings) is dropped too.
  const MsgRule rule = m.Shape == GameMessage::Position ? PositionRule : RuleOf(m.Code);
  if ((rule.Phases & Phase()) == 0 || (rule.HostOnly && from.ID != HostId())) return;

  // Positions are dropped while play stands still.
  if (m.Shape == GameMessage::Position) {
    if (!Frozen()) NetPosition(s, m.X, m.HookY);
    return;
  }
  switch (m.Code) {
    case MsgReqScene:
      // The host's scene is the match's; the others stay silent.
      if (CurScreen == screen::Game && IsHost()) SendShort(MsgScene, FonNo);
      break;
    case MsgReqScores:
      if (me) SendLong(MsgScore, 0, 0, me->Penalty, me->Score());
      break;
    case MsgHello:
      SendShort(MsgLobbyState, me ? me->ReadyState : 0);
      if (m.Value == 1 && IsHost()) SendShort(MsgLevelCount, LevelsToPlay);
      break;
    case MsgReqWins:
      if (IsHost()) AnnounceLevelWins();
      break;
    case MsgScene:
      if (PendingRequest == MsgReqScene && CurScreen != screen::Game) NetStartMatch(m.Value);
      break;
    case MsgScore:
      if (sender) {
        sender->Score() = m.D;
        sender->Penalty = m.W;
      }
      ResultsDirty = true;
      // The answer to our score request; a match's scores that merely go round
      // leave any other request waiting.
      if (PendingRequest == MsgReqScores) PendingRequest = 0;
      break;
    case MsgLobbyState:
      if (PendingRequest != MsgHello) break;
      if (sender) sender->ReadyState = m.Value;
      PendingRequest = 0;
      break;
    case MsgLevelCount:
      LevelsToPlay = m.Value;
      ConfigRec.LevelsStr.Set(std::to_string(m.Value));
      break;
    case MsgPause:
      NetPaused();
      break;
    case MsgObjectSpawn:
      // Spawns of another level than ours are not ours to see (a level ended
      // while they were on their way, or we are still behind).
      if (ObjectCount < 10 && m.Level == Level) NetObjectSpawned(m.A, m.B, static_cast<int32_t>(m.D), m.W);
      break;
    case MsgFishHooked:
      if (m.Level == Level) NetFishHooked(s, m.Value);  // else its fish went with its level
      break;
    case MsgObjectHooked:
      if (m.Level == Level) NetObjectHooked(s, m.Value);
      break;
    case MsgMatchStarted:
      SendShort(MsgReqScene, 0);
      break;
    case MsgReady:
      if (sender) sender->ReadyState = m.Value;
      break;
    case MsgFinalLevelOver:
      NetFinalLevelOver(from.ID, m.Value, m.Level);
      break;
    case MsgFishSpawn:
      if (FishCount < 10 && m.Level == Level) NetFishSpawned(m.A, m.B, static_cast<int32_t>(m.D), m.W);
      break;
    case MsgResume:
      NetResumed();
      break;
    case MsgLevelOver:
      NetLevelOver(from.ID, m.Value, m.Level);
      break;
    case MsgLevelWon:
      NetLevelWon(m.D, m.Level);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------------ effects

// Another player paused or resumed during a level (in the room and at the
// standings neither is taken). A pause shows the standings over the frozen
// scene; a resume takes them away again and lets play and the standings'
// tick run. On the exit question this player's own answer decides.
void TNetPart::NetPaused() {
  if (CurScreen != screen::Game || Frozen()) return;
  SuspendPlay();
  SetStandingsShown(true);
  Timer5.SetEnabled(false);
}

void TNetPart::NetResumed() {
  // Resumes a pause only: neither a level intro nor the standings.
  if (CurScreen != screen::Game || !Frozen() || !Paused || LevelIntro || GameEnded) return;
  ResumePlay();
  SetStandingsShown(false);
  Timer5.SetEnabled(true);
}


void TNetPart::NetPosition(int slot, uint16_t x16, uint16_t hookY) {
  TPlayer* b = Players[static_cast<size_t>(slot)];
  if (!b) return;
  int x = x16;
  // The boat is drawn one step of its motion ahead, within the local boat's bounds.
  if (x != b->SentX) {
    if (x < b->SentX) {
      if (x > kBoatLeftStop) x -= kRigPace;
    } else if (x < Sim.BoatRightStop()) {
      x += kRigPace;
    }
    b->SentX = x;
  } else {
    x = b->Rig().X;
  }
  // The rig follows at once.
  Sim.Place(slot, x, hookY);
  b->PlaceParts();
}

void TNetPart::NetFishSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t y) {
  // Should this peer become the host, its fish follow the last one it was told of.
  NextFishId = id;
  Sim.SpawnFish(id, kind, speed, y);
  ++FishCount;
  if (const int slot = TakeEarlyHook(true, id); slot >= 0) Sim.HookFish(slot, id);
  SyncScene();
}

void TNetPart::NetObjectSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t yOrX) {
  NextObjectId = id;
  Sim.SpawnObject(id, kind, speed, yOrX);
  ++ObjectCount;
  if (const int slot = TakeEarlyHook(false, id); slot >= 0) Sim.HookObject(slot, id);
  SyncScene();
}

void TNetPart::NetFishHooked(int slot, uint8_t id) {
  if (!Players[static_cast<size_t>(slot)]) return;
  // The first live fish of that identifier; one already hooked is taken over.
  if (!Sim.HookFish(slot, id)) KeepEarlyHook(true, slot, id);
  SyncScene();
}

void TNetPart::NetObjectHooked(int slot, uint8_t id) {
  if (!Players[static_cast<size_t>(slot)]) return;
  if (!Sim.HookObject(slot, id)) KeepEarlyHook(false, slot, id);
  SyncScene();
}

void TNetPart::NetCatchesDropped(int slot) { Sim.DropCatches(slot); }

void TNetPart::NetSlotsClosedUp(int removedSlot) {
  // Catches still waiting for their fish: the leaver's go, the later ones
  // follow their catchers' slots.
  std::erase_if(EarlyHooks, [&](const TEarlyHook& h) { return h.Slot == removedSlot; });
  for (TEarlyHook& h : EarlyHooks)
    if (h.Slot > removedSlot) --h.Slot;
  Sim.CloseUpSlot(removedSlot);
}

// A level-over names a level of the match other than its last (38 ends that
// one), past every level-over its sender sent before. Reason 5 claims the
// level's win (src/net/LevelWon.cpp).
void TNetPart::NetLevelOver(uint32_t player, uint8_t reason, uint16_t level) {
  if (level >= LevelsToPlay || !Wins.InOrder(player, level)) return;
  TakeLevelEnd(player, level, reason, false);
  // A player who already left the match (its standings are up) plays no more
  // levels: the others' results only update its table. A level this peer has
  // already left (two peers ended it at once) is over here too.
  if (GameEnded || level < Level) return;
  // Our level ends with it (and any this peer is behind by: it catches up).
  if (TPlayer* me = Players[MySlot]) me->Penalty = AddPenalty(me->Penalty, OwedPoints());
  LevelsLeft = static_cast<uint8_t>(LevelsToPlay - level);
  Level = level;
  StartLevel(LevelFirst);
}

// The end of the match's last level: it names that level, once per sender.
void TNetPart::NetFinalLevelOver(uint32_t player, uint8_t reason, uint16_t level) {
  if (level != LevelsToPlay || !Wins.InOrder(player, level)) return;
  const int n = std::min(PlayerCount(), static_cast<int>(Players.size()));
  for (int i = 0; i < n; ++i)
    if (Players[static_cast<size_t>(i)]) Players[static_cast<size_t>(i)]->Visible = false;
  TakeLevelEnd(player, level, reason, false);
  // Already at the standings (this peer ended the same last level, or left):
  // its owed fish were charged then, and its score was sent.
  if (GameEnded) return;
  GameEnded = true;
  // A player pondering the exit question gets its answer: the match is over.
  if (CurScreen == screen::ExitGame) {
    RemoveQuestionPanel();
    CurScreen = screen::Game;
  }
  if (TPlayer* me = Players[MySlot]) me->Penalty = AddPenalty(me->Penalty, OwedPoints());
  Sim.StopClock();
  Paused = true;
  LevelIntro = false;
  Sim.Hold();
  SetStandingsShown(true);
  Timer5.SetEnabled(false);
  ShowPointer(true);
  SendShort(MsgReqScores, 0);
}

}  // namespace tw
