// The session and its player slots, the client's match start and the standings.
// Slot i is always the boat of the i-th entry of the session's player list;
// the local player is entry 0.
#include <algorithm>
#include <array>
#include <cstdio>

#include "game/Scene.h"
#include "session/DXPlay.h"
#include "net/NetPart.h"

namespace tw {
namespace {
constexpr const char* kPlayerNotFound = "The player of specified ID is not found";

int IndexOf(const TDXPlay& play, uint32_t id) {
  const auto& list = play.Players();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].ID == id) return static_cast<int>(i);
  return -1;
}
}  // namespace

bool TNetPart::SessionOpen() const { return DXPlay1 && DXPlay1->Opened(); }
bool TNetPart::IsHost() const { return SessionOpen() && DXPlay1->IsHost(); }

uint32_t TNetPart::HostId() const {
  if (!SessionOpen()) return 0;
  uint32_t id = DXPlay1->LocalPlayer().ID;
  for (const TDXPlayPlayer& p : DXPlay1->Players()) id = std::min(id, p.ID);
  return id;
}

MsgPhase TNetPart::Phase() const {
  if (!InMatch()) return PhaseRoom;
  return GameEnded ? PhaseStandings : PhaseLevel;
}

void TNetPart::CloseSession() {
  if (DXPlay1) DXPlay1->Close();
  // Outside a match the boats belong to the room that was just left.
  if (!InMatch()) DropBoats();
}

void TNetPart::PumpSession() {
  if (!DXPlay1) return;
  // A session listed on the directory tells searchers whether its match runs.
  const TPlayer* me = LocalPlayer();
  DXPlay1->InMatch = me && me->ReadyState == 2;
  // A message from a player who has just left is dropped; the rest is delivered.
  for (int round = 0; round < 64; ++round) {
    try {
      DXPlay1->Pump();
      break;
    } catch (const PlatformError& e) {
      if (std::string(e.what()) != kPlayerNotFound) {
        ShowMessage(e.what());
        break;
      }
    }
  }
  FollowHost();
}

void TNetPart::WireSession() {
  if (!DXPlay1) return;
  DXPlay1->OnAddPlayer = [this](const TDXPlayPlayer& p) { Dispatch([&] { DXPlay1AddPlayer(p); }); };
  DXPlay1->OnDeletePlayer = [this](const TDXPlayPlayer& p) { Dispatch([&] { DXPlay1DeletePlayer(p); }); };
  DXPlay1->OnMessage = [this](const TDXPlayPlayer& from, const uint8_t* data, int size) {
    Dispatch([&] { DXPlay1Message(from, data, size); });
  };
  DXPlay1->OnSessionLost = [this] { Dispatch([this] { DXPlay1SessionLost(); }); };
  DXPlay1->OnClose = [this] { Dispatch([this] { DXPlay1Close(); }); };
}

int TNetPart::PlayerCount() const {
  if (SessionOpen()) return static_cast<int>(std::min<size_t>(DXPlay1->Players().size(), Players.size()));
  int n = 0;
  while (n < static_cast<int>(Players.size()) && Players[static_cast<size_t>(n)]) ++n;
  return n;
}

bool TNetPart::AllPlayersReady() const {
  const int n = PlayerCount();
  for (int i = 0; i < n; ++i) {
    const TPlayer* p = Players[static_cast<size_t>(i)];
    if (!p || p->ReadyState == 0) return false;
  }
  return n > 0;
}

// ------------------------------------------------------------------ slots

void TNetPart::DXPlay1AddPlayer(const TDXPlayPlayer& player) {
  SinglePlayer = false;
  const int slot = DXPlay1 ? IndexOf(*DXPlay1, player.ID) : -1;
  if (slot < 0 || slot >= static_cast<int>(Players.size())) return;
  NewSlot = static_cast<uint8_t>(slot);
  TPlayer*& p = Players[NewSlot];
  if (p) p->RemoveRig();  // a boat left over from an earlier room
  p = DXSpriteEngine1.Add<TPlayer>(*this, slot);
  p->SetName(player.Name);  // cut to 8 characters, label centred over the boat
  p->PlayerId = static_cast<int32_t>(player.ID);
  p->Visible = false;
  // Every boat starts in a place of its own along the bay, by its player's
  // rank among the identifiers: the same on every peer. The first stands
  // clear of the small standings list at the top left; the sixth ends at the
  // bay's right edge.
  std::vector<int32_t> ids;
  for (const TPlayer* b : Players)
    if (b) ids.push_back(b->PlayerId);
  std::sort(ids.begin(), ids.end());
  for (TPlayer* b : Players)
    if (b) {
      b->SentX = 130 + 111 * int((std::find(ids.begin(), ids.end(), b->PlayerId) - ids.begin()) % 6);
      Sim.Rig(b->Slot).X = b->SentX;
      b->PlaceParts();
    }
}

