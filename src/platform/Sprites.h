// The sprite engine: owns every sprite of a scene, moves, frees and draws them.
#pragma once

#include <memory>
#include <vector>

#include "platform/Pictures.h"
#include "platform/Surface.h"
#include "platform/Types.h"

namespace tw {

class TSpriteEngine;

class TSprite {
 public:
  explicit TSprite(TSpriteEngine& engine);
  virtual ~TSprite() = default;
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  int X = 0, Y = 0, Width = 0, Height = 0;
  bool Visible = true, Moves = true, Collides = true;

  int Z() const { return z_; }
  void SetZ(int z);
  bool Dead() const { return dead_; }
  // Queues the sprite for the next free pass; it takes part in one more move.
  void MarkDead();
  // Calls Collide for every other colliding sprite that overlaps this one.
  void CheckCollisions();

  // Virtual operations, in slot order.
  virtual void Collide(TSprite* other, bool& done) {}
  virtual void Draw() {}
  virtual void Move(int moveCount) {}
  virtual TRect BoundsRect() const { return {X, Y, X + Width, Y + Height}; }
  virtual bool TestCollision(TSprite* other) { return true; }

  TSpriteEngine& Engine() const { return engine_; }
  uint64_t Serial() const { return serial_; }

 private:
  friend class TSpriteEngine;
  TSpriteEngine& engine_;
  int z_ = 0;
  bool dead_ = false;
  uint64_t serial_ = 0;
};

class TImageSprite : public TSprite {
 public:
  explicit TImageSprite(TSpriteEngine& engine) : TSprite(engine) {}

  const TPictureItem* Picture = nullptr;
  double AnimFrames = 0, AnimPhase = 0, AnimRate = 0;
  bool AnimLoop = true;
  int AnimFirst = 0;
  bool PixelTest = false;
  bool Transparent = true;

  // Picture and size together.
  void SetPicture(const TPictureItem& pic) {
    Picture = &pic;
    Width = pic.PatternWidth;
    Height = pic.PatternHeight;
  }
  int Pattern() const { return AnimFirst + static_cast<int>(AnimPhase); }

  void Draw() override;
  void Move(int moveCount) override;
  bool TestCollision(TSprite* other) override;
  bool SolidAtScreen(int sx, int sy) const;
};

class TSpriteEngine {
 public:
  explicit TSpriteEngine(ISurface& surface) : surface_(surface) {}
  ~TSpriteEngine();

  ISurface& Surface() const { return surface_; }

  // Creates a sprite owned by the engine.
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto p = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T* raw = p.get();
    Adopt(std::move(p));
    return raw;
  }

  void MovePass(int moveCount);
  void FreeDeadPass();
  void DrawPass();
  // Frees everything at once (shut-down).
  void Clear();

  int Count() const { return static_cast<int>(sprites_.size()); }
  TSprite* Sprite(int i) const { return sprites_[i].get(); }
  int DeadCount() const { return static_cast<int>(deadQueue_.size()); }
  bool Contains(const TSprite* s) const;

 private:
  friend class TSprite;
  void Adopt(std::unique_ptr<TSprite> s);
  void QueueDead(TSprite* s) { deadQueue_.push_back(s); }
  void ZChanged() { drawOrderDirty_ = true; }

  ISurface& surface_;
  std::vector<std::unique_ptr<TSprite>> sprites_;  // creation order
  std::vector<TSprite*> deadQueue_;
  std::vector<TSprite*> drawOrder_;
  bool drawOrderDirty_ = true;
  uint64_t nextSerial_ = 1;
};

// Queues a sprite for removal and forgets the pointer to it.
template <class T>
void Kill(T*& sprite) {
  if (sprite) sprite->MarkDead();
  sprite = nullptr;
}

}  // namespace tw
