// The game-message handler, DXPlay1Message, as a player of a six-player
// session on loopback sees it: the host, or (bit 7 of the first byte) the
// next oldest, so that what only the host may send is taken too. Every input starts a fresh form (the session
// is shared), puts it on a screen, then delivers a run of messages, each from
// a fuzzed sender slot with a fuzzed payload, with frames and timer ticks
// between them.
//
// Decoding the picture archives is most of a form's start-up, so the
// pictures are loaded once (by a full FormCreate of a first form) and every
// input's form is built by the same steps with those pictures handed over.
//
// Should a message close the session (none does now), the next input starts
// on a new one.
//
// Input: byte 0 = the screen to start from (mod 4: room, match started by a
// client message, match started as host, main menu; bit 7: play as the
// second player rather than the host); then records of
//   [slot byte][length byte][payload]
// where slot mod 8 picks the sender (0 is ourselves, 1..5 the others, 6 and 7
// players the session does not list), bit 7 of the slot byte runs a frame
// after the message and bit 6 lets 100 ms of timers run; the length is mod 16.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FuzzUtil.h"
#include "game/Scene.h"
#include "platform/Audio.h"
#include "support/Doubles.h"
#include "session/DXPlay.h"
#include "platform/Desktop.h"
#include "platform/Scheduler.h"
#include "platform/Surface.h"
#include "shell/Form.h"
#include "ui/Widgets.h"

using namespace tw;

namespace {

struct Session {
  TDXPlay Host;
  std::vector<std::unique_ptr<TDXPlay>> Others;

  static void Setup(TDXPlay& p, const std::string& guid, int port) {
    p.GUID = guid;
    p.MaxPlayers = 6;
    p.TCPIPSetting.Port = port;
    p.TCPIPSetting.HostName = "127.0.0.1";
    p.BindAddress = "127.0.0.1";
    p.BroadcastAddresses = {"127.0.0.1"};
    p.Timing.SearchMs = 15;  // loopback answers at once; a miss is searched again
    p.OnAddPlayer = [](const TDXPlayPlayer&) {};
    p.OnDeletePlayer = [](const TDXPlayPlayer&) {};
    p.OnMessage = [](const TDXPlayPlayer&, const uint8_t*, int) {};
    p.OnSessionLost = [] {};
    p.OnClose = [] {};
    p.SetProviderName(TDXPlay::TCPIPProvider);
  }

  Session() {
    std::random_device rd;
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08X-F022-4000-8000-%012llX}", rd(),
                  static_cast<unsigned long long>(rd()) << 16 | (rd() & 0xFFFF));
    const int port = 40000 + static_cast<int>(rd() % 1000) * DXPlayPortSpan;
    Setup(Host, guid, port);
    Host.Open("GAME", "HOST");
    for (int i = 1; i < 6; ++i) {
      Others.push_back(std::make_unique<TDXPlay>());
      Setup(*Others.back(), guid, port);
      for (int tries = 0;; ++tries) {
        try {
          Others.back()->GetSessions();  // a join searches by itself only the first time
          Others.back()->JoinSession("GAME", "P" + std::to_string(i));
          break;
        } catch (const std::exception&) {
          if (tries == 30) throw;
        }
      }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Host.Players().size() < 6 && std::chrono::steady_clock::now() < end) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Host.Players().size() != 6) throw std::runtime_error("the loopback session did not fill");
  }
  void Pump() {
    Host.Pump();
    for (auto& o : Others) o->Pump();
  }
};

// The session lives to the end of the process, or until a message closed it.
Session& TheSession() {
  static std::unique_ptr<Session> s;
  auto whole = [&] {
    return s && s->Host.Opened() && s->Host.Players().size() == 6 && s->Others[0]->Opened() &&
           s->Others[0]->Players().size() == 6;
  };
  for (int tries = 0; !whole(); ++tries) {
    s.reset();
    try {
      s = std::make_unique<Session>();  // a new GUID and port range each time
    } catch (const std::exception& e) {
      if (tries == 5) {
        std::fprintf(stderr, "fuzz_message: no loopback session: %s\n", e.what());
        std::abort();
      }
    }
  }
  return *s;
}

std::string GameDir() {
  static const std::string dir = [] {
    const std::string d = fuzz::ScratchDir();
    std::filesystem::create_directory_symlink(TW_DATA_DIR, d + "Data");
    return d;
  }();
  return dir;
}

