// What the scene tells the other players of a network match. Single player
// never gets here (the callers check), and nothing is sent without a session.
#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {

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

}  // namespace tw
