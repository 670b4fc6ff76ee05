// Frames that show nothing new are not presented again; any change on the
// screen is. Checked on the offscreen surface, by its count of presents and
// by its pixels.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/Scene.h"
#include "platform/Pictures.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;

// A coarse print of the frame's pixels.
uint64_t PixelPrint(ISurface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 1; y < 600; y += 7)
    for (int x = 2; x < 800; x += 5) h = (h ^ s.ReadPixel(x, y)) * 1099511628211ull;
  return h;
}

struct StillScreen {
  const char* Name;
  std::function<void(Harness&)> Reach;   // from the main menu to a screen that stands still
  std::function<void(Harness&)> Change;  // one change of what it shows
};

TEST(Present, AStillScreenIsPresentedOnceAndEveryChangeAgain) {
  const StillScreen cases[] = {
      {"a highlight on the menu", [](Harness&) {}, [](Harness& h) { h.Move(300, 290); }},
      {"a changed text in the options",
       [](Harness& h) {
         h.Move(300, 290);
         h.Press(vk::Return);
         ASSERT_EQ(h->CurScreen, "Options");
         h.Move(5, 5);
       },
       [](Harness& h) { h->ConfigRec.AddInfo.Set("Skipper7"); }},
      {"a new fish in a paused game",
       [](Harness& h) {
         h->MenuSel = 1;
         h.Press(vk::Return);
         h.Advance(2000);
         h.Press(vk::Key('P'));
         ASSERT_TRUE(h->Paused);
       },
       [](Harness& h) {
         h->Sim.SpawnFish(1, 1, -127, 300).X = 400;
         ++h->FishCount;
         h->SyncScene();
       }},
      // The scene stays under these two; a change beneath the panel shows.
      {"the score under the leave-game question",
       [](Harness& h) {
         h->MenuSel = 1;
         h.Press(vk::Return);
         h.Advance(2000);
         h.Press(vk::Escape);
         ASSERT_EQ(h->CurScreen, "ExitGame?");
       },
       [](Harness& h) { h->LocalPlayer()->Score() = MaskScore(UnmaskScore(h->LocalPlayer()->Score()) + 30); }},
      {"a boat gone under game over",
       [](Harness& h) {
         h->MenuSel = 1;
         h.Press(vk::Return);
         h.Advance(2000);
         h->TimeLeft = 1;
         h.Advance(40);
         ASSERT_EQ(h->CurScreen, "GameOver");
       },
       [](Harness& h) { h->LocalPlayer()->Visible = false; }},
  };
  for (const StillScreen& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    h.Move(5, 5);  // the pointer on no button
    c.Reach(h);
    h.Frames(3);
    ISurface& s = h.Surface();
    const int first = s.PresentCount();
    const uint64_t shown = PixelPrint(s);
    const size_t texts = s.Texts().size();
    ASSERT_GT(first, 0);
    // Long enough for the texts of the screen before to be let go (two
    // seconds unused): that changes nothing on this one.
    h.Frames(200);
    EXPECT_EQ(s.PresentCount(), first) << "a still screen is presented again";
    EXPECT_EQ(PixelPrint(s), shown);
    EXPECT_EQ(s.Texts().size(), texts) << "a frame that is not presented still records its texts";

    c.Change(h);
    h.Frames(2);
    EXPECT_GT(s.PresentCount(), first) << "the change is not presented";
    EXPECT_NE(PixelPrint(s), shown) << "the change is not on the screen";
    const int changed = s.PresentCount();
    h.Frames(10);
    EXPECT_EQ(s.PresentCount(), changed) << "the changed screen stands still again";

    // The window was uncovered: the same frame is presented once more.
    s.Invalidate();
    h.Frames(1);
    EXPECT_EQ(s.PresentCount(), changed + 1);
  }
}

// The frame's pixels.
std::vector<uint32_t> Pixels(ISurface& s) {
  std::vector<uint32_t> v;
  v.reserve(size_t(kSurfaceWidth) * kSurfaceHeight);
  for (int y = 0; y < kSurfaceHeight; ++y)
    for (int x = 0; x < kSurfaceWidth; ++x) v.push_back(s.ReadPixel(x, y));
  return v;
}

bool WhollyOpaque(const TPictureItem& p) {
  p.Image->Ensure();
  for (uint32_t px : p.Image->Pixels)
    if ((px >> 24) != 0xFF) return false;
  return true;
}

