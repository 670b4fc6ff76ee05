// The picture lists of the game: what each archive holds, at which sizes and
// where the game places each picture (the preview composes screens from these).
#pragma once

#include <string>
#include <vector>

#include "Paint.h"

namespace artgen {

// A widget picture and where the game puts it on its screen.
struct Place {
  const char* Name;
  const char* Label;
  int X, Y, W, H;
};

// Main menu: every button at X 261, 278 x 40.
inline const std::vector<Place>& MainMenuButtons() {
  static const std::vector<Place> v = {
      {"MP", "Multiplayer", 261, 177, 278, 40}, {"Start", "Start Game", 261, 228, 278, 40},
      {"Opt", "Options", 261, 272, 278, 40},    {"HScores", "High Scores", 261, 322, 278, 40},
      {"Help", "Help", 261, 370, 278, 40},      {"Visit", "Visit Website", 261, 419, 278, 40},
      {"Exit", "Exit", 261, 468, 278, 40}};
  return v;
}

// Sizes of the fish pictures by kind (index 1..10), facing right.
struct FishSize {
  int W, H;
};
inline FishSize FishSizeOf(int kind) {
  static const FishSize s[11] = {{0, 0},   {42, 24}, {44, 32}, {46, 36}, {54, 30}, {50, 40},
                                 {66, 42}, {84, 34}, {80, 40}, {96, 64}, {150, 52}};
  return s[kind];
}
inline int FishPatterns(int kind) { return kind == 9 || kind == 10 ? 8 : 6; }

// Quota icons of kinds 1..10: their boxes, placed by the game at these points.
inline Place IconPlace(int kind) {
  static const Place p[11] = {{"", "", 0, 0, 0, 0},           {"Icon1", "", 99, 5, 44, 30},
                              {"Icon2", "", 169, 3, 40, 32},   {"Icon3", "", 235, 10, 36, 26},
                              {"Icon4", "", 282, 8, 46, 28},   {"Icon5", "", 346, 10, 34, 26},
                              {"Icon6", "", 396, 5, 56, 30},   {"Icon7", "", 482, 5, 38, 30},
                              {"Icon8", "", 524, 8, 52, 27},   {"Icon9", "", 588, 3, 58, 33},
                              {"Icon10", "", 706, 12, 80, 24}};
  return p[kind];
}

// Rig geometry (boat at X, 80).
constexpr int kBoatW = 112, kBoatH = 112;
constexpr int kRodW = 64, kRodH = 56;
constexpr int kFloatW = 16, kFloatH = 52;
constexpr int kLineW = 16;
constexpr int kHookW = 16, kHookH = 22;

// Backgrounds: 0 the menu, 1..3 the game scenes.
void DrawBackground(cairo_t* cr, int which);
void DrawFish(cairo_t* cr, int kind, int pattern, int count, bool facingRight);

void AddMenuPictures(Archive& a);
void AddGamePictures(Archive& a);
void AddTimeBar(Archive& a);

// Writes preview screens as PNGs into dir.
void WritePreviews(const Archive& menu, const Archive& game, const std::string& dir);

// Writes the application icon, size x size pixels, as a PNG.
void WriteIcon(int size, const std::string& path);

}  // namespace artgen

namespace artgen {
// Objects of kinds 1..5: sizes and pattern counts.
struct ObjectSize {
  int W, H, Count;
};
inline ObjectSize ObjectSizeOf(int kind) {
  static const ObjectSize s[6] = {{0, 0, 0}, {46, 40, 6}, {38, 42, 6}, {34, 34, 8}, {38, 42, 6}, {60, 46, 5}};
  return s[kind];
}
void DrawObject(cairo_t* cr, int kind, int pattern);
void DrawBoat(cairo_t* cr);
void DrawRod(cairo_t* cr, int pattern);
void DrawFloat(cairo_t* cr);
void DrawHookPicture(cairo_t* cr);

// A button face: lit (yellow, the button picture) or unlit (blue, painted on
// the panel or background under it).
void DrawButtonFace(cairo_t* cr, double x, double y, double w, double h, const std::string& label, bool lit);
}  // namespace artgen
