// The player's rig: the hook's states and the boat's bounds.
#include <gtest/gtest.h>

#include "PlayFixture.h"

namespace tw {
namespace {

using test::Play;

TEST(Rig, HookSinksAndRisesInFiftyFramesAndCanBeHeld) {
  Play p;
  p.StartAndPlay();
  p.BlockSpawns();
  TKruk& hook = p.Hook();
  const TRig& rig = p.Rig();
  ASSERT_EQ(hook.Y, 225);
  p.HoldDown(true);
  for (int k = 1; k <= 50; ++k) {
    p.Frames(1);
    ASSERT_EQ(hook.Y, 225 + 6 * k) << "frame " << k;
    ASSERT_FALSE(rig.Catching);
  }
  p.Frames(10);
  EXPECT_EQ(hook.Y, 525) << "the lowest point";
  EXPECT_EQ(p.Me().Line->Bottom, 525);
  p.HoldDown(false);
  p.Frames(10);
  EXPECT_EQ(hook.Y, 465);
  EXPECT_TRUE(rig.Catching);
  EXPECT_EQ(p.h.Audio.CountOf("play", "Up"), 1);
  // Held: neither sinks nor rises, catches nothing, the reel is silent.
  const int stops = p.h.Audio.CountOf("stop", "Up");
  p.HoldDown(true);
  p.Frames(20);
  EXPECT_EQ(hook.Y, 465);
  EXPECT_FALSE(rig.Catching);
  EXPECT_TRUE(rig.Reeling);
  EXPECT_GT(p.h.Audio.CountOf("stop", "Up"), stops);
  p.HoldDown(false);
  for (int k = 1; k <= 40; ++k) {
    p.Frames(1);
    ASSERT_EQ(hook.Y, 465 - 6 * k) << "frame " << k;
    ASSERT_EQ(rig.Catching, k < 40);
  }
  EXPECT_EQ(p.h.Audio.CountOf("play", "Up"), 2) << "the reel sounds again";
  EXPECT_FALSE(rig.Reeling);
  EXPECT_EQ(p.Me().Rod->AnimPhase, 0);
  p.Frames(5);
  EXPECT_EQ(hook.Y, 225);
}

TEST(Rig, BoatStaysWithinItsBoundsAndFollowsTheMouseOneStepAtATime) {
  Play p;
  p.StartAndPlay();
  p.BlockSpawns();
  TPlayer& me = p.Me();
  // Every part of the rig is whole on screen at the left edge.
  auto whole = [&](const char* edge) {
    for (TSprite* part : std::initializer_list<TSprite*>{&me, me.Rod, me.Float, &p.Hook()}) {
      EXPECT_GE(part->X, 0) << edge;
      EXPECT_LE(part->X + part->Width, 800) << edge;
    }
  };
  p.h->DXInput1.SetKeyHeld(vk::Left, true);
  p.Frames(60);
  EXPECT_EQ(me.X, 46);
  EXPECT_EQ(p.Hook().X, 46);
  EXPECT_EQ(me.Rod->X, 53);
  whole("left");
  p.h.KeyUp(vk::Left);
  p.h->DXInput1.SetKeyHeld(vk::Key('L'), true);
  p.Frames(150);
  // Right: it steps while X is short of 770 less half the boat, as a remote
  // boat is drawn (so every peer shows it at the same X).
  EXPECT_EQ(p.h->Sim.BoatRightStop(), 770 - me.Width / 2);
  EXPECT_GE(me.X, p.h->Sim.BoatRightStop());
  EXPECT_LT(me.X, p.h->Sim.BoatRightStop() + 6);
  const int right = me.X;
  p.h.KeyUp(vk::Key('L'));
  // One mouse move to the left, however far: one step.
  p.h.Move(700, 300);
  p.h.Move(100, 300);
  p.Frames(3);
  EXPECT_EQ(me.X, right - 6);
  EXPECT_FALSE(p.h->MouseLeft);
  // A vertical move clears both flags.
  p.h.Move(300, 300);
  p.h.Move(300, 400);
  p.Frames(1);
  EXPECT_EQ(me.X, right - 6);
  // The left button lowers the hook like the keys.
  p.h->DXDraw1MouseDown(TMouseButton::Left, {}, 300, 400);
  p.Frames(3);
  EXPECT_EQ(p.Hook().Y, 243);
  p.h->DXDraw1MouseUp(TMouseButton::Left, {}, 300, 400);
  // And so does a game controller pushed down; sideways it steers.
  p.Frames(3);
  p.h->DXInput1.JoystickSource = [] { return TJoyState{-1000, 1000, false}; };
  p.Frames(2);
  EXPECT_EQ(me.X, right - 18);
  EXPECT_EQ(p.Hook().Y, 237);
  p.h->DXInput1.JoystickSource = nullptr;
}

TEST(Rig, ReturningToTheMenuRemovesTheRig) {
  Play p;
  p.StartAndPlay();
  TPlayer* me = p.h->Players[0];
  ASSERT_NE(me, nullptr);
  p.h->CurScreen = "Menu";
  p.Frames(2);
  EXPECT_EQ(p.h->Players[0], nullptr);
  EXPECT_EQ(p.LiveCount<TPlayer>(), 0);
  EXPECT_EQ(p.LiveCount<TKruk>(), 0);
  EXPECT_EQ(p.LiveCount<TLeska>(), 0);
  EXPECT_EQ(p.LiveCount<TUdochka>(), 0);
}

}  // namespace
}  // namespace tw
