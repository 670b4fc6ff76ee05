// Tarnwick Multiplayer: the program entry.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "platform/App.h"
#include "platform/Audio.h"
#include "session/DXPlay.h"
#include "platform/FileIO.h"
#include "platform/GameDirs.h"
#include "platform/Http.h"
#include "shell/Form.h"
#include "shell/FormHost.h"

namespace {

void Usage(std::FILE* to) {
  // Every line within 80 columns (tests/e2e/options.sh checks).
  std::fprintf(to,
               "usage: tarnwick [--renderer=auto|accelerated|software] [--help | --version]\n"
               "Tarnwick Multiplayer, an arcade fishing game: alone for the high-score tables,\n"
               "or in a match of up to six players over a LAN, a direct address or the\n"
               "internet. It opens its window (full screen at first; Alt+Enter switches).\n"
               "  --renderer=PATH  how the window is drawn (also --renderer PATH):\n"
               "                   'accelerated' (the GPU, through SDL's renderer),\n"
               "                   'software' (SDL's software renderer into the window, only\n"
               "                   the changed parts), or 'auto' (the default: software when\n"
               "                   the GPU's driver is a software rasteriser such as Mesa's\n"
               "                   llvmpipe, or there is none)\n"
               "  -h, --help       this text\n"
               "  --version        the version\n"
               "environment:\n"
               "  TARNWICK_SITE      the world server (high scores, their page, the internet's\n"
               "                     game list), default %s\n"
               "  XDG_DATA_HOME      where an installed game keeps Config.cfg:\n"
               "                     $XDG_DATA_HOME/tarnwick/ (default ~/.local/share/tarnwick/)\n"
               "  TARNWICK_RENDERER  as --renderer (the option wins)\n"
               "  TW_FRAME_LOG       a file the game keeps its count of shown frames in (for\n"
               "                     benchmarks)\n",
               TW_PUBLISHER_SITE);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tw;
  WindowPath path = WindowPath::Auto;
  bool pathGiven = false;
  auto pathFrom = [&path](const std::string& value, const char* where) {
    if (ParseWindowPath(value, path)) return true;
    std::fprintf(stderr, "tarnwick: %s: unknown renderer '%s' (auto, accelerated or software)\n", where, value.c_str());
    return false;
  };
  // Asked for help or the version: printed, and nothing opened or made.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--renderer=", 0) == 0 || (arg == "--renderer" && i + 1 < argc)) {
      if (!pathFrom(arg == "--renderer" ? argv[++i] : arg.substr(11), "--renderer")) return 2;
      pathGiven = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tarnwick %s\n", TW_VERSION);
      return 0;
    }
    std::fprintf(stderr, "tarnwick: unknown option %s\n", arg.c_str());
    Usage(stderr);
    return 2;
  }
  if (const char* env = std::getenv("TARNWICK_RENDERER"); !pathGiven && env && *env && !pathFrom(env, "TARNWICK_RENDERER"))
    return 2;
  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>("Tarnwick Multiplayer", path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick: %s\n", e.what());
    return 1;
  }
  auto audio = CreateMixerAudio();
  auto http = CreateCurlHttp();
  // The network session: this game's identifier, six players, TCP/IP at the
  // default port; the lobby chooses the provider and the host address.
  auto session = std::make_unique<TDXPlay>();
  session->GUID = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
  session->MaxPlayers = 6;
  session->TCPIPSetting.Enabled = true;
  session->TCPIPSetting.Port = 0;
  // The internet provider reaches the world server's session directory with
  // HTTP clients of its own (a listing renews on its own thread).
  session->DirectoryHttp = [] { return CreateCurlHttp(std::chrono::milliseconds(3000)); };
  // Data beside the executable (a checkout, a portable folder) or under the
  // install prefix; settings beside it or in the player's data folder.
  const GameDirs dirs = FindGameDirs();
  FormServices services{app->Surface(), app->Desktop(), *audio, *audio, app->Clock(), dirs.Data};
  services.ConfigDir = dirs.Config;
  services.Http = http.get();
  services.Session = session.get();
  auto form = std::make_unique<TForm1>(services);
  // A private or test world server (scores, pages, the session directory)
  // instead of the one this build was made for.
  if (const char* site = std::getenv("TARNWICK_SITE"); site && *site) form->PublisherSite = site;
  form->WireSession();
  form->DXInput1.JoystickSource = [&app] { return app->Joystick(); };
  try {
    form->FormCreate();
  } catch (const std::exception& e) {
    // A start-up step failed: say so and end.
    app->Desktop().ShowMessage(e.what());
    return 1;
  }
  FormHost host(*form);
  app->Run(host);
  // After the loop: the link file of the current directory, if any.
  form->GoToLink();
  form.reset();  // then the session leaves quietly
  return 0;
}
