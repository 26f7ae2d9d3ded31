/*
 * Polls a lock file until it is taken, refused outright or waited out.
 */
#include "fileio/run_lock.h"

namespace tarvelin::fileio {

RunLock takeRunLock(platform::Platform& os, const std::string& path, int waitMs) {
  RunLock out;
  for (int waited = 0;; waited += kRunLockRetryMs) {
    bool held = false;
    out.lock = os.tryLock(path, &held);
    if (out.lock) {
      out.result = LockResult::Taken;
      return out;
    }
    if (!held) {
      out.result = LockResult::Unavailable;
      return out;
    }
    // Counts only the pauses, so slow tryLock calls lengthen the real wait; a waitMs of 0 gives
    // exactly one attempt.
    if (waited >= waitMs) {
      out.result = LockResult::TimedOut;
      return out;
    }
    os.delay(kRunLockRetryMs);
  }
}

}  // namespace tarvelin::fileio
