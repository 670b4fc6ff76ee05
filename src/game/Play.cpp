// The frame's play: the rules stepped for the time that passed, their events
// turned into sound, messages and screens, and the scene's sprites placed
// where the rules have the rigs, fish and objects.
#include <algorithm>

#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {
namespace {

// After a stall the rules make up this many steps at most; the rest of the
// lost time is lost (play slows down rather than jumping ahead).
constexpr int kMaxCatchUpSteps = 5;

}  // namespace

void TGamePart::StartPlay() {
  PlayStepping = true;
  LastStepAt = Clock.Now();
  StepDebt = 0;
}

void TGamePart::StopPlay() {
  PlayStepping = false;
  Recorder.Abandon();  // a game left unfinished is not kept
  Sim.ClearScene();
  SyncScene();
}

TCommand TGamePart::LocalCommand() {
  TCommand c;
  const bool left = DXInput1.Left() || MouseLeft;
  const bool right = DXInput1.Right() || MouseRight;
  // A mouse move asks for one step of the boat.
  MouseLeft = MouseRight = false;
  if (left) c.Move = -1;
  if (right) c.Move = c.Move < 0 ? 0 : 1;
  c.Sink = DXInput1.Down() || MouseDown;
  return c;
}

void TGamePart::StepPlay() {
  if (!PlayStepping) return;
  // One step for each frame interval of real time since the last: the
  // game's speed (the interval) sets how much play a real second holds.
  const Millis now = Clock.Now();
  const Millis interval = std::max(1, DXTimer1.Interval());
  StepDebt += std::max<Millis>(0, now - LastStepAt);
  LastStepAt = now;
  StepDebt = std::min<Millis>(StepDebt, interval * kMaxCatchUpSteps);
  while (StepDebt >= interval && PlayStepping) {
    StepDebt -= interval;
    Sim.SetSpawning(SinglePlayer || IsHost());
    Sim.SetSpawnsHeld(CurScreen != screen::Game);
    const TCommand command = Frozen() ? TCommand{} : LocalCommand();
    Recorder.SpawnsHeld(CurScreen != screen::Game);
    Recorder.Step(command);
    Sim.Step(command);
    HearSim();
  }
  SyncScene();
}

void TGamePart::HearSim() {
  for (std::vector<TSimEvent> events = Sim.TakeEvents(); !events.empty(); events = Sim.TakeEvents())
    for (const TSimEvent& e : events) {
      switch (e.Kind) {
        case SimEvent::ReelStarted: PlaySound("Up"); break;
        case SimEvent::ReelStopped: StopSound("Up"); break;
        case SimEvent::Hooked:
          // Only a fair catch is told (a tail's is nobody else's business).
          if (e.Id != 0) SendShort(e.Fish ? MsgFishHooked : MsgObjectHooked, e.Id);
          PopupScore += e.A;
          break;
        case SimEvent::Landed:
          if (TPlayer* p = Players[e.Slot]; p && p->Float) PopupY = static_cast<uint16_t>(p->Float->Y);
          if (e.B) PopupOn = true;
          PopupSound = true;
          break;
        case SimEvent::FishSpawned:
        case SimEvent::ObjectSpawned: ReportSpawned(e); break;
        case SimEvent::BoatMoved: ReportBoatMoved(e.A, e.B); break;
        case SimEvent::LevelStarted: LevelBegun(); break;
        case SimEvent::PlayRuns: PlayRuns(); break;
        case SimEvent::QuotaDone:
          StopAllWaves();
          if (!SinglePlayer) StartLevel(LevelQuotaDone);
          break;
        case SimEvent::TimeUp:
          if (SinglePlayer)
            TimeUp();
          else
            StartLevel(LevelTimeUp);
          break;
        case SimEvent::LevelWon:
        case SimEvent::BonusTick: break;
      }
    }
}

TSimPictures TGamePart::ScenePictureSizes() {
  auto size = [this](const std::string& name) {
    const TPictureItem& p = ScenePicture(*this, name);
    return TPictureSize{p.PatternWidth, p.PatternHeight, p.PatternCount};
  };
  TSimPictures s;
  s.Boat = size("Player");
  s.Hook = size("Kruk");
  for (int k = 1; k <= 10; ++k) {
    s.FishR[k] = size("Fish" + std::to_string(k) + "R");
    s.FishL[k] = size("Fish" + std::to_string(k) + "L");
  }
  for (int k = 1; k <= 5; ++k) s.Objects[k] = size("Obj" + std::to_string(k));
  return s;
}

void TGamePart::SyncScene() {
  // Rigs.
  for (TPlayer* p : Players)
    if (p && !p->Dead()) p->PlaceParts();
  // Fish: a sprite for each of the rules' fish, in their order; gone with them.
  std::vector<TFish*> fishes;
  const auto& fish = Sim.Fish();
  for (const TSimFish& f : fish) {
    auto it = std::find_if(Fishes.begin(), Fishes.end(), [&](TFish* v) { return v && v->Serial == f.Serial; });
    TFish* view = it != Fishes.end() ? *it : DXSpriteEngine1.Add<TFish>(*this, f);
    if (it != Fishes.end()) {
      *it = nullptr;
      view->Follow(f);
    }
    fishes.push_back(view);
  }
  for (TFish*& v : Fishes)
    if (v) Kill(v);
  Fishes = std::move(fishes);
  // Objects likewise.
  std::vector<TObjcts*> objects;
  for (const TSimObject& o : Sim.Objects()) {
    auto it = std::find_if(Objects.begin(), Objects.end(), [&](TObjcts* v) { return v && v->Serial == o.Serial; });
    TObjcts* view = it != Objects.end() ? *it : DXSpriteEngine1.Add<TObjcts>(*this, o);
    if (it != Objects.end()) {
      *it = nullptr;
      view->Follow(o);
    }
    objects.push_back(view);
  }
  for (TObjcts*& v : Objects)
    if (v) Kill(v);
  Objects = std::move(objects);
}

}  // namespace tw
