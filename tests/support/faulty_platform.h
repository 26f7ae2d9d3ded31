// A platform whose files fail when a test says so: the real POSIX platform
// (through FakePlatform, or any platform class given as `Base`), with every
// file it opens wrapped in one that can make the n-th write short, refuse
// writes once a byte budget is spent as a full disk does, fail reads with an
// I/O error, and fail sync or close. The faults stay within the `File`
// contract: a failed write reports -1 (after landing what it landed), a
// failed read -1, a failed sync or close false. A failed close still lets
// the file go. Each planted failure leaves its reason where the platform's
// errorText finds it, as the system's call would: no space left on the
// device for a write, an I/O error for the rest.
//
//   FaultyPlatform os;
//   os.faults.files = "TEMP.NET";   // only the files of this name
//   os.faults.diskBudget = 100;     // 100 bytes more, then the disk is full
//   ... run the code under test ...
//   EXPECT_GT(os.injected(), 0);    // the fault was met
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <strings.h>
#include <utility>

#include "platform/file.h"
#include "support/fake_platform.h"

namespace tarvelin::testing {

struct FileFaults {
  // Which files take the faults: those whose last path component is this
  // name, without regard to case (temporary files have none); empty: every
  // file opened from now on. Writes and reads are counted over these files
  // only, from 1.
  std::string files = "";
  // The n-th write lands only its first `shortWriteLands` bytes, or half of
  // its bytes when that is fewer, and fails; the writes after it work.
  // 0: none.
  long shortWrite = 0;
  size_t shortWriteLands = SIZE_MAX;
  // Bytes the disk still takes, over every write to these files; the write
  // that passes it lands what fits and fails, and so does every write after
  // it. Negative: no limit.
  int64_t diskBudget = -1;
  // The n-th read and every read after it fail. 0: none.
  long failReadsFrom = 0;
  bool failSync = false;
  bool failClose = false;
  // The file's length cannot be had (size() fails).
  bool failSize = false;
};

namespace detail {

// What the files of one platform share: the faults and the counts.
struct FaultState {
  FileFaults faults;
  long writes = 0;
  long reads = 0;
  int64_t written = 0;
  long injected = 0;
};

class FaultyFile final : public platform::File {
 public:
  FaultyFile(std::unique_ptr<platform::File> real, std::shared_ptr<FaultState> state)
      : real_(std::move(real)), state_(std::move(state)) {}

  int64_t read(void* buffer, size_t n) override {
    if (readFails()) return failed(EIO);
    return real_->read(buffer, n);
  }
  int64_t readAt(uint64_t offset, void* buffer, size_t n) override {
    if (readFails()) return failed(EIO);
    return real_->readAt(offset, buffer, n);
  }
  int64_t write(const void* buffer, size_t n) override {
    size_t lands = allowed(n);
    if (lands == n) return real_->write(buffer, n);
    if (lands > 0) real_->write(buffer, lands);
    return failed(ENOSPC);
  }
  int64_t writeAt(uint64_t offset, const void* buffer, size_t n) override {
    size_t lands = allowed(n);
    if (lands == n) return real_->writeAt(offset, buffer, n);
    if (lands > 0) real_->writeAt(offset, buffer, lands);
    return failed(ENOSPC);
  }
  int64_t seek(int64_t offset, platform::Origin origin) override { return real_->seek(offset, origin); }
  int64_t tell() override { return real_->tell(); }
  int64_t size() override {
    if (state_->faults.failSize) {
      ++state_->injected;
      return failed(EIO);
    }
    return real_->size();
  }
  bool isPlainFile() override { return real_->isPlainFile(); }
  bool truncate(uint64_t length) override { return real_->truncate(length); }
  bool sync() override {
    if (state_->faults.failSync) {
      ++state_->injected;
      errno = EIO;
      return false;
    }
    return real_->sync();
  }
  bool close() override {
    bool ok = real_->close();
    if (ok && state_->faults.failClose) {
      ++state_->injected;
      errno = EIO;
      return false;
    }
    return ok;
  }

 private:
  // A planted failure, with the system's reason for it.
  static int64_t failed(int error) {
    errno = error;
    return -1;
  }

  bool readFails() {
    long n = ++state_->reads;
    if (state_->faults.failReadsFrom <= 0 || n < state_->faults.failReadsFrom) return false;
    ++state_->injected;
    return true;
  }

  // How many of `n` bytes this write may land.
  size_t allowed(size_t n) {
    FaultState& s = *state_;
    long number = ++s.writes;
    size_t lands = n;
    if (number == s.faults.shortWrite && n > 0) lands = std::min(s.faults.shortWriteLands, n / 2);
    if (s.faults.diskBudget >= 0) {
      int64_t room = std::max<int64_t>(0, s.faults.diskBudget - s.written);
      lands = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(lands), room));
    }
    if (lands < n) ++s.injected;
    s.written += static_cast<int64_t>(lands);
    return lands;
  }

  std::unique_ptr<platform::File> real_;
  std::shared_ptr<FaultState> state_;
};

}  // namespace detail

template <typename Base = FakePlatform>
class Faulty : public Base {
  std::shared_ptr<detail::FaultState> state_ = std::make_shared<detail::FaultState>();

 public:
  // Set before the files are opened; a file keeps the faults of the
  // platform, so changes reach the files already open too.
  FileFaults& faults = state_->faults;

  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    return wrap(Base::open(path, flags, status), path);
  }
  std::unique_ptr<platform::File> openTemporary() override { return wrap(Base::openTemporary(), ""); }

  // How many writes and reads the faulted files saw, and how many of them
  // (with syncs and closes) failed by a planted fault.
  long writes() const { return state_->writes; }
  long reads() const { return state_->reads; }
  long injected() const { return state_->injected; }

 private:
  std::unique_ptr<platform::File> wrap(std::unique_ptr<platform::File> real, const std::string& path) {
    if (!real || !selected(path)) return real;
    return std::make_unique<detail::FaultyFile>(std::move(real), state_);
  }

  bool selected(const std::string& path) const {
    const std::string& name = state_->faults.files;
    if (name.empty()) return true;
    auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return ::strcasecmp(last.c_str(), name.c_str()) == 0;
  }
};

using FaultyPlatform = Faulty<>;

}  // namespace tarvelin::testing
