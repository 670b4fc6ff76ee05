// One player of an internet match, as its own process: a game form (the
// test harness, nothing drawn) on the internet provider with the game's curl
// client, steered by the autopilot. The lab (nat.sh) starts one per network
// namespace; this program only plays and tells what it sees.
//
//   tw_internet_peer --name H --site http://10.77.0.1:8480 --host --levels 3 --expect 4 --state FILE
//   tw_internet_peer --name B --site http://10.77.0.1:8480 --join --state FILE
//
// The host creates the session (so the directory lists it), waits for
// --expect players, all ready, and starts a match of --levels levels. A joiner
// searches the directory until the session is listed and joins it, trying
// again until the deadline. Everybody plays to the final standings.
//
// --state FILE holds one line, rewritten whenever it changes (every line is
// also appended to FILE.log):
//   listed=4 level=1 left=2 standings=0 relayed=0 host=1 screen=Game results=
// and at the standings, results=NAME/LEVELSWON/SCORE/PENALTY;... in the
// table's order. At the standings the player stays (the others may still be
// settling their last scores) until --stop-file exists, or without one until
// the line has held for five seconds; then it leaves and ends with 0.
// Ends with 1 at the deadline (--deadline seconds), 2 on bad arguments, 3 when
// its session is lost or a step fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "game/AutoPlayer.h"
#include "session/DXPlay.h"
#include "platform/Http.h"
#include "platform/Keys.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw::test {
namespace {

using Clock = std::chrono::steady_clock;

struct Args {
  std::string Name, Site, State, StopFile, Session = "GAME";
  bool Host = false, Join = false;
  int Levels = 3, Expect = 4, DeadlineS = 240, FrameMs = 8;
};

bool Parse(int argc, char** argv, Args& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto number = [&](int& out) {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || n < 1 || n > 100000) return false;
      out = static_cast<int>(n);
      return true;
    };
    bool ok = true;
    if (k == "--host") a.Host = true;
    else if (k == "--join") a.Join = true;
    else if (k == "--name") ok = value(a.Name);
    else if (k == "--site") ok = value(a.Site);
    else if (k == "--state") ok = value(a.State);
    else if (k == "--stop-file") ok = value(a.StopFile);
    else if (k == "--session") ok = value(a.Session);
    else if (k == "--levels") ok = number(a.Levels);
    else if (k == "--expect") ok = number(a.Expect);
    else if (k == "--deadline") ok = number(a.DeadlineS);
    else if (k == "--frame-ms") ok = number(a.FrameMs);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "tw_internet_peer: bad argument %s\n", k.c_str());
      return false;
    }
  }
  if (a.Name.empty() || a.Site.empty() || a.Host == a.Join) {
    std::fprintf(stderr,
                 "usage: tw_internet_peer --name NAME --site http://HOST:PORT (--host [--levels N] [--expect N] | --join)\n"
                 "       [--state FILE] [--stop-file FILE] [--deadline SECONDS] [--frame-ms MS] [--session NAME]\n");
    return false;
  }
  return true;
}

class Player {
 public:
  explicit Player(const Args& a) : a_(a), h_(Options()) {
    // As the game's main() sets its session up, with the lab's directory.
    play_.GUID = "{B32EC6C6-E98A-42AC-833C-054165599DFD}";
    play_.MaxPlayers = 6;
    play_.TCPIPSetting.Port = 0;
    play_.DirectoryHttp = [] { return CreateCurlHttp(std::chrono::milliseconds(3000)); };
    // What happens to the links goes to the log beside the state lines.
    play_.OnTrace = [this](const std::string& what) { Log("~ " + what); };
    h_->DXPlay1 = &play_;
    h_->WireSession();
    h_->PublisherSite = a.Site;
    h_->ConfigRec.PlayerName.Set(a.Name);
    h_->ConfigRec.SessionName.Set(a.Session);
    h_->ConfigRec.LevelsStr.Set(std::to_string(a.Levels));
    pilot_ = std::make_unique<AutoPlayer>(h_.F());
  }

