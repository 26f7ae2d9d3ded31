// The Windows platform's files. Private to the Windows platform: only
// windows_platform.cc includes this; everything above the platform sees the
// `File` interface (file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/file.h"

namespace tarvelin::platform {

// Owns a Win32 handle (kept as a pointer, so that this header needs no
// <windows.h>) and closes it on every way out of a scope, exhausted memory
// included; `release` hands it on.
class Handle {
 public:
  explicit Handle(void* h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void* get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void* release() {
    void* h = h_;
    h_ = nullptr;
    return h;
  }
  // Closes the handle now: false when the close failed or there was none.
  bool reset();

 private:
  void* h_;  // never INVALID_HANDLE_VALUE: the opens store null instead
};

class WindowsFile final : public File {
 public:
  WindowsFile(Handle h, bool append) : h_(std::move(h)), append_(append) {}
  ~WindowsFile() override = default;

  int64_t read(void* buffer, size_t n) override;
  int64_t write(const void* buffer, size_t n) override;
  int64_t readAt(uint64_t offset, void* buffer, size_t n) override;
  int64_t writeAt(uint64_t offset, const void* buffer, size_t n) override;
  int64_t seek(int64_t offset, Origin origin) override;
  int64_t tell() override;
  int64_t size() override;
  bool isPlainFile() override;
  bool truncate(uint64_t length) override;
  bool sync() override;
  bool close() override;

 private:
  Handle h_;
  bool append_;
};

}  // namespace tarvelin::platform
