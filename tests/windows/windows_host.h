// Test support on Windows: a temporary directory, whole files, and a
// program run with its standard output captured (CreateProcess, a pipe),
// in a directory and with extra environment entries of the test's choice.
#pragma once

#include <string>
#include <vector>

namespace tarvelin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& root() const { return root_; }  // ends in '\'
  std::string path(const std::string& rel) const { return root_ + rel; }
  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;  // "<missing>" when absent
  void makeDir(const std::string& rel) const;

 private:
  std::string root_;
};

struct ProgramRun {
  std::string out;
  std::string err;  // with `captureErr` only
  int exitCode = -1;
};

// Runs `program` with `args` (argument 0 excluded) in `directory`, the
// environment of the test plus `env` ("NAME=value", replacing one of that
// name).
// With `staleOutput`, the program is started with a standard output handle
// that names nothing (as a process started without one may hold), and
// `out` stays empty. With `captureErr`, its standard error goes to a
// temporary file whose text lands in `err`; otherwise it is the test's.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::vector<std::string>& env = {},
                      bool staleOutput = false, bool captureErr = false);

// A program built with the suite, which stands beside the test program
// (tarvelin.exe, tarvelin-stats.exe, netwrk1_stub.exe, share_probe.exe).
std::string builtProgram(const std::string& name);

// A host of one network: CONFIG.DAT naming DATA\, NETWORKS.DAT with network
// 0 "TESTNET" in NET\ (own system 1), an empty SUBS.DAT, and, when
// `withStub`, the suite's stub NETWRK1.EXE in the main directory.
void layOutHost(const TempDir& host, bool withStub = true);

}  // namespace tarvelin::testing