struct Pictures {
  TPictureCollection Menu, Game;
};

const Pictures& LoadedPictures() {
  static const Pictures* pics = [] {
    NullSurface surface;
    RecordingDesktop desktop;
    RecordingAudio audio;
    Scheduler clock;
    FormServices services{surface, desktop, audio, audio, clock, GameDir()};
    TForm1 form(services);
    form.FormCreate();
    return new Pictures{form.DXImageList1, form.GameImgs};
  }();
  return *pics;
}

// FormCreate without the file work: settings are the defaults (windowed,
// silent), the pictures are the ones loaded at start.
void CreateForm(TForm1& f) {
  f.ExeDir = GameDir();
  SetConfigDefaults(f.ConfigRec);
  f.ConfigRec.Windowed = 1;
  f.ConfigRec.MusicOn = 0;
  f.DXInput1.Keys[TDXInput::isDown] = {vk::Control, vk::Down, vk::Space};
  f.DXInput1.Keys[TDXInput::isLeft] = {vk::Key('H'), vk::Left, vk::Numpad0 + 4};
  f.DXInput1.Keys[TDXInput::isRight] = {vk::Key('L'), vk::Right, vk::Numpad0 + 6};
  f.DXImageList1 = LoadedPictures().Menu;
  f.GameImgs = LoadedPictures().Game;
  static constexpr uint16_t kCounterX[10] = {112, 180, 240, 296, 354, 418, 484, 541, 622, 733};
  for (int k = 1; k <= 10; ++k) f.Quota[k].X = kCounterX[k - 1];
  static constexpr int kIconPos[10][2] = {{99, 5},   {169, 3}, {235, 10}, {282, 8}, {346, 10},
                                          {396, 5},  {482, 5}, {524, 8},  {588, 3}, {706, 12}};
  for (int k = 1; k <= 10; ++k)
    f.ToDoFish[k] = f.DXSpriteEngine1.Add<TToDoFish>(f, k, kIconPos[k - 1][0], kIconPos[k - 1][1]);
  f.SendCheck = f.DXSpriteEngine1.Add<TChk>(f);
  f.Fon = f.DXSpriteEngine1.Add<TFon>(f, 0);
  f.ShowMainMenu();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TheSession();
  LoadedPictures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Session& session = TheSession();
  static unsigned runs = 0;
  if (++runs % 32 == 0) session.Pump();  // what the form sent, taken off the others' queues

  NullSurface surface;
  RecordingDesktop desktop;
  RecordingAudio audio;
  Scheduler clock;
  FormServices services{surface, desktop, audio, audio, clock, GameDir()};
  services.Seed = 7;
  services.CurrentDir = GameDir();
  TForm1 form(services);
  CreateForm(form);  // with no session yet: the main menu would leave it
  TDXPlay& me = (data[0] & 0x80) ? *session.Others[0] : session.Host;
  form.DXPlay1 = &me;
  form.MySlot = 0;
  for (const TDXPlayPlayer& p : me.Players()) form.DXPlay1AddPlayer(p);

  switch (data[0] % 4) {
    case 0:
      form.Dispatch([&] { form.ShowMP2(); });
      break;
    case 1:
      form.Dispatch([&] {
        form.ShowMP2();
        form.NetStartMatch((data[0] & 0x7F) >> 2);
      });
      break;
    case 2:
      form.Dispatch([&] {
        form.ShowMP2();
        form.StartGame();
      });
      break;
    default:
      break;
  }

  const auto& players = me.Players();
  size_t pos = 1;
  while (pos + 2 <= size) {
    const uint8_t slotByte = data[pos];
    const size_t len = data[pos + 1] % 16;
    pos += 2;
    std::vector<uint8_t> payload(data + pos, data + std::min(size, pos + len));
    pos += payload.size();
    const int slot = slotByte % 8;
    TDXPlayPlayer from = slot < static_cast<int>(players.size()) ? players[static_cast<size_t>(slot)]
                                                                 : TDXPlayPlayer{0xFFFF0000u + slot, "GHOST"};
    form.Dispatch([&] { form.DXPlay1Message(from, payload.data(), static_cast<int>(payload.size())); });
    if (slotByte & 0x80) clock.Advance(form.DXTimer1.Interval());
    if (slotByte & 0x40) clock.Advance(100);
  }
  clock.Advance(form.DXTimer1.Interval());
  return 0;
}
