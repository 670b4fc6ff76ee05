// Level flow: starting a game and its levels, the quota, the spawner, the
// level clock, the end-of-level bonus, game over and the in-game display.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/Scene.h"
#include "shell/Form.h"
#include "ui/Widgets.h"

namespace tw {

void TForm1::StartGame() {
  if (!SinglePlayer && !IsHost()) return;
  // Start-up decoded only what the menus showed; the scene's pictures now.
  GameImgs.DecodeAll();
  // 1.
  ResultsDirty = true;
  QuitToMenu = false;
  if (SinglePlayer) {
    // 2.1 The menu goes.
    if (Fon) {
      Fon->Remove();
      Fon = nullptr;
    }
    for (int k = 1; k <= 7; ++k) Kill(MenuBtn[k]);
    // 2.2 The scene.
    Fon = DXSpriteEngine1.Add<TFon>(*this, Random(3) + 1);
    LimitTime = DXSpriteEngine1.Add<TLimitTime>(*this);
    Volna = DXSpriteEngine1.Add<TVolna>(*this);
    // 2.3 The player's rig.
    MySlot = 0;
    if (Players[0]) Players[0]->RemoveRig();
    Players[0] = DXSpriteEngine1.Add<TPlayer>(*this, 0);
    // 2.4
    Level = 0;
    Paused = false;
    GameEnded = false;
    ShowPointer(false);
    MenuSelSaved = 7;
    Players[0]->Score = MaskScore(0);
    // 2.5
    if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/2.xm");
    // 2.6
    CurScreen = "Game";
    StartLevel(0);
    return;
  }
  // 3. The network host starts the match once everybody is ready.
  for (TPlayer* p : Players)
    if (p && p->ReadyState == 0) return;
  SetUpMatchScene(Random(3) + 1, 7);
  CurScreen = "Game";
  Timer5.SetEnabled(true);
  StartLevel(0);
  SendShort(36);
}

void TForm1::StartLevel(int reason) {
  // 1.
  Timer1.SetEnabled(false);
  TPlayer* me = LocalPlayer();
  // 2. Network: the end of the level being left.
  if (!SinglePlayer && reason != 0) {
    if (LevelsLeft <= 1) {
      // The match's last level. Only a completed quota wins it: every other
      // peer credits the sender of message 38 for reason 5 alone, and the
      // standings must read the same everywhere. The fish still owed are
      // charged once, by the standings (EndGame).
      QuitToMenu = false;
      GameEnded = true;
      LevelIntro = false;
      if (me && reason == 5) {
        AddScore(me, Level * 50);
        ++me->LevelsWon;
      }
      SendShort(38, static_cast<uint8_t>(reason));
      EndGame();
      return;
    }
    if (reason == 1 && me) me->Penalty = static_cast<uint16_t>(me->Penalty + OwedPoints());
    --LevelsLeft;
  }
  // 3.
  StopAllWaves();
  // 4.
  ++Level;
  for (int k = 1; k <= 10; ++k)
    if (ToDoFish[k]) ToDoFish[k]->Shown = false;
  // 5. The quota grows with the level.
  const int L = Level;
  auto entry = [this](int i, int kind, int count) {
    Quota[i].Kind = static_cast<uint8_t>(kind);
    Quota[i].Count = static_cast<uint16_t>(count);
  };
  if (L <= 15 && L % 3 != 0) {
    QuotaCount = static_cast<uint8_t>((L / 3) * 2 + L % 3);
    for (int b = 1; b <= QuotaCount; ++b) entry(b, b, QuotaCount - b + 1);
  } else if (L <= 15) {
    QuotaCount = 1;
    entry(1, L / 3, (L / 3) * 5);
  } else if (L % 3 == 1) {
    QuotaCount = 10;
    for (int b = 1; b <= 10; ++b) entry(b, b, ((L - 16) / 3) * 3 + 10);
  } else if (L % 3 == 2) {
    QuotaCount = 3;
    for (int b = 1; b <= 3; ++b) entry(b, Random(10) + 1, L * 2);
  } else {
    QuotaCount = 1;
    entry(1, Random(10) + 1, L * 3);
  }
  // 6.
  QuotaDone = 0;
  LevelSeconds = 10;
  for (int i = 1; i <= QuotaCount; ++i) {
    if (ToDoFish[Quota[i].Kind]) ToDoFish[Quota[i].Kind]->Shown = true;
    LevelSeconds += Quota[i].Count;
  }
  // 7.
  if (Level > 1) PlaySound("Level");
  // 8. The old level's fish and objects remove themselves at their next move.
  TimeLeft = LevelSeconds * 100;
  FishCount = 0;
  ObjectCount = 0;
  Fishes.clear();
  Objects.clear();
  EarlyHooks.clear();
  // 9.
  if (me && me->Float) PopupY = static_cast<uint16_t>(me->Float->Y);
  PopupScore = 0;
  SpecialObjects = 0;
  PopupOn = false;
  // 10.
  for (TPlayer* p : Players)
    if (p) p->Visible = true;
  // 11.-12. Network: the level's result is reported.
  if (!SinglePlayer) {
    if (reason != 0) {
      if (reason == 5 && me) {
        AddScore(me, (Level - 1) * 50);
        ++me->LevelsWon;
      }
      SendShort(42, static_cast<uint8_t>(reason));
    }
    LevelIntro = true;
    LevelIntroStart = Clock.Now();
  }
  // 13.
  Timer2.SetEnabled(true);
}

void TForm1::QuotaComplete() {
  StopAllWaves();
  if (SinglePlayer) {
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(true);
    Timer4.SetEnabled(true);
  } else {
    StartLevel(5);
  }
}

void TForm1::Spawner() {
  if (SinglePlayer || IsHost()) {
    if (Random(50) == 0 && FishCount < 10) {
      Fishes.push_back(DXSpriteEngine1.Add<TFish>(*this));
      ++FishCount;
    }
    if (Random(200) == 0 && ObjectCount < 10) {
      Objects.push_back(DXSpriteEngine1.Add<TObjcts>(*this));
      ++ObjectCount;
    }
  }
  if (Random(400) == 0) DXSpriteEngine1.Add<TPuzir>(*this);
}

void TForm1::Timer1Timer() {
  // 1. The clock.
  if (TimeLeft > 0) {
    --TimeLeft;
    return;
  }
  // 2. Single player: time is up.
  if (SinglePlayer) {
    StopAllWaves();
    CurScreen = "GameOver";
    PlaySound("Over");
    Kill(AskPanel);
    AskPanel = DXSpriteEngine1.Add<TAsk>(*this);
    GameEnded = true;
    Paused = true;
    Timer1.SetEnabled(false);
    Timer2.SetEnabled(true);
    Timer3.SetEnabled(true);
    return;
  }
  // 3. Network: the level ends for this player.
  StartLevel(1);
}

void TForm1::Timer2Timer() {
  if ((!SinglePlayer && CurScreen == "Game" && !LevelIntro) || Paused || Timer4.Enabled()) return;
  Timer2.SetEnabled(false);
  // The level clock runs in network play too: a level nobody can finish ends
  // when the first clock runs out (StartLevel(1): the owed fish are charged).
  Timer1.SetEnabled(true);
  if (TPlayer* me = LocalPlayer()) me->Visible = true;
  CurScreen = "Game";
  LevelIntro = false;
}

void TForm1::Timer3Timer() {
  if (CurScreen == "GameOver") {
    CurScreen = "GameOver2";
  } else if (CurScreen == "GameOver2") {
    Timer2.SetEnabled(false);
    Kill(AskPanel);
    EndGame();
  }
}

void TForm1::Timer4Timer() {
  if (TimeLeft < 100) {
    Timer4.SetEnabled(false);
    StartLevel(5);
    return;
  }
  TimeLeft -= 100;
  AddScore(LocalPlayer(), 5);
}

void TForm1::RemoveGameScene(bool allPlayers) {
  if (allPlayers) {
    for (TPlayer*& p : Players)
      if (p) {
        TPlayer* q = p;
        p = nullptr;
        q->RemoveRig();
      }
    Kill(ResultsTable);
  } else if (TPlayer* me = Players[MySlot]) {
    Players[MySlot] = nullptr;
    me->RemoveRig();
  }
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

void TForm1::AddScore(TPlayer* p, int32_t delta) {
  if (!p) return;
  // A score never falls below zero: a boot landed at 10 points leaves 0, not
  // the unsigned wrap-around (which would top every high-score table).
  const int64_t v = int64_t(UnmaskScore(p->Score)) + delta;
  p->Score = MaskScore(static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX)));
}