void TNetPart::DXPlay1DeletePlayer(const TDXPlayPlayer& player) {
  // The player is still listed: its index is its slot.
  const int slot = DXPlay1 ? IndexOf(*DXPlay1, player.ID) : -1;
  if (slot <= 0 || slot >= static_cast<int>(Players.size())) return;
  RemoveSlot(slot);
}

void TNetPart::RemoveSlot(int slot) {
  const auto i0 = static_cast<size_t>(slot);
  NetCatchesDropped(slot);
  if (Players[i0]) Players[i0]->RemoveRig();
  // The list closes the gap: every later player's index drops by one.
  for (size_t i = i0; i + 1 < Players.size(); ++i) {
    Players[i] = Players[i + 1];
    if (Players[i]) {
      Players[i]->Slot = static_cast<uint8_t>(i);
      if (Players[i]->Hook) Players[i]->Hook->Slot = static_cast<uint8_t>(i);
    }
  }
  Players.back() = nullptr;
  NetSlotsClosedUp(slot);
  SyncScene();
  ResultsDirty = true;
}

void TNetPart::DropBoats() {
  for (auto& p : Players)
    if (p) {
      p->RemoveRig();
      p = nullptr;
    }
}

void TNetPart::DXPlay1SessionLost() { ShowMessage("Session Lost!"); }

void TNetPart::DXPlay1Close() {
  // What belongs to the session ends with it: the scores it broadcast and the
  // answer a request waited for (a later room must not take a stray score
  // for the answer to its own request).
  Timer5.SetEnabled(false);
  PendingRequest = 0;
  ShowPleaseWait();
}

// ------------------------------------------------------------------ match

// The scene of a match, on the host and on every client: the room goes, the
// background, time bar and wave come, the play song starts, the standings
// table waits hidden and every player is in the game.
void TNetPart::SetUpMatchScene(int scene, uint8_t menuSelAfter) {
  if (Fon) {
    Fon->Remove();
    Fon = nullptr;
  }
  RemoveMenuButtons(7);
  Fon = DXSpriteEngine1.Add<TFon>(*this, scene);
  if (LimitTime) LimitTime->Remove();
  LimitTime = DXSpriteEngine1.Add<TLimitTime>(*this);
  Kill(Volna);
  Volna = DXSpriteEngine1.Add<TVolna>(*this);
  // The rules' match: no fish yet, level 0, every boat where the room put it.
  Sim.SetPictures(ScenePictureSizes());
  Sim.NewGame();
  StartPlay();
  ShowPointer(false);
  if (ConfigRec.MusicOn) LoadAndPlaySong("Sound/2.xm");
  RemoveLobbyPanel();
  CreateStandingsTable();
  MenuSelSaved = menuSelAfter;
  LevelsLeft = LevelsToPlay;
  if (TPlayer* me = LocalPlayer()) {
    me->LevelsWon = 0;
    me->Penalty = 0;
  }
  // Nobody has won a level yet; the host now is the one who will say who did.
  Wins = {};
  Wins.Host = HostId();
  for (TPlayer* p : Players)
    if (p) p->ReadyState = 2;
}

void TNetPart::NetStartMatch(uint8_t scene) {
  GameImgs.DecodeAll();  // before the first frame of play
  // StartClientMatch: the host's scene, the room taken down, the first level.
  FonNo = scene;
  ResultsDirty = true;
  SetUpMatchScene(FonNo, 1);
  CurScreen = screen::Game;
  PendingRequest = 0;
  Timer5.SetEnabled(true);
  StartLevel(0);
}

