// TForm1: the game's one form. It owns every component and all shared state;
// its event handlers are the only entry points into the game's logic.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "platform/Desktop.h"
#include "platform/Input.h"
#include "platform/Keys.h"
#include "platform/Pictures.h"
#include "platform/Scheduler.h"
#include "platform/Sprites.h"
#include "platform/Surface.h"
#include "shell/Config.h"

namespace tw {

class TMenuB;
class TFonB;
class TAsk;
class THlp;
class TChk;
class TTable;
class TFon;
class TVolna;
class TToDoFish;
class TLimitTime;
class TPlayer;
class TFish;
class TObjcts;
class TDXPlay;
class IHttpClient;

// Everything the form needs from the world around it.
struct FormServices {
  ISurface& Surface;
  IDesktop& Desktop;
  IWaveList& Waves;
  IMusic& Music;
  Scheduler& Clock;
  std::string ExeDir;                // folder of the executable, trailing '/'
  std::optional<uint32_t> Seed;      // fixed seed for tests; the clock otherwise
  TDXPlay* Session = nullptr;        // the network session component, if any
  IHttpClient* Http = nullptr;       // the HTTP client, if any
  std::string CurrentDir = "./";     // where "play.url" is looked for
  std::string ConfigDir = {};        // where Config.cfg is kept, trailing '/'; ExeDir when empty
};

// Random(n): uniform 0 .. n-1, one generator per form.
class TRandom {
 public:
  void Seed(uint64_t s) { gen_.seed(s); }
  int Random(int n) {
    if (n <= 0) return 0;
    return static_cast<int>(gen_() % static_cast<uint64_t>(n));
  }

 private:
  std::mt19937_64 gen_{12345};
};

struct TQuota {
  uint8_t Kind = 0;
  uint16_t Count = 0;
  uint16_t X = 0;
};

constexpr int FishPoints[11] = {0, 10, 10, 10, 10, 10, 20, 50, 50, 100, 100};
// The credits line appears while the sum of released key codes equals this.
constexpr int32_t CreditsTrigger = 1111;
constexpr const char* CreditsText = "Tarnwick Multiplayer - made by the Tarnwick team. Tight lines!";

class TForm1 {
 public:
  explicit TForm1(FormServices services);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // ---------------------------------------------------------------- shell
  void FormCreate();
  // A request to close the window; always refused (returns false).
  bool FormCloseQuery();
  void FormDeactivate();
  void WMSysCommandMaximize();
  void WMSysCommandMinimize();
  void CptClk(int hitTest);  // double click on the non-client area; 2 = title bar
  void DXTimer1Activate();
  void DXTimer1Deactivate();
  // The application gains or loses activation (the frame timer follows).
  void SetApplicationActive(bool active);
  bool ApplicationActive() const { return appActive_; }
  // After the message loop ended: opens "play.url" when it exists.
  void GoToLink();

  void LoadConfig();
  void SaveConfig();
  void ApplyDisplayMode();
  void DXTimer1Timer(int lagCount);
  void ShowPleaseWait();
  // Shows a message box (the form loses focus to it first).
  void ShowMessage(const std::string& text);
  // Runs an event handler; an escaping error is shown and the program runs on.
  void Dispatch(const std::function<void()>& handler);
  void SetFrameTimerEnabled(bool on);
  bool FrameTimerEnabled() const { return frameTimerOn_; }
  std::string ConfigPath() const { return (ConfigDir.empty() ? ExeDir : ConfigDir) + "Config.cfg"; }

  // ---------------------------------------------------------------- input events
  void FormKeyDown(int key, TShiftState shift);  // feeds the polled key states
  void FormKeyUp(int key, TShiftState shift);
  void DXDraw1MouseMove(TShiftState shift, int x, int y);
  void DXDraw1Click();
  void DXDraw1MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void DXDraw1MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // ---------------------------------------------------------------- menus
  void ShowMainMenu();
  void ShowOptions();
  void ShowHiScores();
  void ShowHelp();
  void ShowPointer(bool visible);
  void EndGame();
  void OpenQuestion(const std::string& screen);  // "Exit?" and the like
  void AnswerExitGame();  // YES or NO on "ExitGame?", by MenuSel
  void LeaveGameOver();   // a key or click on "GameOver2"
  void QuitProgram();     // YES on "Exit?": save, then end the loop
  void TurnHelpPage(int delta);
  void ClearHoverFlags(bool keepOkAndCheck);
  void ClearEditFlags();
  void LightMenuButton(int sel, int count);

  // ---------------------------------------------------------------- high scores
  void SortHiScores();
  void ClearHiScores();
  void EnterHiScore();
  // World submission; false when the server could not be used.
  bool SendWorldScore();
  std::string WorldPageUrl() const;

