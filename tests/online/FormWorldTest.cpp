// The whole road of a world high score: the game's name entry with the box
// ticked, our world server, and the page the World button opens.
#include <gtest/gtest.h>

#include "WorldServer.h"
#include "game/Scene.h"
#include "platform/Http.h"
#include "support/Harness.h"
#include "ui/Widgets.h"

namespace tw {
namespace {

TEST(WorldHighScores, AResultEnteredWithTheBoxTickedShowsOnTheWorldPage) {
  world::WorldServerOptions so;
  so.Port = 0;
  world::WorldServer server(so);
  const int port = server.Start();
  auto http = CreateCurlHttp(std::chrono::milliseconds(5000));

  test::HarnessOptions o = test::WindowedOptions();
  o.Config.SendToWorld = 1;
  o.Config.AddInfo.Set("Reef9");
  o.Create = false;
  test::Harness h(o);
  h->IdHTTP1 = http.get();
  h->PublisherSite = "http://127.0.0.1:" + std::to_string(port);
  h->FormCreate();
  h->Players[0] = h->DXSpriteEngine1.Add<TPlayer>(h.F(), 0);
  h->Players[0]->Score() = MaskScore(7770);
  for (int k = 1; k <= 7; ++k) Kill(h->MenuBtn[k]);
  h->CurScreen = "Game";
  h->GameEnded = true;
  h->EndGame();
  ASSERT_EQ(h->CurScreen, "EnterName");
  for (char c : std::string("CAPTAIN")) h.Press(vk::Key(c), {true, false, false});
  h.Press(vk::Return);
  EXPECT_TRUE(h.Desktop.Messages.empty()) << h.Desktop.Messages.front();
  ASSERT_EQ(h->CurScreen, "HiScores");

  h.Click(400, 475);  // "World"
  ASSERT_EQ(h.Desktop.Opened.size(), 1u);
  const std::string page = http->Get(h.Desktop.Opened[0]);
  EXPECT_NE(page.find("CAPTAIN"), std::string::npos);
  EXPECT_NE(page.find("7770"), std::string::npos);
  EXPECT_NE(page.find("Reef9"), std::string::npos);

  // With the server gone the name entry stays, and says why.
  server.Stop();
  h.Press(vk::Escape);
  h->Players[0] = h->DXSpriteEngine1.Add<TPlayer>(h.F(), 0);
  h->Players[0]->Score() = MaskScore(9999);
  for (int k = 1; k <= 7; ++k) Kill(h->MenuBtn[k]);
  h->CurScreen = "Game";
  h->EndGame();
  ASSERT_EQ(h->CurScreen, "EnterName");
  h.Press(vk::Return);
  EXPECT_EQ(h->CurScreen, "EnterName");
  EXPECT_EQ(h.Desktop.Messages, (std::vector<std::string>{"Can't connect to server!"}));
  EXPECT_EQ(h->ConfigRec.HiScore(1).Name.Str(), "CAPTAIN");
}

}  // namespace
}  // namespace tw
