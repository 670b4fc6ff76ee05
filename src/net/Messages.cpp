// Game messages between the peers: three fixed layouts told apart by length.
//   position  4 bytes: u16 boat X, u16 hook Y
//   short     5 bytes: u8 code, u8 value, 3 bytes 0
//   long     12 bytes: u8 code, u8 a, u8 b, 0, u16 w, 0 0, u32 d
// Every message goes to all other players, guaranteed; little-endian.
#include <algorithm>
#include <cstring>
#include <vector>

#include "game/Scene.h"
#include "platform/DXPlay.h"
#include "shell/Form.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

constexpr uint8_t MsgReqScene = 1, MsgReqScores = 3, MsgHello = 4, MsgScene = 20, MsgScore = 22,
                  MsgLobbyState = 23, MsgLevelCount = 24, MsgPause = 31, MsgObjectSpawn = 32,
                  MsgFishHooked = 33, MsgObjectHooked = 34, MsgMatchStarted = 36, MsgReady = 37,
                  MsgFinalLevelOver = 38, MsgFishSpawn = 39, MsgResume = 40, MsgLevelOver = 42;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A spawn's speed: a signed 8-bit sprite speed widened to 32 bits, never 0.
bool PlausibleSpeed(int32_t d) { return d != 0 && d >= -127 && d <= 127; }

// Nobody can end a level or spawn during its intro, so what reaches us early
// in ours was sent for the level that just ended: a level one peer ended
// reaches the others a little apart. A fish or object of the host's would
// swim here alone (a catch of it hooks a stranger or nothing elsewhere); a
// level-over that crossed ours would end the new level too.
constexpr Millis kEndedLevelWindow = 1000;

// How long a catch waits for the spawn it overtook, and how many wait at once.
constexpr Millis kEarlyHookWait = 1000;
constexpr size_t kEarlyHooksKept = 16;

}  // namespace

