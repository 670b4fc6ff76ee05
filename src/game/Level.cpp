// Level flow (to be completed): what the menus need of a game already works.
#include "game/Scene.h"
#include "shell/Form.h"

namespace tw {

TPlayer::TPlayer(TSpriteEngine& e, TForm1& form, int slot) : TImageSprite(e), Score(MaskScore(0)), form_(form) {
  SetPicture(form.GameImgs.Find("Player"));
  X = 262;
  Y = 80;
  SetZ(-1);
  Slot = static_cast<uint8_t>(slot);
}

void TPlayer::RemoveRig() { MarkDead(); }
void TPlayer::Move(int) {
  if (form_.CurScreen == "Menu") RemoveRig();
}

void TForm1::StartGame() {}
void TForm1::StartLevel(int) {}
void TForm1::QuotaComplete() {}
void TForm1::Spawner() {}
void TForm1::Timer1Timer() {}
void TForm1::Timer2Timer() {}
void TForm1::Timer3Timer() {}
void TForm1::Timer4Timer() {}

void TForm1::RemoveGameScene(bool allPlayers) {
  for (auto& p : Players)
    if (p) {
      p->RemoveRig();
      p = nullptr;
    }
  if (Fon) {
    Fon->Remove();
    Fon = nullptr;
  }
}

void TForm1::AddScore(TPlayer* p, int32_t delta) {
  if (p) p->Score = MaskScore(UnmaskScore(p->Score) + static_cast<uint32_t>(delta));
}

uint32_t TForm1::LocalScore() const { return LocalPlayer() ? UnmaskScore(LocalPlayer()->Score) : 0; }

void TForm1::PaintGameOverlay(TCanvas&) {}
void TForm1::PaintGameOver(TCanvas& c) {
  c.Font = {"Comic Sans MS", 25, true, HighlightColor};
  c.TextOut(270, 280, "GAME OVER");
}

}  // namespace tw
