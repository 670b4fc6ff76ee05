// Small helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw::fuzz {

// A private folder for this fuzzing process, removed at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    // tmpfs where there is one: the config writer syncs every file it writes.
    char tmpl[] = "/dev/shm/tarnwick-fuzz-XXXXXX";
    char fallback[] = "/tmp/tarnwick-fuzz-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) d = mkdtemp(fallback);
    if (!d) std::abort();
    std::string path = std::string(d) + "/";
    static std::string toRemove = d;
    std::atexit([] { std::system(("rm -rf '" + toRemove + "'").c_str()); });
    return path;
  }();
  return dir;
}

// Stops the run with a message when a property does not hold (libFuzzer
// reports the abort as a crash and saves the input).
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

}  // namespace tw::fuzz
