/*
 * Drives a whole form through the test harness and checks how it runs its frames, starts, switches
 * display mode, pauses, closes and saves. Input goes in as key presses or direct calls on the
 * form, time passes only when a test asks for frames or milliseconds, and the results are read
 * back from the form's fields and from the recording surface, audio and desktop. Where a test must
 * set up a failure first, it creates the harness with `Create` off and calls `FormCreate` itself
 * afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

// A surface whose readiness the test controls.
struct SwitchableSurface : NullSurface {
  bool Ready = true;
  bool SurfaceReady() const override { return Ready; }
};

// Records what it sees when the engine moves and draws it.
struct FrameProbe : TSprite {
  FrameProbe(TSpriteEngine& e, TForm1& f) : TSprite(e), F(f) {}
  void Move(int n) override { Moves.push_back(n); }
  // Counts the texts already on the surface as the sprites are drawn. With a text in every frame,
  // a 0 in the second and third frames also shows that the previous frame's texts were cleared
  // first.
  void Draw() override { TextsAtDraw.push_back(Engine().Surface().Texts().size()); }
  TForm1& F;
  std::vector<int> Moves;
  std::vector<size_t> TextsAtDraw;
};

TEST(FrameLoop, OneMovePerFrameWithTheFrameCountAndTextsAfterSprites) {
  SwitchableSurface* surface = nullptr;
  HarnessOptions o;
  // The harness takes ownership of the surface; the raw pointer kept here is good only while `h`
  // lives.
  o.MakeSurface = [&] {
    auto s = std::make_unique<SwitchableSurface>();
    surface = s.get();
    return s;
  };
  Harness h(o);
  auto* probe = h->DXSpriteEngine1.Add<FrameProbe>(h.F());
  h->KeySum = CreditsTrigger;  // the credits line gives every frame a text
  // Two frames below the wrap: the count goes up before the sprites move, so three frames pass
  // them 255, 0 and 1 and leave the count at 1.
  h->FrameCount = 254;
  h.Frames(3);
  EXPECT_EQ(probe->Moves, (std::vector<int>{255, 0, 1})) << "the move count wraps after 255";
  EXPECT_EQ(probe->TextsAtDraw, (std::vector<size_t>{0, 0, 0})) << "no text is painted before the sprites";
  EXPECT_FALSE(surface->Texts().empty()) << "the screen's texts follow";

  // A surface that is not ready skips whole frames.
  surface->Ready = false;
  // The skipped frames are not made up for later: the count stays at 1 through all five, and the
  // next ready frame makes it 2.
  h.Frames(5);
  EXPECT_EQ(probe->Moves.size(), 3u);
  EXPECT_EQ(h->FrameCount, 1);
  surface->Ready = true;
  h.Frames(1);
  EXPECT_EQ(h->FrameCount, 2);
}

TEST(FrameLoop, RunsOnlyWhileTheApplicationIsActive) {
  Harness h;
  h.Frames(2);
  const uint8_t before = h->FrameCount;
  h->SetApplicationActive(false);
  // At 16 ms a frame this second would hold about 62 frames; none may be counted.
  h.Advance(1000);
  EXPECT_EQ(h->FrameCount, before);
  h->SetApplicationActive(true);
  h.Frames(2);
  // The sum is an int while the count is eight bits wide, so this holds only as long as the count
  // does not wrap in these two frames.
  EXPECT_EQ(h->FrameCount, before + 2);
}

TEST(FrameLoop, KeypadKeysChangeTheFrameIntervalWithinItsFloor) {
  Harness h;
  EXPECT_EQ(h->DXTimer1.Interval(), 16);
  // More presses than needed: at one millisecond each, twelve would already bring 16 down to 4,
  // and the rest must change nothing.
  for (int i = 0; i < 20; ++i) h.Press(vk::Add);
  EXPECT_EQ(h->DXTimer1.Interval(), 4);
  h.Press(vk::Subtract);
  EXPECT_EQ(h->DXTimer1.Interval(), 5);
  // At 5 ms the second gives 200 frames, which still fits the eight-bit count; a run of 256 frames
  // or more would wrap and spoil the check.
  h.Advance(1000);
  EXPECT_EQ(h->FrameCount, 200) << "a 5 ms frame runs 200 times a second";
}

TEST(StartUp, OpensOnTheMainMenuWithTheTopButtonLitAndWritesTheConfig) {
  Harness h;
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_EQ(h->MenuSel, 7);
  for (int k = 1; k <= 7; ++k) EXPECT_EQ(h.Lit(k), k == 7) << k;
  EXPECT_EQ(std::filesystem::file_size(h.ConfigFile()), 240u);
  // A new configuration asks for full screen and the menu song.
  EXPECT_TRUE(h.Surface().FullScreen());
  EXPECT_EQ(h.Audio.CountOf("load"), 1);
  EXPECT_EQ(h.Audio.SongPlaying, h.Dir() + "Sound/1.xm");
  EXPECT_TRUE(h.Desktop.Messages.empty());
  h.Frames(1);
  EXPECT_NE(h.Surface().ReadPixel(400, 300), 0u) << "the menu background is drawn";
}

TEST(StartUp, WindowedConfigStaysWindowedAndMusicFailureSwitchesMusicOff) {
  HarnessOptions o;
  // Start-up is left to the test because the failure has to be in place before `FormCreate` tries
  // to load the song.
  o.Create = false;
  Harness h(o);
  h.Audio.FailLoads = true;
  h->FormCreate();
  EXPECT_EQ(h.Desktop.Messages, (std::vector<std::string>{"Can't load music."}));
  EXPECT_EQ(h->ConfigRec.MusicOn, 0);

  HarnessOptions w;
  // The settings must be on disk before the form is created, or start-up would find none and go
  // full screen as a new configuration does.
  w.WriteConfig = true;
  SetConfigDefaults(w.Config);
  w.Config.Windowed = 1;
  Harness windowed(w);
  EXPECT_FALSE(windowed.Surface().FullScreen());
  EXPECT_EQ(windowed.Surface().ReinitCount(), 0);
}

TEST(StartUp, MissingArchiveFailsTheStart) {
  HarnessOptions o;
  o.Create = false;
  Harness h(o);
  // An empty folder takes the archive's name, so the path exists but cannot be read as an archive.
  // The error must leave `FormCreate` as an exception, not end as a message.
  std::filesystem::remove(h.Dir() + "Data");
  std::filesystem::create_directory(h.Dir() + "Data");
  EXPECT_THROW(h->FormCreate(), PlatformError);
}

// The window gets the focus only after start-up: a message box shown before
// (a song that cannot be loaded) pauses nothing, so the menu stays as it is.
TEST(StartUp, AMessageBoxBeforeTheFirstFocusStartsNoGameClock) {
  HarnessOptions o = test::WindowedOptions();
  // Music has to be on, or no song is loaded and the message box this test needs never appears.
  o.Config.MusicOn = 1;
  o.Create = false;
  Harness h(o);
  h.Audio.FailLoads = true;
  h->FormCreate();
  ASSERT_EQ(h.Desktop.Messages.size(), 1u);
  h->SetApplicationActive(true);
  // Gives any clock or timer started by mistake time to run, so that its effect would show in the
  // checks below.
  h.Advance(3000);
  EXPECT_EQ(h->CurScreen, "Menu");
  EXPECT_FALSE(h->Paused);
  for (auto* t : {&h->Timer3, &h->Timer5}) EXPECT_FALSE(t->Enabled());
  EXPECT_FALSE(h->Sim.ClockRunning());
  EXPECT_FALSE(h->Frozen());
  h.Frames(1);
  EXPECT_EQ(h.Surface().FindText("GAME OVER"), nullptr);
  h.Press(vk::Escape);
  EXPECT_EQ(h->CurScreen, "Exit?") << "the menu takes keys at once";
  // Once the window has had the focus, a message box pauses a game.
  h->CurScreen = "Game";
  // Play has to be running first, or the checks after the message would pass without anything
  // having been paused.
  h->ResumePlay();
  h->ShowMessage("Disk full");
  EXPECT_TRUE(h->Paused);
  EXPECT_FALSE(h->Sim.ClockRunning());
}

TEST(CloseRequest, IsRefusedAndAsksOnlyOutsidePlay) {
  struct Case {
    const char* Screen;
    const char* After;
  };
  const Case cases[] = {{"Menu", "Exit?"},         {"Options", "Exit?"},        {"HiScores", "Exit?"},
                        {"Help", "Exit?"},         {"Game", "Game"},            {"ExitGame?", "ExitGame?"},
                        {"GameOver", "GameOver"},  {"GameOver2", "GameOver2"}, {"EnterName", "EnterName"}};
  // Each case gets a fresh form, since an accepted request changes the screen, the selection and
  // the panels.
  for (const Case& c : cases) {
    Harness h;
    const std::string screen = c.Screen;
    // These three are opened by their own methods so that their contents really exist when the
    // question replaces them; for the play screens setting the name is enough.
    if (screen == "Options") h->ShowOptions();
    if (screen == "HiScores") h->ShowHiScores();
    if (screen == "Help") h->ShowHelp();
    if (screen == "Game" || screen == "ExitGame?" || screen == "GameOver" || screen == "GameOver2" ||
        screen == "EnterName")
      h->CurScreen = screen;
    // The answer is false on every screen, even where the question comes up: the window is never
    // closed by the request itself, only by a later YES.
    EXPECT_FALSE(h->FormCloseQuery()) << c.Screen;
    EXPECT_EQ(h->CurScreen, c.After) << c.Screen;
    if (std::string(c.After) == "Exit?") {
      // The question selects its own item 1, whatever was selected before; coming from the main
      // menu that was 7.
      EXPECT_EQ(h->MenuSel, 1) << c.Screen;
      EXPECT_NE(h->AskPanel, nullptr) << c.Screen;
      EXPECT_NE(h->MenuBtn[7], nullptr) << "the main menu is under the question: " << c.Screen;
    }
    EXPECT_FALSE(h.Desktop.Terminated());
  }
}

// Alt+Enter switches as Enter goes down; its Enter release never acts on the
// lit item, whether Alt is let go before or after Enter.
TEST(DisplayMode, AltEnterActsOnThePressAndNeverOnTheMenu) {
  for (bool altFirst : {true, false}) {
    Harness h(test::WindowedOptions());
    ASSERT_EQ(h->MenuSel, 7);
    const TShiftState alt{false, true, false};
    h->FormKeyDown(vk::Menu, alt);
    h->FormKeyDown(vk::Return, alt);
    EXPECT_TRUE(h.Surface().FullScreen()) << altFirst;
    // With Alt let go first, Enter's release carries no Alt and looks like that of a plain Enter.
    // The form therefore has to remember that the press was already used, not judge by the
    // release's shift state.
    if (altFirst) {
      h.KeyUp(vk::Menu);
      h.KeyUp(vk::Return);
    } else {
      h.KeyUp(vk::Return, alt);
      h.KeyUp(vk::Menu);
    }
    EXPECT_TRUE(h.Surface().FullScreen()) << altFirst;
    EXPECT_EQ(h->CurScreen, "Menu") << altFirst << ": the lit item did not run";
    // Moves off item 7 so that Enter starts a game, which shows that only the one release was
    // swallowed.
    h.Press(vk::Down);
    h.Press(vk::Return);
    EXPECT_EQ(h->CurScreen, "Game") << altFirst << ": the next Enter acts again";
  }
}

TEST(DisplayMode, EverySwitchSavesAndAltEnterTwiceReturns) {
  Harness h;
  const auto before = std::filesystem::last_write_time(h.ConfigFile());
  // With the file gone, its mere existence after the switch proves a save, without relying on the
  // resolution of file times.
  std::filesystem::remove(h.ConfigFile());
  const int reinit = h.Surface().ReinitCount();
  h.Press(vk::Return, {false, true, false});
  EXPECT_FALSE(h.Surface().FullScreen());
  EXPECT_TRUE(std::filesystem::exists(h.ConfigFile())) << "switching saves";
  std::filesystem::remove(h.ConfigFile());
  h.Press(vk::Return, {false, true, false});
  EXPECT_TRUE(h.Surface().FullScreen());
  EXPECT_TRUE(std::filesystem::exists(h.ConfigFile()));
  // Counted from after start-up, which had already gone full screen: each of the two switches sets
  // up the surface once.
  EXPECT_EQ(h.Surface().ReinitCount(), reinit + 2);
  EXPECT_EQ(h->CurScreen, "Menu") << "Alt+Enter does not act as Enter";
  (void)before;

  // Maximise and a double click on the title bar both go full screen.
  h->ConfigRec.Windowed = 1;
  h->CptClk(2);
  EXPECT_EQ(h->ConfigRec.Windowed, 0);
  h->ConfigRec.Windowed = 1;
  h->CptClk(5);
  EXPECT_EQ(h->ConfigRec.Windowed, 1) << "elsewhere on the frame nothing happens";
  h->WMSysCommandMaximize();
  EXPECT_EQ(h->ConfigRec.Windowed, 0);
  EXPECT_TRUE(h->FrameTimerEnabled());
}

TEST(Activation, LosingFocusSilencesAndPausesASinglePlayerGame) {
  Harness h;
  h->CurScreen = "Game";
  h->ResumePlay();
  // Drops what start-up and `ResumePlay` recorded, so the counts below belong to the loss of focus
  // alone.
  h.Audio.ClearEvents();
  h->SetApplicationActive(false);
  EXPECT_EQ(h.Audio.CountOf("stop"), 4);
  EXPECT_EQ(h.Audio.CountOf("songstop"), 1);
  EXPECT_TRUE(h->Paused);
  EXPECT_TRUE(h->Frozen());
  EXPECT_FALSE(h->Sim.ClockRunning());
  // The focus brings back the song but not the game; the two are resumed separately.
  h->SetApplicationActive(true);
  EXPECT_EQ(h.Audio.CountOf("songplay"), 1);
  EXPECT_TRUE(h->Paused) << "play stays suspended until the player resumes";
  // Music off: coming back plays nothing.
  h->ConfigRec.MusicOn = 0;
  h->SetApplicationActive(false);
  // Cleared between losing and regaining the focus; otherwise the song started by the earlier
  // return would still be counted.
  h.Audio.ClearEvents();
  h->SetApplicationActive(true);
  EXPECT_EQ(h.Audio.CountOf("songplay"), 0);
}

TEST(ShutDown, YesOnExitSavesAndEndsAndThePlayUrlIsOpened) {
  Harness h;
  h.Press(vk::Escape);
  EXPECT_EQ(h->CurScreen, "Exit?");
  std::filesystem::remove(h.ConfigFile());
  h.Press(vk::Key('Y'));
  EXPECT_TRUE(h.Desktop.Terminated());
  EXPECT_TRUE(std::filesystem::exists(h.ConfigFile()));
  h->GoToLink();
  EXPECT_TRUE(h.Desktop.Opened.empty()) << "no play.url, nothing opened";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // `GoToLink` looks for it.
  std::ofstream(h.Dir() + "play.url") << "[InternetShortcut]\n";
  h->GoToLink();
  EXPECT_EQ(h.Desktop.Opened, (std::vector<std::string>{h.Dir() + "play.url"}));
}

// A save that fails is shown, and YES on "Exit?" still quits; a read-only
// Config.cfg is kept as it is.
TEST(ShutDown, AFailedSaveIsShownAndYesStillQuits) {
  namespace fs = std::filesystem;
  // Two ways for a save to fail: a file that may not be written, and a folder in the file's place.
  for (bool readOnly : {false, true}) {
    Harness h(test::WindowedOptions());
    auto bytes = [&] {
      std::ifstream f(h.ConfigFile(), std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    std::string before;
    if (readOnly) {
      before = bytes();
      fs::permissions(h.ConfigFile(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
      // Changes a setting so that a save that went through after all would alter the stored bytes.
      h->ConfigRec.AddInfo.Set("LOST");
    } else {
      fs::remove(h.ConfigFile());
      fs::create_directory(h.ConfigFile());  // a folder where the file should be
    }
    h.Press(vk::Escape);
    h.Press(vk::Key('Y'));
    // Exactly one message: the failure is reported once, and quitting does not repeat it.
    ASSERT_EQ(h.Desktop.Messages.size(), 1u) << readOnly;
    EXPECT_NE(h.Desktop.Messages[0].find("Config.cfg"), std::string::npos) << h.Desktop.Messages[0];
    EXPECT_TRUE(h.Desktop.Terminated()) << readOnly;
    if (readOnly) EXPECT_EQ(bytes(), before) << "the stored file is unchanged";
  }
}

}  // namespace
}  // namespace tw
