// Where the game finds its pictures and music, and where it keeps Config.cfg.
#pragma once

#include <string>

namespace tw {

struct GameDirs {
  std::string Data;    // holds Data/ and Sound/, with a trailing '/'
  std::string Config;  // holds Config.cfg, with a trailing '/'
};

// What the choice depends on, as FindGameDirs reads it from the system.
struct GameDirFacts {
  std::string ExeDir;            // folder of the executable, trailing '/'
  bool DataBesideExe = false;    // ExeDir holds a Data folder
  bool ExeDirWritable = false;
  std::string InstalledData;     // an installed game's data folder, relative to ExeDir or absolute
  const char* XdgDataHome = nullptr;  // $XDG_DATA_HOME, nullptr when unset
  const char* Home = nullptr;         // $HOME, nullptr when unset
};

// A game with Data/ beside it runs from a checkout or a portable folder: its
// data is there, and so is Config.cfg while that folder is writable. An
// installed game reads its data from InstalledData. Config.cfg then goes to
// $XDG_DATA_HOME/tarnwick/ (an absolute $XDG_DATA_HOME only), else to
// $HOME/.local/share/tarnwick/, else beside the executable after all.
GameDirs ChooseGameDirs(const GameDirFacts& facts);

// The choice for the running program; creates the settings folder.
GameDirs FindGameDirs();

}  // namespace tw
