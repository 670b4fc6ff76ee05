// Level flow: starting a game and its levels, the quota, the spawner, the
// level clock, the end-of-level bonus, game over and the in-game display.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "game/Scene.h"
#include "game/GamePart.h"
#include "model/GameMessage.h"

namespace tw {
namespace {

// `v` in at least `width` characters, `fill` before it: printf's "%.8u" with
// '0', "%4d" with ' '. The footer is painted every frame of every screen that
// shows the scene, still ones too, and printf's machinery was most of it.
std::string Padded(long long v, size_t width, char fill) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  std::string s(digits, static_cast<size_t>(end - digits));
  if (s.size() < width) s.insert(0, width - s.size(), fill);
  return s;
}

}  // namespace

void TGamePart::StartGame() {
  if (!SinglePlayer && !IsHost()) return;
  // Start-up decoded only what the menus showed; the scene's pictures now.
  GameImgs.DecodeAll();
  // A new game: the results are stale, nobody has asked to quit.
  ResultsDirty = true;
  QuitToMenu = false;
  if (SinglePlayer) {
    // The menu goes.
    if (Fon) {
      Fon->Remove();
      Fon = nullptr;
    }
    RemoveMenuButtons();
    // The rules' game: its scene and first level.
    MySlot = 0;
    if (Players[0]) Players[0]->RemoveRig();
    // Each game its own seed, drawn from the rules' stream, so that its
    // recording plays it again from that seed alone.
    const uint64_t seed = Sim.Rnd().Next();
    Sim.Seed(seed);
    Sim.SetPictures(ScenePictureSizes());
    Recorder.Start(seed, Sim.Pictures());
    GameRecording.clear();
    Sim.StartSinglePlayer();
    CurScreen = screen::Game;
    StartPlay();
    // The scene the rules chose, and the player's rig.
    Fon = DXSpriteEngine1.Add<TFon>(*this, FonNo);
    LimitTime = DXSpriteEngine1.Add<TLimitTime>(*this);
    Volna = DXSpriteEngine1.Add<TVolna>(*this);
    Players[0] = DXSpriteEngine1.Add<TPlayer>(*this, 0);
    // Running, the pointer hidden.
    ShowPointer(false);
    MenuSelSaved = 7;
    // The play song.
    if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/2.xm");
    HearSim();
    return;
  }
  // The network host starts the match once everybody is ready.
  for (TPlayer* p : Players)
    if (p && p->ReadyState == 0) return;
  SetUpMatchScene(Random(3) + 1, 7);
  CurScreen = screen::Game;
  Timer5.SetEnabled(true);
  StartLevel(0);
  SendShort(MsgMatchStarted);
}

void TGamePart::StartLevel(int reason) {
  // The level clock stops.
  Sim.StopClock();
  TPlayer* me = LocalPlayer();
  // Network: the end of the level being left.
  if (!SinglePlayer && reason != 0) {
    if (LevelsLeft <= 1) {
      // The match's last level. Only a completed quota claims it, as every
      // other level (the host's word settles crossed claims). The fish still
      // owed are charged once, by the standings (EndGame).
      QuitToMenu = false;
      GameEnded = true;
      LevelIntro = false;
      SendShort(MsgFinalLevelOver, static_cast<uint8_t>(reason));
      LevelEnded(Level, static_cast<uint8_t>(reason));
      EndGame();
      return;
    }
    if (reason == LevelTimeUp && me) me->Penalty = AddPenalty(me->Penalty, OwedPoints());
    --LevelsLeft;
    // The level's result, reported with the level it ended; a completed
    // quota claims the level's win.
    SendShort(MsgLevelOver, static_cast<uint8_t>(reason));
    LevelEnded(Level, static_cast<uint8_t>(reason));
  }
  // The next level: the rules plan it and hold play for its intro.
  Sim.StartLevel();
  HearSim();
}

// A level began (the rules started it): the scene shows its quota.
void TGamePart::LevelBegun() {
  // Effects still playing stop; the old level's catches are gone.
  StopAllWaves();
  for (int k = 1; k <= 10; ++k)
    if (ToDoFish[k]) ToDoFish[k]->Shown = false;
  for (int i = 1; i <= QuotaCount; ++i)
    if (ToDoFish[Quota[i].Kind]) ToDoFish[Quota[i].Kind]->Shown = true;
  // The level jingle from the second level on.
  if (Level > 1) PlaySound("Level");
  EarlyHooks.clear();
  // The rising score starts at the float, with nothing to show.
  TPlayer* me = LocalPlayer();
  if (me && me->Float) PopupY = static_cast<uint16_t>(me->Float->Y);
  PopupScore = 0;
  PopupOn = false;
  // Every boat shows again.
  for (TPlayer* p : Players)
    if (p) p->Visible = true;
  SyncScene();
}

