// Shared file access: the sharing modes between processes, the bounded
// retry, the stream modes, and the null-safe wrappers.
#include "fileio/shared_file.h"

#include <gtest/gtest.h>

#include "platform/posix_platform.h"
#include "support/holder.h"
#include "support/temp_host.h"

namespace tarvelin::fileio {
namespace {

using platform::Access;
using platform::OpenFlags;
using platform::OpenStatus;
using platform::Sharing;
using testing::Holder;
using testing::TempHost;

// The real platform, with the waits counted (and, when asked, not slept).
class CountingPlatform : public platform::PosixPlatform {
 public:
  // With sleep false a delay returns at once, so a test can run through the whole retry loop in no
  // real time; with true the time passes and another holder can let go meanwhile.
  explicit CountingPlatform(bool sleep) : sleep_(sleep) {}
  void delay(int ms) override {
    ++delays;
    // Checked on every wait, so a count of delays converts to time: 100 delays stand for 1000 ms.
    EXPECT_EQ(ms, 10);
    if (sleep_) PosixPlatform::delay(ms);
  }
  std::unique_ptr<platform::File> open(const std::string& path, const OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    // Counted before the attempt, so refused and failed opens count too.
    ++opens;
    return PosixPlatform::open(path, flags, status);
  }
  int delays = 0;
  int opens = 0;

