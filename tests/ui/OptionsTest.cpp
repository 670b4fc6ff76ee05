#include <gtest/gtest.h>

#include <filesystem>

#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

HarnessOptions Windowed() { return test::WindowedOptions(); }

// Screen points inside the Options targets (panel at 33, 128).
constexpr int kWin[2] = {33 + 300, 128 + 110}, kFull[2] = {33 + 480, 128 + 110};
constexpr int kMusicOn[2] = {33 + 285, 128 + 158}, kMusicOff[2] = {33 + 380, 128 + 158};
constexpr int kSoundOn[2] = {33 + 285, 128 + 206}, kSoundOff[2] = {33 + 380, 128 + 206};
constexpr int kText[2] = {33 + 400, 128 + 250}, kBack[2] = {33 + 50, 128 + 348};

struct OptionsScreen : ::testing::Test {
  Harness h{Windowed()};
  void SetUp() override {
    h->MenuSel = 2;
    h.Press(vk::Return);
    ASSERT_EQ(h->CurScreen, "Options");
  }
};

// The settings' rows change by click only: Enter on them changes nothing,
// and Left and Right move the selection as Up and Down do.
TEST_F(OptionsScreen, EnterAndLeftRightChangeNoSetting) {
  struct Case {
    int Row;
    uint8_t TConfigRec::*Field;
  };
  for (const Case& c : {Case{1, &TConfigRec::Windowed}, Case{2, &TConfigRec::MusicOn}, Case{3, &TConfigRec::SoundOn}}) {
    h->MenuSel = c.Row;
    const TConfigRec before = h->ConfigRec;
    h.Press(vk::Return);
    EXPECT_EQ(h->MenuSel, c.Row) << "row " << c.Row << ": Enter";
    h.Press(vk::Right);
    EXPECT_EQ(h->MenuSel, c.Row + 1) << "row " << c.Row << ": Right moves down";
    h.Press(vk::Left);
    EXPECT_EQ(h->MenuSel, c.Row) << "row " << c.Row << ": Left moves up";
    EXPECT_EQ(h->ConfigRec.*c.Field, before.*c.Field) << "row " << c.Row;
    EXPECT_EQ(h->ConfigRec.Windowed, before.Windowed);
    EXPECT_EQ(h->ConfigRec.MusicOn, before.MusicOn);
    EXPECT_EQ(h->ConfigRec.SoundOn, before.SoundOn);
    EXPECT_EQ(h->CurScreen, "Options");
  }
  EXPECT_FALSE(h.Surface().FullScreen());
  h->MenuSel = 4;
  h.Press(vk::Right);
  EXPECT_EQ(h->MenuSel, 5);
  h.Press(vk::Left);
  EXPECT_EQ(h->MenuSel, 4);
}

TEST_F(OptionsScreen, EnterTouchesTheTextFieldAndBackWithoutSaving) {
  h->MenuSel = 3;
  h.Press(vk::Up);  // from 3 to 2
  h.Press(vk::Down);
  h.Press(vk::Down);  // 4: the text field
  h.Press(vk::Return);
  EXPECT_TRUE(h->EditAddInfo);
  h.Press(vk::Key('A'));
  h.Press(vk::Key('1'));
  h.Press(vk::Down);  // Down keeps typing on
  EXPECT_TRUE(h->EditAddInfo);
  h.Press(vk::Key('B'));
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "a1b");
  h.Press(vk::Up);  // Up ends it
  EXPECT_FALSE(h->EditAddInfo);
  h.Press(vk::Key('C'));
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "a1b");

  std::filesystem::remove(h.ConfigFile());
  h->MenuSel = 5;
  h.Press(vk::Return);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_FALSE(std::filesystem::exists(h.ConfigFile())) << "leaving by keyboard does not save";
}

