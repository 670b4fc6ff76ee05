// What the scene tells the other players of a network match, and the catches
// they told of before the fish arrived. Single player never gets here (the
// callers check), and nothing is sent without a session.
#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {
namespace {

// How long a catch waits for the spawn it overtook, and how many wait at once.
constexpr Millis kEarlyHookWait = 1000;
constexpr size_t kEarlyHooksKept = 16;

}  // namespace

// Message 39: a, b = Id, Kind; w = Y; d = Speed (signed, widened to 32 bits).
void TGamePart::ReportFishSpawned(const TFish& f) {
  if (SinglePlayer) return;
  SendLong(MsgFishSpawn, f.Id, f.Kind, static_cast<uint16_t>(f.Y), static_cast<uint32_t>(static_cast<int32_t>(f.Speed)));
}

// Message 32: a, b = Id, Kind; w = Y (X for kind 5); d = Speed.
void TGamePart::ReportObjectSpawned(const TObjcts& o) {
  if (SinglePlayer) return;
  SendLong(MsgObjectSpawn, o.Id, o.Kind, static_cast<uint16_t>(o.Kind == 5 ? o.X : o.Y),
           static_cast<uint32_t>(static_cast<int32_t>(o.Speed)));
}

// The position message: boat X and hook Y, 16 bits each.
void TGamePart::ReportBoatMoved(int x, int hookY) {
  if (SinglePlayer) return;
  SendPosition(x, hookY);
}

void TGamePart::KeepEarlyHook(bool fish, int slot, uint8_t id) {
  if (EarlyHooks.size() >= kEarlyHooksKept) EarlyHooks.erase(EarlyHooks.begin());
  EarlyHooks.push_back({fish, id, static_cast<uint8_t>(slot), Clock.Now() + kEarlyHookWait});
}

int TGamePart::TakeEarlyHook(bool fish, uint8_t id) {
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

}  // namespace tw