// A background over the whole frame and a panel drawn whole give the pixels
// they gave drawn the plain way: on black, the panel blended in two halves.
TEST(Present, PanelsAndBackgroundsDrawnTheQuickWayLookTheSame) {
  Harness h(test::WindowedOptions());
  const TPictureCollection& pics = h->DXImageList1;
  const TPictureItem* background = nullptr;
  std::vector<const TPictureItem*> panels;
  for (int i = 0; i < pics.Count(); ++i) {
    const TPictureItem& p = pics.Item(i);
    if (p.PatternCount != 1 || !p.Image) continue;
    const int w = p.Image->Width, hgt = p.Image->Height;
    if (w == kSurfaceWidth && hgt == kSurfaceHeight && !background && WhollyOpaque(p)) background = &p;
    else if (w >= 300 && hgt >= 200 && w < kSurfaceWidth && !WhollyOpaque(p)) panels.push_back(&p);
  }
  ASSERT_NE(background, nullptr);
  ASSERT_GE(panels.size(), 7u);

  auto s = CreateOffscreenSurface();
  const TImageData& bg = *background->Image;
  const TRect frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  int n = 0;
  for (const TPictureItem* p : panels) {
    SCOPED_TRACE(p->Name);
    const TImageData& img = *p->Image;
    const int w = img.Width, ht = img.Height, half = ht / 2;
    const int x = 30 + n % 4, y = 128 + n % 3;  // every column phase
    ++n;
    auto halves = [&](int px, int py) {
      s->DrawImage(img, {0, 0, w, half}, {px, py, px + w, py + half});
      s->DrawImage(img, {0, half, w, ht}, {px, py + half, px + w, py + ht});
    };
    // Something on the surface that the next frame must cover.
    s->ClearSurface();
    s->DrawImage(img, {0, 0, w, ht}, {x + 17, y - 9, x + 17 + w, y - 9 + ht});
    s->ShowFrame();
    // Quick: the background over the whole frame (after a call it hides), the panel whole.
    s->ClearSurface();
    halves(x + 5, y + 5);
    s->DrawImage(bg, frame, frame);
    s->DrawImage(img, {0, 0, w, ht}, {x, y, x + w, y + ht});
    s->ShowFrame();
    const std::vector<uint32_t> quick = Pixels(*s);
    // Plain: black, the background in two parts, the panel in two halves.
    s->ClearSurface();
    s->DrawImage(bg, {0, 0, 800, 300}, {0, 0, 800, 300});
    s->DrawImage(bg, {0, 300, 800, 600}, {0, 300, 800, 600});
    halves(x, y);
    s->ShowFrame();
    EXPECT_TRUE(Pixels(*s) == quick);
  }
}


