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

// Message 39 for a fish: a, b = Id, Kind; w = Y; d = Speed (signed, widened
// to 32 bits). Message 32 for an object: w is its Y (X for kind 5). A catch
// that came before the spawn (its catcher saw the identifier's last one)
// hooks it here as on the others.
void TGamePart::ReportSpawned(const TSimEvent& e) {
  if (SinglePlayer) return;
  SendLong(e.Fish ? MsgFishSpawn : MsgObjectSpawn, e.Id, e.What, static_cast<uint16_t>(e.B),
           static_cast<uint32_t>(e.A));
  if (const int slot = TakeEarlyHook(e.Fish, e.Id); slot >= 0) {
    if (e.Fish)
      Sim.HookFish(slot, e.Id);
    else
      Sim.HookObject(slot, e.Id);
  }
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
