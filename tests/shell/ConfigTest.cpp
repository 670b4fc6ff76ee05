/*
 * Checks how the settings record is written to its 240-byte file, read back and replaced when it
 * cannot be used. Most tests load a path in a fresh temporary folder, where the first load creates
 * the default file, then change the record or the raw bytes and load again. Names are scrambled
 * and scores masked in the file, while in memory the names read as typed. A short or damaged file
 * gives way to the defaults, and a save that fails must leave both the old file and the record in
 * memory intact.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <iterator>
#include <set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/Types.h"
#include "shell/Config.h"
#include "support/Harness.h"

namespace tw {
namespace {

// A file that cannot be opened gives an empty vector, so the size checks in the tests also catch a
// missing file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The stream is a temporary, flushed and closed at the end of the
// statement, so the file can be loaded right after.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Reads four bytes with the lowest first: 1, 2, 0, 0 gives 513. The top byte is widened before the
// shift because 128 or more shifted by 24 does not fit a signed int. The caller must make sure
// that four bytes follow the offset.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(ConfigFile, FirstRunWritesTheDefaultRecord) {
  test::TempDir dir;
  const std::string path = dir.Str() + "Config.cfg";
  TConfigRec rec{};
  LoadResult r = LoadConfig(path, rec);
  EXPECT_TRUE(r.CreatedDefaults);

  auto b = ReadBytes(path);
  ASSERT_EQ(b.size(), 240u);
  // Switches: music and sound on, full screen, no world submission.
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{1, 1, 0, 0}));
  // Empty AddInfo, "GAME", "ANONIM", "5": length bytes, characters, zeros after.
  std::vector<uint8_t> texts(32, 0);
  // Offsets here count from file byte 4. Each text is a length byte plus its full room: 1 + 10, 1
  // + 8, 1 + 8 and 1 + 2 make the 32 bytes, so the second text starts at 11, the third at 20 and
  // the fourth at 29.
  texts[11] = 4;
  std::memcpy(&texts[12], "GAME", 4);
  texts[20] = 6;
  std::memcpy(&texts[21], "ANONIM", 6);
  texts[29] = 1;
  texts[30] = '5';
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 36), texts);
  // Ten entries "Anonymous" (scrambled) with 1000 .. 100, masked.
  for (int k = 0; k < 10; ++k) {
    // An entry takes 20 bytes: one for the length, 15 for the name and four for the score. The
    // last one starts at 216 and ends where byte 236 begins.
    const size_t at = 36 + 20 * k;
    // Only the characters are scrambled; the length byte is stored as it is.
    EXPECT_EQ(b[at], 9) << k;
    EXPECT_NE(std::string(b.begin() + at + 1, b.begin() + at + 10), "Anonymous") << k;
    for (size_t i = at + 10; i < at + 16; ++i) EXPECT_EQ(b[i], 0) << k;
    // The mask is an exclusive or, so applying it again gives the score back: entry 3 must hold
    // 1000 - 300 = 700.
    EXPECT_EQ(U32(b, at + 16) ^ ScoreMask, uint32_t(1000 - 100 * k)) << k;
  }
  EXPECT_EQ(b[236], 7);
  // Three zero bytes fill the record up to 240.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 237, b.end()), (std::vector<uint8_t>{0, 0, 0}));
  // The whole file never shows a name in plain text.
  EXPECT_EQ(std::string(b.begin(), b.end()).find("Anonymous"), std::string::npos);

  // In memory the names read as typed.
  EXPECT_EQ(rec.HiScore(1).Name.Str(), "Anonymous");
  EXPECT_EQ(UnmaskScore(rec.HiScore(1).Score), 1000u);
}

TEST(ConfigFile, NamesSurviveSaveAndLoadAndDifferPerPosition) {
  test::TempDir dir;
  const std::string path = dir.Str() + "Config.cfg";
  TConfigRec rec{};
  LoadConfig(path, rec);
  // With the same name in ten places, a difference in the file can only come from the position.
  for (int k = 1; k <= 10; ++k) rec.HiScore(k).Name.Set("SAMENAME");
  SaveConfig(path, rec);
  EXPECT_EQ(rec.HiScore(3).Name.Str(), "SAMENAME") << "memory stays unscrambled after a save";
  auto b = ReadBytes(path);
  std::set<std::string> onDisk;
  // Byte 37 is the first character of the first name, just past its length byte, and the eight
  // characters of "SAMENAME" end before byte 45.
  for (int k = 0; k < 10; ++k) onDisk.insert(std::string(b.begin() + 37 + 20 * k, b.begin() + 45 + 20 * k));
  EXPECT_EQ(onDisk.size(), 10u) << "each position scrambles differently";
  TConfigRec again{};
  EXPECT_FALSE(LoadConfig(path, again).CreatedDefaults);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(again.HiScore(k).Name.Str(), "SAMENAME");
}

TEST(ConfigFile, ShortFileIsReplacedByDefaultsAndLongFileReadInItsFirstRecord) {
  test::TempDir dir;
  const std::string path = dir.Str() + "Config.cfg";
  {
    // A short file: defaults, and the file is rewritten whole.
    WriteBytes(path, std::vector<uint8_t>{0, 0, 1, 1, 3, 'x'});
    TConfigRec rec{};
    // The six bytes turn music off and window mode and sending on, then claim a three-letter text
    // of which one letter is present. The defaults overwrite these values except for the sending
    // switch.
    EXPECT_TRUE(LoadConfig(path, rec).CreatedDefaults);
    EXPECT_EQ(rec.MusicOn, 1);
    EXPECT_EQ(rec.Windowed, 0);
    EXPECT_EQ(rec.SendToWorld, 1) << "kept from the partial read";
    EXPECT_EQ(rec.AddInfo.Str(), "");
    EXPECT_EQ(ReadBytes(path).size(), 240u);
  }
  {
    // A longer file: only the first 240 bytes count, and nothing is rewritten.
    TConfigRec rec{};
    LoadConfig(path, rec);
    rec.Windowed = 1;
    rec.AddInfo.Set("HELLO");
    SaveConfig(path, rec);
    auto b = ReadBytes(path);
    // Sixty extra bytes of 0xAB would show up in the record or change the outcome if the load
    // looked past the first 240.
    b.resize(300, 0xAB);
    WriteBytes(path, b);
    TConfigRec back{};
    EXPECT_FALSE(LoadConfig(path, back).CreatedDefaults);
    EXPECT_EQ(back.Windowed, 1);
    EXPECT_EQ(back.AddInfo.Str(), "HELLO");
    // Still 300 bytes, so the load did not write the file back.
    EXPECT_EQ(ReadBytes(path).size(), 300u);
  }
}

TEST(ConfigFile, LoadingSortsTheTable) {
  test::TempDir dir;
  const std::string path = dir.Str() + "Config.cfg";
  TConfigRec rec{};
  LoadConfig(path, rec);
  // Out of order on purpose, with 700 twice, so that equal scores are seen to survive the sort
  // side by side.
  const uint32_t scores[10] = {5, 700, 30, 700, 9000, 1, 2, 3, 4, 6};
  for (int k = 1; k <= 10; ++k) {
    rec.HiScore(k).Score = MaskScore(scores[k - 1]);
    rec.HiScore(k).Name.Set("P" + std::to_string(k));
  }
  SaveConfig(path, rec);
  TConfigRec back{};
  LoadConfig(path, back);
  std::vector<uint32_t> got;
  for (int k = 1; k <= 10; ++k) got.push_back(UnmaskScore(back.HiScore(k).Score));
  EXPECT_EQ(got, (std::vector<uint32_t>{9000, 700, 700, 30, 6, 5, 4, 3, 2, 1}));
  // Entry 5 held the 9000, so its name must move up with the score. Names are scrambled by
  // position, so moving one before it is unscrambled would garble it.
  EXPECT_EQ(back.HiScore(1).Name.Str(), "P5");
}

TEST(ConfigFile, FailedSaveRaisesAndLeavesNamesReadable) {
  test::TempDir dir;
  TConfigRec rec{};
  LoadConfig(dir.Str() + "Config.cfg", rec);
  EXPECT_THROW(SaveConfig(dir.Str() + "missing-folder/Config.cfg", rec), PlatformError);
  // The caller goes on using the record after the exception, so a failed save must not leave its
  // names scrambled.
  EXPECT_EQ(rec.HiScore(1).Name.Str(), "Anonymous");
  // The old file is untouched by a failed save elsewhere, and a good save replaces it whole.
  rec.AddInfo.Set("NEW");
  SaveConfig(dir.Str() + "Config.cfg", rec);
  // A finished save leaves no temporary file beside the real one.
  EXPECT_FALSE(std::filesystem::exists(dir.Str() + "Config.cfg.tmp"));
  TConfigRec back{};
  LoadConfig(dir.Str() + "Config.cfg", back);
  EXPECT_EQ(back.AddInfo.Str(), "NEW");
}

// Saving where the folder takes no new file writes the file in place; a
// read-only file is never replaced. Folder permissions do not hold for root,
// so each save runs in a child process that is not root.
TEST(ConfigFile, SavesInPlaceInAClosedFolderAndNeverOverAReadOnlyFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* Name;
    fs::perms Folder, File;
    bool Saved;
  };
  // Read and execute without write: files in the folder can be reached, but none can be created,
  // renamed or removed.
  const auto rx = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec;
  const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                  fs::perms::others_read | fs::perms::others_write;
  const auto r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  // The second case is the subtle one. An open folder would allow a new file to be renamed over
  // the read-only one, so the save has to respect the permission of the file itself.
  const Case cases[] = {
      {"closed folder, writable file", rx, rw, true},
      {"open folder, read-only file", rx | fs::perms::all, r, false},
      {"closed folder, read-only file", rx, r, false},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    // A folder inside the temporary one is closed, so the permissions of the temporary folder
    // itself stay as they were.
    const fs::path folder = dir.Path() / "game";
    fs::create_directory(folder);
    const std::string path = (folder / "Config.cfg").string();
    TConfigRec rec{};
    // Creates the default file while the folder is still open; after the next steps this would no
    // longer be possible.
    LoadConfig(path, rec);
    const std::vector<uint8_t> before = ReadBytes(path);
    fs::permissions(path, c.File);
    fs::permissions(folder, c.Folder);
    rec.AddInfo.Set("NEW");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is given up first, because a process that is no longer root may not change it.
      // Exit code 3 keeps a failure here apart from a failed save, which is 1. A run that is not
      // root to begin with skips this.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      // The child leaves through _exit on both paths, so it never runs the destructor of the
      // TempDir, which the parent still needs, nor goes on with the other tests.
      try {
        SaveConfig(path, rec);
      } catch (const PlatformError&) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.Name;
    ASSERT_NE(WEXITSTATUS(status), 3) << c.Name << ": cannot leave root";
    EXPECT_EQ(WEXITSTATUS(status), c.Saved ? 0 : 1) << c.Name << ": a failed save raises";
    // Opened again so that the file can be read and the temporary folder removed.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(path + ".tmp")) << c.Name;
    TConfigRec back{};
    if (c.Saved) {
      LoadConfig(path, back);
      EXPECT_EQ(back.AddInfo.Str(), "NEW") << c.Name;
      // Writing in place has to leave exactly one record, without a remainder of the old contents.
      EXPECT_EQ(fs::file_size(path), sizeof(TConfigRec)) << c.Name;
    } else {
      EXPECT_EQ(ReadBytes(path), before) << c.Name << ": the file is unchanged";
    }
  }
}

TEST(ConfigFile, CorruptLengthBytesNeverOverrun) {
  // (A file like this is damaged and gives way to the defaults; in memory the
  // strings still keep to their capacity.)
  TConfigRec rec{};
  // Sets the length bytes to 255, far past the room of 10 and 15 characters. Reading must stop at
  // the room, and Append must see the text as full.
  std::memset(&rec, 0xFF, sizeof rec);
  EXPECT_EQ(rec.AddInfo.Str().size(), 10u);
  EXPECT_EQ(rec.HiScore(1).Name.Str().size(), 15u);
  EXPECT_FALSE(rec.AddInfo.Append('x'));
}

// A record with a field the game never writes is damaged: it is kept beside
// as Config.cfg.bad, byte for byte, and the defaults take its place (as for a
// short file), said once; a record at the edges of every range is read as it is.
TEST(ConfigFile, ADamagedRecordIsKeptAsideAndGivesWayToTheDefaults) {
  TConfigRec good{};
  // The good record is then moved to the edges of what is accepted: full texts, an empty table
  // name, the highest allowed score and a single help page. The tilde and the space are the last
  // and first printable ASCII characters.
  SetConfigDefaults(good);
  good.MusicOn = 0;
  good.Windowed = 1;
  good.SendToWorld = 1;
  good.AddInfo.Set("0123456789");
  good.SessionName.Set("MY GAME!");
  good.PlayerName.Set("~ZED 99~");
  good.LevelsStr.Set("16");
  // The highest score sits in first place, so sorting on load leaves the order alone and the
  // records can be compared byte for byte.
  good.HiScore(1).Score = MaskScore(TableScoreLimit);
  good.HiScore(2).Name.Set("");
  good.HiScore(3).Name.Set("Fifteen letters");
  good.HelpPages = 1;
  struct Case {
    const char* Field;
    std::function<void(TConfigRec&)> Damage;  // nothing: the good record
  };
  // Each case after the first breaks a single field of the good record. Lengths are set directly
  // to one more than the room, 11 for 10 and 16 for 15, and the number limits are passed by
  // exactly one.
  const Case cases[] = {
      {"good", nullptr},
      {"music switch 2", [](TConfigRec& r) { r.MusicOn = 2; }},
      {"sound switch 255", [](TConfigRec& r) { r.SoundOn = 255; }},
      {"window switch 7", [](TConfigRec& r) { r.Windowed = 7; }},
      {"send switch 3", [](TConfigRec& r) { r.SendToWorld = 3; }},
      {"info longer than its room", [](TConfigRec& r) { r.AddInfo.Len = 11; }},
      {"game name with a control byte", [](TConfigRec& r) { r.SessionName.Set("GA\x01E"); }},
      {"player name past ASCII", [](TConfigRec& r) { r.PlayerName.Set("AN\xC3\xA9"); }},
      {"level count not digits", [](TConfigRec& r) { r.LevelsStr.Set("5x"); }},
      {"level count empty", [](TConfigRec& r) { r.LevelsStr.Set(""); }},
      {"table name with DEL", [](TConfigRec& r) { r.HiScore(4).Name.Set("Bo\x7F"); }},
      {"table name longer than its room", [](TConfigRec& r) { r.HiScore(10).Name.Len = 16; }},
      {"score past the table's limit", [](TConfigRec& r) { r.HiScore(7).Score = MaskScore(TableScoreLimit + 1); }},
      {"no help pages", [](TConfigRec& r) { r.HelpPages = 0; }},
      {"more help pages than drawn", [](TConfigRec& r) { r.HelpPages = HelpPageCount + 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    test::TempDir dir;
    const std::string path = dir.Str() + "Config.cfg";
    TConfigRec rec = good;
    if (c.Damage) c.Damage(rec);
    // The save writes what it is given without judging it, so the damage reaches the file and the
    // load has to find it.
    SaveConfig(path, rec);
    const auto written = ReadBytes(path);
    TConfigRec back{};
    const LoadResult r = LoadConfig(path, back);
    if (!c.Damage) {
      EXPECT_FALSE(r.Damaged);
      EXPECT_EQ(std::memcmp(&back, &good, sizeof back), 0) << "read as it is";
      EXPECT_EQ(ReadBytes(path), written) << "and left as it is";
      EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
      continue;
    }
    EXPECT_TRUE(r.Damaged);
    EXPECT_EQ(ReadBytes(path + ".bad"), written) << "kept byte for byte";
    TConfigRec defaults{};
    SetConfigDefaults(defaults);
    // The comparison covers the whole record, so nothing of the damaged one may remain. The
    // sending switch was 1 in it and must be off here, unlike after a short file.
    EXPECT_EQ(std::memcmp(&back, &defaults, sizeof back), 0) << "the defaults in memory";
    TConfigRec again{};
    // A second load finds a sound file, so the player is not told again at the next start.
    EXPECT_FALSE(LoadConfig(path, again).Damaged) << "the defaults were written: said once";
    EXPECT_EQ(std::memcmp(&again, &defaults, sizeof again), 0);
  }
}

// The player is told, in a message box, where the damaged file went.
TEST(ConfigFile, TheFormSaysADamagedFileWasReplaced) {
  test::HarnessOptions o = test::WindowedOptions();
  // One score past the table's limit is enough to have the whole record replaced.
  o.Config.HiScore(1).Score = MaskScore(4'250'584'808u);
  test::Harness h(o);
  ASSERT_EQ(h.Desktop.Messages.size(), 1u);
  EXPECT_NE(h.Desktop.Messages[0].find("Config.cfg.bad"), std::string::npos) << h.Desktop.Messages[0];
  // 1000 is the default score for first place, so the form is running on the defaults and not on
  // the damaged table.
  EXPECT_EQ(UnmaskScore(h->ConfigRec.HiScore(1).Score), 1000u);
}

}  // namespace
}  // namespace tw
