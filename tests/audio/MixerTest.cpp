// The SDL_mixer backend, run on SDL's file-writing ("disk") audio driver so that
// what would reach the speaker can be read back and measured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Audio.h"
#include "platform/Types.h"

namespace fs = std::filesystem;

namespace {

std::string SongPath(const char* name) { return std::string(TW_BUILD_DIR) + "/Sound/" + name; }

// Every test gets a folder of its own, named after the process and the test, so parallel runs
// never share an output file. Open starts a mixer on the disk driver; Render then plays something
// into it and hands back what was written.
class Mixer : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tw-audio-" + std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    out_ = dir_ / "out.raw";
  }
  void TearDown() override {
    // The device goes first, so that nothing is still writing into the folder when it is deleted.
    audio.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The disk driver writes 44100 Hz 16-bit stereo to out_, one 1024-frame
  // buffer every `delayMs` of wall time (23 ms would be real time).
  void Open(int delayMs) {
    // SDL reads these when the device is opened, so they have to be set before the mixer is
    // created.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
    audio = tw::CreateMixerAudio();
    ASSERT_TRUE(audio->HasDevice());
  }

  uintmax_t Written() {
    // The error code form keeps a file that does not exist yet from throwing; it counts as 0
    // bytes.
    std::error_code ec;
    auto n = fs::file_size(out_, ec);
    return ec ? 0 : n;
  }

  // Renders `seconds` of whatever starts now; returns the samples (interleaved stereo).
  std::vector<int16_t> Render(double seconds, const std::function<void()>& start) {
    // Rounded down to a whole stereo frame of 4 bytes, or left and right could swap when read
    // back: 4099 becomes 4096.
    uintmax_t from = Written() & ~uintmax_t{3};
    start();
    // Whole frames times 4 bytes: 3.0 seconds is 132300 frames, or 529200 bytes.
    uintmax_t want = static_cast<uintmax_t>(seconds * 44100) * 4;
    // Wall time, so that a stalled device ends the wait. What was written by then is still
    // returned, only shorter.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Written() < from + want && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // After this the fixture has no mixer: a test must call Open again before it plays anything
    // more.
    audio.reset();  // closes the device and flushes the file
    std::ifstream in(out_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<int16_t> s(want / 2);
    in.read(reinterpret_cast<char*>(s.data()), static_cast<std::streamsize>(want));
    // A short read shrinks the result; the zeros left in the buffer would otherwise be measured as
    // silence.
    s.resize(in.gcount() / 2);
    return s;
  }

  fs::path dir_, out_;
  std::unique_ptr<tw::IAudioDevice> audio;
};

struct Level {
  double RmsDb = -200, PeakDb = -200;
  // Starts at the top of the scale so that the minimum can only fall. Input shorter than half a
  // second leaves it at 0.
  double QuietestHalfSecondDb = 0;
  size_t AtFullScale = 0;
};

Level Measure(const std::vector<int16_t>& s) {
  Level l;
  double sum = 0, peak = 0, window = 0;
  const size_t half = 44100;  // half a second of stereo samples
  l.QuietestHalfSecondDb = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double x = s[i] / 32768.0;
    sum += x * x;
    window += x * x;
    peak = std::max(peak, std::fabs(x));
    if (s[i] == 32767 || s[i] == -32768) ++l.AtFullScale;
    // The windows do not overlap, and an unfinished one at the end is dropped: 3.0 seconds gives
    // six.
    if ((i + 1) % half == 0) {
      // The tiny term keeps the logarithm finite: pure silence comes out as -200 dB.
      l.QuietestHalfSecondDb = std::min(l.QuietestHalfSecondDb, 10 * std::log10(window / half + 1e-20));
      window = 0;
    }
  }
  l.RmsDb = 10 * std::log10(sum / s.size() + 1e-20);
  // The factor is 20 because the peak is an amplitude, while the mean square above is a power and
  // takes 10. Silence therefore gives -400 here.
  l.PeakDb = 20 * std::log10(peak + 1e-20);
  return l;
}