 private:
  bool sleep_;
};

// Three calls make three opens and no delay: a missing file is not retried, in either the handle
// or the stream form.
TEST(SharedFile, MissingFileFailsAtOnce) {
  TempHost host;
  CountingPlatform os(true);
  EXPECT_FALSE(openHandle(os, host.path("NONE.DAT"), Access::ReadOnly));
  EXPECT_FALSE(openStream(os, host.path("NONE.DAT"), "rb"));
  EXPECT_FALSE(openStream(os, host.path("NONE.DAT"), "r+"));
  EXPECT_EQ(os.delays, 0);
  EXPECT_EQ(os.opens, 3);
}

TEST(SharedFile, HeldFileGivesUpAfterOneHundredRetries) {
  TempHost host;
  host.write("SUBS.DAT", "x");
  Holder other(host.path("SUBS.DAT"), Access::ReadWrite, Sharing::DenyReadWrite, 3000);
  ASSERT_TRUE(other.held);
  CountingPlatform os(false);
  EXPECT_FALSE(openHandle(os, host.path("SUBS.DAT"), Access::ReadOnly));
  EXPECT_EQ(os.delays, 100);
  // One first try plus 100 retries, with a delay before each retry.
  EXPECT_EQ(os.opens, 101);
  // Cleared so that the next 101 belongs to openStream alone.
  os.delays = os.opens = 0;
  EXPECT_FALSE(openStream(os, host.path("SUBS.DAT"), "rb"));
  EXPECT_EQ(os.opens, 101);
}

TEST(SharedFile, FileFreedAfterFiftyMillisecondsOpens) {
  TempHost host;
  host.write("SUBS.DAT", "x");
  Holder other(host.path("SUBS.DAT"), Access::ReadWrite, Sharing::DenyReadWrite, 50);
  ASSERT_TRUE(other.held);
  // Must really sleep: unslept, the 100 retries could run out before the holder's 50 ms are over.
  CountingPlatform os(true);
  Handle h = openHandle(os, host.path("SUBS.DAT"), Access::ReadOnly);
  EXPECT_TRUE(h);
  // 50 ms at 10 ms a wait is about five delays. The lower bound is loose because the hold may have
  // partly run before the first open; staying under 100 shows the file opened before the retries
  // ran out.
  EXPECT_GE(os.delays, 2);
  EXPECT_LT(os.delays, 100);
}

TEST(SharedFile, DenyWriteLetsReadersInAndKeepsWritersOut) {
  TempHost host;
  host.write("KOVA.INI", "x");
  Holder other(host.path("KOVA.INI"), Access::ReadOnly, Sharing::DenyWrite, 3000);
  ASSERT_TRUE(other.held);
  CountingPlatform os(false);
  EXPECT_TRUE(openStream(os, host.path("KOVA.INI"), "r"));
  EXPECT_EQ(os.delays, 0);
  EXPECT_FALSE(openStream(os, host.path("KOVA.INI"), "r+"));
  EXPECT_FALSE(openStream(os, host.path("KOVA.INI"), "w+"));
  EXPECT_EQ(host.read("KOVA.INI"), "x");  // the refused "w+" emptied nothing
}

TEST(SharedFile, OtherErrorsRetryOnce) {
  // An existing file whose open fails for another reason than a sharing
  // refusal (too many open files, say) is retried once, 10 ms later.
  class Failing : public CountingPlatform {
   public:
    Failing() : CountingPlatform(false) {}
    std::unique_ptr<platform::File> open(const std::string&, const OpenFlags&,
                                         platform::OpenStatus* status) override {
      // This override doesn't call the base open, so it has to keep the count itself.
      ++opens;
      *status = platform::OpenStatus::OtherError;
      return nullptr;
    }
    // No CALLOUT.NET is created here, so the answer is forced; otherwise the failure could pass
    // for a missing file.
    bool exists(const std::string&) override { return true; }
  } os;
  EXPECT_FALSE(openHandle(os, "CALLOUT.NET", Access::ReadOnly));
  EXPECT_EQ(os.opens, 2);
  EXPECT_EQ(os.delays, 1);
}

TEST(SharedFile, StreamModes) {
  TempHost host;
  platform::PosixPlatform os;
  // "a+b" creates a missing file and starts at 0, appends to an existing one
  Stream s = openStream(os, host.path("P1.LOG"), "a+b");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tell(), 0);
  EXPECT_EQ(writeStream("one\n", 1, 4, s), 4u);
  EXPECT_TRUE(closeStream(s));
  EXPECT_FALSE(s);
  s = openStream(os, host.path("P1.LOG"), "a+b");
  // The existing four bytes put the position at 4 straight after opening.
  EXPECT_EQ(s->tell(), 4);
  // The seek moves the position but not where the write lands: append mode still adds at the end,
  // or "two" would replace "one".
  EXPECT_TRUE(s->seek(0, Origin::Start));
  EXPECT_EQ(writeStream("two\n", 1, 4, s), 4u);
  closeStream(s);
  EXPECT_EQ(host.read("P1.LOG"), "one\ntwo\n");
  // "w+" empties, text mode writes CR LF
  s = openStream(os, host.path("P1.LOG"), "w+");
  writeStream("a\n", 1, 2, s);
  closeStream(s);
  EXPECT_EQ(host.read("P1.LOG"), "a\r\n");
  // "r+" does not create
  EXPECT_FALSE(openStream(os, host.path("NEW.INI"), "r+"));
  EXPECT_FALSE(host.exists("NEW.INI"));
}

TEST(SharedFile, WrappersAcceptNoHandleOrStream) {
  Handle none;
  Stream noStream;
  char buf[4];
  EXPECT_FALSE(closeHandle(none));
  EXPECT_FALSE(closeStream(noStream));
  EXPECT_EQ(readStream(buf, 1, 4, noStream), 0u);
  // buf is never filled, so the wrapper has to return before using its contents.
  EXPECT_EQ(writeStream(buf, 1, 4, noStream), 0u);
}

TEST(SharedFile, CloseHandleReleasesAnOpenFile) {
  TempHost host;
  host.write("BBSDATA.NET", "abcdef");
  platform::PosixPlatform os;
  Handle h = openHandle(os, host.path("BBSDATA.NET"), Access::ReadOnly);
  ASSERT_TRUE(h);
  char buf[4];
  EXPECT_EQ(h->seek(2, Origin::Start), 2);
  // Six bytes less the offset of 2 leave exactly four, so the next read meets the end and returns
  // 0.
  EXPECT_EQ(h->read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "cdef");
  EXPECT_EQ(h->read(buf, 4), 0);
  EXPECT_TRUE(closeHandle(h));
  EXPECT_FALSE(h);
  // Released: a writer that denies everyone else gets in at once.
  OpenStatus status;
  // The returned file is a temporary, destroyed at the end of this statement.
  EXPECT_TRUE(os.open(host.path("BBSDATA.NET"), {Access::ReadWrite, false, false, false, Sharing::DenyReadWrite},
                      &status));
}

}  // namespace
}  // namespace tarvelin::fileio
