// The frame's play: the rules stepped for the time that passed, their events
// turned into sound, messages and screens, and the scene's sprites placed
// where the rules have the rigs, fish and objects.
#include <algorithm>

#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"
#include "sim/SimPictures.h"

namespace tw {
namespace {

// After a stall the rules make up this many steps at most; the rest of the
// lost time is lost (play slows down rather than jumping ahead).
constexpr int kMaxCatchUpSteps = 5;

// One sprite for each of the rules' things (`rules`), in their order, found
// by serial: a new one gets a sprite from `make`, the others follow theirs,
// and the sprites of those the rules let go are killed.
template <class View, class Thing, class Make>
void SyncViews(std::vector<View*>& views, const std::vector<Thing>& rules, Make make) {
  std::vector<View*> kept;
  kept.reserve(rules.size());
  for (const Thing& t : rules) {
    auto it = std::find_if(views.begin(), views.end(), [&](View* v) { return v && v->Serial == t.Serial; });
    if (it == views.end()) {
      kept.push_back(make(t));
      continue;
    }
    (*it)->Follow(t);
    kept.push_back(*it);
    *it = nullptr;
  }
  for (View*& v : views)
    if (v) Kill(v);
  views = std::move(kept);
}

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
  // Whatever way a game was left (a lost session, the menu), its scene
  // goes with it: nothing swims on under the menus.
  const bool playScreen = InMatch() || CurScreen == screen::GameOver || CurScreen == screen::GameOver2 ||
                          CurScreen == screen::EnterName;
  if (!playScreen) {
    StopPlay();
    return;
  }
  // One step for each frame interval of real time since the last: the
  // game's speed (the interval) sets how much play a real second holds.
  const Millis now = Clock.Now();
  const Millis interval = std::max(1, DXTimer1.Interval());
  StepDebt += std::max<Millis>(0, now - LastStepAt);
  LastStepAt = now;
  // A pause (or the standings) owes no steps: play goes on from where it
  // stood when it is resumed, however long the frames rested.
  if (Sim.Still()) StepDebt = 0;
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
  return MeasurePictures([this](const std::string& name) {
    const TPictureItem& p = ScenePicture(*this, name);
    return TPictureSize{p.PatternWidth, p.PatternHeight, p.PatternCount};
  });
}

void TGamePart::SyncScene() {
  // Rigs.
  for (TPlayer* p : Players)
    if (p && !p->Dead()) p->PlaceParts();
  // Fish and objects: a sprite for each of the rules' own.
  SyncViews(Fishes, Sim.Fish(), [this](const TSimFish& f) { return DXSpriteEngine1.Add<TFish>(*this, f); });
  SyncViews(Objects, Sim.Objects(), [this](const TSimObject& o) { return DXSpriteEngine1.Add<TObjcts>(*this, o); });
}

}  // namespace tw
