/*
 * Runs the game on a test harness whose audio records events, and checks which loads, plays and
 * stops follow from what the player or the window does. The tests choose the music and sound
 * switches before the harness is built, drive menus, keys or focus, then read the event list or
 * the song playing. Clearing the events partway leaves start-up out of the later counts.
 */
#include <gtest/gtest.h>

#include "game/Scene.h"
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
  // Whole vectors are compared, so a missing effect, an extra one or another order fails.
  EXPECT_EQ(stopped, (std::vector<std::string>{"Up", "Poimal", "Level", "Over"})) << "stop-all in list order";
  EXPECT_EQ(h.Audio.SongPlaying, "");
  h->SetApplicationActive(true);
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/1.xm");
  EXPECT_EQ(h.Audio.CountOf("load"), 0) << "the loaded song plays again";

  // With no song loaded, coming back loads the menu song; a failure says so in Russian.
  Harness none(Windowed(false));
  // The switch is set straight in the record, not through the options screen, which would load the
  // song. Activation is then the first to try loading, and it meets the failure set below.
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

TEST(SoundControl, AGameSwitchesSongsAndPlaysTheLevelAndOverEffects) {
  Harness h(Windowed());
  h.Audio.ClearEvents();
  h->MenuSel = 1;
  h.Press(vk::Return);
  ASSERT_EQ(h->CurScreen, "Game");
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/2.xm") << "the play song";
  EXPECT_EQ(h.Audio.CountOf("play", "Level"), 0) << "no fanfare for level 1";
  EXPECT_EQ(h.Audio.CountOf("stop"), 4) << "a level start stops every effect";
  h.Advance(2100);
  h->StartLevel(0);
  EXPECT_EQ(h.Audio.CountOf("play", "Level"), 1);
  // Time runs out: stop-all, then "Over"; back on the menu the menu song.
  h.Advance(2100);
  // With the events cleared, fixed indexes work: the four stops take 0 to 3, "Over" being stopped
  // last, and its play follows at 4.
  h->TimeLeft = 0;
  h.Audio.ClearEvents();
  h.Advance(20);
  ASSERT_EQ(h->CurScreen, "GameOver");
  ASSERT_GE(h.Audio.Events.size(), 5u);
  EXPECT_EQ(h.Audio.Events[3].Arg, "Over");
  EXPECT_EQ(h.Audio.Events[4].What, "play");
  EXPECT_EQ(h.Audio.Events[4].Arg, "Over");
  // No score was added, so the game-over screen gives way to the menu and not to name entry.
  h.Advance(4100);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/1.xm");
}

TEST(SoundControl, WithSoundOffTheReelIsNeitherStartedNorStopped) {
  Harness h(Windowed(true, false));
  h->MenuSel = 1;
  h.Press(vk::Return);
  h.Advance(2100);
  h.Audio.ClearEvents();
  // Key down and key up are sent separately so that the key stays held for the ten frames between.
  h->FormKeyDown(vk::Down, {});
  h.Frames(10);
  h->FormKeyUp(vk::Down, {});
  h.Frames(20);
  EXPECT_EQ(h.Audio.CountOf("play", "Up"), 0);
  EXPECT_EQ(h.Audio.CountOf("stop", "Up"), 0);

  // The same keys with sound on show that the zeros above come from the switch and not from a reel
  // that never moved.
  Harness on(Windowed(true, true));
  on->MenuSel = 1;
  on.Press(vk::Return);
  on.Advance(2100);
  on.Audio.ClearEvents();
  on->FormKeyDown(vk::Down, {});
  on.Frames(10);
  on->FormKeyUp(vk::Down, {});
  on.Frames(20);
  EXPECT_EQ(on.Audio.CountOf("play", "Up"), 1) << "the reel sounds once per rise";
  EXPECT_GE(on.Audio.CountOf("stop", "Up"), 1) << "and stops at the surface";
}

}  // namespace
}  // namespace tw
