// What the scene tells the other players of a network match. Single player
// never gets here (the callers check), and nothing is sent without a session.
#include "game/Scene.h"
#include "shell/Form.h"

namespace tw {

// Message 39: a, b = Id, Kind; w = Y; d = Speed (signed, widened to 32 bits).
void TForm1::ReportFishSpawned(const TFish&) {}

// Message 32: a, b = Id, Kind; w = Y (X for kind 5); d = Speed.
void TForm1::ReportObjectSpawned(const TObjcts&) {}

// The position message: boat X and hook Y, 16 bits each.
void TForm1::ReportBoatMoved(int, int) {}

}  // namespace tw
