// The local ten best.
#include <cstdio>

#include "game/HiScoreRecordings.h"
#include "game/Scene.h"
#include "ui/UiPart.h"
#include "ui/Widgets.h"

namespace tw {

void TUiPart::SortHiScores() { tw::SortHiScores(ConfigRec); }

void TUiPart::ClearHiScores() {
  for (int i = 1; i <= 10; ++i) {
    ConfigRec.HiScore(i).Name.Set("Anonymous");
    ConfigRec.HiScore(i).Score = MaskScore(static_cast<uint32_t>((11 - i) * 1000));
  }
  ForgetHiScoreRecordings(SettingsDir());
}

void TUiPart::EnterHiScore(bool send) {
  // The world list first; when the server cannot be used, stay here.
  if (send && ConfigRec.SendToWorld && !SendWorldScore()) return;
  // Below every entry with the same or a better score.
  const uint32_t score = LocalScore();
  int k = 10;
  while (k >= 1 && score > UnmaskScore(ConfigRec.HiScore(k).Score)) --k;
  const int slot = k + 1;
  if (slot <= 10) {
    // Entries below move down one; the new one takes the slot.
    for (int i = 10; i >= slot + 1; --i) ConfigRec.HiScore(i) = ConfigRec.HiScore(i - 1);
    ConfigRec.HiScore(slot).Score = LocalPlayer() ? LocalPlayer()->Score() : MaskScore(0);
    ConfigRec.HiScore(slot).Name.Set(EntryName.Str());
    // The game's recording goes with its row; those below move with theirs.
    KeepHiScoreRecording(SettingsDir(), slot, GameRecording);
  }
  // The table is stored at once.
  SaveConfig();
  // Leave the game.
  Kill(AskPanel);
  RemoveGameScene(false);
  SendCheck->Shown = false;
  Sending = false;
  Fon = DXSpriteEngine1.Add<TFon>(*this, 0);
  if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/1.xm");
  // Straight to the table.
  MenuSelSaved = 3;
  ShowMainMenu();
  MouseClick = false;
  DXDraw1Click();
}

void TUiPart::PaintHiScoreTable(TCanvas& c) {
  c.Font = {"Courier New", 16, true, clRed};
  char buf[64];
  for (int r = 1; r <= 10; ++r) {
    const THiScore& e = ConfigRec.HiScore(r);
    c.Font.Color = r == 1 ? clRed : RGB(40, 100, 230);
    const int y = 23 * r + 197;
    std::snprintf(buf, sizeof buf, "%2d    %.11s", r, e.Name.Str().c_str());
    c.TextOut(82, y, buf);
    std::snprintf(buf, sizeof buf, "%10u", UnmaskScore(e.Score));
    c.TextOut(410, y, buf);
  }
}

}  // namespace tw