TEST_F(Mixer, BothSongsLoadAndSoundNeitherSilentNorClipped) {
  for (const char* song : {"1.xm", "2.xm"}) {
    SCOPED_TRACE(song);
    // Render closed the device in the round before, so each song opens it anew. One millisecond
    // per 23 ms buffer renders far faster than real time.
    Open(1);
    int32_t h = audio->SongLoadFromFile(SongPath(song));
    ASSERT_NE(0, h);
    auto samples = Render(3.0, [&] { audio->SongPlay(h); });
    // At least 2 of the 3 seconds must have arrived, 176400 samples, before the levels mean
    // anything.
    ASSERT_GE(samples.size(), 44100u * 2 * 2);
    Level l = Measure(samples);
    EXPECT_GT(l.RmsDb, -32.0);
    EXPECT_LT(l.RmsDb, -10.0);
    EXPECT_GT(l.PeakDb, -20.0);
    EXPECT_LT(l.PeakDb, -1.0);
    EXPECT_EQ(0u, l.AtFullScale);
    EXPECT_GT(l.QuietestHalfSecondDb, -45.0) << "a silent stretch";
  }
}

TEST_F(Mixer, EffectsReachTheOutput) {
  Open(1);
  auto samples = Render(1.5, [&] { audio->PlayWave("Level"); });
  Level l = Measure(samples);
  EXPECT_GT(l.PeakDb, -12.0);
  EXPECT_EQ(0u, l.AtFullScale);
}

// The mix: each effect, heard alone over its length, sits within 6 dB of the
// menu song's level and never reaches full scale.
TEST_F(Mixer, EffectsSitWithinSixDbOfTheMusicAndNeverClip) {
  Open(4);
  int32_t h = audio->SongLoadFromFile(SongPath("1.xm"));
  ASSERT_NE(0, h);
  // The yardstick for all the effects below, measured once. Render closes the mixer, hence the
  // Open at the top of the loop.
  const Level music = Measure(Render(3.0, [&] { audio->SongPlay(h); }));
  const struct {
    const char* Name;
    double Seconds;
  } effects[] = {{"Up", 4.7}, {"Poimal", 0.07}, {"Level", 1.8}, {"Over", 0.8}};
  for (const auto& e : effects) {
    SCOPED_TRACE(e.Name);
    Open(4);
    // Measured from the effect's first sound, over its length.
    auto s = Render(e.Seconds + 0.2, [&] { audio->PlayWave(e.Name); });
    const auto first = std::find_if(s.begin(), s.end(), [](int16_t x) { return x != 0; });
    // The lead-in of zeros is skipped. Clearing the lowest bit starts the cut on a left sample: a
    // first sound at index 1001 gives 1000.
    const size_t from = static_cast<size_t>(first - s.begin()) & ~size_t{1};
    // With no sound at all, the search ends at the end of the data and this stops the test before
    // an empty cut is measured.
    ASSERT_LT(from, s.size()) << "silent";
    // Silence after the effect would pull its RMS down, so only its own length counts: 0.07
    // seconds is 3087 frames, or 6174 samples.
    const size_t n = std::min(s.size() - from, static_cast<size_t>(e.Seconds * 44100) * 2);
    const Level l = Measure(std::vector<int16_t>(s.begin() + static_cast<std::ptrdiff_t>(from),
                                                 s.begin() + static_cast<std::ptrdiff_t>(from + n)));
    EXPECT_NEAR(l.RmsDb, music.RmsDb, 6.0) << "music at " << music.RmsDb << " dB";
    EXPECT_EQ(0u, l.AtFullScale);
    EXPECT_LT(l.PeakDb, -1.0);
  }
}

