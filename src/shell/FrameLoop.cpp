#include "shell/Form.h"

namespace tw {

void TForm1::DXTimer1Timer(int /*lagCount*/) {
  // A lost surface skips the frame.
  if (!DXDraw1.SurfaceReady()) return;
  // A screen that came up under a still pointer lights what the pointer is over.
  if (HoverScreen != CurScreen) FollowPointer();
  // Input, the rules' steps, clear, move, free, draw.
  DXInput1.PollInput();
  StepPlay();
  DXDraw1.ClearSurface();
  ++FrameCount;
  DXSpriteEngine1.MovePass(FrameCount);
  DXSpriteEngine1.FreeDeadPass();
  DXSpriteEngine1.DrawPass();

  // The current screen's texts over the sprites; the canvas keeps its font.
  TCanvas c(DXDraw1);
  if (CurScreen == screen::Options) PaintOptionsOverlay(c);
  PaintCredits(c);
  if (CurScreen == screen::HiScores) PaintHiScoreTable(c);
  if (CurScreen == screen::Lobby || CurScreen == screen::Room || CurScreen == screen::EnterIP)
    PaintLobbyOverlay(c);
  else if (CurScreen == screen::EnterName)
    PaintEnterName(c);
  if (CurScreen == screen::Game) PaintGameOverlay(c);
  if (CurScreen == screen::GameOver || CurScreen == screen::GameOver2) PaintGameOver(c);
  if (CurScreen == screen::GameOver || CurScreen == screen::GameOver2 || CurScreen == screen::ExitGame)
    PaintFooter(c);
  if (CurScreen == screen::Exit || CurScreen == screen::ExitGame) PaintQuestion(c);

  // The frame goes to the screen.
  DXDraw1.ShowFrame();
}

void TForm1::ShowPleaseWait() {
  TCanvas c(DXDraw1);
  c.Font = {"Comic Sans MS", 20, false, clRed};
  const std::string text = "PLEASE WAIT ...";
  c.TextOut(400 - c.TextWidth(text) / 2, 110, text);
  DXDraw1.ShowFrame();
}

}  // namespace tw
