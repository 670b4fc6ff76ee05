/*
 * Runs the life of sprites: the engine adopts them in creation order, moves them, frees the dead
 * and draws the rest by Z. MarkDead only sets a flag and queues the sprite, so pointers stay good
 * until FreeDeadPass destroys it. The draw order is a cached list of raw pointers, rebuilt in
 * DrawPass when adding, freeing or a Z change has marked it dirty. Image sprites add animation and
 * an optional pixel-exact collision test.
 */
#include "platform/Sprites.h"

#include <algorithm>
#include <cmath>

namespace tw {

TSprite::TSprite(TSpriteEngine& engine) : engine_(engine) {}

void TSprite::SetZ(int z) {
  if (z == z_) return;
  z_ = z;
  engine_.ZChanged();
}

void TSprite::MarkDead() {
  // The guard keeps a sprite from being queued twice, so DeadCount counts it once.
  if (dead_) return;
  dead_ = true;
  engine_.QueueDead(this);
}

// Only this sprite's Collide is called, not the other's. Its bounds are taken once, before any
// handler runs.
void TSprite::CheckCollisions() {
  if (dead_ || !Collides) return;
  const TRect mine = BoundsRect();
  // Sprites created by a Collide handler are not visited in this pass.
  const int n = engine_.Count();
  bool done = false;
  // Count is read again each round because a handler may shrink the list.
  for (int i = 0; i < n && i < engine_.Count(); ++i) {
    TSprite* other = engine_.Sprite(i);
    if (other == this || !other->Collides || other->dead_) continue;
    if (!mine.Overlaps(other->BoundsRect())) continue;
    if (!TestCollision(other)) continue;
    Collide(other, done);
    // A handler can end the pass through done, by killing this sprite or by clearing its Collides.
    if (done || dead_ || !Collides) break;
  }
}

void TImageSprite::Draw() {
  if (!Picture) return;
  // Centres the pattern in the sprite's box: a 32-wide pattern in a 40-wide box starts at X + 4.
  // SolidAtScreen must use the same offsets, or hits would not match what is drawn.
  const int x = X + (Width - Picture->PatternWidth) / 2;
  const int y = Y + (Height - Picture->PatternHeight) / 2;
  Picture->Draw(Engine().Surface(), x, y, Pattern());
}

void TImageSprite::Move(int moveCount) {
  if (AnimFrames <= 0) return;
  AnimPhase += AnimRate * moveCount;
  if (AnimLoop) {
    // With 4 frames, phase 4.25 wraps to 0.25; fmod keeps the sign, so -0.25 needs the added 4 to
    // become 3.75.
    AnimPhase = std::fmod(AnimPhase, AnimFrames);
    if (AnimPhase < 0) AnimPhase += AnimFrames;
  } else if (AnimPhase >= AnimFrames) {
    // A one-shot animation holds its last frame: with 4 frames the phase stops at 3, and the zero
    // rate keeps it there.
    AnimPhase = AnimFrames - 1;
    AnimRate = 0;
  } else if (AnimPhase < 0) {
    AnimPhase = 0;
    AnimRate = 0;
  }
}

bool TImageSprite::SolidAtScreen(int sx, int sy) const {
  if (!Picture) return false;
  const int x0 = X + (Width - Picture->PatternWidth) / 2;
  const int y0 = Y + (Height - Picture->PatternHeight) / 2;
  return Picture->SolidAt(Pattern(), sx - x0, sy - y0);
}

// A side without PixelTest counts as solid all over its box. If neither side asks for pixels, the
// caller's box overlap is enough.
bool TImageSprite::TestCollision(TSprite* other) {
  auto* img = dynamic_cast<TImageSprite*>(other);
  const bool pixels = PixelTest || (img && img->PixelTest);
  if (!pixels) return true;
  const TRect a = BoundsRect(), b = other->BoundsRect();
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      const bool mine = !PixelTest || SolidAtScreen(x, y);
      const bool theirs = !(img && img->PixelTest) || img->SolidAtScreen(x, y);
      if (mine && theirs) return true;
    }
  return false;
}

TSpriteEngine::~TSpriteEngine() { Clear(); }

void TSpriteEngine::Adopt(std::unique_ptr<TSprite> s) {
  s->serial_ = nextSerial_++;
  sprites_.push_back(std::move(s));
  drawOrderDirty_ = true;
}

bool TSpriteEngine::Contains(const TSprite* s) const {
  for (auto& p : sprites_)
    if (p.get() == s) return true;
  return false;
}

void TSpriteEngine::MovePass(int moveCount) {
  // Sprites created during the pass wait for the next one.
  const size_t n = sprites_.size();
  // Indexing survives a Move that adds sprites and reallocates the vector, where iterators would
  // not.
  for (size_t i = 0; i < n && i < sprites_.size(); ++i) {
    TSprite* s = sprites_[i].get();
    if (s->Moves) s->Move(moveCount);
  }
}

void TSpriteEngine::FreeDeadPass() {
  if (deadQueue_.empty()) return;
  std::vector<TSprite*> queue;
  queue.swap(deadQueue_);
  // A destructor may mark more sprites dead; they go in the next pass.
  std::vector<std::unique_ptr<TSprite>> doomed;
  auto it = std::stable_partition(sprites_.begin(), sprites_.end(),
                                  [](const std::unique_ptr<TSprite>& s) { return !s->dead_; });
  // Dead sprites leave sprites_ before they are destroyed, so their destructors see a list of live
  // ones only. The draw order is dropped first because it still points at them.
  for (auto j = it; j != sprites_.end(); ++j) doomed.push_back(std::move(*j));
  sprites_.erase(it, sprites_.end());
  drawOrderDirty_ = true;
  drawOrder_.clear();
  doomed.clear();
}

void TSpriteEngine::DrawPass() {
  if (drawOrderDirty_) {
    drawOrder_.clear();
    for (auto& s : sprites_) drawOrder_.push_back(s.get());
    // Ascending Z; at equal Z the newer sprite is drawn first, under the older.
    std::stable_sort(drawOrder_.begin(), drawOrder_.end(), [](const TSprite* a, const TSprite* b) {
      if (a->z_ != b->z_) return a->z_ < b->z_;
      // Serials are unique, so ties are settled: at equal Z, serial 9 is painted before serial 5
      // and ends up beneath it.
      return a->serial_ > b->serial_;
    });
    drawOrderDirty_ = false;
  }
  for (TSprite* s : drawOrder_)
    if (s->Visible) s->Draw();
}

void TSpriteEngine::Clear() {
  deadQueue_.clear();
  drawOrder_.clear();
  // Free newest first, so a sprite never outlives one it was created after.
  while (!sprites_.empty()) sprites_.pop_back();
  drawOrderDirty_ = true;
}

}  // namespace tw
