/*
 * Gives each Windows test a private host directory and runs the built programs there as child
 * processes. A TempDir owns a unique directory tree and removes it when it goes out of scope;
 * layOutHost fills it with a small host of one network. runProgram prepares the child's
 * environment, command line and standard handles, starts it, drains its output and returns after
 * it has ended, so a test can read the host's files straight afterwards. Failing to make the
 * directory, write a file or start a program throws std::runtime_error.
 */
#include "windows_host.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <windows.h>

#include "platform/windows_platform.h"

namespace tarvelin::testing {

namespace fs = std::filesystem;

// A directory that did not exist before: process ids come round again, and
// a run that was stopped leaves its directories behind.
TempDir::TempDir() {
  static unsigned serial = 0;
  for (;;) {
    // The serial grows on every turn, so a name already taken is followed by a different one even
    // within one clock tick.
    fs::path base = fs::temp_directory_path() /
                    ("tarvelin-win-" + std::to_string(::GetCurrentProcessId()) + "-" +
                     std::to_string(::GetTickCount64()) + "-" + std::to_string(++serial));
    // This call fails on an existing name, which is what proves the directory new;
    // create_directories would accept a leftover one and mix its files into the test.
    if (::CreateDirectoryA(base.string().c_str(), nullptr)) {
      fs::create_directories(base / "BBS");
      root_ = (base / "BBS").string() + "\\";
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make " + base.string());
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // root_ ends in a separator, so the first parent_path only strips that ("...\BBS\" to "...\BBS")
  // and the second reaches the unique directory. The error code keeps a failed removal from
  // throwing out of the destructor.
  fs::remove_all(fs::path(root_).parent_path().parent_path(), ec);
}

void TempDir::write(const std::string& rel, const std::string& bytes) const {
  fs::path p = root_ + rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string TempDir::read(const std::string& rel) const {
  // Binary mode leaves CR LF pairs as they are, for comparison byte for byte.
  std::ifstream in(root_ + rel, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void TempDir::makeDir(const std::string& rel) const { fs::create_directories(root_ + rel); }

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory, const std::vector<std::string>& env, bool staleOutput,
                      bool captureErr) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Both ends are created inheritable; the read end is then taken back, as only the write end is
  // meant for the child.
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

  // The environment block: the test's own, with `env` replacing entries of
  // the same name.
  std::vector<std::string> entries;
  char* block = ::GetEnvironmentStringsA();
  for (char* p = block; *p; p += std::strlen(p) + 1) entries.emplace_back(p);
  ::FreeEnvironmentStringsA(block);
  for (const auto& e : env) {
    // The '=' stays in the name so that "PATH=" does not also remove "PATHEXT=...". Each entry
    // must contain one: without it the name is empty and matches every entry.
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(entries, [&](const std::string& x) { return _strnicmp(x.c_str(), name.c_str(), name.size()) == 0; });
    entries.push_back(e);
  }
  std::string envBlock;
  for (const auto& e : entries) envBlock += e + '\0';
  // Each entry ends in a null; this further one ends the whole block.
  envBlock += '\0';

  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string line = platform::WindowsPlatform::commandLine(argv);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  // A handle value of the test's that is closed at once: the child gets a
  // number that names nothing in it.
  HANDLE stale = nullptr;
  if (staleOutput) {
    ::DuplicateHandle(::GetCurrentProcess(), writeEnd, ::GetCurrentProcess(), &stale, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::CloseHandle(stale);
  }
  startup.hStdOutput = staleOutput ? stale : writeEnd;
  // Standard error into a file of its own, read once the program has ended.
  HANDLE errFile = INVALID_HANDLE_VALUE;
  // A file needs no reader while the child runs, whereas a second pipe could fill up and block the
  // child while only the first is being drained.
  if (captureErr) {
    char tempDir[MAX_PATH];
    char tempName[MAX_PATH];
    if (!::GetTempPathA(MAX_PATH, tempDir) || !::GetTempFileNameA(tempDir, "err", 0, tempName))
      throw std::runtime_error("no temporary file for standard error");
    errFile = ::CreateFileA(tempName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (errFile == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the file for standard error");
  }
  startup.hStdError = captureErr ? errFile : ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // Under Wine a start now and then fails at once while other tests start
  // programs in parallel; it is tried again a few times, and a program that
  // cannot be started at all fails the test with the system's error code.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) ::Sleep(200);
    started = ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, envBlock.data(),
                               directory.c_str(), &startup, &info);
    // Saved at once, because the CloseHandle calls below may change the thread's last error.
    if (!started) error = ::GetLastError();
  }
  ::CloseHandle(writeEnd);
  if (!started) {
    if (captureErr) ::CloseHandle(errFile);
    ::CloseHandle(readEnd);
    throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
  }
  // Output is read to its end before the wait: a child that fills the pipe would otherwise block
  // for ever. The read ends only when every write handle is closed, hence the test's own copy was
  // closed above.
  ProgramRun run;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) run.out.append(buf, got);
  ::CloseHandle(readEnd);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(info.hProcess, &code);
  run.exitCode = static_cast<int>(code);
  if (captureErr) {
    // The child wrote through an inherited handle that shares this one's file position, which now
    // stands at the end of the text.
    LARGE_INTEGER start{};
    ::SetFilePointerEx(errFile, start, nullptr, FILE_BEGIN);
    while (::ReadFile(errFile, buf, sizeof buf, &got, nullptr) && got > 0) run.err.append(buf, got);
    ::CloseHandle(errFile);
  }
  ::CloseHandle(info.hProcess);
  ::CloseHandle(info.hThread);
  return run;
}

std::string builtProgram(const std::string& name) {
  char self[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self, n);
  // The last separator is kept: "C:\out\tests.exe" gives "C:\out\" before the name is added.
  return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

void layOutHost(const TempDir& host, bool withStub) {
  std::string config(5660, '\0');
  // Only the five characters are copied, to bytes 204-208; the zero fill supplies the terminator
  // at 209.
  std::memcpy(config.data() + 204, "DATA\\", 5);
  host.write("CONFIG.DAT", config);
  std::string net(100, '\0');
  std::memcpy(net.data() + 1, "TESTNET", 7);
  std::memcpy(net.data() + 17, "NET\\", 4);
  // Low byte of the little-endian system number at 86; byte 87 stays zero, giving 1.
  net[86] = 1;
  host.write("DATA\\NETWORKS.DAT", net);
  host.write("DATA\\SUBS.DAT", "");
  host.makeDir("NET");
  if (withStub) fs::copy_file(builtProgram("netwrk1_stub.exe"), host.path("NETWRK1.EXE"), fs::copy_options::overwrite_existing);
}

}  // namespace tarvelin::testing
