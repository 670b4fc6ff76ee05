// The loop sleeps when nothing moves: a screen whose frames show nothing new
// lets the frame timer doze (the event loop then waits for input, a window
// event or another timer), and anything that happens wakes it again.
#include <gtest/gtest.h>

#include <functional>

#include "platform/Scheduler.h"
#include "shell/FormHost.h"
#include "support/Harness.h"

namespace tw {
namespace {

using test::Harness;

// The main menu's item `sel`, chosen by Enter.
void Choose(Harness& h, int sel) {
  h->MenuSel = sel;
  h.Press(vk::Return);
}

// How long the event loop may sleep now (it waits no longer than a second).
Millis Sleep(Harness& h) { return std::min<Millis>(h.Clock.NextDueIn(), 1000); }

TEST(Doze, StillScreensDozeAndScreensThatMoveKeepTheirPace) {
  struct Case {
    const char* Name;
    std::function<void(Harness&)> Reach;  // from the main menu
    bool Dozes;
  };
  auto startGame = [](Harness& h) {
    h->MenuSel = 1;
    h.Press(vk::Return);
    h.Advance(2000);  // after the level's intro
    ASSERT_EQ(h->CurScreen, "Game");
  };
  const Case cases[] = {
      {"the main menu", [](Harness&) {}, true},
      {"the options", [](Harness& h) { Choose(h, 2); }, true},
      {"the high scores", [](Harness& h) { Choose(h, 3); }, true},
      {"a help page", [](Harness& h) { Choose(h, 4); }, true},
      {"the exit question", [](Harness& h) { h.Press(vk::Escape); }, true},
      {"a paused game",
       [&](Harness& h) {
         startGame(h);
         h.Press(vk::Key('P'));
       },
       true},
      {"a game in play", startGame, false},
      // The text being typed blinks its caret every 16 frames.
      {"a name being typed in the options",
       [](Harness& h) {
         Choose(h, 2);
         h->EditAddInfo = true;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    h.Move(5, 5);  // the pointer on no button
    c.Reach(h);
    h.Frames(3);
    EXPECT_FALSE(h->DXTimer1.Dozing()) << "a screen that just came up";
    h.Frames(200);
    EXPECT_EQ(h->DXTimer1.Dozing(), c.Dozes);
    if (c.Dozes)
      EXPECT_GT(Sleep(h), 16) << "the loop wakes for frames that show nothing";
    else
      EXPECT_LE(Sleep(h), 16) << "the frames are not at their pace";
  }
}

TEST(Doze, WhatHappensWakesTheFramesAndTheFirstShowsIt) {
  struct Case {
    const char* Name;
    std::function<void(Harness&, FormHost&)> Event;
  };
  const Case cases[] = {
      {"a key pressed", [](Harness&, FormHost& host) { host.KeyDown(vk::Down, {}); }},
      {"a key let go", [](Harness&, FormHost& host) { host.KeyUp(vk::Down, {}); }},
      {"the pointer moved", [](Harness&, FormHost& host) { host.MouseMove({}, 300, 290); }},
      {"a button pressed", [](Harness&, FormHost& host) { host.MouseDown(TMouseButton::Right, {}, 5, 5); }},
      {"the pointer gone", [](Harness&, FormHost& host) { host.MouseLeft(); }},
      {"the focus lost and back",
       [](Harness&, FormHost& host) {
         host.Activate(false);
         host.Activate(true);
       }},
      {"a window timer", [](Harness& h, FormHost&) { h->Timer5.OnTimer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(test::WindowedOptions());
    FormHost host(h.F());
    host.MouseMove({}, 5, 5);
    h->TimeLeft = 50;  // what the level clock counts on the menu
    h.Frames(200);
    ASSERT_TRUE(h->DXTimer1.Dozing());
    c.Event(h, host);
    EXPECT_FALSE(h->DXTimer1.Dozing());
    EXPECT_LE(Sleep(h), 16);
  }
  // The pointer over a button: the frame after it shows the button lit,
  // and the screen dozes again once it stands still.
  Harness h(test::WindowedOptions());
  FormHost host(h.F());
  host.MouseMove({}, 5, 5);
  h.Frames(200);
  const int presents = h.Surface().PresentCount();
  host.MouseMove({}, 300, 290);
  h.Frames(1);
  EXPECT_EQ(h.Surface().PresentCount(), presents + 1);
  EXPECT_FALSE(h->DXTimer1.Dozing());
  h.Frames(TForm1::kStillFramesToDoze + 10);
  EXPECT_TRUE(h->DXTimer1.Dozing());
}

}  // namespace
}  // namespace tw