  TestForm& F() { return h_.F(); }

  // Main menu -> lobby -> the address entry -> "I": the directory's sessions.
  bool EnterInternetLobby() {
    h_.Press(vk::Return);
    if (F().CurScreen != "MP") return Fail("the lobby did not open");
    F().MenuSel = 6;
    h_.Press(vk::Return);
    if (F().CurScreen != "EnterIP") return Fail("the address entry did not open");
    h_.Press(vk::Key('I'));
    if (F().CurScreen != "MP" || !play_.OnDirectory()) return Fail("the internet lobby did not open");
    return true;
  }

  bool Create() {
    F().MenuSel = 2;  // CREATE
    h_.Press(vk::Return);
    if (F().CurScreen != "MP2") return Fail("the session was not created");
    return true;
  }

  // Refreshes the list until the session is listed (and not playing), then
  // JOIN; a failed join is tried again, all until the deadline.
  bool JoinListed(Clock::time_point deadline) {
    int searches = 0;
    while (Clock::now() < deadline) {
      const auto& names = play_.Sessions();
      int at = -1;
      for (size_t i = 0; i < names.size() && i < 10; ++i)
        if (names[i] == a_.Session && !play_.SessionInMatch(i)) at = static_cast<int>(i);
      if (at >= 0) {
        // What the lobby's row says of the way to it (once).
        if (!rowShown_) {
          rowShown_ = true;
          const size_t i = static_cast<size_t>(at);
          std::fprintf(stderr, "%s: the row shows round trip %d, through the directory %d, relay only %d\n",
                       a_.Name.c_str(), play_.SessionRoundTrip(i), play_.SessionRoundTripThroughDirectory(i),
                       play_.SessionRelayOnly(i) ? 1 : 0);
        }
        F().SessionSel = static_cast<uint8_t>(at);
        F().MenuSel = 1;  // JOIN
        h_.Press(vk::Return);
        if (F().CurScreen == "MP2" && F().SessionOpen()) {
          std::fprintf(stderr, "%s: joined after %d searches\n", a_.Name.c_str(), searches);
          return true;
        }
        TakeMessages("join");
        if (F().CurScreen != "MP" && !EnterInternetLobby()) return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      F().MenuSel = 5;  // refresh
      h_.Press(vk::Return);
      ++searches;
      TakeMessages("search");
      WriteState();
    }
    return Fail("the session was not joined before the deadline");
  }

  // Frames paced in real time, the session pumped between them, until the
  // final standings have been shown and the player may leave.
  int Play(Clock::time_point deadline) {
    F().MenuSel = 2;  // READY
    h_.Press(vk::Return);
    bool started = false;
    Clock::time_point steadySince{};
    std::string steadyLine;
    auto next = Clock::now();
    while (Clock::now() < deadline) {
      // Told to leave: before anything else arrives (another player leaving
      // first would change this one's table after it was compared).
      if (AtStandings() && !a_.StopFile.empty() && std::filesystem::exists(a_.StopFile)) {
        play_.Close();
        return 0;
      }
      pilot_->Steer();
      h_.Frames(1);
      F().PumpSession();
      TakeMessages("play");
      if (!F().SessionOpen() || (F().CurScreen != "MP2" && F().CurScreen != "Game")) {
        WriteState();
        Fail("the session is gone (screen " + F().CurScreen + ")");
        return 3;
      }
      if (a_.Host && !started && F().CurScreen == "MP2" && static_cast<int>(play_.Players().size()) >= a_.Expect &&
          F().AllPlayersReady()) {
        F().MenuSel = 1;  // START
        h_.Press(vk::Return);
        started = F().CurScreen == "Game";
      }
      const std::string line = WriteState();
      if (AtStandings()) {
        if (line != steadyLine) {
          steadyLine = line;
          steadySince = Clock::now();
        }
        if (a_.StopFile.empty() && Clock::now() - steadySince >= std::chrono::seconds(5)) {
          play_.Close();
          return 0;
        }
      }
      // The session is pumped while the frame's time runs out.
      next += std::chrono::milliseconds(a_.FrameMs);
      if (next < Clock::now()) next = Clock::now();
      while (Clock::now() < next) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        F().PumpSession();
      }
    }
    WriteState();
    Fail("the deadline passed");
    return 1;
  }

