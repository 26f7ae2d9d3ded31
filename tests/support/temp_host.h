// A host directory for whole-program tests: CONFIG.DAT, NETWORKS.DAT, network
// directories, files of any content, a stub NETWRK1.EXE that records its
// arguments, and a runner for the built tarvelin binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvelin::testing {

struct NetworkSpec {
  std::string name;
  std::string directory;  // as written into the record, ending in "/"
  uint16_t ownSystemNumber = 1;
};

struct RunResult {
  std::string out;  // everything the program wrote on standard output
  std::string err;  // everything it wrote on standard error
  int exitCode = -1;
  // The argument lines NETWRK1.EXE recorded, one per run of it.
  std::vector<std::string> handOffs;
};

class TempHost {
 public:
  TempHost();
  // In a directory of the caller's choice (a memory file system, for tests
  // that write the host many times over); the usual place when it is not
  // there.
  explicit TempHost(const std::string& under);
  ~TempHost();
  TempHost(const TempHost&) = delete;
  TempHost& operator=(const TempHost&) = delete;

  const std::string& root() const { return root_; }  // ends in "/"
  // `rel` may begin with "../" for the root's parent, which the host owns too.
  std::string path(const std::string& rel) const { return root_ + rel; }

  void write(const std::string& rel, const std::string& bytes) const;
  std::string read(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  void remove(const std::string& rel) const;
  void makeDir(const std::string& rel) const;
  // The names in a directory of the host, sorted.
  std::vector<std::string> list(const std::string& rel) const;
  // Sets a file's last-write time (seconds since 1970).
  void setModified(const std::string& rel, int64_t epochSeconds) const;

  // CONFIG.DAT with `dataDirectory` at offset 204.
  void writeConfig(const std::string& dataDirectory) const;
  // NETWORKS.DAT in `dataDirectory` (relative to the root).
  void writeNetworks(const std::string& dataDirectory, const std::vector<NetworkSpec>& nets) const;
  // A common layout: data directory DATA/ with an empty SUBS.DAT, network 0
  // "TESTNET" in NET/ (own system 1), the stub NETWRK1.EXE exiting with 0.
  void standardLayout();
  // NETWRK1.EXE as a shell script that appends its arguments to NETWRK1.ARGS
  // and exits with `exitCode`.
  void writeStub(int exitCode) const;

  // Runs the built tarvelin in the root with `args` (argument 0 excluded),
  // with PATH reduced to the system's directories. `env` adds "NAME=value"
  // entries (TZ, a faked clock...); one of PATH or TZ replaces the default.
  // With `closedOutput`, standard output is a pipe whose reader has already
  // gone (as under `tarvelin .1 | head -c 0`). `binary` runs another built
  // program (tarvelin-stats) the same way.
  RunResult run(const std::vector<std::string>& args,
                const std::vector<std::string>& env = {}, bool closedOutput = false,
                const std::string& binary = TARVELIN_BINARY) const;
  // Runs the built tarvelin as `run` does, but with its writes to files held
  // to `limit` bytes (RLIMIT_FSIZE, set in the child before it starts): a
  // write that would cross the limit lands only up to it, and every later
  // one past it fails, as on a disk that fills. The meter starts with
  // SIGXFSZ ignored when `fileTooLargeIgnored`, else at its default action,
  // which ends a process at its first write past the limit. Standard output
  // and error are pipes, which the limit leaves alone. NETWRK1.EXE runs
  // under the limit too, so `handOffs` stays empty: a test that looks for
  // the hand-off puts a processor there that writes nothing and tells by
  // its exit code.
  RunResult runWithFileSizeLimit(const std::vector<std::string>& args, uint64_t limit, bool fileTooLargeIgnored,
                                 const std::vector<std::string>& env = {}) const;
  // Starts `count` runs at once, all with the same arguments, and waits for
  // every one. The hand-offs that NETWRK1.EXE recorded, of all the runs, are
  // in the first result.
  std::vector<RunResult> runTogether(size_t count, const std::vector<std::string>& args,
                                     const std::vector<std::string>& env = {}) const;
  // The same with an environment of its own for each run (one run each):
  // nodes whose clocks disagree.
  std::vector<RunResult> runTogether(const std::vector<std::string>& args,
                                     const std::vector<std::vector<std::string>>& envs) const;

  // Later runs start as the user `uid` in the group `gid` (and no other
  // group), as a node of the board that runs as another user; the caller
  // must be root, and makes the host reachable for that user (giveTo).
  void runAs(uint32_t uid, uint32_t gid) {
    runUid_ = static_cast<int64_t>(uid);
    runGid_ = static_cast<int64_t>(gid);
  }
  // Hands the whole tree (the root's parent and everything in it) to the
  // user and group; the caller must be root.
  void giveTo(uint32_t uid, uint32_t gid) const;

 private:
  std::string base_;  // the temporary directory; the root is base_ + "BBS/"
  std::string root_;
  int64_t runUid_ = -1;  // -1: runs as the test's own user
  int64_t runGid_ = -1;
};

// The environment that starts a run of `run` under libfaketime with its
// clock at `when` ("2025-03-20 12:00:00", UTC as every run is): a test of
// dates does not depend on the day it runs on. The monotonic clock stays
// real, so waits still end. Tests skip when fakeClockInstalled() is false.
bool fakeClockInstalled();
std::vector<std::string> fakeClockAt(const std::string& when);

// Little-endian byte builders for fixtures.
std::string u16le(uint16_t v);
std::string u32le(uint32_t v);

// A BBSDATA.NET record (68 bytes): the system's number, its next hop and
// hop count; the bytes it does not set carry `filler`.
inline std::string systemRecord(uint16_t number, uint16_t nextHop, uint16_t hopCount, char filler = 0) {
  std::string r(68, filler);
  r.replace(0, 2, u16le(number));
  r.replace(60, 2, u16le(nextHop));
  r.replace(62, 2, u16le(hopCount));
  return r;
}

}  // namespace tarvelin::testing