  // ---------------------------------------------------------------- audio
  // Loads and plays a song; on failure shows `failText` and clears MusicOn.
  void LoadAndPlaySong(const std::string& relPath, const char* failText = "Can't load music.");
  void StopAllWaves();
  void PlaySound(const char* name);  // only while SoundOn
  void StopSound(const char* name);  // only while SoundOn

  // ---------------------------------------------------------------- play
  void StartGame();
  void StartLevel(int reason);
  void QuotaComplete();
  void Spawner();
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void Timer4Timer();
  void Timer5Timer();
  void SuspendPlay();  // Paused, Timer2 on, Timer1 off
  void RemoveGameScene(bool allPlayers);
  void AddScore(TPlayer* p, int32_t delta);
  uint32_t LocalScore() const;
  TPlayer* LocalPlayer() const { return Players[MySlot]; }
  // Network reports of the scene (fish and objects the host creates, the local
  // boat's moves); they send nothing in single player.
  void ReportFishSpawned(const TFish& f);
  void ReportObjectSpawned(const TObjcts& o);
  void ReportBoatMoved(int x, int hookY);

  // ---------------------------------------------------------------- network
  bool SessionOpen() const;
  bool IsHost() const;
  void CloseSession();
  // Delivers the session's queued events (each main-loop turn).
  void PumpSession();
  // The end of a match: every boat hidden, scores exchanged, standings shown.
  void ShowNetworkResults();
  // Host and clients alike: the match's scene and state (MenuSelSaved after it).
  void SetUpMatchScene(int scene, uint8_t menuSelAfter);
  // Game messages (5, 12 and 4 bytes, little-endian), broadcast; nothing
  // without an open session. Codes below 20 are requests: PendingRequest.
  void SendShort(uint8_t code, uint8_t value = 0);
  void SendLong(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d);
  void SendPosition(int x, int hookY);
  // Lobby "MP", address entry "EnterIP", game room "MP2".
  void ShowMP();
  void ShowMP2();
  void CreateSession();
  void JoinSession();
  void ToggleReady();
  void RefreshSessionList();
  void LevelCountAction();     // room choice 3: open, or confirm the typed count
  void ConnectToAddress();     // Enter on "EnterIP"
  void TypeAddress(int key);   // a digit, a dot or Backspace on "EnterIP"
  int PlayerCount() const;     // players of the session (slots in use)
  bool AllPlayersReady() const;
  void PaintLobbyOverlay(TCanvas& c);
  void PaintStandings(TCanvas& c);
  void LobbyClick();
  void LobbyMouseMove(int x, int y);
  bool LobbyKeyUp(int& key, TShiftState shift, int step);
  // Session events; WireSession points the component's events at them.
  void WireSession();
  void DXPlay1AddPlayer(const struct TDXPlayPlayer& player);
  void DXPlay1DeletePlayer(const struct TDXPlayPlayer& player);
  void DXPlay1Message(const struct TDXPlayPlayer& from, const uint8_t* data, int size);
  void DXPlay1SessionLost();
  void DXPlay1Close();
  // What received messages do to the scene (fish and objects: src/game).
  void NetPosition(int slot, uint16_t x, uint16_t hookY);
  bool FromEndedLevel() const;  // a message sent for the level that just ended
  void NetFishSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t y);
  void NetObjectSpawned(uint8_t id, uint8_t kind, int32_t speed, uint16_t yOrX);
  void NetFishHooked(int slot, uint8_t id);
  void KeepEarlyHook(bool fish, int slot, uint8_t id);
  int TakeEarlyHook(bool fish, uint8_t id);  // the catcher's slot, or -1
  void NetObjectHooked(int slot, uint8_t id);
  void NetCatchesDropped(int slot);     // the slot's rig is going: its catch goes too
  void NetSlotsClosedUp(int removedSlot);  // catchers above the slot move down one
  void NetStartMatch(uint8_t scene);    // StartClientMatch
  void NetLevelOver(int slot, uint8_t reason);
  void NetFinalLevelOver(int slot, uint8_t reason);
  int32_t OwedPoints() const;           // points of the fish the quota still asks for
  bool InMatch() const { return CurScreen == "Game" || CurScreen == "ExitGame?"; }
  void RemoveSlot(int slot);            // boat removed, later boats moved down
  void DropBoats();                     // every boat removed (a room left)
  void BuildResults();

  struct TResultRow {
    std::string Name;
    int32_t Score = 0;
    int32_t Penalty = 0;
    uint8_t LevelsWon = 0;
  };
  std::array<TResultRow, 6> Results{};
  uint8_t HoverRow = 0;
  uint8_t IpDots = 0, IpDigits = 0;
  uint8_t NewSlot = 0;
  // The join waits this long for the room's state, pumping the session.
  int JoinWaitMs = 3000;
  // Called on every round of that wait (tests pump the other peers here).
  std::function<void()> OnJoinWait;

