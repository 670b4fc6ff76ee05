// A save cut short by a killed process leaves the old file or the new one,
// never a broken one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "shell/Config.h"
#include "support/Harness.h"

namespace tw {
namespace {

TEST(ConfigCrash, AKilledSaveLeavesAWholeFile) {
  test::TempDir dir;
  const std::string path = dir.Str() + "Config.cfg";
  TConfigRec rec{};
  LoadConfig(path, rec);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Save over and over, each time with other contents, until killed.
      TConfigRec mine = rec;
      for (uint32_t i = 0;; ++i) {
        mine.AddInfo.Set("R" + std::to_string(round) + "N" + std::to_string(i % 1000));
        mine.HiScore(1).Score = MaskScore(i);
        SaveConfig(path, mine);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(std::filesystem::file_size(path), 240u) << "round " << round;
    TConfigRec back{};
    const LoadResult r = LoadConfig(path, back);
    EXPECT_FALSE(r.CreatedDefaults) << "round " << round << ": the file was broken";
    EXPECT_EQ(back.HiScore(2).Name.Str(), "Anonymous") << "round " << round;
    const std::string info = back.AddInfo.Str();
    EXPECT_TRUE(info.empty() || info[0] == 'R') << "round " << round << ": " << info;
  }
}

}  // namespace
}  // namespace tw
