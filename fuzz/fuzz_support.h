// What the fuzz targets share: a platform that keeps the console quiet and
// never waits, a scratch directory reused from one input to the next, input
// splitting, and a check that stops the run loudly.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix_platform.h"

namespace tarvelin::fuzz {

// Reports a broken promise and aborts, so that libFuzzer keeps the input.
#define FUZZ_CHECK(cond, what)                                                   \
  do {                                                                           \
    if (!(cond)) {                                                               \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, \
                   #cond, what);                                                 \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

// The real file system, a console that goes nowhere, waits that take no time
// and, when `clock` is set, a clock that stands still.
class QuietPlatform : public platform::PosixPlatform {
 public:
  void writeOut(std::string_view text) override {
    if (keepOut) out.append(text);
  }
  void flushOut() override {}
  void delay(int) override {}
  platform::DateTime now() override { return clock ? fromEpochSeconds(clock) : PosixPlatform::now(); }
  int64_t epochNow() override { return clock ? clock : PosixPlatform::epochNow(); }
  std::string currentDirectory() override {
    return directory.empty() ? PosixPlatform::currentDirectory() : directory;
  }

  bool keepOut = false;
  std::string out;
  int64_t clock = 0;
  std::string directory;  // what currentDirectory gives when set
};

// A directory of the process, on a memory file system when there is one, so
// that the fsyncs of the code under test cost nothing. Emptied by `clear`.
// libFuzzer ends a run without running destructors, so the directory is made
// in $TARVELIN_FUZZ_SCRATCH when that is set, for the caller to remove.
class ScratchDir {
 public:
  ScratchDir() {
    const char* given = std::getenv("TARVELIN_FUZZ_SCRATCH");
    std::string base = given && *given ? given : "/dev/shm";
    if (::access(base.c_str(), W_OK) != 0) {
      const char* t = std::getenv("TMPDIR");
      base = t && *t ? t : "/tmp";
    }
    std::string tmpl = base + "/tarvelin-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl + "/";
  }
  ~ScratchDir() {
    clear();
    ::rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }  // ends in "/"
  std::string path(const std::string& rel) const { return path_ + rel; }

  // Removes everything below the directory.
  void clear() const { clearTree(path_); }

  void makeDir(const std::string& rel) const { ::mkdir(path(rel).c_str(), 0700); }

  // Writes a file; false when the name cannot be a file here (the input
  // may name a directory).
  bool write(const std::string& rel, std::string_view bytes) const {
    FILE* f = std::fopen(path(rel).c_str(), "wb");
    if (!f) return false;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return true;
  }
  // The file's bytes; `present` tells whether it could be read.
  std::string read(const std::string& rel, bool* present = nullptr) const {
    std::string out;
    FILE* f = std::fopen(path(rel).c_str(), "rb");
    if (present) *present = f != nullptr;
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }
  bool exists(const std::string& rel) const {
    struct stat st;
    return ::lstat(path(rel).c_str(), &st) == 0;
  }
  // The names in a directory below this one, sorted.
  std::vector<std::string> list(const std::string& rel = "") const;

 private:
  static void clearTree(const std::string& dir);
  std::string path_;
};

inline void ScratchDir::clearTree(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) {
    std::string p = dir + n;
    struct stat st;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      clearTree(p + "/");
      ::rmdir(p.c_str());
    } else {
      ::unlink(p.c_str());
    }
  }
}

inline std::vector<std::string> ScratchDir::list(const std::string& rel) const {
  std::vector<std::string> names;
  DIR* d = ::opendir(path(rel).c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// The input cut at every "%%%": the pieces of a multi-file input, in order.
// A separator that is a plain text sequence keeps the pieces easy to write
// and lets the fuzzer's dictionary-free mutations move file boundaries.
inline std::vector<std::string_view> splitInput(const uint8_t* data, size_t size,
                                                std::string_view separator = "%%%") {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (true) {
    size_t cut = all.find(separator, at);
    if (cut == std::string_view::npos) {
      parts.push_back(all.substr(at));
      return parts;
    }
    parts.push_back(all.substr(at, cut - at));
    at = cut + separator.size();
  }
}

inline std::string_view partOr(const std::vector<std::string_view>& parts, size_t i) {
  return i < parts.size() ? parts[i] : std::string_view();
}

}  // namespace tarvelin::fuzz
