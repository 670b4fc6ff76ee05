/*
 * Builds the menu's picture sprites and carries the form methods that create, replace and remove
 * them. Every constructor looks its picture up in the form's image list and hands it to Place,
 * which sets position and depth and turns movement and collisions off. The Add, Show and Create
 * methods first Kill what the form's pointer holds and then store the new sprite there, so a
 * repeated call replaces a widget instead of stacking a second one. Buttons, the check box and the
 * table test a flag in Draw, so showing or hiding them needs no new sprite.
 */
#include "ui/Widgets.h"

#include "ui/UiPart.h"

namespace tw {
namespace {
void Place(TImageSprite& s, const TPictureItem& pic, int x, int y, int z) {
  s.SetPicture(pic);
  s.X = x;
  s.Y = y;
  s.SetZ(z);
  s.Moves = false;
  s.Collides = false;
}
}  // namespace

TMenuB::TMenuB(TSpriteEngine& e, TUiPart& form, const std::string& picture, int x, int y) : TImageSprite(e) {
  // The casts wrap to 16 bits, so a negative coordinate lands far off to the right or below: -1
  // becomes 65535.
  Place(*this, form.DXImageList1.Find(picture), static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
}

void TMenuB::Draw() {
  if (Highlighted && Picture) Picture->Draw(Engine().Surface(), X, Y, 0);
}

TFonB::TFonB(TSpriteEngine& e, TUiPart& form, const std::string& picture) : TImageSprite(e) {
  // FonHelp sits at (32, 128), FonHScr, FonMP and FonMP2 at (33, 129), any other picture at (33,
  // 128).
  const int x = picture == "FonHelp" ? 32 : 33;
  const int y = (picture == "FonHScr" || picture == "FonMP" || picture == "FonMP2") ? 129 : 128;
  Place(*this, form.DXImageList1.Find(picture), x, y, -5);
}

TAsk::TAsk(TSpriteEngine& e, TUiPart& form, const std::string& picture) : TImageSprite(e) {
  // Read once, so CurScreen must be set before the panel is made.
  const bool exitQuestion = form.CurScreen == screen::Exit || form.CurScreen == screen::ExitGame;
  // Centred across the screen; the exit questions sit higher.
  Place(*this, form.DXImageList1.Find(picture), 200, exitQuestion ? 120 : 187, 5);
}

THlp::THlp(TSpriteEngine& e, TUiPart& form) : TImageSprite(e) {
  Place(*this, form.DXImageList1.Find("Hlp" + std::to_string(form.HelpPageNo)), 34, 174, 0);
}

TChk::TChk(TSpriteEngine& e, TUiPart& form) : TImageSprite(e), form_(form) {
  Place(*this, form.DXImageList1.Find("Chk"), 376, 365, 6);
}

void TChk::Draw() {
  if (Shown && Picture) Picture->Draw(Engine().Surface(), X, Y, form_.ConfigRec.SendToWorld ? 1 : 0);
}

TTable::TTable(TSpriteEngine& e, TUiPart& form) : TImageSprite(e) {
  Place(*this, form.DXImageList1.Find("Table"), 30, 90, 10);
  Visible = false;
}

void TTable::Draw() {
  // This rectangle, not X and Y, decides where the table appears: 700 by 400 pixels.
  if (Visible && Picture) Picture->DrawAlpha(Engine().Surface(), {50, 90, 750, 490}, 0, 200);
}

}  // namespace tw

namespace tw {

// ------------------------------------------------------------------ the form's widget methods

void TUiPart::AddMenuButton(int k, const std::string& picture, int x, int y) {
  Kill(MenuBtn[static_cast<size_t>(k)]);
  MenuBtn[static_cast<size_t>(k)] = DXSpriteEngine1.Add<TMenuB>(*this, picture, x, y);
}

void TUiPart::RemoveMenuButtons(int upTo) {
  // Slot 0 is skipped, and an upTo beyond 7 stops at the array's end.
  for (int i = 1; i <= upTo && i < static_cast<int>(MenuBtn.size()); ++i) Kill(MenuBtn[static_cast<size_t>(i)]);
}

bool TUiPart::MenuButtonSize(int k, int& w, int& h) const {
  const TMenuB* b = MenuBtn[static_cast<size_t>(k)];
  w = b ? b->Width : 0;
  h = b ? b->Height : 0;
  return b != nullptr;
}

void TUiPart::ShowLobbyPanel(const std::string& picture) {
  Kill(LobbyFon);
  LobbyFon = DXSpriteEngine1.Add<TFonB>(*this, picture);
}

void TUiPart::RemoveLobbyPanel() { Kill(LobbyFon); }

void TUiPart::ShowQuestionPanel() {
  Kill(AskPanel);
  AskPanel = DXSpriteEngine1.Add<TAsk>(*this);
}

void TUiPart::RemoveQuestionPanel() { Kill(AskPanel); }

void TUiPart::CreateStandingsTable() {
  Kill(ResultsTable);
  ResultsTable = DXSpriteEngine1.Add<TTable>(*this);
}

void TUiPart::RemoveStandingsTable() { Kill(ResultsTable); }

void TUiPart::SetStandingsShown(bool shown) {
  if (ResultsTable) ResultsTable->Visible = shown;
}

bool TUiPart::StandingsShown() const { return ResultsTable && ResultsTable->Visible; }

void TUiPart::SetSendCheckShown(bool shown) {
  if (SendCheck) SendCheck->Shown = shown;
}

}  // namespace tw