void TNetPart::ShowNetworkResults() {
  // EndGame's network branch: the match is over for this peer.
  const int n = PlayerCount();
  for (int i = 0; i < n; ++i)
    if (Players[static_cast<size_t>(i)]) Players[static_cast<size_t>(i)]->Visible = false;
  TPlayer* me = Players[MySlot];
  if (me) {
    me->Penalty = AddPenalty(me->Penalty, OwedPoints());
    SendLong(MsgScore, 0, 0, me->Penalty, me->Score());
  }
  SendShort(MsgReqScores, 0);
  CurScreen = screen::Game;
  Sim.Hold();
  SetStandingsShown(true);
  Timer5.SetEnabled(false);
}

void TNetPart::Timer5Timer() {
  BuildResults();
  if (TPlayer* me = Players[MySlot]) SendLong(MsgScore, 0, 0, me->Penalty, me->Score());
}

void TNetPart::BuildResults() {
  const int n = PlayerCount();
  // Rows in the order the players entered the session (their identifiers), not
  // in slot order, which puts the local player first: equal keys and hopeless
  // rows then stand in the same order on every peer.
  std::array<int, 6> order{};
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  auto idOf = [this](int slot) {
    const TPlayer* p = Players[static_cast<size_t>(slot)];
    return p ? static_cast<uint32_t>(p->PlayerId) : 0u;
  };
  std::stable_sort(order.begin(), order.begin() + n, [&](int x, int y) { return idOf(x) < idOf(y); });
  for (int i = 0; i < n; ++i) {
    TResultRow& r = Results[static_cast<size_t>(i)];
    const TPlayer* p = Players[static_cast<size_t>(order[static_cast<size_t>(i)])];
    r = {};
    if (!p) continue;
    r.Name = p->Name.substr(0, 12);
    r.Score = static_cast<int32_t>(UnmaskScore(p->Score()));
    r.Penalty = p->Penalty;
    r.LevelsWon = p->LevelsWon;
  }
  // Selection sort, best key (score minus penalty) first; the first of equal keys wins.
  auto key = [](const TResultRow& r) { return static_cast<int64_t>(r.Score) - r.Penalty; };
  for (int pos = 0; pos < n; ++pos) {
    int64_t best = -9999;
    int at = -1;
    for (int j = pos; j < n; ++j)
      if (key(Results[static_cast<size_t>(j)]) > best) {
        best = key(Results[static_cast<size_t>(j)]);
        at = j;
      }
    if (at > pos) std::swap(Results[static_cast<size_t>(pos)], Results[static_cast<size_t>(at)]);
  }
}

void TNetPart::PaintStandings(TCanvas& c) {
  const int n = PlayerCount();
  char buf[32];
  if (!StandingsShown()) {
    c.Font = {"Comic Sans MS", 8, false, clBlack};
    for (int i = 0; i < n; ++i) {
      const TResultRow& r = Results[static_cast<size_t>(i)];
      const int y = 70 + 15 * i;
      c.TextOut(10, y, std::to_string(i + 1));
      std::snprintf(buf, sizeof buf, "%.8s", r.Name.c_str());
      c.TextOut(20, y, buf);
      std::snprintf(buf, sizeof buf, "%8d", r.Score);
      c.TextOut(70, y, buf);
    }
    return;
  }
  if (ResultsDirty) {
    BuildResults();
    ResultsDirty = false;
  }
  c.Font = {"Comic Sans MS", 22, false, HoverOk ? HighlightColor : clBlack};
  c.TextOut(380, 400, "OK");
  c.Font = {"Comic Sans MS", 16, false, clWhite};
  for (int i = 0; i < n; ++i) {
    const TResultRow& r = Results[static_cast<size_t>(i)];
    const int y = 196 + 30 * i;  // below the scenes' water line (Y 186..190)
    c.TextOut(70, y, std::to_string(i + 1));
    std::snprintf(buf, sizeof buf, "%.8s", r.Name.c_str());
    c.TextOut(120, y, buf);
    std::snprintf(buf, sizeof buf, "%3d", r.LevelsWon);
    c.TextOut(320, y, buf);
    std::snprintf(buf, sizeof buf, "%8d", r.Score);
    c.TextOut(390, y, buf);
    std::snprintf(buf, sizeof buf, "%-5d", -r.Penalty);
    c.TextOut(520, y, buf);
    const int64_t k = static_cast<int64_t>(r.Score) - r.Penalty;
    std::snprintf(buf, sizeof buf, "%8lld", static_cast<long long>(k > 0 ? k : 0));
    c.TextOut(620, y, buf);
  }
}

}  // namespace tw
