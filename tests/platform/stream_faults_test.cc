// A stream over a file that fails: every failure of the file underneath
// reaches the stream's caller, at the write, the flush or the close, and
// nothing is reported written that did not land.
#include <gtest/gtest.h>

#include <string>

#include "platform/stream.h"
#include "support/faulty_platform.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

using platform::Access;
using platform::OpenStatus;
using platform::Stream;

TEST(StreamOverFaults, WritingReportsWhatTheFileRefused) {
  struct Case {
    const char* name;
    FileFaults faults;
    bool flushed;     // the flush succeeds
    bool synced;      // then the sync succeeds
    bool closed;      // then the close succeeds
    std::string onDisk;
  } cases[] = {
      {"no fault", {}, true, true, true, "0123456789"},
      {"disk full from the first byte", {.diskBudget = 0}, false, true, false, ""},
      {"disk full after four bytes", {.diskBudget = 4}, false, true, false, "0123"},
      {"first write short", {.shortWrite = 1}, false, true, false, "01234"},
      {"first write short by all but three", {.shortWrite = 1, .shortWriteLands = 3}, false, true, false, "012"},
      {"sync fails", {.failSync = true}, true, false, true, "0123456789"},
      {"close fails", {.failClose = true}, true, true, false, "0123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHost host;
    FaultyPlatform os;
    os.faults = c.faults;
    OpenStatus status;
    Stream out(os.open(host.path("OUT.DAT"), {Access::ReadWrite, true, true}, &status), false);
    // Buffered: the file sees nothing yet, so the stream takes every item.
    EXPECT_EQ(out.write("0123456789", 1, 10), 10u);
    EXPECT_EQ(out.flush(), c.flushed);
    EXPECT_EQ(out.error(), !c.flushed);
    EXPECT_EQ(out.file().sync(), c.synced);
    EXPECT_EQ(out.close(), c.closed);
    EXPECT_EQ(host.read("OUT.DAT"), c.onDisk);
    EXPECT_EQ(os.injected() > 0, c.name != std::string("no fault"));
  }
}

TEST(StreamOverFaults, ReadErrorIsNotTheEndOfTheFile) {
  struct Case {
    const char* name;
    bool text;
    long failReadsFrom;
    std::string got;
    bool error;
  } cases[] = {
      {"binary, no fault", false, 0, "one\r\ntwo\r\n", false},
      {"binary, first read fails", false, 1, "", true},
      {"text, no fault", true, 0, "one\ntwo\n", false},
      {"text, first read fails", true, 1, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHost host;
    host.write("IN.TXT", "one\r\ntwo\r\n");
    FaultyPlatform os;
    os.faults.failReadsFrom = c.failReadsFrom;
    OpenStatus status;
    Stream in(os.open(host.path("IN.TXT"), {}, &status), c.text);
    char buf[64];
    size_t n = in.read(buf, 1, sizeof buf);
    EXPECT_EQ(std::string(buf, n), c.got);
    EXPECT_EQ(in.error(), c.error);
    EXPECT_EQ(in.eof(), !c.error);
  }
}

TEST(StreamOverFaults, FaultsReachOnlyTheNamedFiles) {
  TempHost host;
  FaultyPlatform os;
  os.faults.files = "temp.net";  // matched without regard to case
  os.faults.diskBudget = 0;
  OpenStatus status;
  auto other = os.open(host.path("P1.NET"), {Access::ReadWrite, true}, &status);
  auto temp = os.open(host.path("TEMP.NET"), {Access::ReadWrite, true}, &status);
  ASSERT_TRUE(other && temp);
  EXPECT_EQ(other->write("abc", 3), 3);
  EXPECT_EQ(temp->write("abc", 3), -1);
  EXPECT_EQ(os.writes(), 1);
  EXPECT_EQ(os.injected(), 1);
  EXPECT_EQ(host.read("P1.NET"), "abc");
  EXPECT_EQ(host.read("TEMP.NET"), "");
}

}  // namespace
}  // namespace tarvelin::testing
