// The names of the screens. CurScreen holds one of these; they are the
// words the game has always used, so compare and assign through these names.
#pragma once

namespace tw::screen {

inline constexpr char Menu[] = "Menu";
inline constexpr char Options[] = "Options";
inline constexpr char HiScores[] = "HiScores";
inline constexpr char Help[] = "Help";
inline constexpr char Exit[] = "Exit?";          // the quit question over the main menu
inline constexpr char Game[] = "Game";
inline constexpr char ExitGame[] = "ExitGame?";  // the leave question over a running game
inline constexpr char GameOver[] = "GameOver";   // time is up: the panel, keys ignored
inline constexpr char GameOver2[] = "GameOver2"; // time is up: any key goes on
inline constexpr char EnterName[] = "EnterName";
inline constexpr char Lobby[] = "MP";            // provider and session lists
inline constexpr char EnterIP[] = "EnterIP";     // typing the host's address
inline constexpr char Room[] = "MP2";            // the game room of a session

}  // namespace tw::screen
