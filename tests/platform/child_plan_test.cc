// The platform's start plan for a child: where the program is found, what
// kind it is, and how a DOS program's runner is taken from the environment.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/posix_platform.h"
#include "support/fake_platform.h"
#include "support/temp_host.h"

namespace tarvelin::platform {
namespace {

using testing::InDirectory;
using testing::TempHost;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The name pointer is kept, not copied, so it must outlive this object; the tests here pass
  // string literals. An empty value still sets the variable, which is not the same as leaving it
  // unset.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv runs, since a pointer from getenv may not stay valid
    // once the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, so the destructor unsets it instead of leaving an
  // empty one behind.
  std::optional<std::string> old_;
};

// Writes the file first, then gives it mode 755; host.write alone leaves a file that may not be
// executed. A rel such as "../bin/run-dos" lands beside the host's root, not in it.
void executable(const TempHost& host, const std::string& rel, const std::string& bytes) {
  host.write(rel, bytes);
  ::chmod(host.path(rel).c_str(), 0755);
}

struct KindCase {
  const char* name;
  // A std::string, so that a case can hold NUL bytes; such a case must give its length.
  std::string bytes;
  ProgramKind kind;
};

class ProgramKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ProgramKinds, TakenFromTheFirstBytes) {
  TempHost host;
  executable(host, "NETWRK1.EXE", GetParam().bytes);
  // The plan's path is expected relative to the current directory, so the root must be entered
  // before planChild is called.
  InDirectory in(host.root());
  PosixPlatform os;
  ChildPlan plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.path, "./NETWRK1.EXE");
  EXPECT_EQ(plan.kind, GetParam().kind);
}

// "\x7F" stands apart from "ELF" because E is a hex digit and would be read into the escape. The
// length 4 keeps the NUL that ends the Dos bytes. Script and ShellText differ only in the "#!"
// line, and a lone M is too short for the MZ mark.
INSTANTIATE_TEST_SUITE_P(
    Platform, ProgramKinds,
    ::testing::Values(KindCase{"Elf", std::string("\x7F" "ELF\x02\x01\x01", 7), ProgramKind::Native},
                      KindCase{"Script", "#!/bin/sh\nexit 0\n", ProgramKind::Script},
                      KindCase{"Dos", std::string("MZ\x90\x00", 4), ProgramKind::DosExecutable},
                      KindCase{"ShellText", "exit 0\n", ProgramKind::Other},
                      KindCase{"Empty", "", ProgramKind::Other},
                      KindCase{"OneByteM", "M", ProgramKind::Other}),
    [](const ::testing::TestParamInfo<KindCase>& p) { return std::string(p.param.name); });

TEST(ChildPlan, RunnerWordsAndTheRunnerFoundOnPath) {
  TempHost host;
  executable(host, "NETWRK1.EXE", std::string("MZ", 2));
  host.makeDir("../bin");
  executable(host, "../bin/run-dos", "#!/bin/sh\n");
  std::filesystem::path bin = std::filesystem::path(host.path("../bin")).lexically_normal();
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  // Spaces and tabs both separate words, and runs of them, or those at the ends, give no empty
  // words: this value yields exactly four.
  ScopedEnv runner("TARVELIN_DOS_RUNNER", "  run-dos\t-q  --conf=a b ");
  InDirectory in(host.root());
  PosixPlatform os;
  // Asked for in lower case, yet the plan gives the name as it is spelled on disk.
  ChildPlan plan = os.planChild("netwrk1.exe");
  EXPECT_EQ(plan.path, "./NETWRK1.EXE");
  EXPECT_EQ(plan.runner, (std::vector<std::string>{"run-dos", "-q", "--conf=a", "b"}));
  EXPECT_EQ(plan.runnerPath, (bin / "run-dos").string());
}

TEST(ChildPlan, EmptyRunnerCountsAsNone) {
  TempHost host;
  executable(host, "NETWRK1.EXE", std::string("MZ", 2));
  // Nothing but blanks splits into no words, so there is no runner to look up, while the kind is
  // still told.
  ScopedEnv runner("TARVELIN_DOS_RUNNER", " \t ");
  InDirectory in(host.root());
  PosixPlatform os;
  ChildPlan plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.kind, ProgramKind::DosExecutable);
  EXPECT_TRUE(plan.runner.empty());
  EXPECT_TRUE(plan.runnerPath.empty());
}

