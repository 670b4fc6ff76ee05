// The operator's side of the real program: a config file, the commands run
// beside a serving instance on the same SQLite file, and the metrics.
#include <gtest/gtest.h>

#include <filesystem>

#include "WorldClient.h"

namespace tw::worldtest {
namespace {

std::string Command(const std::string& args, int& status) {
  std::string out;
  FILE* p = popen((std::string(TW_WORLD_PROGRAM) + " " + args + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

TEST(Operator, ConfigFileAndCommandsBesideARunningServer) {
  char dir[] = "/tmp/tw-op-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string db = std::string(dir) + "/world.db", conf = std::string(dir) + "/world.conf";
  std::ofstream(conf) << "# the operator's settings\ndb = " << db << "\nscore-cap = 1000\n  list-length=2\n";
  ServerProcess server({"--config", conf});
  auto submit = [&](const char* name, uint32_t score) {
    return Fetch(server.Port, SubmitPath(name, score, TokenOf(Fetch(server.Port, VersionPath)))).Status;
  };
  EXPECT_EQ(submit("Ann", 5), 200);
  EXPECT_EQ(submit("Bob", 7), 200);
  EXPECT_EQ(submit("Bob", 9), 200);
  EXPECT_EQ(submit("Big", 1001), 403);  // over the cap from the file
  const std::string page = "/cgi/version.pl?prg=Tarnwick&show&type=0";
  EXPECT_EQ(Fetch(server.Port, page).Body.find(">Ann<"), std::string::npos);  // two rows only

  // The ban is typed in other capitals: it takes Bob all the same, and every
  // spelling of the name from now on.
  int status = 0;
  EXPECT_NE(Command("ban bOB --config " + conf, status).find("2 entries removed"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(submit("Bob", 11), 403);
  EXPECT_EQ(submit("BOB", 11), 403);
  EXPECT_EQ(Command("banned --config " + conf, status), "bob\n");
  EXPECT_NE(Fetch(server.Port, page).Body.find(">Ann<"), std::string::npos);
  EXPECT_EQ(Fetch(server.Port, page).Body.find(">Bob<"), std::string::npos);

  const std::string backup = std::string(dir) + "/copy.db";
  Command("backup " + backup + " --db " + db, status);
  EXPECT_EQ(status, 0);
  const std::string listed = Command("list --db " + backup, status);
  ASSERT_NE(listed.find("Ann"), std::string::npos) << listed;
  const std::string id = listed.substr(listed.find('\n') + 1, listed.find(' ', listed.find('\n')) - listed.find('\n') - 1);
  Command("delete " + id + " --db " + db, status);
  EXPECT_EQ(status, 0);
  Command("delete " + id + " --db " + db, status);
  EXPECT_EQ(status, 1);  // already gone
  EXPECT_EQ(Fetch(server.Port, page).Body.find(">Ann<"), std::string::npos);

  // What happened, as the metrics tell it.
  const std::string metrics = Fetch(server.Port, "/metrics").Body;
  for (const char* line : {"tarnwick_submissions_total{outcome=\"stored\"} 3\n",
                           "tarnwick_submissions_total{outcome=\"over_cap\"} 1\n",
                           "tarnwick_submissions_total{outcome=\"banned\"} 2\n",
                           "tarnwick_requests_total{route=\"submit\",status=\"403\"} 3\n",
                           "tarnwick_requests_total{route=\"version\",status=\"200\"} 6\n",
                           "tarnwick_request_duration_seconds_count{route=\"submit\"} 6\n",
                           "tarnwick_request_duration_seconds_bucket{route=\"version\",le=\"+Inf\"} 6\n"})
    EXPECT_NE(metrics.find(line), std::string::npos) << line << metrics;

  std::ofstream(conf, std::ios::app) << "workers = many\n";
  Command("list --config " + conf, status);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(server.Signal(SIGTERM), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw::worldtest

namespace tw::worldtest {
namespace {

// The traps of a mistyped command line: a command never makes a database it
// was not asked to make, and --help and --version read and make nothing
// (the program is copied where an installed one lives: no Data beside it,
// its settings folder under $XDG_DATA_HOME).
TEST(Operator, CommandsMakeNoDatabaseOrFolderUnasked) {
  char dir[] = "/tmp/tw-op-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string d = dir;
  std::filesystem::create_directories(d + "/bin");
  std::filesystem::copy_file(TW_WORLD_PROGRAM, d + "/bin/tarnwick-world");
  const std::string run = "XDG_DATA_HOME=" + d + "/xdg HOME=" + d + "/home " + d + "/bin/tarnwick-world ";
  struct Case {
    std::string Args;
    int Status;
    const char* Says;
    std::vector<std::string> Made;  // files that exist afterwards, beside the temporary folder's own
  } cases[] = {
      {"--help", 0, "usage: tarnwick-world", {}},
      {"--version", 0, "tarnwick-world 1.", {}},
      {"ban Bob --config " + d + "/missing.conf --help", 0, "usage:", {}},
      {"ban Bob --db " + d + "/wrold.db", 1, "no such database", {}},
      {"list --db " + d + "/wrold.db", 1, "no such database", {}},
      {"backup " + d + "/copy.db --db " + d + "/wrold.db", 1, "no such database", {}},
      {"banned --db " + d + "/world.db --create", 0, "", {"world.db"}},
      {"ban Bob --db " + d + "/world.db", 0, "banned Bob, 0 entries removed", {"world.db"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    int status = -1;
    std::string out;
    FILE* p = popen((run + c.Args + " 2>&1").c_str(), "r");
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int rc = pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    EXPECT_EQ(status, c.Status) << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(d))
      if (e.path().filename() != "bin") made.push_back(e.path().filename());
    EXPECT_EQ(made, c.Made);
  }
  std::filesystem::remove_all(d);
}

}  // namespace
}  // namespace tw::worldtest
