#include <gtest/gtest.h>

#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

HarnessOptions Windowed(bool music = true, bool sound = true) {
  HarnessOptions o = test::WindowedOptions();
  o.Config.MusicOn = music;
  o.Config.SoundOn = sound;
  return o;
}

TEST(SoundControl, MusicOffAtStartLoadsNothingAndOptionsOnLoadsTheMenuSong) {
  Harness h(Windowed(false));
  EXPECT_EQ(h.Audio.CountOf("load"), 0);
  EXPECT_EQ(h->MusicHandle, 0);
  h->MenuSel = 2;
  h.Press(vk::Return);
  h.Click(33 + 285, 128 + 158);  // music On
  EXPECT_EQ(h.Audio.CountOf("load", h.Dir() + "Sound/1.xm"), 1);
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/1.xm");
  EXPECT_TRUE(h.Desktop.Messages.empty());
}

TEST(SoundControl, DeactivationStopsEverythingAndActivationFollowsTheSwitch) {
  Harness h(Windowed());
  h.Audio.ClearEvents();
  h->SetApplicationActive(false);
  std::vector<std::string> stopped;
  for (auto& e : h.Audio.Events)
    if (e.What == "stop") stopped.push_back(e.Arg);
  EXPECT_EQ(stopped, (std::vector<std::string>{"Up", "Poimal", "Level", "Over"})) << "stop-all in list order";
  EXPECT_EQ(h.Audio.SongPlaying, "");
  h->SetApplicationActive(true);
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/1.xm");
  EXPECT_EQ(h.Audio.CountOf("load"), 0) << "the loaded song plays again";

  // With no song loaded, coming back loads the menu song; a failure says so in Russian.
  Harness none(Windowed(false));
  none->ConfigRec.MusicOn = 1;
  none.Audio.FailLoads = true;
  none->SetApplicationActive(false);
  none->SetApplicationActive(true);
  EXPECT_EQ(none.Desktop.Messages, (std::vector<std::string>{"Не могу загрузить музыку"}));
  EXPECT_EQ(none->ConfigRec.MusicOn, 0);
}

TEST(SoundControl, SelectionSoundFollowsTheSoundSwitch) {
  Harness h(Windowed(true, false));
  h.Press(vk::Down);
  h.Press(vk::Return);  // Options
  h.Move(300, 240);
  EXPECT_EQ(h.Audio.CountOf("play"), 0);
  Harness on(Windowed(true, true));
  on.Press(vk::Down);
  EXPECT_EQ(on.Audio.CountOf("play", "Poimal"), 1);
  on.Press(vk::Return);  // a click action on the menu plays it too
  EXPECT_EQ(on.Audio.CountOf("play", "Poimal"), 2);
}

}  // namespace
}  // namespace tw