TEST_F(OptionsScreen, ClicksChangeSettingsAndBackSaves) {
  h.Click(kSoundOff[0], kSoundOff[1]);
  EXPECT_EQ(h->ConfigRec.SoundOn, 0);
  h.Click(kSoundOn[0], kSoundOn[1]);
  EXPECT_EQ(h->ConfigRec.SoundOn, 1);

  // Music off then on plays the loaded song again without loading it.
  h.Audio.ClearEvents();
  h.Click(kMusicOff[0], kMusicOff[1]);
  EXPECT_EQ(h->ConfigRec.MusicOn, 0);
  EXPECT_EQ(h.Audio.CountOf("songstop"), 1);
  h.Click(kMusicOn[0], kMusicOn[1]);
  EXPECT_EQ(h->ConfigRec.MusicOn, 1);
  EXPECT_EQ(h.Audio.CountOf("load"), 0);
  EXPECT_EQ(h.Audio.CountOf("songplay"), 1);

  // "Win" while windowed changes and saves nothing; "Full" switches and saves.
  std::filesystem::remove(h.ConfigFile());
  const int reinit = h.Surface().ReinitCount();
  h.Click(kWin[0], kWin[1]);
  EXPECT_EQ(h.Surface().ReinitCount(), reinit);
  EXPECT_FALSE(std::filesystem::exists(h.ConfigFile()));
  h.Click(kFull[0], kFull[1]);
  EXPECT_EQ(h->ConfigRec.Windowed, 0);
  EXPECT_EQ(h.Surface().ReinitCount(), reinit + 1);
  EXPECT_TRUE(std::filesystem::exists(h.ConfigFile()));

  // The text field by click; a click elsewhere ends typing.
  h.Click(kText[0], kText[1]);
  EXPECT_TRUE(h->EditAddInfo);
  h.Click(5, 5);
  EXPECT_FALSE(h->EditAddInfo);

  std::filesystem::remove(h.ConfigFile());
  h.Click(kBack[0], kBack[1]);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_TRUE(std::filesystem::exists(h.ConfigFile())) << "the back button saves";
}

TEST_F(OptionsScreen, MusicThatCannotLoadSaysSoInRussianAndSwitchesOff) {
  h.Click(kMusicOff[0], kMusicOff[1]);
  h->MusicHandle = 0;
  h.Audio.FailLoads = true;
  h.Click(kMusicOn[0], kMusicOn[1]);
  EXPECT_EQ(h.Desktop.Messages, (std::vector<std::string>{"Не могу загрузить музыку"}));
  EXPECT_EQ(h->ConfigRec.MusicOn, 0);
}

TEST_F(OptionsScreen, OverlayLightsTheActiveChoicesAndFramesTheRow) {
  h.Frames(1);
  EXPECT_TRUE(h.Lit(1));   // windowed
  EXPECT_FALSE(h.Lit(2));
  EXPECT_TRUE(h.Lit(3));   // music on
  EXPECT_TRUE(h.Lit(5));   // sound on
  EXPECT_TRUE(h.Lit(7));   // back selected
  const TextRecord* t = h.Surface().FindText(h->ConfigRec.AddInfo.Str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->X, 310);
  EXPECT_EQ(t->Y, 364);  // in the middle of its field (PanelLayout measures it on the frame)
  EXPECT_EQ(t->Font.Size, 25);
  EXPECT_EQ(t->Font.Color, RGB(40, 125, 255));
  // The selection frame of the text field row is drawn in the highlight colour.
  h->MenuSel = 4;
  h.Frames(1);
  EXPECT_EQ(h.Surface().ReadPixel(287, 380), 0xFFD200u);
  EXPECT_EQ(h.Surface().ReadPixel(601, 380), 0xFFD200u);
}

TEST(TextEntry, ShiftCapsLockLimitsAndBackspace) {
  Harness h(Windowed());
  h->MenuSel = 2;
  h.Press(vk::Return);
  h->MenuSel = 4;
  h.Press(vk::Return);
  ASSERT_TRUE(h->EditAddInfo);
  h.Press(vk::Key('Q'));
  h.Press(vk::Key('Q'), {true, false, false});
  h.Desktop.CapsLockOn = true;
  h.Press(vk::Key('Q'));
  h.Press(vk::Key('Q'), {true, false, false});
  h.Press(vk::Key('7'), {true, false, false});
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "qQQQ7");
  for (int i = 0; i < 10; ++i) h.Press(vk::Key('9'));
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "qQQQ799999") << "at most 10 characters";
  for (int i = 0; i < 12; ++i) h.Press(vk::Back);
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "");
  // Keys that are not letters or digits type nothing.
  h.Press(vk::OemPeriod);
  h.Press(vk::Space);
  EXPECT_EQ(h->ConfigRec.AddInfo.Str(), "");
}

}  // namespace
}  // namespace tw
