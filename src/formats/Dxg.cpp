/*
 * Turns picture archives into lists of entries and back, with every number stored low byte first.
 * ReadFile loads the whole file and Parse walks it with one Reader, throwing at the first bad
 * field. WriteFile goes the other way, through Serialize to a temporary file that is then renamed.
 * Parse and Serialize must keep the same field order and widths, or archives written here no
 * longer read back.
 */
#include "formats/Dxg.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tw::dxg {
namespace {

constexpr char kMagic[4] = {'D', 'X', 'G', '1'};
constexpr uint32_t kMaxItems = 4096;
constexpr int kMaxSide = 16384;

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  void Need(size_t k) const {
    // p_ never passes n_, so the subtraction cannot wrap, whereas p_ + k could with a large length
    // where size_t is 32 bits.
    if (k > n_ - p_) throw std::runtime_error("Picture archive is truncated");
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = static_cast<uint16_t>(d_[p_] | (d_[p_ + 1] << 8));
    p_ += 2;
    return v;
  }
  uint32_t U32() {
    Need(4);
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
    // reach the sign bit.
    uint32_t v = static_cast<uint32_t>(d_[p_]) | (static_cast<uint32_t>(d_[p_ + 1]) << 8) |
                 (static_cast<uint32_t>(d_[p_ + 2]) << 16) | (static_cast<uint32_t>(d_[p_ + 3]) << 24);
    p_ += 4;
    return v;
  }
  // Gives a pointer into the caller's buffer, not a copy, so Parse copies names and PNG bytes into
  // the entry.
  const uint8_t* Bytes(size_t k) {
    Need(k);
    const uint8_t* r = d_ + p_;
    p_ += k;
    return r;
  }
  bool AtEnd() const { return p_ == n_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t p_ = 0;
};

void PutU16(std::vector<uint8_t>& o, unsigned v) {
  o.push_back(v & 0xFF);
  o.push_back((v >> 8) & 0xFF);
}
void PutU32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::vector<Entry> Parse(const uint8_t* data, size_t size) {
  Reader r(data, size);
  const uint8_t* magic = r.Bytes(4);
  if (std::memcmp(magic, kMagic, 4) != 0) throw std::runtime_error("Not a picture archive");
  uint32_t count = r.U32();
  // Checked before the reserve, so a corrupt count cannot ask for a huge allocation.
  if (count > kMaxItems) throw std::runtime_error("Picture archive has too many items");
  std::vector<Entry> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    Entry e;
    uint16_t nameLen = r.U16();
    const uint8_t* name = r.Bytes(nameLen);
    e.Name.assign(reinterpret_cast<const char*>(name), nameLen);
    e.PatternWidth = r.U16();
    e.PatternHeight = r.U16();
    e.PatternCount = r.U16();
    e.Columns = r.U16();
    if (e.PatternWidth == 0 || e.PatternHeight == 0 || e.PatternCount == 0 || e.Columns == 0 ||
        e.Columns > e.PatternCount)
      throw std::runtime_error("Picture '" + e.Name + "' has a bad pattern layout");
    // Rounds up so a part-filled last row counts: 10 patterns in 4 columns give 13 / 4 = 3 rows.
    // Columns is known to be nonzero here.
    const int rows = (e.PatternCount + e.Columns - 1) / e.Columns;
    // Widened to 64 bits because two 16-bit factors, up to 65535 each, can overflow an int.
    if (static_cast<int64_t>(e.Columns) * e.PatternWidth > kMaxSide ||
        static_cast<int64_t>(rows) * e.PatternHeight > kMaxSide)
      throw std::runtime_error("Picture '" + e.Name + "' is too large");
    uint32_t pngLen = r.U32();
    const uint8_t* png = r.Bytes(pngLen);
    e.Png.assign(png, png + pngLen);
    out.push_back(std::move(e));
  }
  if (!r.AtEnd()) throw std::runtime_error("Picture archive has trailing bytes");
  return out;
}

std::vector<uint8_t> Serialize(const std::vector<Entry>& entries) {
  std::vector<uint8_t> o(kMagic, kMagic + 4);
  PutU32(o, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    PutU16(o, static_cast<unsigned>(e.Name.size()));
    o.insert(o.end(), e.Name.begin(), e.Name.end());
    PutU16(o, e.PatternWidth);
    PutU16(o, e.PatternHeight);
    PutU16(o, e.PatternCount);
    PutU16(o, e.Columns);
    PutU32(o, static_cast<uint32_t>(e.Png.size()));
    o.insert(o.end(), e.Png.begin(), e.Png.end());
  }
  return o;
}

std::vector<Entry> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("Cannot open file \"" + path + "\". No such file or directory");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  try {
    return Parse(bytes.data(), bytes.size());
  } catch (const std::exception& e) {
    // Parse sees only bytes, so the path is added to its message here.
    throw std::runtime_error(std::string(e.what()) + ": " + path);
  }
}

void WriteFile(const std::string& path, const std::vector<Entry>& entries) {
  std::vector<uint8_t> bytes = Serialize(entries);
  std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Cannot create " + tmp);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Throwing here skips the rename, so an archive already at the path stays as it was.
    if (!f) throw std::runtime_error("Cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("Cannot rename to " + path);
}

}  // namespace tw::dxg
