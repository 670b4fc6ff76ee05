// Picture archives: LoadArchive on any file, the container's own parser, and
// every PNG in it through SDL_image. What loads can be drawn pattern by pattern.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "formats/Dxg.h"
#include "platform/Pictures.h"
#include "platform/Types.h"

using namespace tw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The container alone: what parses serialises to the same bytes.
  bool parsed = false;
  try {
    const std::vector<dxg::Entry> entries = dxg::Parse(data, size);
    parsed = true;
    const std::vector<uint8_t> again = dxg::Serialize(entries);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
  } catch (const std::runtime_error&) {
  }

  // The whole loader, from a file as the game reads it.
  static const int fd = memfd_create("dxg", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  TPictureCollection pics;
  try {
    pics.LoadArchive(path);
  } catch (const PlatformError&) {
    return 0;
  }
  FUZZ_CHECK(parsed);
  for (int i = 0; i < pics.Count(); ++i) {
    const TPictureItem& it = pics.Item(i);
    it.Image->Ensure();  // pictures decode when first used: decode now
    FUZZ_CHECK(pics.IndexOf(it.Name) <= i);
    for (int p = -1; p <= it.PatternCount; ++p) {
      const TRect r = it.PatternRect(p);
      FUZZ_CHECK(r.Left >= 0 && r.Top >= 0 && r.Right <= it.Image->Width && r.Bottom <= it.Image->Height);
      it.SolidAt(p, 0, 0);
      it.SolidAt(p, it.PatternWidth - 1, it.PatternHeight - 1);
      it.SolidAt(p, it.PatternWidth, 0);
    }
  }
  return 0;
}
