// What each level asks: its quota (kind and count of every entry, kind 0 =
// drawn at random) and its seconds, for the rules' own test and for the
// form's (which also checks the icons and the clock). Header only: the rules'
// test links nothing but the model.
#pragma once

#include <utility>
#include <vector>

namespace tw::test {

struct LevelRow {
  using Entries = std::vector<std::pair<int, int>>;
  int Level;
  Entries Quota;
  int Seconds;
};

// Levels 1 to 19 as they come, then 40 to 42 (where the counts keep growing).
inline std::vector<LevelRow> LevelTable() {
  auto falling = [](int n) {
    LevelRow::Entries e;
    for (int k = 1; k <= n; ++k) e.push_back({k, n - k + 1});
    return e;
  };
  auto flat = [](int n, int count) {
    LevelRow::Entries e;
    for (int k = 1; k <= n; ++k) e.push_back({k, count});
    return e;
  };
  return {
      {1, {{1, 1}}, 11},          {2, {{1, 2}, {2, 1}}, 13}, {3, {{1, 5}}, 15},      {4, falling(3), 16},
      {5, falling(4), 20},        {6, {{2, 10}}, 20},        {7, falling(5), 25},     {8, falling(6), 31},
      {9, {{3, 15}}, 25},         {10, falling(7), 38},      {11, falling(8), 46},    {12, {{4, 20}}, 30},
      {13, falling(9), 55},       {14, falling(10), 65},     {15, {{5, 25}}, 35},     {16, flat(10, 10), 110},
      {17, {{0, 34}, {0, 34}, {0, 34}}, 112},                {18, {{0, 54}}, 64},     {19, flat(10, 13), 140},
      {40, flat(10, 34), 350},    {41, {{0, 82}, {0, 82}, {0, 82}}, 256},                {42, {{0, 126}}, 136},
  };
}

}  // namespace tw::test