TEST_F(Mixer, CopyLimits) {
  // Slow the device right down (a 23 ms buffer per half second) so even the
  // short selection click is still sounding while we count.
  Open(500);
  // The counts follow each effect's MaxPlayingCount: 0 sets no limit, so three plays give three
  // copies, while 1 holds it at one.
  struct Case {
    const char* Name;
    int ExpectedAfterThreePlays;
  } cases[] = {{"Up", 3}, {"Poimal", 1}, {"Level", 3}, {"Over", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    int i = audio->Find(c.Name);
    for (int k = 0; k < 3; ++k) audio->PlayWave(i);
    EXPECT_EQ(c.ExpectedAfterThreePlays, audio->PlayingCopies(i));
    // One stop ends all copies of the effect, not just the latest.
    audio->StopWave(i);
    EXPECT_EQ(0, audio->PlayingCopies(i));
  }
  // Stopping one item leaves the others alone; stop-all silences everything.
  audio->PlayWave("Up");
  audio->PlayWave("Level");
  audio->StopWave("Level");
  EXPECT_EQ(1, audio->PlayingCopies(audio->Find("Up")));
  audio->StopAll();
  for (int i = 0; i < audio->Count(); ++i) EXPECT_EQ(0, audio->PlayingCopies(i));
}

TEST_F(Mixer, ManyCopiesWidenTheMixer) {
  // At 300 ms per buffer the first copies are still sounding when the last one starts. Forty is
  // well above the eight channels SDL_mixer opens by default, so the backend has to allocate more.
  Open(300);
  int up = audio->Find("Up");
  for (int k = 0; k < 40; ++k) audio->PlayWave(up);
  EXPECT_EQ(40, audio->PlayingCopies(up));
}

TEST_F(Mixer, SongHandles) {
  Open(300);
  // A file that exists but holds no music must fail in the same way as a missing one, with handle
  // 0.
  fs::path junk = dir_ / "junk.xm";
  std::ofstream(junk) << "not music at all";

  int32_t menu = audio->SongLoadFromFile(SongPath("1.xm"));
  int32_t play = audio->SongLoadFromFile(SongPath("2.xm"));
  int32_t again = audio->SongLoadFromFile(SongPath("1.xm"));
  EXPECT_NE(0, menu);
  EXPECT_NE(0, play);
  EXPECT_NE(0, again);
  EXPECT_NE(menu, again) << "every load is a new handle";
  EXPECT_NE(menu, play);
  EXPECT_EQ(0, audio->SongLoadFromFile((dir_ / "missing.xm").string()));
  EXPECT_EQ(0, audio->SongLoadFromFile(junk.string()));

  // Loading alone starts nothing.
  EXPECT_EQ(0, audio->SongHeard());
  audio->SongPlay(menu);
  EXPECT_EQ(menu, audio->SongHeard());
  audio->SongPlay(play);
  EXPECT_EQ(play, audio->SongHeard()) << "in place of the song before";
  EXPECT_NE(0, audio->SongLoadFromFile(SongPath("1.xm")));
  EXPECT_EQ(play, audio->SongHeard()) << "loading does not stop the song heard";
  audio->SongStop(0);
  EXPECT_EQ(play, audio->SongHeard()) << "stop with handle 0 does nothing";
  audio->SongPlay(12345);
  EXPECT_EQ(play, audio->SongHeard()) << "an unknown handle does nothing";
  audio->SongStop(play);
  EXPECT_EQ(0, audio->SongHeard());
  // The second handle to the same file still plays after other songs have been played and stopped.
  audio->SongPlay(again);
  EXPECT_EQ(again, audio->SongHeard());
}

TEST_F(Mixer, InstancesShareTheDevice) {
  Open(300);
  auto second = tw::CreateMixerAudio();
  int32_t h = second->SongLoadFromFile(SongPath("2.xm"));
  ASSERT_NE(0, h);
  // The song was loaded through the second instance, so playing it below shows that neither device
  // nor handle depended on the first.
  audio.reset();  // the first one goes; the device stays open for the second
  EXPECT_TRUE(second->HasDevice());
  second->SongPlay(h);
  EXPECT_EQ(h, second->SongHeard());
  second->PlayWave("Up");
  EXPECT_EQ(1, second->PlayingCopies(second->Find("Up")));
  second.reset();
  // And a fresh one opens it again.
  Open(300);
  EXPECT_NE(0, audio->SongLoadFromFile(SongPath("1.xm")));
}

TEST_F(Mixer, NoDeviceIsSilentButWorks) {
  // Set here and not through Open, which insists on a device. Open overwrites the variable, so the
  // other tests are not affected.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  audio = tw::CreateMixerAudio();
  EXPECT_FALSE(audio->HasDevice());
  int32_t h = audio->SongLoadFromFile(SongPath("1.xm"));
  EXPECT_NE(0, h) << "a valid song still loads";
  EXPECT_EQ(0, audio->SongLoadFromFile((dir_ / "missing.xm").string()));
  audio->SongPlay(h);
  audio->SongStop(h);
  audio->SongStop(0);
  EXPECT_NO_THROW(audio->PlayWave("Up"));
  EXPECT_NO_THROW(audio->StopAll());
  // There are four built-in effects, so index 7 is out of range, and that is reported even without
  // a device.
  EXPECT_THROW(audio->PlayWave(7), tw::PlatformError);
}

}  // namespace