void TForm1::SendShort(uint8_t code, uint8_t value) {
  if (code < 20) PendingRequest = code;
  if (!SessionOpen()) return;
  uint8_t buf[5] = {code, value, 0, 0, 0};
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TForm1::SendLong(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d) {
  if (code < 20) PendingRequest = code;
  if (!SessionOpen()) return;
  uint8_t buf[12] = {code, a, b, 0};
  Put16(buf + 4, w);
  Put16(buf + 8, d);
  Put16(buf + 10, d >> 16);
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TForm1::SendPosition(int x, int hookY) {
  if (!SessionOpen()) return;
  uint8_t buf[4];
  Put16(buf, static_cast<uint32_t>(x));
  Put16(buf + 2, static_cast<uint32_t>(hookY));
  DXPlay1->SendMessage(0, buf, sizeof buf);
}

void TForm1::DXPlay1Message(const TDXPlayPlayer& from, const uint8_t* data, int size) {
  // 1.-2. Too long, too short, or our own.
  if (size > 12 || size < 4 || !DXPlay1) return;
  if (from.ID == DXPlay1->LocalPlayer().ID) return;
  const auto& list = DXPlay1->Players();
  auto it = std::find_if(list.begin(), list.end(), [&](const TDXPlayPlayer& p) { return p.ID == from.ID; });
  if (it == list.end()) return;
  const int s = static_cast<int>(it - list.begin());
  if (s >= static_cast<int>(Players.size())) return;
  TPlayer* sender = Players[static_cast<size_t>(s)];
  TPlayer* me = Players[MySlot];

  // 4. Position messages (4 or 6 bytes); dropped while play is frozen.
  if (size == 4 || size == 6) {
    if (!Timer2.Enabled()) NetPosition(s, U16(data), U16(data + 2));
    return;
  }
  // 3. Short and long messages. The long layout's fields need all 12 bytes.
  const uint8_t code = data[0];
  const uint8_t value = data[1];
  const bool full = size == 12;
  switch (code) {
    case MsgReqScene:
      // Only a peer that plays has a scene to give; the others stay silent.
      if (CurScreen == "Game") SendShort(MsgScene, FonNo);
      break;
    case MsgReqScores:
      if (me) SendLong(MsgScore, 0, 0, me->Penalty, me->Score);
      break;
    case MsgHello:
      SendShort(MsgLobbyState, me ? me->ReadyState : 0);
      if (value == 1) SendShort(MsgLevelCount, LevelsToPlay);
      break;
    case MsgScene:
      if (PendingRequest == MsgReqScene && CurScreen != "Game" && value >= 1 && value <= 3) NetStartMatch(value);
      break;
    case MsgScore:
      if (!full) break;
      if (sender) {
        sender->Score = U32(data + 8);
        sender->Penalty = U16(data + 4);
      }
      ResultsDirty = true;
      PendingRequest = 0;
      break;
    case MsgLobbyState:
      if (PendingRequest != MsgHello) break;
      if (sender) sender->ReadyState = value;
      PendingRequest = 0;
      break;
    case MsgLevelCount:
      // The host sends 2 to 16; anything else would make a broken match.
      if (value < 2 || value > 16) break;
      LevelsToPlay = value;
      ConfigRec.LevelsStr.Set(std::to_string(value));
      break;
    case MsgPause:
      if (CurScreen == "Game") {
        if (!Timer2.Enabled()) {
          Timer1.SetEnabled(false);
          Paused = true;
          if (ResultsTable) ResultsTable->Visible = true;
          Timer5.SetEnabled(false);
          Timer2.SetEnabled(true);
        }
      } else if (SessionOpen()) {
        try {
          CloseSession();
        } catch (...) {
        }
      }
      break;
    case MsgObjectSpawn:
      if (full && ObjectCount < 10 && !FromEndedLevel()) NetObjectSpawned(data[1], data[2], static_cast<int32_t>(U32(data + 8)), U16(data + 4));
      break;
    case MsgFishHooked:
      NetFishHooked(s, value);
      break;
    case MsgObjectHooked:
      NetObjectHooked(s, value);
      break;
    case MsgMatchStarted:
      SendShort(MsgReqScene, 0);
      break;
    case MsgReady:
      if (sender && value <= 1) sender->ReadyState = value;
      break;
    case MsgFinalLevelOver:
      NetFinalLevelOver(s, value);
      break;
    case MsgFishSpawn:
      if (full && FishCount < 10 && !FromEndedLevel()) NetFishSpawned(data[1], data[2], static_cast<int32_t>(U32(data + 8)), U16(data + 4));
      break;
    case MsgResume:
      if (CurScreen == "Game") {
        // Resumes a pause only: neither a level intro nor the standings.
        if (Timer2.Enabled() && Paused && !LevelIntro && !GameEnded) {
          Paused = false;
          Timer2.SetEnabled(false);
          Timer1.SetEnabled(true);
        }
      } else if (SessionOpen()) {
        try {
          CloseSession();
        } catch (...) {
        }
      }
      break;
    case MsgLevelOver:
      NetLevelOver(s, value);
      break;
    default:
      break;  // unknown codes are dropped
  }
}

// ------------------------------------------------------------------ effects

void TForm1::NetPosition(int slot, uint16_t x16, uint16_t hookY) {
  TPlayer* b = Players[static_cast<size_t>(slot)];
  if (!b) return;
  int x = x16;
  // The boat is drawn one step of its motion ahead, within the local boat's bounds.
  if (x != b->SentX) {
    if (x < b->SentX) {
      if (x > 50) x -= 6;
    } else if (x < 770 - b->Width / 2) {
      x += 6;
    }
    b->X = x;
    b->SentX = x;
  }
  // The rig follows at once (and again on each of the boat's moves).
  b->SentHookY = hookY;
  if (b->Hook) b->Hook->Y = hookY;
  b->PlaceParts();
}

bool TForm1::FromEndedLevel() const { return LevelIntro && Clock.Now() - LevelIntroStart < kEndedLevelWindow; }

void TForm1::NetFishSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t y) {
  if (id < 1 || id > 10 || kind < 1 || kind > 10 || !PlausibleSpeed(speed) || y == 0 || y >= 600) return;
  TFish* f = DXSpriteEngine1.Add<TFish>(*this, speed, y, kind, id);
  Fishes.push_back(f);
  ++FishCount;
  if (const int slot = TakeEarlyHook(true, id); slot >= 0) f->HookBy(static_cast<uint8_t>(slot));
}

void TForm1::NetObjectSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t yOrX) {
  if (id < 1 || id > 100 || kind < 1 || kind > 5 || !PlausibleSpeed(speed) || yOrX == 0 || yOrX >= 800) return;
  TObjcts* o = DXSpriteEngine1.Add<TObjcts>(*this, speed, yOrX, kind, id);
  Objects.push_back(o);
  ++ObjectCount;
  if (const int slot = TakeEarlyHook(false, id); slot >= 0) o->HookBy(static_cast<uint8_t>(slot));
}

void TForm1::KeepEarlyHook(bool fish, int slot, uint8_t id) {
  if (FromEndedLevel()) return;  // its fish went with the level
  if (EarlyHooks.size() >= kEarlyHooksKept) EarlyHooks.erase(EarlyHooks.begin());
  EarlyHooks.push_back({fish, id, static_cast<uint8_t>(slot), Clock.Now() + kEarlyHookWait});
}