  bool AtStandings() { return F().GameEnded && F().ResultsTable && F().ResultsTable->Visible; }

  // The state line; written (and logged) when it differs from the last one.
  std::string WriteState() {
    TestForm& f = F();
    const bool end = AtStandings();
    std::string results;
    if (end)
      for (int i = 0; i < f.PlayerCount() && i < static_cast<int>(f.Results.size()); ++i) {
        const auto& r = f.Results[static_cast<size_t>(i)];
        results += (i ? ";" : "") + r.Name + "/" + std::to_string(r.LevelsWon) + "/" + std::to_string(r.Score) + "/" +
                   std::to_string(r.Penalty);
      }
    char head[200];
    std::snprintf(head, sizeof head, "listed=%zu level=%d left=%d standings=%d relayed=%d host=%d screen=%s results=",
                  play_.Players().size(), static_cast<int>(f.Level), static_cast<int>(f.LevelsLeft), end ? 1 : 0,
                  play_.RelayedPlayers(), play_.IsHost() ? 1 : 0, f.CurScreen.c_str());
    const std::string line = head + results;
    if (line != lastLine_ && !a_.State.empty()) {
      lastLine_ = line;
      const std::string tmp = a_.State + ".tmp";
      std::ofstream(tmp, std::ios::trunc) << line << "\n";
      std::filesystem::rename(tmp, a_.State);
      Log(line);
    }
    return line;
  }

  bool Fail(const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", a_.Name.c_str(), why.c_str());
    Log("FAIL " + why);
    return false;
  }

 private:
  static HarnessOptions Options() {
    HarnessOptions o;
    o.Offscreen = false;  // texts recorded, nothing drawn (as in the in-process matches)
    return o;
  }
  // The time of day, so that the logs of the lab's players line up.
  static std::string Stamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
  }
  // A line of the log (the game's thread and the session's both write here).
  void Log(const std::string& line) {
    if (a_.State.empty()) return;
    std::lock_guard lock(logMu_);
    std::ofstream(a_.State + ".log", std::ios::app) << Stamp() << " " << line << "\n";
  }
  // What the form showed in message boxes, to stderr (a failed join says why).
  void TakeMessages(const char* during) {
    for (const auto& m : h_.Desktop.Messages) std::fprintf(stderr, "%s (%s): %s\n", a_.Name.c_str(), during, m.c_str());
    h_.Desktop.Messages.clear();
  }

  const Args& a_;
  std::mutex logMu_;  // before play_: its session thread logs until play_ is gone
  TDXPlay play_;
  Harness h_;
  std::unique_ptr<AutoPlayer> pilot_;
  std::string lastLine_;
  bool rowShown_ = false;
};

int Run(const Args& a) {
  const auto deadline = Clock::now() + std::chrono::seconds(a.DeadlineS);
  Player p(a);
  if (!p.EnterInternetLobby()) return 3;
  p.WriteState();
  if (a.Host ? !p.Create() : !p.JoinListed(deadline)) return a.Host ? 3 : 1;
  return p.Play(deadline);
}

}  // namespace
}  // namespace tw::test

int main(int argc, char** argv) {
  tw::test::Args a;
  if (!tw::test::Parse(argc, argv, a)) return 2;
  try {
    return tw::test::Run(a);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_internet_peer %s: %s\n", a.Name.c_str(), e.what());
    return 3;
  }
}
