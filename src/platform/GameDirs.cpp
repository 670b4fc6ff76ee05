#include "platform/GameDirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/FileIO.h"

// The installed data folder as seen from the installed executable's folder;
// the build sets it from its install layout.
#ifndef TW_DATA_FROM_BIN
#define TW_DATA_FROM_BIN ""
#endif

namespace tw {
namespace {
std::string AsFolder(const std::filesystem::path& p) {
  std::string s = p.lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}
}  // namespace

GameDirs ChooseGameDirs(const GameDirFacts& f) {
  GameDirs dirs{f.ExeDir, f.ExeDir};
  if (!f.DataBesideExe && !f.InstalledData.empty())
    dirs.Data = AsFolder(std::filesystem::path(f.ExeDir) / f.InstalledData);
  if (f.DataBesideExe && f.ExeDirWritable) return dirs;
  if (f.XdgDataHome && f.XdgDataHome[0] == '/')
    dirs.Config = AsFolder(std::filesystem::path(f.XdgDataHome) / "tarnwick");
  else if (f.Home && f.Home[0] == '/')
    dirs.Config = AsFolder(std::filesystem::path(f.Home) / ".local/share/tarnwick");
  return dirs;
}

GameDirs FindGameDirs() {
  GameDirFacts f;
  f.ExeDir = ExecutableDir();
  struct stat st;
  f.DataBesideExe = ::stat((f.ExeDir + "Data").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  f.ExeDirWritable = ::access(f.ExeDir.c_str(), W_OK) == 0;
  f.InstalledData = TW_DATA_FROM_BIN;
  f.XdgDataHome = std::getenv("XDG_DATA_HOME");
  f.Home = std::getenv("HOME");
  GameDirs dirs = ChooseGameDirs(f);
  // A failure shows later, when Config.cfg cannot be written.
  std::error_code ignored;
  std::filesystem::create_directories(dirs.Config, ignored);
  return dirs;
}

}  // namespace tw
