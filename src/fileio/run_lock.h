// The lock that keeps one meter per network directory at a time: a lock
// file taken through the platform's sharing modes (Platform::tryLock), so
// that it also holds between nodes that share the directory over a network
// file system, and a bounded wait for it.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace tarvelin::fileio {

// A waiting run tries the lock again every 100 ms, for as long as LOCK_WAIT
// (or kDefaultRunLockWaitSeconds, common/defaults.h) says.
inline constexpr int kRunLockRetryMs = 100;
// A lock file this user may not open is tried this many times before it is
// taken for one that cannot serve: a node of another user makes its lock
// open to the group a moment after it has made it.
inline constexpr int kRunLockDeniedTries = 3;

// The name of the lock file that each run holds in its network's directory
// while it meters that network and hands its files on.
inline constexpr const char* kRunLockName = "TARVELIN.LCK";

enum class LockResult {
  Taken,       // the lock is held until the HeldLock is destroyed
  TimedOut,    // another run held it for the whole wait
  NoFileHere,  // no file can be made in that directory (missing, read-only)
  Unusable,    // what stands at the name cannot serve as the lock (RunLock::status)
};

struct RunLock {
  LockResult result = LockResult::NoFileHere;
  std::unique_ptr<platform::HeldLock> lock;             // set when Taken
  platform::LockStatus status = platform::LockStatus::Ok;  // Unusable: what stands at the name
  std::string reason;  // Unusable for another error: the system's reason
};

// Takes the lock file `path`, waiting up to `waitMs` milliseconds (in
// steps of kRunLockRetryMs through the platform's delay) while another
// process holds it. A directory where no lock file can be made answers
// NoFileHere at once: no file can be made there either (no table is saved,
// no compressed file expanded), so no run's counts are kept, let alone
// counted twice.
// Anything else that keeps the lock from being taken answers Unusable at
// once (a plain file this user may not open, after kRunLockDeniedTries).
RunLock takeRunLock(platform::Platform& os, const std::string& path, int waitMs);

// The problem of a lock file that cannot serve, as the run and `check` say
// it: the path, what stands there (`status`, with the system's `reason` for
// another error) and the remedy.
std::string unusableLockText(const std::string& path, platform::LockStatus status, const std::string& reason);

}  // namespace tarvelin::fileio