uint32_t TForm1::LocalScore() const { return LocalPlayer() ? UnmaskScore(LocalPlayer()->Score) : 0; }

void TForm1::PaintGameOverlay(TCanvas& c) {
  char buf[32];
  TPlayer* me = LocalPlayer();
  if (!Timer2.Enabled()) {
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
    Spawner();
  }
  // Player names over the boats.
  if (!SinglePlayer && SessionOpen() && (LevelIntro || !Timer2.Enabled())) {
    c.Font = {"Comic Sans MS", 12, false, clRed};
    for (TPlayer* p : Players)
      if (p && p->Visible) c.TextOut(p->X + p->LabelX, p->Y - 20, p->Name + p->NameSuffix);
  }
  // The quota counters; their icons are gone while the network standings are up.
  const bool standings = !SinglePlayer && ResultsTable && ResultsTable->Visible;
  c.Font = {"Arial", 12, true, TextColor};
  for (int i = 1; i <= QuotaCount && i <= 10 && !standings; ++i) {
    const int kind = Quota[i].Kind;
    if (kind < 1 || kind > 10) continue;
    c.TextOut(Quota[kind].X + 2, 40, std::to_string(Quota[i].Count));
  }
  // Score and level.
  c.Font = {"Arial", 14, false, clWhite};
  std::snprintf(buf, sizeof buf, "%.8u", LocalScore());
  c.TextOut(690, 569, buf);
  c.Font = {"Arial", 20, false, clWhite};
  std::snprintf(buf, sizeof buf, "%4d", static_cast<int>(Level));
  c.TextOut(80, 560, buf);
  if (Timer4.Enabled() && SinglePlayer && TimeLeft > 0) {
    c.Font = {"Comic Sans MS", 20, false, HighlightColor};
    c.TextOut(330, 300, "Done");
  }
  if (!SinglePlayer) PaintStandings(c);
  if (Timer2.Enabled() && !Timer4.Enabled()) {
    if (Paused && SinglePlayer) {
      c.Font = {"Comic Sans MS", 25, true, clWhite};
      c.TextOut(360, 285, "Pause");
    } else if (LevelIntro) {
      c.Font = {"Comic Sans MS", 20, false, HighlightColor};
      c.TextOut(330, 300, "Level " + std::to_string(Level));
    }
  }
}

void TForm1::PaintGameOver(TCanvas& c) {
  c.Font = {"Comic Sans MS", 25, true, HighlightColor};
  c.TextOut(270, 280, "GAME OVER");
}

}  // namespace tw
