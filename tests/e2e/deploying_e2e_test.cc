// The README's "Deploying" recipes, run as they stand there: each recipe is
// the code block that follows its "<!-- recipe: NAME -->" mark in README.md.
// The DOS board's event runs under the real DOSBox with a DOS NETWRK1.EXE
// that nasm assembles from tests/fixtures/dos/netwrk1.asm; the board loop
// has a stub for the board's own emulator command.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// The recipe's code block, its indentation taken off, "/bbs" replaced by
// `mainDirectory` (without its closing slash), then each of `replaced` by
// its replacement.
std::string recipe(const std::string& name, const std::string& mainDirectory,
                   const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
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
  for (const auto& [from, to] : replaced)
    for (size_t at = 0; (at = block.find(from, at)) != std::string::npos; at += to.size())
      block.replace(at, from.size(), to);
  return block;
}

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The runner as the package installs it, and as this source holds it.
constexpr const char* kInstalledRunner = "/usr/share/tarvelin/tarvelin-dosbox";
const std::string kRunner = std::string(TARVELIN_SOURCE_DIR) + "/contrib/tarvelin-dosbox";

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

// The DOS board's event under DOSBox: the recipe as it stands, or with the
// runner's C: drive one directory above the main directory (where the
// program then starts in C:\BBS). Each case assembles NETWRK1.EXE to exit
// with its errorlevel, which must come back as the meter's exit code.
struct DosCase {
  const char* name;
  int errorlevel;
  bool driveAboveTheMainDirectory;
};

void PrintTo(const DosCase& c, std::ostream* os) { *os << c.name; }

class DosBoxEvent : public Deploying, public ::testing::WithParamInterface<DosCase> {};

TEST_P(DosBoxEvent, RunsTheDosProgramAndBringsItsErrorlevelBack) {
  if (!onPath("dosbox") || !onPath("nasm"))
    GTEST_SKIP() << "dosbox or nasm is not installed (scripts/install-deps.sh installs both)";
  const DosCase& c = GetParam();
  std::string runner = kRunner;
  if (c.driveAboveTheMainDirectory) runner = "\"" + kRunner + " --drive-c " + host.path("..") + "\"";
  std::string event = recipe("dos-event", host.root(), {{kInstalledRunner, runner}});
  ASSERT_NE(event.find("TARVELIN_DOS_RUNNER=" + runner), std::string::npos) << event;
  host.write("../event.sh", event);
  host.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"TESTNET", "NET/", 1}});
  const std::string assemble = "nasm -f bin -DCODE=" + std::to_string(c.errorlevel) + " -o '" +
                               host.path("NETWRK1.EXE") + "' '" + TARVELIN_FIXTURES + "/dos/netwrk1.asm'";
  ASSERT_EQ(std::system(assemble.c_str()), 0) << assemble;
  ASSERT_EQ(host.read("NETWRK1.EXE").substr(0, 2), "MZ");
  // A Linux wrapper of the same name on PATH: the DOS program of the main
  // directory is found first, so the wrapper never runs.
  executable(host, "../bin/NETWRK1.EXE", "#!/bin/sh\n: > WRAPPER.RAN\nexit 9\n");
  // DOSBox starts in about a second; a minute bounds a run that hangs.
  RunResult r = host.run({"-k", "5", "60", "/bin/sh", host.path("../event.sh")}, {path()}, false, "/usr/bin/timeout");
  EXPECT_EQ(r.exitCode, c.errorlevel);
  EXPECT_EQ(host.read("RAN.TXT"), c.driveAboveTheMainDirectory ? " .1|C:\\BBS" : " .1|C:\\");
  // Standard output: the meter's lines, then the program's own; nothing of
  // DOSBox's on either stream.
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\nNETWRK1 ran\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(host.exists("WRAPPER.RAN"));
}

INSTANTIATE_TEST_SUITE_P(Deploying, DosBoxEvent,
                         ::testing::Values(DosCase{"Errorlevel0", 0, false}, DosCase{"Errorlevel3", 3, false},
                                           DosCase{"Errorlevel255", 255, false},
                                           DosCase{"DriveCAboveTheMainDirectory", 3, true}),
                         [](const ::testing::TestParamInfo<DosCase>& p) { return std::string(p.param.name); });

TEST_F(Deploying, BoardLoopRunsTheMeterAndHandsItsExitCodeToTheBoard) {
  std::string loop = recipe("board-loop", host.root());
  ASSERT_NE(loop.find("tarvelin"), std::string::npos) << loop;
  host.write("../board-loop", loop);
  host.writeStub(6);
  // The board's emulator command, standing in for DOSBox (which exits 0
  // after every session): it notes each session's arguments; the first
  // session's batch step leaves network 0 with mail (as ECHO 0 > NETMAIL.N
  // writes it), the second one shuts the board down.
  executable(host, "../bin/dos-run-one",
             "#!/bin/sh\necho \"$*\" >> SESSIONS\nif [ -f SESSION ]; then exit 0; fi\n: > SESSION\n"
             "printf '0 \\r\\n' > NETMAIL.N\n");
  RunResult r = host.run({host.path("../board-loop")}, {path()}, false, "/bin/sh");
  EXPECT_EQ(r.handOffs, std::vector<std::string>{".0"});
  EXPECT_EQ(r.out, "\nTarvelin v1.01: Analyzing TESTNET pending files...\n\n");
  EXPECT_FALSE(host.exists("NETMAIL.N"));
  // The second session got NETWRK1.EXE's exit code, through the meter.
  EXPECT_EQ(host.read("SESSIONS"), "BOARD.BAT\nBOARD.BAT 6\n");
}

}  // namespace
}  // namespace tarvelin::testing
