// The game's form, play floor: the components every part of the form uses,
// the shared state, the scene's sprites and the level flow. The floors above
// (menus, network, world scores, sound, the shell) derive from this class in
// turn; TForm1 (shell/Form.h) is the whole form. What play needs from a floor
// above is declared here as a pure virtual and implemented up there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/ConfigRecord.h"
#include "model/MatchState.h"
#include "model/MenuState.h"
#include "model/PlayState.h"
#include "model/Random.h"
#include "model/Rules.h"
#include "model/Screens.h"
#include "platform/Audio.h"
#include "platform/Desktop.h"
#include "platform/Input.h"
#include "platform/Keys.h"
#include "platform/Pictures.h"
#include "platform/Scheduler.h"
#include "platform/Sprites.h"
#include "platform/Surface.h"
#include "sim/Recording.h"
#include "sim/Sim.h"

namespace tw {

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

class TGamePart : public PlayState, public MenuState, public MatchState {
 public:
  explicit TGamePart(FormServices services);
  virtual ~TGamePart();
  TGamePart(const TGamePart&) = delete;
  TGamePart& operator=(const TGamePart&) = delete;

  // ---------------------------------------------------------------- play
  void StartGame();
  void StartLevel(int reason);  // a LevelEndReason
  void Timer3Timer();
  // Pause: Paused, play held, the level clock off; and back.
  void SuspendPlay();
  void ResumePlay();
  // Play stands still (paused, a level's intro, a question or game over).
  bool Frozen() const { return Sim.Frozen(); }
  void RemoveGameScene(bool allPlayers);
  uint32_t LocalScore() const;
  TPlayer* LocalPlayer() const { return Players[MySlot]; }
  int32_t OwedPoints() const { return tw::OwedPoints(*this); }
  bool InMatch() const { return CurScreen == screen::Game || CurScreen == screen::ExitGame; }
  // The frame's play (src/game/Play.cpp): the rules stepped for the real
  // time since the last frame, what they did heard, the scene's sprites
  // placed where the rules have everything.
  void StepPlay();
  // The rules start stepping (a game's scene is up), and stop (it went).
  void StartPlay();
  void StopPlay();
  // What the rules' events mean to the scene, the screens and the sound.
  void LevelBegun();
  void PlayRuns();
  void TimeUp();
  // The command the local player's devices give for the coming step.
  TCommand LocalCommand();
  // What the rules' calls since the last hearing made happen.
  void HearSim();
  void SyncScene();
  // The picture sizes the rules measure, from the loaded picture lists.
  TSimPictures ScenePictureSizes();
  // Network reports of the scene (fish and objects the host creates, the local
  // boat's moves); they send nothing in single player.
  void ReportSpawned(const TSimEvent& e);
  void ReportBoatMoved(int x, int hookY);
  // Catches that came before their fish or object (network play): one is
  // kept a second for the spawn it names; taking it gives the catcher's slot
  // (-1: none waits).
  void KeepEarlyHook(bool fish, int slot, uint8_t id);
  int TakeEarlyHook(bool fish, uint8_t id);
  void PaintGameOverlay(TCanvas& c);
  void PaintGameOver(TCanvas& c);
  void PaintFooter(TCanvas& c);  // the score and level under the scene

  // ---------------------------------------------------------------- asked of the floors above
  // Sound (audio floor).
  virtual void LoadAndPlaySong(const std::string& relPath, const char* failText = "Can't load music.") = 0;
  virtual void StopAllWaves() = 0;
  virtual void PlaySound(const char* name) = 0;
  virtual void StopSound(const char* name) = 0;
  // Menus and panels (ui floor).
  virtual void ShowPointer(bool visible) = 0;
  virtual void EndGame() = 0;
  virtual void RemoveMenuButtons(int upTo = 7) = 0;
  virtual void ShowQuestionPanel() = 0;  // also the game-over panel
  virtual void RemoveQuestionPanel() = 0;
  virtual void RemoveStandingsTable() = 0;
  virtual bool StandingsShown() const = 0;
  // The session (network floor).
  virtual bool SessionOpen() const = 0;
  virtual bool IsHost() const = 0;
  virtual void SendShort(uint8_t code, uint8_t value = 0) = 0;
  virtual void SendLong(uint8_t code, uint8_t a, uint8_t b, uint16_t w, uint32_t d) = 0;
  virtual void SendPosition(int x, int hookY) = 0;
  virtual void SetUpMatchScene(int scene, uint8_t menuSelAfter) = 0;
  // This player's `level` of a match ended, by its clock (1) or its quota
  // (5: its claim of the level's win).
  virtual void LevelEnded(uint16_t level, uint8_t reason) = 0;
  virtual void PaintStandings(TCanvas& c) = 0;
  // The shell.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void SaveConfig() = 0;  // a failure is shown to the player, never raised
  // The settings folder (Config.cfg and the ten best's recordings), trailing '/'.
  virtual std::string SettingsDir() const = 0;

  // ================================================================ components
  ISurface& DXDraw1;
  IDesktop& Desktop;
  IWaveList& DXWaveList1;
  IMusic& Music;
  Scheduler& Clock;
  TDXPlay* DXPlay1;
  IHttpClient* IdHTTP1;
  // The scene's looks draw from this stream (bubbles, the weed's sway, a
  // hooked fish's hang) and the form's own choices; the rules have their own.
  TRandom Rnd;
  int Random(int n) { return Rnd.Random(n); }
  TSim Sim;
  // Every single-player game is recorded, from StartGame to its end
  // (FinishRecording): the seed, the pauses and each step's command.
  TRecorder Recorder;
  std::vector<uint8_t> GameRecording;  // the last finished game's, encoded
  void FinishRecording();

  TTimer DXTimer1;
  TSpriteEngine DXSpriteEngine1;
  TPictureCollection GameImgs;
  TPictureCollection DXImageList1;
  TDXInput DXInput1;
  TTimer Timer3, Timer5;

  // ================================================================ shared state
  std::string ExeDir;
  std::string CurrentDir;
  TConfigRec ConfigRec{};
  TColor TextColor = RGB(40, 125, 255);
  TColor HighlightColor = RGB(255, 210, 0);
  int32_t MusicHandle = 0;

  // The scene's sprites (the sprite engine owns them). Fish and objects show
  // the rules' own, in the order the rules have them.
  std::array<TPlayer*, 6> Players{};
  std::array<TToDoFish*, 11> ToDoFish{};  // 1-based
  std::vector<TFish*> Fishes;
  std::vector<TObjcts*> Objects;
  // The rules run while a game's scene is up, at one step per frame
  // interval of real time; a stall is made good by a few steps at most.
  bool PlayStepping = false;
  Millis LastStepAt = 0;
  Millis StepDebt = 0;
  TFon* Fon = nullptr;
  TVolna* Volna = nullptr;
  TLimitTime* LimitTime = nullptr;
};

}  // namespace tw
