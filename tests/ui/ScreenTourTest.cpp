// Walks through every screen of the game on the offscreen surface and checks
// that each one is drawn. With TW_SCREENSHOT_DIR set it also saves each
// frame as a PNG (that is how docs/screenshots is made).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "game/Scene.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;

class Tour {
 public:
  explicit Tour(Harness& h) : h_(h) {
    if (const char* d = std::getenv("TW_SCREENSHOT_DIR")) dir_ = d;
  }
  // Draws a frame and checks it shows a picture, not a blank surface.
  void Shot(const std::string& name) {
    h_.Frames(2);  // lights set by one frame's texts show in the next
    int distinct = 0;
    uint32_t last = 0xFFFFFFFF;
    for (int y = 5; y < 600; y += 37)
      for (int x = 3; x < 800; x += 41) {
        const uint32_t p = h_.Surface().ReadPixel(x, y);
        if (p != last) ++distinct;
        last = p;
      }
    EXPECT_GT(distinct, 20) << name << " looks blank";
    EXPECT_TRUE(h_.Desktop.Messages.empty()) << name;
    if (!dir_.empty()) EXPECT_TRUE(h_.Surface().SavePng(dir_ + "/" + name + ".png")) << name;
  }

 private:
  Harness& h_;
  std::string dir_;
};

TEST(ScreenTour, MenusAndQuestions) {
  Harness h(test::WindowedOptions());
  Tour t(h);
  h.Move(300, 290);  // lights Options
  t.Shot("menu");
  h.Press(vk::Return);
  h->MenuSel = 4;
  h->ConfigRec.AddInfo.Set("Skipper7");
  t.Shot("options");
  h.Press(vk::Escape);
  h->MenuSel = 3;
  h.Press(vk::Return);
  t.Shot("hiscores");
  h.Press(vk::Escape);
  h->MenuSel = 4;
  h.Press(vk::Return);
  for (int page = 1; page <= 7; ++page) {
    t.Shot("help" + std::to_string(page));
    h.Click(590, 470);
  }
  h.Press(vk::Escape);
  h.Press(vk::Escape);
  t.Shot("exit-question");
}

TEST(ScreenTour, AGameOnEachBackground) {
  for (int scene = 1; scene <= 3; ++scene) {
    test::HarnessOptions o = test::WindowedOptions();
    o.Seed = 40 + scene;
    Harness h(o);
    Tour t(h);
    h->MenuSel = 1;
    h.Press(vk::Return);
    ASSERT_EQ(h->CurScreen, "Game");
    // The scene number is random; take the one wanted.
    h->Fon->Remove();
    h->Fon = h->DXSpriteEngine1.Add<TFon>(h.F(), scene);
    h.Advance(2100);  // past the intro
    // A busy scene: fish and objects of every kind, a bubble, and a catch on the hook.
    for (int k = 1; k <= 10; ++k) {
      TSimFish& f = h->Sim.SpawnFish(static_cast<uint8_t>(k), static_cast<uint8_t>(k), (k % 2 ? 1 : -1) * (3 + k % 7),
                                     250 + 27 * k);
      f.X = 40 + 70 * k;
    }
    for (int k = 1; k <= 5; ++k) {
      TSimObject& o2 = h->Sim.SpawnObject(static_cast<uint8_t>(90 + k), static_cast<uint8_t>(k), 4,
                                          k == 5 ? 500 : 300 + 40 * k);
      o2.X = 120 * k;
    }
    h->SyncScene();
    h->DXSpriteEngine1.Add<TPuzir>(h.F());
    h->Sim.StopClock();  // a still clock for the picture
    t.Shot("game" + std::to_string(scene));
  }
}

TEST(ScreenTour, PauseGameOverAndNameEntry) {
  Harness h(test::WindowedOptions());
  Tour t(h);
  h->MenuSel = 1;
  h.Press(vk::Return);
  h.Advance(2100);
  h.Press(vk::Key('P'));
  t.Shot("pause");
  h.Press(vk::Key('P'));
  h.Press(vk::Escape);
  t.Shot("exit-game-question");
  h.Press(vk::Escape);
  h->TimeLeft = 0;
  h.Advance(20);
  t.Shot("game-over");
  h->Sim.AddScore(h->MySlot, 5000);
  h.Advance(4100);  // "GameOver2", then the name entry
  ASSERT_EQ(h->CurScreen, "EnterName");
  for (char c : std::string("MARINA")) h.Press(vk::Key(c), {true, false, false});
  t.Shot("name-entry");
}

}  // namespace
}  // namespace tw
