/*
 * Creates a throwaway host directory, fills it with fixture files and starts built programs in it,
 * collecting their output, exit code and hand-offs. A test constructs the host, lays out files,
 * then runs; the destructor deletes the tree. A run passes from startRun, which forks and sets up
 * the child, through execRun to finishRun, which drains the output and reaps the process. Runs on
 * one host share NETWRK1.ARGS and the stderr files in base_, so separate calls must not overlap;
 * runTogether is the way to have several at once.
 */
#include "support/temp_host.h"
#include "support/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace tarvelin::testing {

namespace fs = std::filesystem;

TempHost::TempHost() : TempHost(std::string()) {}

TempHost::TempHost(const std::string& under) {
  std::error_code ec;
  // The error_code form keeps a missing or unreadable `under` from throwing; the temporary
  // directory is used instead.
  fs::path dir = !under.empty() && fs::is_directory(under, ec) ? fs::path(under) : fs::temp_directory_path();
  std::string tmpl = (dir / "tarvelin-host-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so `tmpl` holds the real name afterwards. The
  // directory is open to its owner alone, which is why another user needs giveTo first.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  // The host lives one level down, so that its parent directory (where the
  // program also looks for KOVA.INI) belongs to the test as well.
  base_ = tmpl + "/";
  root_ = base_ + "BBS/";
  fs::create_directories(root_);
}

namespace {

// libfaketime, preloaded into a run, names a shared memory block and a
// semaphore after the run's pid and removes them as the run exits; a run
// that is killed leaves them, and a later faketime whose process gets that
// pid fails to start. Those of processes that no longer exist go.
void removeFaketimeLeftovers() {
  std::error_code ec;
  // Where /dev/shm cannot be opened, the error_code form yields an empty range and the loop does
  // nothing.
  for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
    const std::string name = e.path().filename().string();
    std::string pid;
    for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"})
      if (name.rfind(prefix, 0) == 0) pid = name.substr(std::strlen(prefix));
    // Only a name that ends in a plain number counts. At most nine digits are taken, so the value
    // always fits a pid_t.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    // Signal 0 sends nothing and only asks whether the process exists. A failure with EPERM means
    // it is alive under another user, so only ESRCH lets the file go.
    if (::kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) fs::remove(e.path(), ec);
  }
}

}  // namespace

// The error_code form keeps a failed removal from throwing out of the destructor.
TempHost::~TempHost() {
  std::error_code ec;
  fs::remove_all(base_, ec);
  removeFaketimeLeftovers();
}

// Creates the parent directories as needed and replaces an existing file whole. Binary mode keeps
// every byte as given.
void TempHost::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = root_ + rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be had reads as "<missing>", so a caller for whom that text matters must ask
// exists as well.
std::string TempHost::read(const std::string& rel) const {
  return readFileBytes(root_ + rel).value_or("<missing>");
}

bool TempHost::exists(const std::string& rel) const { return fs::exists(root_ + rel); }

// A file that is not there is no error, which lets the runners clear NETWRK1.ARGS without checking
// first.
void TempHost::remove(const std::string& rel) const { fs::remove(root_ + rel); }

void TempHost::makeDir(const std::string& rel) const { fs::create_directories(root_ + rel); }

std::vector<std::string> TempHost::list(const std::string& rel) const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ + rel)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void TempHost::setModified(const std::string& rel, int64_t epochSeconds) const {
  struct utimbuf t {};
  t.actime = static_cast<time_t>(epochSeconds);
  t.modtime = static_cast<time_t>(epochSeconds);
  ::utime((root_ + rel).c_str(), &t);
}

void TempHost::writeConfig(const std::string& dataDirectory) const {
  std::string record(5660, '\0');
  // The copy is bounded by the end of the record; the zeros left behind a shorter path terminate
  // it.
  std::memcpy(record.data() + 204, dataDirectory.data(), std::min<size_t>(dataDirectory.size(), 5660 - 204));
  write("CONFIG.DAT", record);
}

// Each record has 100 bytes: the name from offset 1 (16 at most), the directory from 17 (69 at
// most, so it ends before 86) and the own number at 86, low byte first. `dataDirectory` is joined
// to the file name as it is and must end in "/".
void TempHost::writeNetworks(const std::string& dataDirectory, const std::vector<NetworkSpec>& nets) const {
  std::string file;
  for (const auto& n : nets) {
    std::string r(100, '\0');
    std::memcpy(r.data() + 1, n.name.data(), std::min<size_t>(n.name.size(), 16));
    std::memcpy(r.data() + 17, n.directory.data(), std::min<size_t>(n.directory.size(), 69));
    r[86] = static_cast<char>(n.ownSystemNumber & 0xFF);
    r[87] = static_cast<char>(n.ownSystemNumber >> 8);
    file += r;
  }
  write(dataDirectory + "NETWORKS.DAT", file);
}

