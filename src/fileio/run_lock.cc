/*
 * Polls for the network's lock file until it is taken, proves unusable or the wait is spent, and
 * words the problem of an unusable one. The status and reason that an Unusable result carries are
 * what unusableLockText turns into its sentence.
 */
#include "fileio/run_lock.h"

namespace tarvelin::fileio {

RunLock takeRunLock(platform::Platform& os, const std::string& path, int waitMs) {
  using platform::LockStatus;
  RunLock out;
  int denied = 0;
  // `waited` adds up the delays alone, not the time spent in tryLock. It is tested after the try,
  // so a wait of 0 still tries once, and 250 tries at 0, 100, 200 and 300 before giving up.
  for (int waited = 0;; waited += kRunLockRetryMs) {
    LockStatus status = LockStatus::OtherError;
    out.lock = os.tryLock(path, &status);
    if (out.lock) {
      out.result = LockResult::Taken;
      return out;
    }
    if (status == LockStatus::NoFileHere) {
      out.result = LockResult::NoFileHere;
      return out;
    }
    const bool held = status == LockStatus::Held;
    // Denied tries add up over the whole wait, and a Held between them does not reset the count:
    // the third makes 3 < 3 false and ends the wait.
    const bool mayOpenSoon = status == LockStatus::Denied && ++denied < kRunLockDeniedTries;
    if (!held && !mayOpenSoon) {
      out.result = LockResult::Unusable;
      out.status = status;
      if (status == LockStatus::OtherError) out.reason = os.errorText();
      return out;
    }
    if (waited >= waitMs) {
      out.result = held ? LockResult::TimedOut : LockResult::Unusable;
      out.status = status;
      return out;
    }
    os.delay(kRunLockRetryMs);
  }
}

std::string unusableLockText(const std::string& path, platform::LockStatus status, const std::string& reason) {
  using platform::LockStatus;
  std::string what;
  std::string remedy = "remove it";
  switch (status) {
    case LockStatus::Directory:
      what = "a directory";
      break;
    case LockStatus::Link:
      what = "a symbolic link";
      break;
    case LockStatus::NotPlainFile:
      what = "a pipe, a device or a socket, not a plain file";
      break;
    case LockStatus::Denied:
      what = "a file this user may not open for reading and writing";
      remedy = "let the nodes' group write it (chmod 660 " + path + ") or remove it";
      break;
    default:
      what = reason.empty() ? "it cannot be opened" : "it cannot be opened: " + reason;
      remedy = "remove it, or mend what keeps it from being opened";
      break;
  }
  return path + " cannot serve as the network's run lock (" + what + "): " + remedy;
}

}  // namespace tarvelin::fileio