  // ---------------------------------------------------------------- overlays
  void PaintOptionsOverlay(TCanvas& c);
  void PaintCredits(TCanvas& c);
  void PaintHiScoreTable(TCanvas& c);
  void PaintEnterName(TCanvas& c);
  void PaintGameOverlay(TCanvas& c);
  void PaintGameOver(TCanvas& c);
  void PaintQuestion(TCanvas& c);

  // ================================================================ components
  ISurface& DXDraw1;
  IDesktop& Desktop;
  IWaveList& DXWaveList1;
  IMusic& Music;
  Scheduler& Clock;
  TDXPlay* DXPlay1;
  IHttpClient* IdHTTP1;
  TRandom Rnd;
  int Random(int n) { return Rnd.Random(n); }

  TTimer DXTimer1;
  TSpriteEngine DXSpriteEngine1;
  TPictureCollection GameImgs;
  TPictureCollection DXImageList1;
  TDXInput DXInput1;
  TTimer Timer1, Timer2, Timer3, Timer4, Timer5;

  // ================================================================ shared state
  std::string CurScreen;
  std::string ExeDir;
  std::string CurrentDir;
  std::string ConfigDir;
  TConfigRec ConfigRec{};
  uint8_t FrameCount = 0;
  bool Paused = false;
  bool SinglePlayer = true;
  uint8_t MenuSel = 7;
  uint8_t MenuSelSaved = 7;
  std::array<TMenuB*, 8> MenuBtn{};  // 1-based
  TFon* Fon = nullptr;
  TAsk* AskPanel = nullptr;
  TFonB* OptionsFon = nullptr;
  TFonB* HiScoresFon = nullptr;
  TFonB* HelpFon = nullptr;
  TFonB* LobbyFon = nullptr;
  THlp* HelpPage = nullptr;
  int HelpPageNo = 1;
  TChk* SendCheck = nullptr;
  TTable* ResultsTable = nullptr;

  // Hover flags: what the mouse pointer is over.
  bool HoverOk = false, HoverSession = false, HoverSessionName = false, HoverPlayerName = false,
       HoverAddInfo = false, HoverYes = false, HoverNo = false, HoverWin = false, HoverFull = false,
       HoverMusicOn = false, HoverSoundOn = false, HoverMusicOff = false, HoverSoundOff = false,
       HoverCheck = false;
  std::array<bool, 8> HoverBtn{};  // HoverBtn0 .. HoverBtn7
  bool AnyHover() const;

  bool MouseClick = true;
  bool MouseDown = false, MouseRight = false, MouseLeft = false;
  int LastMouseX = 0;
  int32_t KeySum = 0;
  bool MsgShown = false;
  bool Sending = false;

  // Text entry.
  bool EditAddInfo = false, EditSessionName = false, EditPlayerName = false, EditLevels = false;
  ShortString<12> EntryName;

  // The publisher's web site (scheme and host): the Visit page and the world list.
  std::string PublisherSite = TW_PUBLISHER_SITE;

  TColor TextColor = RGB(40, 125, 255);
  TColor HighlightColor = RGB(255, 210, 0);
  int32_t MusicHandle = 0;

  // Play.
  std::array<TPlayer*, 6> Players{};
  uint8_t MySlot = 0;
  uint16_t Level = 0;
  int32_t TimeLeft = 0;
  int32_t LevelSeconds = 0;
  bool GameEnded = false;
  bool QuitToMenu = false;
  bool LevelIntro = false;
  Millis LevelIntroStart = 0;  // clock time the current level's intro began
  bool ResultsDirty = false;
  std::array<TQuota, 11> Quota{};  // 1-based
  uint8_t QuotaCount = 0;
  uint8_t QuotaDone = 0;
  std::array<TToDoFish*, 11> ToDoFish{};  // 1-based
  std::vector<TFish*> Fishes;
  std::vector<TObjcts*> Objects;
  uint8_t FishCount = 0;
  uint8_t ObjectCount = 0;
  uint8_t SpecialObjects = 0;
  uint8_t NextFishId = 0;
  uint8_t NextObjectId = 0;
  uint8_t FonNo = 0;
  TVolna* Volna = nullptr;
  TLimitTime* LimitTime = nullptr;
  uint16_t PopupY = 0;
  int32_t PopupScore = 0;
  bool PopupOn = false;
  bool PopupSound = false;

  // Network match.
  uint8_t LevelsToPlay = 5;
  uint8_t LevelsLeft = 0;
  std::string LevelsText;
  std::string IpText;
  std::vector<std::string> SessionNames;
  uint8_t SessionSel = 255;
  uint8_t LobbyHint = 0;
  uint8_t PendingRequest = 0;
  // A catch that arrived before the fish or object it names (it came from
  // another peer than the host's spawn did): applied when the spawn arrives.
  struct TEarlyHook {
    bool Fish;
    uint8_t Id;
    uint8_t Slot;
    Millis Until;
  };
  std::vector<TEarlyHook> EarlyHooks;

 private:
  bool appActive_ = true;
  bool frameTimerOn_ = true;
};

}  // namespace tw
