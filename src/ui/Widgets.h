// Widget sprites of the menu and question screens.
#pragma once

#include <string>

#include "platform/Sprites.h"

namespace tw {

class TUiPart;

// A menu button: drawn only while lit; its unlit look belongs to the panel.
class TMenuB : public TImageSprite {
 public:
  TMenuB(TSpriteEngine& e, TUiPart& form, const std::string& picture, int x, int y);
  bool Highlighted = false;
  void Draw() override;
};

// A sub-screen's panel background.
class TFonB : public TImageSprite {
 public:
  TFonB(TSpriteEngine& e, TUiPart& form, const std::string& picture);
};

// The question panel ("Qtns").
class TAsk : public TImageSprite {
 public:
  TAsk(TSpriteEngine& e, TUiPart& form, const std::string& picture = "Qtns");
};

// A help page: "Hlp" followed by the form's page number.
class THlp : public TImageSprite {
 public:
  THlp(TSpriteEngine& e, TUiPart& form);
};

// The "send to the world" check box of the name entry.
class TChk : public TImageSprite {
 public:
  TChk(TSpriteEngine& e, TUiPart& form);
  bool Shown = false;
  void Draw() override;

 private:
  TUiPart& form_;
};

// The network standings panel, drawn translucent over the scene.
class TTable : public TImageSprite {
 public:
  TTable(TSpriteEngine& e, TUiPart& form);
  void Draw() override;
};

}  // namespace tw
