// The lobby "MP" (sessions found, game and player names), the address entry
// "EnterIP" and the game room "MP2" (players, ready states, level count).
#include <algorithm>

#include "game/Scene.h"
#include "session/DXPlay.h"
#include "net/NetPart.h"

namespace tw {
namespace {

struct ButtonDef {
  const char* Picture;
  int X, Y;
};
// The lobby's buttons by selection; 3 and 4 are the text fields, whose
// buttons are never lit (5 and 6 repeat the pictures of refresh and direct).
constexpr ButtonDef kLobby[8] = {{},
                                 {"BJoin", 50, 233},
                                 {"BCreate", 50, 186},
                                 {"BUpdate", 322, 459},
                                 {"BDirect", 648, 457},
                                 {"BUpdate", 322, 459},
                                 {"BDirect", 648, 457},
                                 {"HScrBack", 42, 505}};
constexpr ButtonDef kRoom[5] = {{}, {"BStart", 51, 185}, {"BReady", 51, 235}, {"BRndCnt", 321, 456}, {"HScrBack", 42, 505}};

const char* const kLobbyHints[12] = {
    "",
    "Press CREATE NEW GAME.",
    "Join the game chosen in the schedule.",
    "Create a game. You get the right of the server.",
    "Name of new game.",
    "Player name.",
    "Refresh the schedule of the games.",
    "Enter the direct IP address of the server (for advanced users).",
    "Returne to main menu.",
    "Choose the game in the schedule and enter the name of a player!",
    "Enter the name of a new game and the name of a player!",
    "Games.",
};

bool Inside(int x, int y, int left, int right, int top, int bottom) {
  return x > left && x < right && y > top && y < bottom;
}

// The plain decimal value of a typed count; -1 when it has no digits or is too long to matter.
int CountValue(const std::string& text) {
  size_t i = text.find_first_not_of('0');
  if (text.empty()) return -1;
  if (i == std::string::npos) return 0;
  if (text.size() - i > 3) return 1000;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

}  // namespace

// ------------------------------------------------------------------ screens

void TNetPart::ShowMP() {
  // The previous screen's sprites; a room left takes its boats along.
  const bool fromRoom = CurScreen == screen::Room;
  RemoveLobbyPanel();
  RemoveMenuButtons(fromRoom ? 4 : 7);
  // The lobby panel and its buttons.
  ShowLobbyPanel("FonMP");
  for (int i = 1; i <= 7; ++i) AddMenuButton(i, kLobby[i].Picture, kLobby[i].X, kLobby[i].Y);
  // CREATE is lit.
  MenuSelSaved = MenuSel;
  MenuSel = 2;
  LightMenuButton(2, 7);
  SessionSel = 0;
  HoverRow = 0;
  LobbyHint = 1;
  SinglePlayer = false;
  // The new screen at once, then the notice: the search holds the window.
  if (DXDraw1.SurfaceReady()) {
    DXInput1.PollInput();
    DXDraw1.ClearSurface();
    DXSpriteEngine1.MovePass(FrameCount);
    DXSpriteEngine1.FreeDeadPass();
    DXSpriteEngine1.DrawPass();
    DXDraw1.ShowFrame();
    ShowPleaseWait();
  }
  // The local network is searched; the lobby stands even when that fails.
  CurScreen = screen::Lobby;
  SessionNames.clear();
  SessionSel = 255;
  if (!DXPlay1) return;
  // Back from a room of an internet game, the directory is searched again.
  ChooseProvider(fromRoom && DXPlay1->OnDirectory());  // leaves any session
  if (fromRoom) DropBoats();
  DXPlay1->GetSessions();
  SessionSel = 0;
  RefreshSessionList();
}

void TNetPart::RefreshSessionList() {
  if (!DXPlay1 || DXPlay1->Sessions().empty()) {
    SessionSel = 255;
    return;
  }
  const auto& names = DXPlay1->Sessions();
  SessionNames.assign(names.begin(), names.begin() + static_cast<long>(std::min<size_t>(names.size(), 10)));
  // The directory knows which sessions are playing: marked as a refused join marks them.
  for (size_t i = 0; i < SessionNames.size(); ++i)
    if (DXPlay1->SessionInMatch(i)) SessionNames[i] += ";";
}

void TNetPart::ChooseProvider(bool internet) {
  if (internet) {
    DXPlay1->DirectorySite = PublisherSite;
    DXPlay1->SetProviderName(TDXPlay::DirectoryProvider);
  } else {
    DXPlay1->TCPIPSetting.HostName = " ";
    DXPlay1->SetProviderName(TDXPlay::TCPIPProvider);
  }
}

void TNetPart::CreateSession() {
  if (ConfigRec.PlayerName.Len == 0 || ConfigRec.SessionName.Len == 0) {
    LobbyHint = 10;
    return;
  }
  LevelsText = ConfigRec.LevelsStr.Str();
  const int n = CountValue(LevelsText);
  if (n >= 2 && n <= 16) LevelsToPlay = static_cast<uint8_t>(n);
  DropBoats();
  MySlot = 0;
  if (DXPlay1) {
    DXPlay1->MaxPlayers = 6;
    DXPlay1->Open(ConfigRec.SessionName.Str(), ConfigRec.PlayerName.Str());  // our boat: slot 0
  }
  ShowMP2();
}

void TNetPart::PumpWhileJoining() {
  PumpSession();
  if (PendingRequest == MsgHello) Clock.Wait(2);
}

void TNetPart::JoinSession() {
  // The game name is not needed to join.
  if (!DXPlay1 || DXPlay1->Sessions().empty() || ConfigRec.PlayerName.Len == 0 || SessionSel > 9 ||
      SessionSel >= DXPlay1->Sessions().size()) {
    LobbyHint = 9;
    return;
  }
  const std::string chosen = DXPlay1->Sessions()[SessionSel];
  // Join with an empty room: the boats come from the player list.
  DropBoats();
  DXPlay1->JoinSessionAt(SessionSel, ConfigRec.PlayerName.Str());
  SendShort(MsgHello, 1);
  // The players already in the room are not announced: their boats are made here.
  const auto& list = DXPlay1->Players();
  for (size_t i = 0; i < list.size() && i < Players.size(); ++i) {
    if (list[i].ID == DXPlay1->LocalPlayer().ID) {
      MySlot = static_cast<uint8_t>(i);
      continue;
    }
    DXPlay1AddPlayer(list[i]);
  }
  // Wait (a bounded time) until one peer has told its state.
  const Millis until = Clock.Now() + JoinWaitMs;
  while (PendingRequest == MsgHello && SessionOpen() && Clock.Now() < until) {
    PumpWhileJoining();
  }
  // A peer that is already in a game: this session is playing; leave it.
  bool playing = false;
  for (size_t i = 1; i < Players.size(); ++i)
    if (Players[i] && Players[i]->ReadyState == 2) playing = true;
  if (playing) {
    if (SessionSel < SessionNames.size()) SessionNames[SessionSel] = chosen + ";";
    const bool internet = DXPlay1->OnDirectory();
    ShowPleaseWait();
    ChooseProvider(internet);
    DropBoats();
    if (DXPlay1->GetSessions().empty()) SessionSel = 255;
    return;
  }
  if (!SessionOpen()) return;  // the session went away while we waited
  ShowMP2();
}

void TNetPart::ShowMP2() {
  RemoveMenuButtons(7);
  ShowLobbyPanel("FonMP2");
  for (int i = 1; i <= 4; ++i) AddMenuButton(i, kRoom[i].Picture, kRoom[i].X, kRoom[i].Y);
  MenuSelSaved = MenuSel;
  MenuSel = 2;
  LightMenuButton(2, 4);
  LobbyHint = 1;
  EditLevels = false;
  NextFishId = 0;
  NextObjectId = 1;
  CurScreen = screen::Room;
}

void TNetPart::ToggleReady() {
  TPlayer* me = Players[MySlot];
  const uint8_t state = (me && me->ReadyState == 0) ? 1 : 0;
  if (me) me->ReadyState = state;
  SendShort(MsgReady, state);
  if (IsHost()) {
    MenuSel = 1;
    LightMenuButton(1, 4);
  }
}

void TNetPart::LevelCountAction() {
  if (!EditLevels) {
    if (IsHost()) {
      LevelsText = ConfigRec.LevelsStr.Str();
      EditLevels = true;
    }
    return;
  }
  const int n = CountValue(LevelsText);
  if (n >= 2 && n <= 16) {
    ConfigRec.LevelsStr.Set(std::to_string(n));
    LevelsToPlay = static_cast<uint8_t>(n);
    SendShort(MsgLevelCount, LevelsToPlay);
  }
  EditLevels = false;
}

// ------------------------------------------------------------------ address entry

void TNetPart::TypeAddress(int key) {
  if (key == vk::Key('I')) {
    ConnectToDirectory();
    return;
  }
  if (key == vk::Back) {
    if (IpText.empty()) return;
    if (IpText.back() == '.' && IpDots > 0) {
      --IpDots;
      IpDigits = 3;
    } else if (IpDigits > 0) {
      --IpDigits;
    }
    IpText.pop_back();
    return;
  }
  int digit = -1;
  if (key >= '0' && key <= '9') digit = key - '0';
  if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) digit = key - vk::Numpad0;
  const bool dot = key == vk::Decimal || key == vk::OemPeriod;
  if (digit < 0 && !dot) return;
  if (!(IpDots < 3 || (IpDots == 3 && IpDigits < 3))) return;
  auto closeGroup = [this] {
    if (IpDigits > 2 && IpDots < 3) {
      IpText += '.';
      ++IpDots;
      IpDigits = 0;
    }
  };
  closeGroup();
  if (dot) {
    // A dot needs a group before it.
    if (!IpText.empty() && IpText.back() != '.' && IpDots < 3) {
      IpText += '.';
      ++IpDots;
      IpDigits = 0;
    }
  } else {
    IpText += static_cast<char>('0' + digit);
    ++IpDigits;
  }
  closeGroup();
}

void TNetPart::ConnectToAddress() { ListFoundSessions(false); }

// "I" on "EnterIP": the games the world server's directory lists, as a
// connect lists those of one host (the typed address stays as it is).
void TNetPart::ConnectToDirectory() { ListFoundSessions(true); }

// The lobby with what a search of one host (the typed address) or of the
// directory finds; JOIN is the next step.
void TNetPart::ListFoundSessions(bool directory) {
  RemoveQuestionPanel();
  CurScreen = screen::Lobby;
  MenuSel = 1;
  LightMenuButton(1, 7);
  LobbyHint = 2;
  IpDigits = 0;
  IpDots = 0;
  SessionSel = 0;
  if (!DXPlay1) {
    SessionSel = 255;
    return;
  }
  ShowPleaseWait();
  if (directory) {
    ChooseProvider(true);
  } else {
    DXPlay1->TCPIPSetting.HostName = IpText;
    DXPlay1->SetProviderName(TDXPlay::TCPIPProvider);
  }
  DropBoats();
  DXPlay1->GetSessions();
  RefreshSessionList();
}

// ------------------------------------------------------------------ input

void TNetPart::LobbyClick() {
  PlaySound("Poimal");
  if (CurScreen == screen::Room) {
    switch (MenuSel) {
      case 1:
        // Only the host starts, and only when every player (the host too) is ready.
        if (IsHost() && AllPlayersReady()) StartGame();
        break;
      case 2: ToggleReady(); break;
      case 3: LevelCountAction(); break;
      case 4: ShowMP(); break;
      default: break;
    }
    return;
  }
  if (CurScreen != screen::Lobby) return;
  if (HoverSession) {
    SessionSel = HoverRow;
    return;
  }
  switch (MenuSel) {
    case 1: JoinSession(); break;
    case 2: CreateSession(); break;
    case 3: EditSessionName = true; break;
    case 4: EditPlayerName = true; break;
    case 5:
      ShowPleaseWait();
      SessionSel = 0;
      if (DXPlay1) DXPlay1->GetSessions();
      RefreshSessionList();
      break;
    case 6:
      MenuSel = 1;
      CurScreen = screen::EnterIP;
      IpText.clear();
      IpDots = IpDigits = 0;
      ShowQuestionPanel();
      break;
    case 7: ShowMainMenu(); break;
    default: break;
  }
}

void TNetPart::LobbyMouseMove(int x, int y) {
  // A button's picture size, false when the button is missing.
  auto btn = [this](int k, int& w, int& h) { return MenuButtonSize(k, w, h); };
  int w = 0, h = 0;
  if (CurScreen == screen::Lobby) {
    struct Area {
      int Btn, Left, Top, Hint;
    };
    // Each button's picture widened by 20 on every side.
    static constexpr Area kAreas[] = {{1, 30, 213, 2}, {2, 30, 166, 3}, {5, 302, 439, 6}, {6, 628, 437, 7}, {7, 22, 485, 8}};
    for (const Area& a : kAreas) {
      if (!btn(a.Btn, w, h)) continue;
      if (Inside(x, y, a.Left, w + a.Left + 40, a.Top, h + a.Top + 40)) {
        MenuSel = static_cast<uint8_t>(a.Btn);
        HoverBtn[static_cast<size_t>(a.Btn)] = true;
        LobbyHint = static_cast<uint8_t>(a.Hint);
      }
    }
    if (Inside(x, y, 55, 330, 315, 370)) {
      MenuSel = 3;
      HoverSessionName = true;
      LobbyHint = 4;
    }
    if (Inside(x, y, 55, 330, 385, 440)) {
      MenuSel = 4;
      HoverPlayerName = true;
      LobbyHint = 5;
    }
    const size_t listed = DXPlay1 ? DXPlay1->Sessions().size() : 0;
    if (listed >= 1 && listed <= 9) {
      for (int i = 0; i < static_cast<int>(listed); ++i)
        if (Inside(x, y, 315, 705, 222 + 24 * i, 246 + 24 * i)) {
          HoverRow = static_cast<uint8_t>(i);
          HoverSession = true;
          LobbyHint = 11;
        }
    }
    LightMenuButton(MenuSel, 7);
    if (MenuSel == 3 || MenuSel == 4) LightMenuButton(0, 7);
  } else if (CurScreen == screen::Room) {
    struct Area {
      int Btn, Left, Top, Hint;
    };
    static constexpr Area kAreas[] = {{1, 31, 165, 0}, {2, 31, 215, 0}, {3, 301, 436, 2}, {4, 22, 485, 3}};
    for (const Area& a : kAreas) {
      if (!btn(a.Btn, w, h)) continue;
      if (Inside(x, y, a.Left, w + a.Left + 40, a.Top, h + a.Top + 40)) {
        MenuSel = static_cast<uint8_t>(a.Btn);
        HoverBtn[static_cast<size_t>(a.Btn)] = true;
        if (a.Hint) LobbyHint = static_cast<uint8_t>(a.Hint);
      }
    }
    LightMenuButton(MenuSel, 4);
  }
}

// Up or Down on the lobby and the room (typing has been ended by the caller).
bool TNetPart::LobbyMoveSelection(bool up) {
  if (CurScreen != screen::Lobby && CurScreen != screen::Room) return false;
  PlaySound("Poimal");
  if (CurScreen == screen::Lobby) {
    if (up)
      MenuSel = MenuSel == 1 ? 2 : MenuSel == 2 ? 7 : MenuSel == 3 ? 1 : MenuSel - 1;
    else
      MenuSel = MenuSel == 2 ? 1 : MenuSel == 7 ? 2 : MenuSel == 1 ? 3 : MenuSel + 1;
    LightMenuButton(MenuSel == 3 || MenuSel == 4 ? 0 : MenuSel, 7);
    LobbyHint = static_cast<uint8_t>(MenuSel + 1);
  } else {
    if (up)
      MenuSel = MenuSel <= 1 ? 4 : MenuSel - 1;
    else
      MenuSel = MenuSel >= 4 ? 1 : MenuSel + 1;
    LightMenuButton(MenuSel, 4);
    LobbyHint = static_cast<uint8_t>(MenuSel <= 2 ? 1 : MenuSel - 1);
  }
  return true;
}

// Escape: the address entry goes back to the lobby; the room ends the level
// count's typing, or goes back to the lobby.
bool TNetPart::LobbyEscape() {
  if (CurScreen == screen::EnterIP) {
    RemoveQuestionPanel();
    MenuSel = 2;
    LightMenuButton(2, 7);
    LobbyHint = 1;
    CurScreen = screen::Lobby;
    return true;
  }
  if (CurScreen == screen::Room) {
    if (EditLevels)
      EditLevels = false;  // nothing stored
    else
      ShowMP();
    return true;
  }
  return false;
}

// Enter or Space on the lobby screens.
bool TNetPart::LobbyEnter() {
  if (CurScreen == screen::EnterIP) {
    if (IpText.size() >= 7) ConnectToAddress();
    return true;
  }
  if (CurScreen == screen::Room && MenuSel == 3) {
    LevelCountAction();
    return true;
  }
  if (CurScreen == screen::Lobby && MenuSel == 3) {
    EditSessionName = !EditSessionName;
    EditPlayerName = false;
    return true;
  }
  if (CurScreen == screen::Lobby && MenuSel == 4) {
    EditPlayerName = !EditPlayerName;
    EditSessionName = false;
    return true;
  }
  if (CurScreen == screen::Lobby || CurScreen == screen::Room) {
    MouseClick = false;
    DXDraw1Click();
    return true;
  }
  return false;
}

// ------------------------------------------------------------------ texts

void TNetPart::PaintLobbyOverlay(TCanvas& c) {
  const bool blink = FrameCount % 32 < 16;
  if (CurScreen == screen::Lobby || CurScreen == screen::EnterIP) {
    // The typed names stay in their fields behind the address entry too,
    // each in the middle of its field (drawn at y 331..369 and 401..439).
    c.Font = {"Comic Sans MS", 18, true, TextColor};
    const int half = c.TextHeight("Ag") / 2;
    c.TextOut(60, 350 - half, ConfigRec.SessionName.Str() + (EditSessionName && blink ? "|" : ""));
    c.TextOut(60, 420 - half, ConfigRec.PlayerName.Str() + (EditPlayerName && blink ? "|" : ""));
  }
  if (CurScreen == screen::EnterIP) {
    c.Font = {"Comic Sans MS", 14, false, HighlightColor};
    c.TextOut(260, 260, "  PLEASE ENTER HOST-IP");
    c.TextOut(260, 290, "    THEN PRESS \"ENTER\"");
    c.Font.Size = 22;
    c.TextOut(380 - c.TextWidth(IpText) / 2, 320, IpText + (blink ? "" : "|"));
    c.Font.Size = 14;
    c.TextOut(260, 365, "  OR PRESS \"I\" FOR INTERNET GAMES");
    return;
  }
  if (CurScreen == screen::Lobby) {
    // The list's title says where its games are found.
    c.Font = {"Comic Sans MS", 14, true, RGB(27, 58, 107)};
    c.TextOut(312, 192, DXPlay1 && DXPlay1->OnDirectory() ? "Games on the internet" : "Games on the network");
    const size_t listed = DXPlay1 ? DXPlay1->Sessions().size() : 0;
    if (SessionSel <= 9 && listed > 0) {
      const size_t rows = std::min({listed, SessionNames.size(), size_t{10}});
      auto row = [&](size_t i) {
        std::string name = SessionNames[i];
        const int y = 222 + 24 * static_cast<int>(i);
        if (!name.empty() && name.back() == ';') {
          name.pop_back();
          c.TextOut(620, y, "in Game");
        }
        // An internet game's round trip, as this player's probe measured it,
        // else "~" the one through the directory (a host that lets no probe
        // in), and "relay" when only the server's relay can reach it:
        // ending just before "in Game", clear of a long name.
        const bool internet = DXPlay1->OnDirectory();
        const int direct = internet ? DXPlay1->SessionRoundTrip(i) : -1;
        const int via = internet && direct < 0 ? DXPlay1->SessionRoundTripThroughDirectory(i) : -1;
        std::string text;
        if (const int ms = std::max(direct, via); ms >= 0)
          text = (direct >= 0 ? "" : "~") + (ms < 1 ? std::string("<1") : std::to_string(std::min(ms, 9999))) + " ms";
        if (internet && DXPlay1->SessionRelayOnly(i)) text += text.empty() ? "relay" : " relay";
        if (!text.empty()) c.TextOut(612 - c.TextWidth(text), y, text);
        c.TextOut(320, y, std::to_string(i + 1) + ".  " + name);
      };
      c.Font = {"Comic Sans MS", 14, false, clRed};
      if (SessionSel < rows) row(SessionSel);
      c.Font.Color = TextColor;
      for (size_t i = 0; i < rows; ++i)
        if (i != SessionSel) row(i);
    }
    c.PenColor = HighlightColor;
    c.PenWidth = 3;
    if (MenuSel == 3) c.Rectangle(50, 335, 280, 365);
    if (MenuSel == 4) c.Rectangle(50, 405, 280, 435);
    if (HoverSession) c.Rectangle(310, 222 + 24 * HoverRow, 776, 249 + 24 * HoverRow);
    c.Font = {"Arial", 12, true, clBlack};
    if (LobbyHint >= 1 && LobbyHint <= 11) c.TextOut(45, 540, kLobbyHints[LobbyHint]);
    return;
  }
  if (CurScreen == screen::Room) {
    static const char* const kStates[3] = {"not Ready", "  Ready", " in Game"};
    c.Font = {"Comic Sans MS", 16, false, TextColor};
    const int n = PlayerCount();
    for (int i = 0; i < n; ++i) {
      const TPlayer* p = Players[static_cast<size_t>(i)];
      if (!p) continue;
      c.TextOut(320, 210 + 25 * i, p->Name);
      if (p->ReadyState <= 2) c.TextOut(640, 210 + 25 * i, kStates[p->ReadyState]);
    }
    c.Font = {"Arial", 12, true, clBlack};
    // Players reached only round about: through another player, or the
    // world server's relay (internet games).
    if (const int relayed = DXPlay1 ? DXPlay1->RelayedPlayers() : 0; relayed > 0) {
      const int byServer = DXPlay1->ServerRelayedPlayers();
      c.TextOut(320, 215 + 25 * 6,
                std::to_string(relayed) + (relayed == 1 ? " player" : " players") + " relayed: " +
                    std::to_string(relayed - byServer) + " by a player, " + std::to_string(byServer) +
                    " by the server");
    }
    if (LobbyHint == 1) {
      c.TextOut(45, 540, "Press READY.");
      c.TextOut(45, 560, "It is necessary to wait until all players are ready, then press START.");
    } else if (LobbyHint == 2) {
      c.TextOut(45, 540, "Set the number of the levels.");
    } else if (LobbyHint == 3) {
      c.TextOut(45, 540, "Returne to Multiplayer menu.");
    }
    c.Font = {"Comic Sans MS", 20, true, HighlightColor};
    if (EditLevels)
      c.TextOut(550, 450, LevelsText + (blink ? "|" : ""));
    else
      c.TextOut(550, 450, ConfigRec.LevelsStr.Str());
  }
}

}  // namespace tw
