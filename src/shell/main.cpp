// Tarnwick Multiplayer: the program entry.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/App.h"
#include "platform/Audio.h"
#include "session/DXPlay.h"
#include "platform/FileIO.h"
#include "platform/GameDirs.h"
#include "platform/Http.h"
#include "shell/Form.h"
#include "shell/FormHost.h"

int main(int, char**) {
  using namespace tw;
  std::unique_ptr<Application> app;
  try {
    app = std::make_unique<Application>("Tarnwick Multiplayer");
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
