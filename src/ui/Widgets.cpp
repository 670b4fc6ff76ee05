#include "ui/Widgets.h"

#include "shell/Form.h"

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

TMenuB::TMenuB(TSpriteEngine& e, TForm1& form, const std::string& picture, int x, int y) : TImageSprite(e) {
  Place(*this, form.DXImageList1.Find(picture), static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0);
}

void TMenuB::Draw() {
  if (Highlighted && Picture) Picture->Draw(Engine().Surface(), X, Y, 0);
}

TFonB::TFonB(TSpriteEngine& e, TForm1& form, const std::string& picture) : TImageSprite(e) {
  const int x = picture == "FonHelp" ? 32 : 33;
  const int y = (picture == "FonHScr" || picture == "FonMP" || picture == "FonMP2") ? 129 : 128;
  Place(*this, form.DXImageList1.Find(picture), x, y, -5);
}

TAsk::TAsk(TSpriteEngine& e, TForm1& form, const std::string& picture) : TImageSprite(e) {
  const bool exitQuestion = form.CurScreen == "Exit?" || form.CurScreen == "ExitGame?";
  Place(*this, form.DXImageList1.Find(picture), exitQuestion ? 220 : 200, exitQuestion ? 120 : 187, 5);
}

THlp::THlp(TSpriteEngine& e, TForm1& form) : TImageSprite(e) {
  Place(*this, form.DXImageList1.Find("Hlp" + std::to_string(form.HelpPageNo)), 34, 174, 0);
}

TChk::TChk(TSpriteEngine& e, TForm1& form) : TImageSprite(e), form_(form) {
  Place(*this, form.DXImageList1.Find("Chk"), 376, 365, 6);
}

void TChk::Draw() {
  if (Shown && Picture) Picture->Draw(Engine().Surface(), X, Y, form_.ConfigRec.SendToWorld ? 1 : 0);
}

TTable::TTable(TSpriteEngine& e, TForm1& form) : TImageSprite(e) {
  Place(*this, form.DXImageList1.Find("Table"), 30, 90, 10);
  Visible = false;
}

void TTable::Draw() {
  if (Visible && Picture) Picture->DrawAlpha(Engine().Surface(), {50, 90, 750, 490}, 0, 200);
}

}  // namespace tw