TEST(ChildPlan, CurrentDirectoryBeforePathAndPathInItsOrder) {
  TempHost host;
  host.makeDir("../a");
  host.makeDir("../b");
  executable(host, "../a/Netwrk1.Exe", "#!/bin/sh\n");
  executable(host, "../b/NETWRK1.EXE", "#!/bin/sh\n");
  std::string a = std::filesystem::path(host.path("../a")).lexically_normal().string();
  std::string b = std::filesystem::path(host.path("../b")).lexically_normal().string();
  // PATH holds these two directories alone, so once both files are gone the last search finds
  // nothing.
  ScopedEnv path("PATH", a + ":" + b);
  InDirectory in(host.root());
  PosixPlatform os;
  // The earlier directory wins even though b holds the name exactly as asked.
  EXPECT_EQ(os.planChild("NETWRK1.EXE").path, a + "/Netwrk1.Exe");
  executable(host, "netwrk1.exe", "#!/bin/sh\n");
  EXPECT_EQ(os.planChild("NETWRK1.EXE").path, "./netwrk1.exe");
  std::filesystem::remove(host.path("netwrk1.exe"));
  std::filesystem::remove(host.path("../a/Netwrk1.Exe"));
  EXPECT_EQ(os.planChild("NETWRK1.EXE").path, b + "/NETWRK1.EXE");
  std::filesystem::remove(host.path("../b/NETWRK1.EXE"));
  EXPECT_EQ(os.planChild("NETWRK1.EXE").path, "");
}

// A file of the name that may not be executed is noted, whether or not a
// program is found after it; the kind it would be is told too.
TEST(ChildPlan, FileThatMayNotBeExecutedIsNoted) {
  TempHost host;
  host.makeDir("../bin");
  std::string bin = std::filesystem::path(host.path("../bin")).lexically_normal().string();
  ScopedEnv path("PATH", bin);
  InDirectory in(host.root());
  PosixPlatform os;
  host.write("NETWRK1.EXE", "#!/bin/sh\n");  // mode 644
  ChildPlan plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.path, "");
  EXPECT_EQ(plan.notExecutable, "./NETWRK1.EXE");
  EXPECT_EQ(plan.notExecutableKind, ProgramKind::Script);
  // The search goes on past the file that may not run and finds this one, but the plan still notes
  // the first.
  executable(host, "../bin/netwrk1.exe", "#!/bin/sh\n");
  plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.path, bin + "/netwrk1.exe");
  EXPECT_EQ(plan.notExecutable, "./NETWRK1.EXE");
  std::filesystem::remove(host.path("NETWRK1.EXE"));
  host.write("NETWRK1.EXE", std::string("MZ", 2));
  std::filesystem::remove(host.path("../bin/netwrk1.exe"));
  plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.notExecutableKind, ProgramKind::DosExecutable);
  // The file has to go first, as a directory cannot be made under a name in use.
  std::filesystem::remove(host.path("NETWRK1.EXE"));
  host.makeDir("NETWRK1.EXE");  // a directory is no file that may not run
  EXPECT_EQ(os.planChild("NETWRK1.EXE").notExecutable, "");
}

struct InterpreterCase {
  const char* name;
  std::string script;
  std::string interpreter;
  // Empty when the interpreter can be run, and also when the line names none.
  std::string problem;
};

class Interpreters : public ::testing::TestWithParam<InterpreterCase> {};

TEST_P(Interpreters, AsTheKernelReadsTheLine) {
  TempHost host;
  host.makeDir("sub");
  // Written without execute permission, for the NotExecutable case.
  host.write("plain", "");
  executable(host, "NETWRK1.EXE", GetParam().script);
  InDirectory in(host.root());
  PosixPlatform os;
  ChildPlan plan = os.planChild("NETWRK1.EXE");
  EXPECT_EQ(plan.kind, ProgramKind::Script);
  EXPECT_EQ(plan.interpreter, GetParam().interpreter);
  EXPECT_EQ(plan.interpreterProblem, GetParam().problem);
}

// Blanks after "#!" are skipped and the argument "-e" is left out of the interpreter. Only the
// newline ends the line, so a carriage return stays in the name and "/bin/sh\r" does not exist.
INSTANTIATE_TEST_SUITE_P(
    Platform, Interpreters,
    ::testing::Values(InterpreterCase{"Found", "#!/bin/sh -e\n", "/bin/sh", ""},
                      InterpreterCase{"SpacesFirst", "#! \t/bin/sh\n", "/bin/sh", ""},
                      InterpreterCase{"Missing", "#!/no/such/sh\n", "/no/such/sh", "does not exist"},
                      InterpreterCase{"CarriageReturn", "#!/bin/sh\r\n", "/bin/sh\r", "does not exist"},
                      InterpreterCase{"Directory", "#!sub\n", "sub", "is a directory"},
                      InterpreterCase{"NotExecutable", "#!plain\n", "plain", "may not be executed"},
                      InterpreterCase{"NoneNamed", "#!\nexit 0\n", "", ""}),
    [](const ::testing::TestParamInfo<InterpreterCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tarvelin::platform
