// The README's "Deploying" recipes, run as they stand there, with stub
// programs for the board's emulator: each recipe is the code block that
// follows its "<!-- recipe: NAME -->" mark in README.md.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// The recipe's code block, its indentation taken off, "/bbs" replaced by
// `mainDirectory` (without its closing slash).
std::string recipe(const std::string& name, const std::string& mainDirectory) {
  std::ifstream readme(std::string(TARVELIN_SOURCE_DIR) + "/README.md");
  std::string line, block;
  bool marked = false, inBlock = false;
  size_t indent = 0;
  while (std::getline(readme, line)) {
    if (!marked) {
      marked = line.find("<!-- recipe: " + name + " -->") != std::string::npos;
      continue;
    }
    if (!inBlock) {
      size_t fence = line.find("```");
      if (fence == std::string::npos) continue;
      inBlock = true;
      indent = fence;
      continue;
    }
    if (line.find("```") != std::string::npos) break;
    block += (line.size() >= indent ? line.substr(indent) : std::string()) + "\n";
  }
  std::string bbs = mainDirectory.substr(0, mainDirectory.size() - 1);
  for (size_t at = 0; (at = block.find("/bbs", at)) != std::string::npos; at += bbs.size())
    block.replace(at, 4, bbs);
  return block;
}

void executable(const TempHost& host, const std::string& rel, const std::string& bytes) {
  host.write(rel, bytes);
  ::chmod(host.path(rel).c_str(), 0755);
}

class Deploying : public ::testing::Test {
 protected:
  void SetUp() override {
    host.standardLayout();
    host.makeDir("../bin");
    // The installed meter, on PATH as the install recipe leaves it.
    std::filesystem::create_symlink(TARVELIN_BINARY, host.path("../bin/tarvelin"));
  }
  std::string path() const { return "PATH=" + host.path("../bin") + ":/usr/bin:/bin"; }
  TempHost host;
};

TEST_F(Deploying, LinuxBoardEvent) {
  std::string script = recipe("linux-event", host.root());
  ASSERT_NE(script.find("tarvelin .1"), std::string::npos) << script;
  host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"TESTNET", "NET/", 1}});
  host.writeStub(5);
  host.write("../event.sh", script);
  RunResult r = host.run({host.path("../event.sh")}, {path()}, false, "/bin/sh");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".1"});
  EXPECT_EQ(r.err, "");
}

TEST_F(Deploying, DosProcessorThroughTheRunner) {
  std::string runner = recipe("run-dos", host.root());
  ASSERT_FALSE(runner.empty());
  executable(host, "../bin/run-dos", runner);
  // The emulator's stand-in: records what it was asked to run, in the
  // directory it was started in, and passes back an exit code.
  executable(host, "../bin/dos-run-one", "#!/bin/sh\necho \"$*\" > DOSRUN.ARGS\nexit 3\n");
  host.write("NETWRK1.EXE", std::string("MZ\x90\x00", 4) + std::string(60, '\0'));
  ::chmod(host.path("NETWRK1.EXE").c_str(), 0755);
  // A Linux wrapper of the same name on PATH: the DOS program of the main
  // directory is found first, so the wrapper never runs.
  executable(host, "../bin/NETWRK1.EXE", "#!/bin/sh\n: > WRAPPER.RAN\nexit 9\n");
  RunResult r = host.run({".0"}, {path(), "TARVELIN_DOS_RUNNER=" + host.path("../bin/run-dos")});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(host.read("DOSRUN.ARGS"), "NETWRK1.EXE .0\n");
  EXPECT_FALSE(host.exists("WRAPPER.RAN"));
  EXPECT_EQ(r.err, "");
}

TEST_F(Deploying, BoardLoopRunsTheMeterForTheNetworkLeft) {
  std::string loop = recipe("board-loop", host.root());
  ASSERT_NE(loop.find("tarvelin"), std::string::npos) << loop;
  host.write("../board-loop", loop);
  // The emulator's stand-in: the first session's batch step leaves network
  // 0 with mail (as ECHO 0 > NETMAIL.N writes it), the second one shuts the
  // board down.
  executable(host, "../bin/dos-run-one",
             "#!/bin/sh\nif [ -f SESSION ]; then exit 1; fi\n: > SESSION\nprintf '0 \\r\\n' > NETMAIL.N\n");
  RunResult r = host.run({host.path("../board-loop")}, {path()}, false, "/bin/sh");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n");
  EXPECT_FALSE(host.exists("NETMAIL.N"));
}

}  // namespace
}  // namespace tarvelin::testing
