/*
 * Checks the sprite engine's passes one at a time: moving, freeing the dead, drawing and testing
 * for collisions, then the default animation of picture sprites. Most tests add probes that write
 * each call into a shared log, so a single comparison covers both what was called and in which
 * order. The engine owns its sprites, and a probe writes to the log even from its destructor, so
 * the log has to be declared before the engine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Sprites.h"
#include "support/Doubles.h"

namespace tw {
namespace {

// Logs every call so order can be checked.
struct Probe : TSprite {
  Probe(TSpriteEngine& e, std::string name, std::vector<std::string>& log, int z = 0)
      : TSprite(e), Name(std::move(name)), Log(log) {
    SetZ(z);
    // A box of 10 by 10 at the origin, so that probes overlap unless a test moves them apart.
    Width = Height = 10;
  }
  ~Probe() override { Log.push_back("free " + Name); }
  void Move(int n) override { Log.push_back("move " + Name + " " + std::to_string(n)); }
  void Draw() override { Log.push_back("draw " + Name); }
  void Collide(TSprite* other, bool& done) override {
    // The cast is valid only while every collider in the engine is a `Probe`; a test that mixes in
    // other sprite types must not reach it.
    Log.push_back("hit " + Name + ">" + static_cast<Probe*>(other)->Name);
    done = StopAfterFirst;
  }
  std::string Name;
  std::vector<std::string>& Log;
  bool StopAfterFirst = false;
};

TEST(SpriteEngine, MovesInCreationOrderAndDrawsByZWithNewerUnderOlder) {
  std::vector<std::string> log;  // outlives the sprites
  NullSurface surface;
  TSpriteEngine engine(surface);
  engine.Add<Probe>("a", log, 1);
  engine.Add<Probe>("b", log, -1);
  engine.Add<Probe>("c", log, 1);
  auto* d = engine.Add<Probe>("d", log, 0);
  d->Visible = false;
  engine.MovePass(7);
  engine.DrawPass();
  // The hidden `d` is still moved but not drawn. Lowest Z comes first, so `b` at -1 leads; `a` and
  // `c` share Z 1, and the newer `c` is drawn first and ends up beneath `a`.
  EXPECT_EQ(log, (std::vector<std::string>{"move a 7", "move b 7", "move c 7", "move d 7", "draw b", "draw c",
                                           "draw a"}));
  log.clear();
  d->Visible = true;
  d->SetZ(5);
  engine.DrawPass();
  EXPECT_EQ(log.back(), "draw d") << "SetZ re-sorts";
}

TEST(SpriteEngine, DeadSpriteMovesOnceMoreThenIsFreed) {
  std::vector<std::string> log;  // outlives the sprites
  NullSurface surface;
  TSpriteEngine engine(surface);
  auto* a = engine.Add<Probe>("a", log);
  engine.Add<Probe>("b", log);
  a->MarkDead();
  a->MarkDead();  // queued once
  // Marking only queues the sprite: it still counts, and still moves, until the pass that frees
  // the dead.
  EXPECT_EQ(engine.Count(), 2);
  engine.MovePass(1);
  // Deletes the sprite, so `a` must not be used from here on.
  engine.FreeDeadPass();
  engine.DrawPass();
  EXPECT_EQ(log, (std::vector<std::string>{"move a 1", "move b 1", "free a", "draw b"}));
  EXPECT_EQ(engine.Count(), 1);
}

TEST(SpriteEngine, SpritesCreatedDuringAMoveWaitForTheNextPass) {
  std::vector<std::string> log;  // outlives the sprites
  NullSurface surface;
  TSpriteEngine engine(surface);
  struct Spawner : TSprite {
    Spawner(TSpriteEngine& e, std::vector<std::string>& l) : TSprite(e), L(l) {}
    void Move(int) override {
      // Adds to the engine while it is going through its sprites. The flag limits this to one
      // child, so the second pass logs one move and no further sprite.
      if (!spawned) Engine().Add<Probe>("child", L);
      spawned = true;
    }
    std::vector<std::string>& L;
    bool spawned = false;
  };
  engine.Add<Spawner>(log);
  engine.MovePass(1);
  EXPECT_TRUE(log.empty());
  engine.MovePass(2);
  EXPECT_EQ(log, (std::vector<std::string>{"move child 2"}));
}

TEST(SpriteEngine, CollisionsVisitOverlappingCollidersUntilDone) {
  std::vector<std::string> log;  // outlives the sprites
  NullSurface surface;
  TSpriteEngine engine(surface);
  auto* hook = engine.Add<Probe>("hook", log);
  auto* near = engine.Add<Probe>("near", log);
  auto* far = engine.Add<Probe>("far", log);
  auto* ghost = engine.Add<Probe>("ghost", log);
  auto* edge = engine.Add<Probe>("edge", log);
  near->X = 5;
  far->X = 50;
  ghost->X = 2;
  ghost->Collides = false;
  edge->X = 10;  // touches the hook's right edge only: no overlap
  // The hook spans 0 to 10 and `near` 5 to 15, so they overlap; `far` starts at 50, and `ghost`
  // overlaps but has collisions off. Only the hook's own `Collide` is called, not the other
  // sprite's, and the hook never meets itself.
  hook->CheckCollisions();
  EXPECT_EQ(log, (std::vector<std::string>{"hit hook>near"}));

  log.clear();
  // Overlaps the hook as well but was created after `near`, so it would be the next hit if the
  // pass went on.
  auto* second = engine.Add<Probe>("second", log);
  second->X = 3;
  hook->StopAfterFirst = true;
  hook->CheckCollisions();
  EXPECT_EQ(log, (std::vector<std::string>{"hit hook>near"})) << "done stops the pass";
}

TEST(SpriteEngine, PixelTestUsesTheSolidPixelsOfThePattern) {
  std::vector<int> hits;
  NullSurface surface;
  TSpriteEngine engine(surface);
  // A 4x4 picture, two patterns: pattern 0 solid only in its top-left pixel.
  TPictureItem pic;
  pic.Name = "dot";
  pic.PatternWidth = pic.PatternHeight = 4;
  pic.PatternCount = 2;
  pic.Columns = 2;
  pic.Image = std::make_shared<TImageData>();
  pic.Image->Width = 8;
  pic.Image->Height = 4;
  pic.Image->Pixels.assign(32, 0);
  // The patterns lie side by side in rows of 8 pixels, so pixel (x, y) of pattern p is at y * 8 +
  // p * 4 + x. Opaque black counts as solid, the zeros around it do not.
  pic.Image->Pixels[0] = 0xFF000000;  // pattern 0, (0,0)
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) pic.Image->Pixels[y * 8 + x] = 0xFF000000;  // pattern 1 solid
  struct Img : TImageSprite {
    Img(TSpriteEngine& e, std::vector<int>& h) : TImageSprite(e), Hits(h) {}
    void Collide(TSprite*, bool&) override { Hits.push_back(1); }
    std::vector<int>& Hits;
  };
  auto* a = engine.Add<Img>(hits);
  auto* b = engine.Add<Img>(hits);
  a->SetPicture(pic);
  b->SetPicture(pic);
  a->PixelTest = true;
  // `b` now covers 2 to 6 both ways and `a` 0 to 4. They share only the square from 2 to 4, where
  // `a` has no solid pixel.
  b->X = 2;
  b->Y = 2;
  b->AnimPhase = 1;  // b fully solid
  a->CheckCollisions();
  EXPECT_TRUE(hits.empty()) << "boxes overlap but a's only solid pixel is outside b";
  // With both at the origin, the solid pixel (0, 0) of `a` lies on a solid pixel of `b`, which
  // gives the one hit.
  b->X = 0;
  b->Y = 0;
  a->CheckCollisions();
  EXPECT_EQ(hits.size(), 1u);
}

TEST(SpriteEngine, DefaultAnimationWrapsOrStopsAtTheLastPattern) {
  NullSurface surface;
  TSpriteEngine engine(surface);
  auto* s = engine.Add<TImageSprite>();
  s->AnimFrames = 4;
  s->AnimRate = 1.5;
  // The phase grows by rate times move count: 2 * 1.5 = 3.0, still below the 4 frames.
  s->Move(2);
  EXPECT_DOUBLE_EQ(s->AnimPhase, 3.0);
  // 3.0 + 1.5 = 4.5, which is past the end and comes back as 4.5 - 4 = 0.5.
  s->Move(1);
  EXPECT_DOUBLE_EQ(s->AnimPhase, 0.5) << "looping wraps";
  s->AnimLoop = false;
  // 0.5 + 4 * 1.5 = 6.5 would be past the end; without looping the phase is held at the last
  // pattern, 3, and not at the frame count.
  s->Move(4);
  EXPECT_DOUBLE_EQ(s->AnimPhase, 3.0);
  EXPECT_DOUBLE_EQ(s->AnimRate, 0.0) << "a finished one-shot animation stops";
}

}  // namespace
}  // namespace tw