void TempHost::standardLayout() {
  writeConfig("DATA/");
  writeNetworks("DATA/", {{"TESTNET", "NET/", 1}});
  write("DATA/SUBS.DAT", "");  // no sub-boards; a run with logging on needs the file
  makeDir("NET");
  writeStub(0);
}

void TempHost::writeStub(int exitCode) const {
  // The script names NETWRK1.ARGS without a directory, so the line lands in the root only while
  // the program is started from there. "$*" joins the arguments with spaces; the borders between
  // them are not kept.
  write("NETWRK1.EXE", "#!/bin/sh\necho \"$*\" >> NETWRK1.ARGS\nexit " + std::to_string(exitCode) + "\n");
  ::chmod((root_ + "NETWRK1.EXE").c_str(), 0755);
}

namespace {

// A started run of a built program: its pid, the pipe that takes its
// standard output (-1 when its reader has gone at once) and the file that
// takes its standard error.
struct Started {
  pid_t pid = -1;
  int out = -1;
  std::string errFile;
};

// The environment of a run: the defaults, each replaced by an entry of
// `env` of the same name, then `env`.
std::vector<std::string> runEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> envStrings;
  for (std::string preset : {"PATH=/usr/bin:/bin", "TZ=UTC"}) {
    // The name keeps its "=", so an entry such as "TZDIR=..." does not replace "TZ=".
    std::string name = preset.substr(0, preset.find('=') + 1);
    bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    if (!replaced) envStrings.push_back(preset);
  }
  for (const auto& e : env) envStrings.push_back(e);
  return envStrings;
}

// In the child: starts `binaryPath` with `args` and the run's environment.
[[noreturn]] void execRun(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& binaryPath) {
  std::vector<std::string> envStrings = runEnvironment(env);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string binary = binaryPath;
  std::vector<std::string> argStrings = {binary};
  // All strings must be in place before argv takes their addresses, since growing the vector could
  // move them.
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execve(binary.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

Started startRun(const std::string& root, const std::string& errFile, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, bool closedOutput, const std::string& binaryPath,
                 int64_t uid = -1, int64_t gid = -1) {
  int pipeFd[2];
  if (::pipe(pipeFd) != 0) throw std::runtime_error("pipe failed");
  // With the read end closed before the fork, no process has a reader for the pipe, so the
  // program's first write to standard output already fails.
  if (closedOutput) {
    ::close(pipeFd[0]);
    pipeFd[0] = -1;
  }
  // Standard error goes to a file because finishRun reads one pipe only; a second one could fill
  // up and block the run. The descriptor closes on exec, while its copy made by dup2 stays open.
  int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errFd < 0) throw std::runtime_error("stderr file failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFd[1], STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    if (pipeFd[0] >= 0) ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    // The groups must be changed before the user, because after setuid the process may no longer
    // have the right to do so. Exit codes tell setup failures apart: 125 for identity, 126 for the
    // directory, 127 for a failed exec.
    if (gid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(gid)) != 0)) ::_exit(125);
    if (uid >= 0 && ::setuid(static_cast<uid_t>(uid)) != 0) ::_exit(125);
    if (::chdir(root.c_str()) != 0) ::_exit(126);
    execRun(args, env, binaryPath);
  }
  ::close(pipeFd[1]);
  ::close(errFd);
  return Started{pid, pipeFd[0], errFile};
}

