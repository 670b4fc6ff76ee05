// The picture archive (.dxg): a list of named pictures, each a sheet of
// equally sized patterns stored as one PNG. Layout in docs/dxg-format.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw::dxg {

struct Entry {
  std::string Name;
  int PatternWidth = 0;
  int PatternHeight = 0;
  int PatternCount = 0;
  int Columns = 0;           // patterns per row of the sheet
  std::vector<uint8_t> Png;  // the sheet, RGBA
};

// Throws std::runtime_error on anything malformed; never reads out of bounds.
std::vector<Entry> Parse(const uint8_t* data, size_t size);
std::vector<uint8_t> Serialize(const std::vector<Entry>& entries);

std::vector<Entry> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<Entry>& entries);

}  // namespace tw::dxg
