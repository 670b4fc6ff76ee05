/*
 * Checks what happens when a finished game's result is sent to the world list, using a scripted
 * HTTP double that keeps the requested addresses. The fixture takes a harness straight to name
 * entry with a score and a typed name; the tests script replies, press keys, and look at the
 * requests, the screen and the local table. A last test opens the world page from the high scores.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/Scene.h"
#include "online/InfoCode.h"
#include "support/Doubles.h"
#include "platform/Http.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

using test::Harness;
using test::HarnessOptions;

struct NameEntryWithWorld : ::testing::Test {
  // Declared before h so that it is destroyed after it, since the game holds a pointer to it.
  RecordingHttp http;
  std::unique_ptr<Harness> h;
  void SetUp() override {
    HarnessOptions o = test::WindowedOptions();
    o.Config.SendToWorld = 1;
    o.Config.AddInfo.Set("B0AT");
    // Creation is put off so that the HTTP double is in place before FormCreate runs.
    o.Create = false;
    h = std::make_unique<Harness>(o);
    (*h)->IdHTTP1 = &http;
    (*h)->FormCreate();
    Harness& H = *h;
    // Sets up the end of a game by hand instead of playing one: a player with a masked score, no
    // menu buttons, and the game marked as ended.
    H->Players[0] = H->DXSpriteEngine1.Add<TPlayer>(H.F(), 0);
    H->Players[0]->Score() = MaskScore(4321);
    for (int k = 1; k <= 7; ++k) Kill(H->MenuBtn[k]);
    H->CurScreen = "Game";
    H->GameEnded = true;
    H->EndGame();
    ASSERT_EQ(H->CurScreen, "EnterName");
    for (char c : std::string("ANN")) H.Press(vk::Key(c), {true, false, false});
  }
};

TEST_F(NameEntryWithWorld, ASuccessfulSubmissionSendsTheRecordAndEntersTheTable) {
  http.Script = {RecordingHttp::Body("OK|1|2|3|TOKEN42|x"), RecordingHttp::Body("thanks")};
  h->Press(vk::Return);
  ASSERT_EQ(http.Urls.size(), 2u);
  EXPECT_EQ(http.Urls[0], online::VersionUrl(TW_PUBLISHER_SITE));
  const std::string prefix = online::SubmitUrl(TW_PUBLISHER_SITE, "");
  // rfind from position 0 tests that the address starts with the prefix; what follows it is the
  // encoded record.
  ASSERT_EQ(http.Urls[1].rfind(prefix, 0), 0u);
  auto record = online::DecodeInfo(http.Urls[1].substr(prefix.size()));
  ASSERT_TRUE(record.has_value());
  // Compares up to and including "|z=" and leaves the value after it unchecked. The p field is
  // TOKEN42, the fifth field of the first reply.
  EXPECT_EQ(record->substr(0, record->find("|z=") + 3), "type=0|name=ANN|score=4321|key=X|p=TOKEN42|add=B0AT|z=");
  EXPECT_EQ((*h)->CurScreen, "HiScores");
  EXPECT_EQ((*h)->ConfigRec.HiScore(1).Name.Str(), "ANN");
}

TEST_F(NameEntryWithWorld, AnUnusableServerKeepsTheNameEntryAndTheTable) {
  // None of these begins with exactly "OK": one is in lower case, one has a leading space, one is
  // cut short. Name entry stays open after each, so the next pass can press Enter again.
  for (const char* reply : {"ok|1|2|3|4|5", " OK|1|2|3|4", "O"}) {
    http.Script = {RecordingHttp::Body(reply)};
    http.Urls.clear();
    h->Press(vk::Return);
    EXPECT_EQ(http.Urls.size(), 1u) << reply << ": nothing is submitted";
    EXPECT_EQ((*h)->CurScreen, "EnterName") << reply;
    EXPECT_EQ((*h)->ConfigRec.HiScore(1).Name.Str(), "Anonymous") << reply;
    EXPECT_FALSE((*h)->Sending);
    EXPECT_TRUE((*h)->SendCheck->Shown);
  }
  http.Script = {RecordingHttp::Failure()};
  h->Press(vk::Return);
  EXPECT_EQ(h->Desktop.Messages.back(), "Can't connect to server!");
  EXPECT_EQ((*h)->CurScreen, "EnterName");
  // Unticking the box keeps the result locally.
  h->Click(385, 390);
  h->Press(vk::Return);
  EXPECT_EQ((*h)->CurScreen, "HiScores");
}

// Without a server, keys alone leave name entry: a key unticks "Send the
// result" (and ticks it again), Escape keeps the result here without sending.
TEST_F(NameEntryWithWorld, KeysAloneLeaveNameEntryWithoutAServer) {
  struct Case {
    const char* Name;
    std::vector<int> Keys;  // after one failed Enter
    // It is 1 in each case: the keys after the failed Enter must send nothing, even with the box
    // ticked again.
    size_t Requests;        // in all, the failed one included
  };
  const Case cases[] = {
      {"Down unticks, Enter", {vk::Down, vk::Return}, 1},
      {"Tab unticks, Enter", {vk::Tab, vk::Return}, 1},
      {"Up twice ticks again, Esc", {vk::Up, vk::Up, vk::Escape}, 1},
      {"Esc", {vk::Escape}, 1},
  };
  for (const Case& c : cases) {
    // Run again by hand because each case ends on the high scores with ANN in the table. The HTTP
    // double is shared between cases, so its addresses are cleared too.
    SetUp();
    http.Urls.clear();
    http.Script = {RecordingHttp::Failure()};
    h->Press(vk::Return);
    ASSERT_EQ((*h)->CurScreen, "EnterName") << c.Name;
    for (int k : c.Keys) h->Press(k);
    EXPECT_EQ(http.Urls.size(), c.Requests) << c.Name;
    EXPECT_EQ((*h)->CurScreen, "HiScores") << c.Name;
    EXPECT_EQ((*h)->ConfigRec.HiScore(1).Name.Str(), "ANN") << c.Name;
    EXPECT_EQ(UnmaskScore((*h)->ConfigRec.HiScore(1).Score), 4321u) << c.Name;
  }
  // The tick is what the keys left it as.
  SetUp();
  // Down and Tab act on the same tick: the first clears it, the second sets it again.
  h->Press(vk::Down);
  EXPECT_EQ((*h)->ConfigRec.SendToWorld, 0);
  h->Press(vk::Tab);
  EXPECT_EQ((*h)->ConfigRec.SendToWorld, 1);
}

TEST(WorldPage, TheWorldButtonOpensTheListInTheBrowser) {
  Harness h(test::WindowedOptions());
  h->MenuSel = 3;
  h.Press(vk::Return);
  h.Click(400, 475);
  ASSERT_EQ(h.Desktop.Opened.size(), 1u);
  EXPECT_EQ(h.Desktop.Opened[0], online::WorldPageUrl(TW_PUBLISHER_SITE));
}

}  // namespace
}  // namespace tw