// The intro (or a pause) is over: play runs.
void TGamePart::PlayRuns() {
  if (TPlayer* me = LocalPlayer()) me->Visible = true;
  CurScreen = screen::Game;
}

// Single player's clock ran out: game over.
void TGamePart::TimeUp() {
  StopAllWaves();
  CurScreen = screen::GameOver;
  PlaySound("Over");
  ShowQuestionPanel();
  Timer3.SetEnabled(true);
}

void TGamePart::Timer3Timer() {
  if (CurScreen == screen::GameOver) {
    CurScreen = screen::GameOver2;
  } else if (CurScreen == screen::GameOver2) {
    Sim.Release();
    RemoveQuestionPanel();
    EndGame();
  }
}

void TGamePart::RemoveGameScene(bool allPlayers) {
  if (allPlayers) {
    for (TPlayer*& p : Players)
      if (p) {
        TPlayer* q = p;
        p = nullptr;
        q->RemoveRig();
      }
    RemoveStandingsTable();
  } else if (TPlayer* me = Players[MySlot]) {
    me->RemoveRig();
  }
  // The rules' scene goes with it: no fish, objects or steps until the next game.
  StopPlay();
  Kill(Volna);
  if (LimitTime) {
    LimitTime->Remove();
    LimitTime = nullptr;
  }
  if (Fon) {
    Fon->Remove();
    Fon = nullptr;
  }
}

uint32_t TGamePart::LocalScore() const { return LocalPlayer() ? UnmaskScore(LocalPlayer()->Score()) : 0; }

void TGamePart::PaintGameOverlay(TCanvas& c) {
  char buf[32];
  TPlayer* me = LocalPlayer();
  if (!Frozen()) {
    // The rising score of a landed catch.
    if (SinglePlayer && PopupOn) {
      if (PopupY > 130) {
        PopupY = static_cast<uint16_t>(PopupY - 3);
        c.Font = {"Comic Sans MS", 16, false, HighlightColor};
        std::snprintf(buf, sizeof buf, "%-3d", static_cast<int>(PopupScore));
        c.TextOut(me && me->Float ? me->Float->X : 0, PopupY, buf);
        if (PopupSound) PlaySound("Poimal");
        PopupSound = false;
      } else {
        PopupY = static_cast<uint16_t>(me ? me->Y : 0);
        PopupScore = 0;
        PopupOn = false;
      }
    }
    // Now and then a bubble rises.
    if (Random(400) == 0) DXSpriteEngine1.Add<TPuzir>(*this);
  }
  // Player names over the boats.
  if (!SinglePlayer && SessionOpen() && (LevelIntro || !Frozen())) {
    c.Font = {"Comic Sans MS", 12, false, clRed};
    for (TPlayer* p : Players)
      if (p && p->Visible) c.TextOut(p->X + p->LabelX, p->Y - 20, p->Name + p->NameSuffix);
  }
  // The quota counters; their icons are gone while the network standings are up.
  const bool standings = !SinglePlayer && StandingsShown();
  c.Font = {"Arial", 12, true, TextColor};
  for (int i = 1; i <= QuotaCount && i <= 10 && !standings; ++i) {
    const int kind = Quota[i].Kind;
    if (kind < 1 || kind > 10) continue;
    c.TextOut(Quota[kind].X + 2, 40, std::to_string(Quota[i].Count));
  }
  PaintFooter(c);
  if (Sim.Counting() && SinglePlayer && TimeLeft > 0) {
    c.Font = {"Comic Sans MS", 20, false, HighlightColor};
    c.TextOut(330, 300, "Done");
  }
  if (!SinglePlayer) PaintStandings(c);
  if (Frozen() && !Sim.Counting()) {
    if (Paused && SinglePlayer) {
      c.Font = {"Comic Sans MS", 25, true, clWhite};
      c.TextOut(360, 285, "Pause");
    } else if (LevelIntro) {
      c.Font = {"Comic Sans MS", 20, false, HighlightColor};
      c.TextOut(330, 300, "Level " + std::to_string(Level));
    }
  }
}

// The footer's values beside its "Level" and "Score" labels: on every screen
// that shows the scene (play, the question, game over, name entry).
void TGamePart::PaintFooter(TCanvas& c) {
  c.Font = {"Arial", 14, false, clWhite};
  c.TextOut(690, 569, Padded(LocalScore(), 8, '0'));
  c.Font = {"Arial", 20, false, clWhite};
  c.TextOut(80, 560, Padded(Level, 4, ' '));
}

void TGamePart::PaintGameOver(TCanvas& c) {
  c.Font = {"Comic Sans MS", 25, true, HighlightColor};
  c.TextOut(400 - c.TextWidth("GAME OVER") / 2, 280, "GAME OVER");  // on the panel across the centre
}

}  // namespace tw
