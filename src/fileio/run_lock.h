// The lock that keeps one meter per network directory at a time: a lock
// file taken through the platform's sharing modes (Platform::tryLock), so
// that it also holds between nodes that share the directory over a network
// file system, and a bounded wait for it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarvelin::fileio {

// How long a second run waits for the lock: 30 seconds, tried again every
// 100 ms. A run of a busy network is over in a few seconds (thousands of
// pending files, a month's roll-up), so a waiting node nearly always gets
// the lock in that time; a run still holding it after half a minute is
// stuck (a hung share, a stopped node), and the waiting node's mail must
// not be held up for it any longer.
inline constexpr int kRunLockWaitMs = 30000;
inline constexpr int kRunLockRetryMs = 100;

// The name of the lock file that each run holds in its network's directory
// while it meters that network.
inline constexpr const char* kRunLockName = "TARVELIN.LCK";

enum class LockResult {
  Taken,        // the lock is held until the HeldLock is destroyed
  TimedOut,     // another run held it for the whole wait
  Unavailable,  // no lock can be made in that directory (read-only, say)
};

struct RunLock {
  LockResult result = LockResult::Unavailable;
  std::unique_ptr<platform::HeldLock> lock;  // set when Taken
};

// Takes the lock file `path`, waiting up to `waitMs` milliseconds (in
// steps of kRunLockRetryMs through the platform's delay) while another
// process holds it. A directory where no lock file can be made answers
// Unavailable at once: nothing can be written there either, so no second
// run can damage anything the first one does.
RunLock takeRunLock(platform::Platform& os, const std::string& path, int waitMs = kRunLockWaitMs);

}  // namespace tarvelin::fileio
