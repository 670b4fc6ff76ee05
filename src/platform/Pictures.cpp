#include "platform/Pictures.h"

#include <cmath>

#include "platform/Dxg.h"

namespace tw {

TRect TPictureItem::PatternRect(int pattern) const {
  if (PatternCount <= 0) return {0, 0, PatternWidth, PatternHeight};
  pattern %= PatternCount;
  if (pattern < 0) pattern += PatternCount;
  const int col = pattern % Columns, row = pattern / Columns;
  return {col * PatternWidth, row * PatternHeight, (col + 1) * PatternWidth, (row + 1) * PatternHeight};
}

bool TPictureItem::SolidAt(int pattern, int x, int y) const {
  if (!Image || x < 0 || y < 0 || x >= PatternWidth || y >= PatternHeight) return false;
  const TRect r = PatternRect(pattern);
  return Image->Opaque(r.Left + x, r.Top + y);
}

void TPictureItem::Draw(ISurface& s, int x, int y, int pattern) const {
  if (!Image) return;
  s.DrawImage(*Image, PatternRect(pattern), {x, y, x + PatternWidth, y + PatternHeight});
}

void TPictureItem::StretchDraw(ISurface& s, const TRect& dst, int pattern) const {
  if (!Image) return;
  s.DrawImage(*Image, PatternRect(pattern), dst);
}

void TPictureItem::DrawAlpha(ISurface& s, const TRect& dst, int pattern, int alpha) const {
  if (!Image) return;
  s.DrawImage(*Image, PatternRect(pattern), dst, alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
}

void TPictureItem::DrawRotate(ISurface& s, int x, int y, int w, int h, int pattern, double cx, double cy,
                              int angle) const {
  if (!Image) return;
  // (x, y) is where the centre of rotation lands.
  const int px = static_cast<int>(std::lround(w * cx)), py = static_cast<int>(std::lround(h * cy));
  s.DrawImage(*Image, PatternRect(pattern), {x - px, y - py, x - px + w, y - py + h}, 255,
              (angle & 255) * 360.0 / 256.0, px, py);
}

void TPictureCollection::LoadArchive(const std::string& path) {
  std::vector<TPictureItem> items;
  std::vector<dxg::Entry> entries;
  try {
    entries = dxg::ReadFile(path);
  } catch (const std::exception& e) {
    throw PlatformError(e.what());
  }
  for (auto& e : entries) {
    TPictureItem it;
    it.Name = e.Name;
    it.PatternWidth = e.PatternWidth;
    it.PatternHeight = e.PatternHeight;
    it.PatternCount = e.PatternCount;
    it.Columns = e.Columns;
    it.Image = DecodePng(e.Png);
    const int rows = (e.PatternCount + e.Columns - 1) / e.Columns;
    if (it.Image->Width < e.Columns * e.PatternWidth || it.Image->Height < rows * e.PatternHeight)
      throw PlatformError("Picture '" + e.Name + "' is smaller than its patterns: " + path);
    items.push_back(std::move(it));
  }
  items_ = std::move(items);
}

TPictureItem& TPictureCollection::Item(int index) {
  if (index < 0 || index >= Count()) throw PlatformError("List index out of bounds (" + std::to_string(index) + ")");
  return items_[index];
}
const TPictureItem& TPictureCollection::Item(int index) const {
  return const_cast<TPictureCollection*>(this)->Item(index);
}

int TPictureCollection::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].Name == name) return i;
  return -1;
}

TPictureItem& TPictureCollection::Find(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) throw PlatformError("Image '" + name + "' not found");
  return items_[i];
}

}  // namespace tw