int TForm1::TakeEarlyHook(bool fish, uint8_t id) {
  const Millis now = Clock.Now();
  std::erase_if(EarlyHooks, [&](const TEarlyHook& h) { return h.Until < now; });
  for (auto it = EarlyHooks.begin(); it != EarlyHooks.end(); ++it)
    if (it->Fish == fish && it->Id == id) {
      const int slot = it->Slot;
      EarlyHooks.erase(it);
      return Players[static_cast<size_t>(slot)] ? slot : -1;
    }
  return -1;
}

void TForm1::NetFishHooked(int slot, uint8_t id) {
  if (!Players[static_cast<size_t>(slot)]) return;
  // The first live fish of that identifier; one already hooked is taken over.
  for (TFish* f : Fishes)
    if (f && !f->Dead() && f->Id == id) {
      f->HookBy(static_cast<uint8_t>(slot));
      return;
    }
  KeepEarlyHook(true, slot, id);
}

void TForm1::NetObjectHooked(int slot, uint8_t id) {
  if (!Players[static_cast<size_t>(slot)]) return;
  for (TObjcts* o : Objects)
    if (o && !o->Dead() && o->Id == id) {
      if (!o->Hooked) o->HookBy(static_cast<uint8_t>(slot));
      return;
    }
  KeepEarlyHook(false, slot, id);
}

void TForm1::NetCatchesDropped(int slot) {
  // Copies: Remove() takes the sprite out of the list being walked.
  for (TFish* f : std::vector<TFish*>(Fishes))
    if (f && f->Hooked && f->Catcher == slot) {
      f->Remove();
      if (FishCount > 0) --FishCount;
    }
  for (TObjcts* o : std::vector<TObjcts*>(Objects))
    if (o && o->Hooked && o->Catcher == slot) {
      o->Remove();
      if (ObjectCount > 0) --ObjectCount;
    }
}

void TForm1::NetSlotsClosedUp(int removedSlot) {
  for (TFish* f : Fishes)
    if (f && f->Hooked && f->Catcher > removedSlot) --f->Catcher;
  for (TObjcts* o : Objects)
    if (o && o->Hooked && o->Catcher > removedSlot) --o->Catcher;
}

int32_t TForm1::OwedPoints() const {
  int32_t sum = 0;
  const int n = std::min<int>(QuotaCount, 10);
  for (int k = 1; k <= n; ++k)
    if (Quota[k].Kind >= 1 && Quota[k].Kind <= 10) sum += Quota[k].Count * FishPoints[Quota[k].Kind];
  return sum;
}

void TForm1::NetLevelOver(int slot, uint8_t reason) {
  if (!InMatch()) return;
  TPlayer* sender = Players[static_cast<size_t>(slot)];
  // Two peers ended the same level at once (a clock and a catch, say): this
  // peer has already moved on, and the sender's win was the level before.
  const bool crossed = FromEndedLevel();
  if (reason == 5 && sender) {
    AddScore(sender, (crossed ? Level - 1 : Level) * 50);
    ++sender->LevelsWon;
  }
  // A player who already left the match (its standings are up) plays no more
  // levels: the others' results only update its table.
  if (GameEnded || crossed) return;
  if (LevelsLeft > 0) --LevelsLeft;
  if (TPlayer* me = Players[MySlot]) me->Penalty = static_cast<uint16_t>(me->Penalty + OwedPoints());
  StartLevel(0);
}

void TForm1::NetFinalLevelOver(int slot, uint8_t reason) {
  if (!InMatch()) return;
  const int n = std::min(PlayerCount(), static_cast<int>(Players.size()));
  for (int i = 0; i < n; ++i)
    if (Players[static_cast<size_t>(i)]) Players[static_cast<size_t>(i)]->Visible = false;
  TPlayer* sender = Players[static_cast<size_t>(slot)];
  if (reason == 5 && sender) {
    AddScore(sender, Level * 50);
    ++sender->LevelsWon;
  }
  // Already at the standings (this peer ended the same last level, or left):
  // its owed fish were charged then, and its score was sent.
  if (GameEnded) return;
  GameEnded = true;
  // A player pondering the exit question gets its answer: the match is over.
  if (CurScreen == "ExitGame?") {
    Kill(AskPanel);
    CurScreen = "Game";
  }
  if (TPlayer* me = Players[MySlot]) me->Penalty = static_cast<uint16_t>(me->Penalty + OwedPoints());
  Timer1.SetEnabled(false);
  Paused = true;
  LevelIntro = false;
  Timer2.SetEnabled(true);
  if (ResultsTable) ResultsTable->Visible = true;
  Timer5.SetEnabled(false);
  ShowPointer(true);
  SendShort(MsgReqScores, 0);
}

}  // namespace tw