// Reads to the end of the output before waiting; the other way round, a run with a full pipe would
// never exit. The end comes once every process holding the write end has closed it, children of
// the run included.
RunResult finishRun(const Started& s) {
  RunResult result;
  char buf[65536];
  ssize_t n;
  if (s.out >= 0) {
    while ((n = ::read(s.out, buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
    ::close(s.out);
  }
  int status = 0;
  ::waitpid(s.pid, &status, 0);
  // A run ended by a signal reports 128 plus its number, as a shell does: SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream err(s.errFile, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  ::unlink(s.errFile.c_str());
  return result;
}

}  // namespace

RunResult TempHost::run(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        bool closedOutput, const std::string& binaryPath) const {
  remove("NETWRK1.ARGS");
  RunResult result =
      finishRun(startRun(root_, base_ + "stderr.txt", args, env, closedOutput, binaryPath, runUid_, runGid_));
  std::istringstream lines(read("NETWRK1.ARGS"));
  // Without this check the "<missing>" text from read would be taken for a hand-off.
  if (exists("NETWRK1.ARGS")) {
    for (std::string line; std::getline(lines, line);) result.handOffs.push_back(line);
  }
  return result;
}

// Standard error is a pipe here, not a file as in startRun, because the size limit would cut a
// file short.
RunResult TempHost::runWithFileSizeLimit(const std::vector<std::string>& args, uint64_t limit,
                                         bool fileTooLargeIgnored, const std::vector<std::string>& env) const {
  int out[2], err[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  if (::pipe(err) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    if (::chdir(root_.c_str()) != 0) ::_exit(126);
    ::signal(SIGXFSZ, fileTooLargeIgnored ? SIG_IGN : SIG_DFL);
    // Soft and hard limit are the same, so an ordinary process cannot raise it again. The limit
    // and an ignored SIGXFSZ both survive the exec.
    struct rlimit r {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(125);
    execRun(args, env, TARVELIN_BINARY);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Both pipes are read as they fill, so that neither can block the run.
  RunResult result;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  for (int open = 2; open > 0;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips negative descriptors, so a pipe that has ended is marked with -1. A hang-up
      // also sets revents, and the read then returns 0 and closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Closes what is still open when poll failed for another reason than an interruption.
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::vector<RunResult> TempHost::runTogether(size_t count, const std::vector<std::string>& args,
                                             const std::vector<std::string>& env) const {
  return runTogether(args, std::vector<std::vector<std::string>>(count, env));
}

std::vector<RunResult> TempHost::runTogether(const std::vector<std::string>& args,
                                             const std::vector<std::vector<std::string>>& envs) const {
  remove("NETWRK1.ARGS");
  std::vector<Started> started;
  // Each run has its own stderr file, so that runs going on at once do not truncate each other's.
  for (size_t i = 0; i < envs.size(); ++i)
    started.push_back(startRun(root_, base_ + "stderr" + std::to_string(i) + ".txt", args, envs[i], false,
                               TARVELIN_BINARY, runUid_, runGid_));
  std::vector<RunResult> results;
  // Collected in starting order: results[i] belongs to envs[i], and a later run that fills its
  // pipe waits for its turn.
  for (const Started& s : started) results.push_back(finishRun(s));
  std::istringstream lines(read("NETWRK1.ARGS"));
  if (exists("NETWRK1.ARGS") && !results.empty()) {
    for (std::string line; std::getline(lines, line);) results[0].handOffs.push_back(line);
  }
  return results;
}

// The iterator does not visit base_ itself, so that goes first. lchown changes a symbolic link and
// not its target. Files the test writes afterwards belong to the test's user again, so call this
// once the layout is done.
void TempHost::giveTo(uint32_t uid, uint32_t gid) const {
  if (::lchown(base_.c_str(), uid, gid) != 0) throw std::runtime_error("cannot hand over " + base_);
  for (const auto& e : fs::recursive_directory_iterator(base_))
    if (::lchown(e.path().c_str(), uid, gid) != 0) throw std::runtime_error("cannot hand over " + e.path().string());
}

// The low byte comes first: 0x0102 gives the bytes 02 01. Zero bytes count towards the string's
// length.
std::string u16le(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string u32le(uint32_t v) { return u16le(static_cast<uint16_t>(v)) + u16le(static_cast<uint16_t>(v >> 16)); }

namespace {
const char* kFakeClockLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
}  // namespace

// Looks at this one path only; a library installed elsewhere counts as absent.
bool fakeClockInstalled() { return ::access(kFakeClockLibrary, R_OK) == 0; }

// The "@" makes the clock start at `when` and run on from there, instead of standing still. Pass
// the result as a run's `env`.
std::vector<std::string> fakeClockAt(const std::string& when) {
  // The sanitizer build would refuse a preloaded library ahead of its own.
  return {std::string("LD_PRELOAD=") + kFakeClockLibrary, "FAKETIME=@" + when, "FAKETIME_DONT_FAKE_MONOTONIC=1",
          "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
}

}  // namespace tarvelin::testing
