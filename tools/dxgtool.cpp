// dxgtool: prints what a picture archive holds.
//   dxgtool list FILE   one line per item: index, name, pattern width, height, count
#include <cstdio>
#include <cstring>
#include <exception>

#include "formats/Dxg.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "list") != 0) {
    std::fprintf(stderr, "usage: dxgtool list FILE\n");
    return 2;
  }
  try {
    auto entries = tw::dxg::ReadFile(argv[2]);
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      std::printf("%zu\t%s\t%d\t%d\t%d\n", i, e.Name.c_str(), e.PatternWidth, e.PatternHeight, e.PatternCount);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dxgtool: %s\n", e.what());
    return 1;
  }
  return 0;
}
