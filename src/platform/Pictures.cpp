#include "platform/Pictures.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "formats/Dxg.h"

namespace tw {
namespace {

// The sheet size a PNG declares in its header, read without decoding it.
// False when the bytes do not start like a PNG (the decoder then says why).
bool DeclaredPngSize(const std::vector<uint8_t>& png, int64_t& w, int64_t& h) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 24 || !std::equal(kSignature, kSignature + 8, png.begin()) ||
      !std::equal(png.begin() + 12, png.begin() + 16, "IHDR"))
    return false;
  auto be32 = [&](size_t at) {
    return int64_t(png[at]) << 24 | int64_t(png[at + 1]) << 16 | int64_t(png[at + 2]) << 8 | int64_t(png[at + 3]);
  };
  w = be32(16);
  h = be32(20);
  return true;
}

// dxg::ReadFile, with the file read in one piece rather than byte by byte
// (a good part of start-up otherwise); the same errors.
std::vector<dxg::Entry> ReadArchive(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("Cannot open file \"" + path + "\". No such file or directory");
  std::vector<uint8_t> bytes;
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  if (size > 0) {
    f.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    f.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(f.gcount()));
  } else {
    // Not a plain file (a pipe, a /proc entry): whatever it gives.
    f.clear();
    f.seekg(0, std::ios::beg);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  try {
    return dxg::Parse(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(e.what()) + ": " + path);
  }
}

}  // namespace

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
    entries = ReadArchive(path);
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
    const int rows = (e.PatternCount + e.Columns - 1) / e.Columns;
    const int64_t needW = int64_t(e.Columns) * e.PatternWidth, needH = int64_t(rows) * e.PatternHeight;
    // A sheet is exactly as large as its patterns. A larger one is refused
    // before decoding: a few bytes of header could ask for gigabytes.
    int64_t declW = 0, declH = 0;
    if (DeclaredPngSize(e.Png, declW, declH) && (declW > needW || declH > needH))
      throw PlatformError("Picture '" + e.Name + "' is larger than its patterns: " + path);
    if (DeclaredPngSize(e.Png, declW, declH)) {
      if (declW < needW || declH < needH)
        throw PlatformError("Picture '" + e.Name + "' is smaller than its patterns: " + path);
      // Decoded when first drawn or tested.
      it.Image = DeferredPng(std::move(e.Png), static_cast<int>(declW), static_cast<int>(declH));
    } else {
      // Not a PNG by its looks: decode now, so the error names the file.
      it.Image = DecodePng(e.Png);
      if (it.Image->Width < needW || it.Image->Height < needH)
        throw PlatformError("Picture '" + e.Name + "' is smaller than its patterns: " + path);
    }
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
