// A guard over a temporary file of the program's own: unless released, it
// removes the file when it goes out of scope, also when an exception (a
// refused allocation) unwinds past it. The clean-up never throws: a file it
// cannot remove is left for the next roll-up, which removes every leftover
// temporary file before it writes any.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tarvelin {

class TemporaryFileGuard {
 public:
  // `path` must outlive the guard; it is not copied, so that arming the
  // guard takes no memory.
  TemporaryFileGuard(platform::Platform& os, const std::string& path) : os_(os), path_(path) {}
  ~TemporaryFileGuard() {
    if (!armed_) return;
    try {
      os_.remove(path_);
    } catch (...) {
      // Left for the next roll-up.
    }
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  // The file is no longer the guard's: it was renamed into place, or never
  // made.
  void release() { armed_ = false; }

  // Removes the file now and releases the guard; true when it was removed.
  // Should the removal throw, the guard stays armed and tries once more as
  // the exception unwinds past it.
  bool removeNow() {
    bool removed = os_.remove(path_);
    armed_ = false;
    return removed;
  }

 private:
  platform::Platform& os_;
  const std::string& path_;
  bool armed_ = true;
};

}  // namespace tarvelin
