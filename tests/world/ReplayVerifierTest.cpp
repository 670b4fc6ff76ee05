// The world server's replays: the golden recordings verify with the picture
// sizes built into the server; another score, other levels, damaged bytes,
// other rules, an address over its budget and a missed deadline do not.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "ReplayVerifier.h"
#include "ShippedPictures.h"
#include "sim/Recording.h"
#include "sim/SimPictures.h"

namespace tw::world {
namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector, not an error here, so a missing golden shows up only as a failed verdict later on.
std::vector<uint8_t> Golden(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/sim/golden/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes, lets `change` edit the fields, and encodes again, so a case differs from its golden in
// the chosen field and not through damaged bytes.
std::vector<uint8_t> Reencoded(const std::vector<uint8_t>& bytes, const std::function<void(TRecording&)>& change) {
  TRecording r = DecodeRecording(bytes).Recording;
  change(r);
  return EncodeRecording(r);
}

// The verdict together with the thread its callback ran on, so that a test can tell where the
// replay was played.
struct Answer {
  ReplayVerdict Verdict;
  std::thread::id Thread;
};

// Turns the callback into a blocking call. The promise lives on this stack frame and is captured
// by reference, so the wait in get() must come before the return. A callback that never comes
// hangs the test, and a second one would make set_value throw.
Answer Check(ReplayVerifier& v, const std::string& address, std::vector<uint8_t> bytes, uint32_t score) {
  std::promise<Answer> p;
  v.Verify(address, std::move(bytes), score,
           [&p](const ReplayVerdict& verdict) { p.set_value({verdict, std::this_thread::get_id()}); });
  return p.get_future().get();
}

TEST(ReplayVerifier, TheBuiltInSizesAreTheArchivesOfThisBuild) {
  const std::string data = std::string(TW_BUILD_DIR) + "/Data/";
  EXPECT_EQ(PicturesFingerprint(ShippedSimPictures()),
            PicturesFingerprint(LoadSimPictures({data + "GameImgs.dxg", data + "MenuImgs.dxg"})));
}

TEST(ReplayVerifier, OnlyARecordingThatPlaysToTheScoreAndItsLevelsIsVerified) {
  // Every case below comes from one address, and seed 1 is played several times over;
  // StepsPerMinute 0 keeps the budget from deciding any of them.
  ReplayVerifier v(ShippedSimPictures(), {.Workers = 2, .StepsPerMinute = 0});
  const std::vector<uint8_t> seed1 = Golden("bot-seed1.twr");
  // Differs is for recordings that are played but do not bear out the claim, such as 3635 for a
  // game that ends at 3630; Refused is for those turned down as they stand.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t score;
    ReplayOutcome outcome;
  } cases[] = {
      {"golden seed 1", seed1, 3630, ReplayOutcome::Verified},
      {"golden seed 4", Golden("bot-seed4.twr"), 1650, ReplayOutcome::Verified},
      {"golden seed 11", Golden("bot-seed11.twr"), 1895, ReplayOutcome::Verified},
      {"golden seed 5, paused", Golden("bot-seed5-paused.twr"), 1230, ReplayOutcome::Verified},
      {"a higher score", seed1, 3635, ReplayOutcome::Differs},
      {"another game's recording", Golden("bot-seed4.twr"), 3630, ReplayOutcome::Differs},
      {"levels it did not win", Reencoded(seed1, [](TRecording& r) { r.Levels = 13; }), 3630, ReplayOutcome::Differs},
      {"a command changed", Reencoded(seed1, [](TRecording& r) { r.Runs[200].Command.Sink ^= true; }), 3630,
       ReplayOutcome::Differs},
      {"truncated", std::vector<uint8_t>(seed1.begin(), seed1.end() - 9), 3630, ReplayOutcome::Refused},
      {"other rules", Reencoded(seed1, [](TRecording& r) { ++r.Rules; }), 3630, ReplayOutcome::Refused},
      {"other pictures", Reencoded(seed1, [](TRecording& r) { ++r.Pictures; }), 3630, ReplayOutcome::Refused},
      {"billions of steps", Reencoded(seed1, [](TRecording& r) {
         // Steps and the single run carry the same count, which still fits 32 bits, so the two
         // agree and only the length is out of bounds.
         r.Steps = 4'000'000'000u;
         r.Runs = {{4'000'000'000u, {}}};
       }), 3630, ReplayOutcome::Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = Check(v, "192.0.2.1", c.bytes, c.score);
    EXPECT_EQ(OutcomeName(a.Verdict.Outcome), std::string(OutcomeName(c.outcome))) << a.Verdict.Why;
    // Refused cases are left out because no thread is promised for an answer given without
    // playing.
    if (c.outcome == ReplayOutcome::Verified || c.outcome == ReplayOutcome::Differs) {
      EXPECT_NE(a.Thread, std::this_thread::get_id()) << "played on the verifier's threads";
    }
  }
}

TEST(ReplayVerifier, AnAddressHasABudgetOfStepsAndAReplayADeadline) {
  const std::vector<uint8_t> seed1 = Golden("bot-seed1.twr");  // 22,178 steps
  {
    // One play of 22,178 steps leaves 7,822 of the 30,000, too few for a second at once; the other
    // address starts with its own full budget.
    ReplayVerifier v(ShippedSimPictures(), {.StepsPerMinute = 30000});
    EXPECT_EQ(Check(v, "192.0.2.1", seed1, 3630).Verdict.Outcome, ReplayOutcome::Verified);
    EXPECT_EQ(Check(v, "192.0.2.1", seed1, 3630).Verdict.Outcome, ReplayOutcome::OverBudget);
    EXPECT_EQ(Check(v, "192.0.2.2", seed1, 3630).Verdict.Outcome, ReplayOutcome::Verified);
  }
  {
    // A deadline that has passed by the replay's turn: given up, not played.
    ReplayVerifier v(ShippedSimPictures(), {.Deadline = std::chrono::milliseconds(0), .StepsPerMinute = 0});
    const Answer a = Check(v, "192.0.2.1", seed1, 3630);
    EXPECT_EQ(a.Verdict.Outcome, ReplayOutcome::Busy) << a.Verdict.Why;
    EXPECT_EQ(a.Verdict.Steps, 0u);
  }
}

}  // namespace
}  // namespace tw::world