// A frame drawn again only where its calls differ from the last frame's gives
// the pixels it gives drawn whole: sprites moving over stretched, turned and
// faded pictures, texts and outlines that change, calls that go away, frames
// on black.
TEST(Present, AFrameRedrawnWhereItChangedLooksAsDrawnWhole) {
  Harness h(test::WindowedOptions());
  const TPictureCollection& pics = h->DXImageList1;
  const TImageData* bg = nullptr;
  const TImageData* sprite = nullptr;
  for (int i = 0; i < pics.Count(); ++i) {
    const TPictureItem& p = pics.Item(i);
    if (!p.Image) continue;
    const int w = p.Image->Width, ht = p.Image->Height;
    if (w == kSurfaceWidth && ht == kSurfaceHeight && !bg && WhollyOpaque(p)) bg = p.Image.get();
    if (w >= 20 && ht >= 20 && w <= 150 && ht <= 150 && !sprite && !WhollyOpaque(p)) sprite = p.Image.get();
  }
  ASSERT_NE(bg, nullptr);
  ASSERT_NE(sprite, nullptr);
  const TImageData& table = *pics.Item(pics.IndexOf("Table")).Image;
  table.Ensure();
  const int sw = sprite->Width, sh = sprite->Height;
  const TRect whole{0, 0, sw, sh};
  const TRect frame{0, 0, kSurfaceWidth, kSurfaceHeight};
  auto at = [&](int x, int y) { return TRect{x, y, x + sw, y + sh}; };

  struct Case {
    const char* Name;
    std::function<void(ISurface&, int)> Draw;  // frame `step` of the case
  };
  const Case cases[] = {
      {"a sprite moving over a stretched and a turned one",
       [&](ISurface& s, int step) {
         s.DrawImage(*bg, frame, frame);
         s.DrawImage(*sprite, {0, 0, sw, 2}, {300, 200, 300 + sw, 277});           // stretched down
         s.DrawImage(*sprite, whole, {200, 150, 200 + 3 * sw, 150 + 2 * sh});      // stretched both ways
         s.DrawImage(*sprite, whole, at(520, 300), 255, 30.0 + (step == 3 ? 15 : 0), sw / 2, sh / 2);
         s.DrawImage(*sprite, whole, at(250 + 45 * step, 215 + 20 * step));
       }},
      {"a faded table under moving sprites, changing texts and an outline",
       [&](ISurface& s, int step) {
         s.DrawImage(*bg, frame, frame);
         s.DrawImage(table, {0, 0, table.Width, table.Height}, {50, 90, 50 + table.Width, 90 + table.Height}, 200);
         for (int k = 0; k < 4; ++k) s.DrawImage(*sprite, whole, at(60 + 150 * k + 9 * step * k, 100 + 31 * k));
         TFont f;
         f.Size = 12;
         f.Color = clWhite;
         s.TextOut(f, 100, 130, "Score " + std::to_string(1000 * step));
         s.TextOut(f, 100, 160, "Level 3");
         s.FrameRect({400 + 7 * step, 300, 520, 380}, clRed, 3);
       }},
      {"the last sprites gone, the others where they were",
       [&](ISurface& s, int step) {
         s.DrawImage(*bg, frame, frame);
         for (int k = 0; k < 4 - step; ++k) s.DrawImage(*sprite, whole, at(60 + 150 * k, 100 + 31 * k));
       }},
      {"on black, fewer sprites every frame",
       [&](ISurface& s, int step) {
         for (int k = 0; k < 6 - step; ++k) s.DrawImage(*sprite, whole, at(40 + 120 * k, 60 + 70 * k - 3 * step));
       }},
      {"the background over the whole frame comes and goes",
       [&](ISurface& s, int step) {
         s.DrawImage(*sprite, whole, at(10, 10));
         if (step != 2) s.DrawImage(*bg, frame, frame);
         s.DrawImage(*sprite, whole, at(300 + 5 * step, 300));
       }},
  };
  auto s = CreateOffscreenSurface();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    s->Invalidate();
    for (int step = 0; step < 4; ++step) {
      s->ClearSurface();
      c.Draw(*s, step);
      s->ShowFrame();
      const std::vector<uint32_t> quick = Pixels(*s);
      s->Invalidate();
      s->ClearSurface();
      c.Draw(*s, step);
      s->ShowFrame();
      EXPECT_TRUE(Pixels(*s) == quick) << "frame " << step;
    }
  }
}


// Once a sheet is in a texture its decoded pixels are dropped (the texture
// holds them): its pixel tests answer as before, and asked for its pixels it
// decodes the same ones again.
TEST(Present, ASheetInATextureKeepsItsPixelTestsAndDecodesAgain) {
  Harness h(test::WindowedOptions());
  auto s = CreateOffscreenSurface();
  for (const TPictureCollection* pics : {&h->DXImageList1, &h->GameImgs}) {
    for (int i = 0; i < pics->Count(); ++i) {
      const TPictureItem& p = pics->Item(i);
      SCOPED_TRACE(p.Name);
      const TImageData& img = *p.Image;
      img.Ensure();
      const std::vector<uint32_t> decoded = img.Pixels;
      s->ClearSurface();
      s->DrawImage(img, {0, 0, img.Width, img.Height}, {0, 0, img.Width, img.Height});
      s->ShowFrame();
      EXPECT_TRUE(img.Pixels.empty()) << "the sheet is kept beside its texture";
      bool same = true;
      for (int pat = 0; pat < p.PatternCount && same; ++pat)
        for (int y = 0; y < p.PatternHeight && same; ++y)
          for (int x = 0; x < p.PatternWidth && same; ++x) {
            const TRect r = p.PatternRect(pat);
            same = p.SolidAt(pat, x, y) == ((decoded[size_t(r.Top + y) * img.Width + r.Left + x] >> 24) >= 128);
          }
      EXPECT_TRUE(same) << "a pixel test answers differently";
      img.Ensure();
      EXPECT_TRUE(img.Pixels == decoded);
    }
  }
}

}  // namespace
}  // namespace tw
