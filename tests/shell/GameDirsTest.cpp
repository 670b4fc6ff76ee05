// Where the game reads its data and keeps Config.cfg: a checkout or portable
// folder keeps everything beside the executable, an installed game reads the
// data under its prefix and keeps its settings in the player's data folder.
#include <gtest/gtest.h>

#include "platform/GameDirs.h"

namespace tw {
namespace {

struct DirCase {
  const char* Name;
  const char* ExeDir;
  bool DataBeside;
  bool Writable;
  const char* Installed;
  const char* Xdg;
  const char* Home;
  const char* Data;
  const char* Config;
};

const DirCase kCases[] = {
    // A checkout: everything beside the executable, whatever the environment says.
    {"checkout", "/src/tw/build/", true, true, "../share/games/tarnwick", "/x", "/home/a",
     "/src/tw/build/", "/src/tw/build/"},
    // A portable folder on a read-only medium: its data, settings at home.
    {"read-only portable", "/media/cd/tw/", true, false, "../share/games/tarnwick", nullptr,
     "/home/a", "/media/cd/tw/", "/home/a/.local/share/tarnwick/"},
    // Installed under /usr: data under the prefix, settings in XDG_DATA_HOME.
    {"installed", "/usr/games/", false, false, "../share/games/tarnwick", "/home/a/data",
     "/home/a", "/usr/share/games/tarnwick/", "/home/a/data/tarnwick/"},
    // Root may write to /usr/games: an installed game still keeps nothing there.
    {"installed, run by root", "/usr/games/", false, true, "../share/games/tarnwick", nullptr,
     "/root", "/usr/share/games/tarnwick/", "/root/.local/share/tarnwick/"},
    // An empty or relative XDG_DATA_HOME is ignored; a trailing '/' is not doubled.
    {"empty XDG_DATA_HOME", "/usr/games/", false, false, "../share/games/tarnwick", "",
     "/home/b/", "/usr/share/games/tarnwick/", "/home/b/.local/share/tarnwick/"},
    {"relative XDG_DATA_HOME", "/opt/tw/games/", false, false, "../share/games/tarnwick",
     "data", "/home/b", "/opt/tw/share/games/tarnwick/", "/home/b/.local/share/tarnwick/"},
    {"XDG_DATA_HOME with '/'", "/usr/games/", false, false, "../share/games/tarnwick",
     "/home/c/d/", nullptr, "/usr/share/games/tarnwick/", "/home/c/d/tarnwick/"},
    // An absolute data folder is taken as it is.
    {"absolute data folder", "/usr/local/games/", false, false, "/srv/tarnwick", "/x", nullptr,
     "/srv/tarnwick/", "/x/tarnwick/"},
    // Neither variable: beside the executable after all.
    {"no home", "/usr/games/", false, false, "../share/games/tarnwick", nullptr, nullptr,
     "/usr/share/games/tarnwick/", "/usr/games/"},
    // A build without an install layout reads its data beside itself.
    {"no install layout", "/tmp/tw/", false, true, "", nullptr, "/home/a", "/tmp/tw/",
     "/home/a/.local/share/tarnwick/"},
};

TEST(GameDirs, DataAndSettingsFoldersByLayoutAndEnvironment) {
  for (const DirCase& c : kCases) {
    GameDirFacts f;
    f.ExeDir = c.ExeDir;
    f.DataBesideExe = c.DataBeside;
    f.ExeDirWritable = c.Writable;
    f.InstalledData = c.Installed;
    f.XdgDataHome = c.Xdg;
    f.Home = c.Home;
    const GameDirs d = ChooseGameDirs(f);
    EXPECT_EQ(d.Data, c.Data) << c.Name;
    EXPECT_EQ(d.Config, c.Config) << c.Name;
  }
}

}  // namespace
}  // namespace tw
