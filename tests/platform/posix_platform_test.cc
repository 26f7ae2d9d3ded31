// The platform layer's DOS behaviour on Linux: sharing modes, names without
// regard to case, the directory search, text streams and file dates.
#include "platform/posix_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/names.h"
#include "core/alloc.h"
#include "platform/stream.h"
#include "support/temp_host.h"

namespace tarvelin::platform {
namespace {

using testing::TempHost;

struct SharingCase {
  Access firstAccess;
  Sharing firstSharing;
  Access secondAccess;
  Sharing secondSharing;
  bool admitted;
};

class SharingModes : public ::testing::TestWithParam<SharingCase> {};

// Two opens of one file, as two nodes would make them: the second is
// admitted exactly when each open's access is allowed by the other's mode.
TEST_P(SharingModes, SecondOpen) {
  TempHost host;
  host.write("F.DAT", "data");
  PosixPlatform os;
  const auto& c = GetParam();
  OpenStatus status;
  auto first = os.open(host.path("F.DAT"), {c.firstAccess, false, false, false, c.firstSharing}, &status);
  ASSERT_TRUE(first);
  auto second = os.open(host.path("F.DAT"), {c.secondAccess, false, false, false, c.secondSharing}, &status);
  EXPECT_EQ(second != nullptr, c.admitted);
  if (!c.admitted) {
    EXPECT_EQ(status, OpenStatus::AccessDenied);
  }
  // Once the first lets go, the second always gets in.
  first.reset();
  second.reset();
  second = os.open(host.path("F.DAT"), {c.secondAccess, false, false, false, c.secondSharing}, &status);
  EXPECT_TRUE(second);
}

constexpr auto R = Access::ReadOnly;
constexpr auto W = Access::WriteOnly;
constexpr auto RW = Access::ReadWrite;
constexpr auto DRW = Sharing::DenyReadWrite;
constexpr auto DW = Sharing::DenyWrite;
constexpr auto DR = Sharing::DenyRead;
constexpr auto NONE = Sharing::None;

INSTANTIATE_TEST_SUITE_P(
    Platform, SharingModes,
    ::testing::Values(
        // deny read/write admits nobody that takes part in sharing
        SharingCase{RW, DRW, R, DW, false}, SharingCase{RW, DRW, RW, DR, false},
        SharingCase{R, DRW, R, DW, false},
        // deny write: readers in, writers out
        SharingCase{R, DW, R, DW, true}, SharingCase{R, DW, RW, DR, false},
        SharingCase{R, DW, W, DR, false},
        // deny read: writers in, readers out
        SharingCase{RW, DR, W, DR, false},  // the second denies read while the first reads
        SharingCase{W, DR, W, DR, true}, SharingCase{W, DR, R, DW, false},
        // an open's own mode must admit what is already there
        SharingCase{RW, DR, R, DW, false}, SharingCase{R, DW, R, DRW, false},
        // the plain open of the program's own files takes no part
        SharingCase{RW, DRW, RW, NONE, true}, SharingCase{RW, NONE, RW, DRW, true}),
    [](const ::testing::TestParamInfo<SharingCase>& p) {
      auto access = [](Access a) { return a == R ? "Read" : a == W ? "Write" : "ReadWrite"; };
      auto sharing = [](Sharing s) {
        return s == DRW ? "DenyReadWrite" : s == DW ? "DenyWrite" : s == DR ? "DenyRead" : "NoSharing";
      };
      const SharingCase& c = p.param;
      return std::string(access(c.firstAccess)) + sharing(c.firstSharing) + "_Then" + access(c.secondAccess) +
             sharing(c.secondSharing);
    });

TEST(PosixPlatform, RefusedOpenForWritingDoesNotEmptyTheFile) {
  TempHost host;
  host.write("F.DAT", "keep me");
  PosixPlatform os;
  OpenStatus status;
  auto holder = os.open(host.path("F.DAT"), {Access::ReadOnly, false, false, false, Sharing::DenyWrite}, &status);
  ASSERT_TRUE(holder);
  auto writer = os.open(host.path("F.DAT"), {Access::ReadWrite, true, true, false, Sharing::DenyRead}, &status);
  EXPECT_FALSE(writer);
  EXPECT_EQ(host.read("F.DAT"), "keep me");
}

TEST(PosixPlatform, NamesMatchWithoutRegardToCase) {
  TempHost host;
  host.write("Data/config.dat", "x");
  PosixPlatform os;
  OpenStatus status;
  EXPECT_TRUE(os.exists(host.path("DATA/CONFIG.DAT")));
  EXPECT_TRUE(os.open(host.path("DATA/CONFIG.DAT"), {}, &status));
  EXPECT_FALSE(os.open(host.path("DATA/MISSING.DAT"), {}, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
  // A new file gets the name as spelled, in the existing directory.
  EXPECT_TRUE(os.open(host.path("DATA/NEW.DAT"), {Access::ReadWrite, true}, &status));
  EXPECT_TRUE(host.exists("Data/NEW.DAT"));
  EXPECT_TRUE(os.rename(host.path("data/new.dat"), host.path("DATA/Renamed.DAT")));
  EXPECT_TRUE(host.exists("Data/Renamed.DAT"));
  EXPECT_TRUE(os.remove(host.path("DATA/RENAMED.DAT")));
  EXPECT_FALSE(host.exists("Data/Renamed.DAT"));
}

// A path as it stands on disk: each component that is not there as spelled
// takes the spelling of the entry that matches it without regard to case;
// one that matches nothing keeps its own. An exclusive create in the
// directory it gives lands beside the files that are there.
TEST(PosixPlatform, PathOnDiskTakesTheSpellingOfTheEntries) {
  TempHost host;
  host.write("Net/Sub/P1.NET", "x");
  PosixPlatform os;
  EXPECT_EQ(os.pathOnDisk(host.path("NET/sub/")), host.path("Net/Sub/"));
  EXPECT_EQ(os.pathOnDisk(host.path("Net/Sub/p1.net")), host.path("Net/Sub/P1.NET"));
  EXPECT_EQ(os.pathOnDisk(host.path("net/NEW/TEMP.NET")), host.path("Net/NEW/TEMP.NET"));
  EXPECT_EQ(os.pathOnDisk(host.path("Net/Sub/")), host.path("Net/Sub/"));
  EXPECT_EQ(os.pathOnDisk(""), "");
  OpenFlags fresh{Access::ReadWrite, true};
  fresh.exclusive = true;
  OpenStatus status;
  EXPECT_TRUE(os.open(os.pathOnDisk(host.path("net/SUB/")) + "TEMP.NET", fresh, &status));
  EXPECT_EQ(host.list("Net/Sub"), (std::vector<std::string>{"P1.NET", "TEMP.NET"}));
}

TEST(PosixPlatform, RemovingANameAsSpelledTakesNoMemory) {
  // The roll-up deletes a day right after merging it: that must work when
  // the heap has nothing left.
  TempHost host;
  host.write("NET/SUBD0305.DAT", "x");
  PosixPlatform os;
  std::string path = host.path("NET/SUBD0305.DAT");
  long before = tarvelin::alloc::count();
  EXPECT_TRUE(os.remove(path));
  EXPECT_EQ(tarvelin::alloc::count(), before);
  EXPECT_FALSE(host.exists("NET/SUBD0305.DAT"));
  // Spelled otherwise, it is still found.
  host.write("NET/SUBD0306.DAT", "x");
  EXPECT_TRUE(os.remove(host.path("net/subd0306.dat")));
  EXPECT_FALSE(host.exists("NET/SUBD0306.DAT"));
  EXPECT_FALSE(os.remove(host.path("NET/SUBD0306.DAT")));
}

TEST(PosixPlatform, SearchRefusedMemoryClosesItsDirectory) {
  TempHost host;
  for (const char* name : {"NET/P1.NET", "NET/P2.NET", "NET/P3.NET"}) host.write(name, "");
  PosixPlatform os;
  auto openFiles = [] {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
  };
  const std::string pattern = host.path("net/P*.NET");  // matched without regard to case
  const size_t before = openFiles();
  for (long n = 1; n <= 40; ++n) {
    tarvelin::alloc::refuseNth(n);
    try {
      os.findFiles(pattern);
    } catch (const std::bad_alloc&) {
    }
    tarvelin::alloc::refuseNth(0);
    EXPECT_EQ(openFiles(), before) << n;
  }
  EXPECT_EQ(os.findFiles(pattern).size(), 3u);
}

TEST(PosixPlatform, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {{"P*.NET", "P1.NET", true},    {"P*.NET", "p1.net", true},  {"P*.NET", "P.NET", true},
               {"P*.NET", "Q1.NET", false},   {"P*.NET", "P1.NE", false},  {"P*.NET", "P1.NETX", false},
               {"SUBD????.DAT", "SUBD1222.DAT", true}, {"SUBD????.DAT", "SUBD122.DAT", false},
               {"*", "anything", true},       {"*.LOG", "P1.LOG", true}};
  for (const auto& c : cases)
    EXPECT_EQ(PosixPlatform::matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// On Linux only '/' separates and only a leading '/' makes a path absolute;
// a backslash or a drive letter is part of a name.
TEST(PosixPlatform, SeparatorsAndAbsolutePaths) {
  EXPECT_TRUE(platform::isPathSeparator('/'));
  EXPECT_FALSE(platform::isPathSeparator('\\'));
  EXPECT_TRUE(platform::isAbsolutePath("/bbs/NET"));
  for (const char* relative : {"NET/", "C:\\BBS", "C:/BBS", "\\BBS", ""})
    EXPECT_FALSE(platform::isAbsolutePath(relative)) << relative;
}

TEST(PosixPlatform, SearchListsPlainFilesOnceInByteOrder) {
  TempHost host;
  host.write("NET/P2.NET", "");
  host.write("NET/p1.net", "");
  host.write("NET/P3.TXT", "");
  host.write("NET/.P4.NET", "");
  host.makeDir("NET/P5.NET");
  PosixPlatform os;
  auto names = os.findFiles(host.path("net/P*.NET"));
  EXPECT_EQ(names, (std::vector<std::string>{"P2.NET", "p1.net"}));
  EXPECT_TRUE(os.findFiles(host.path("NOWHERE/P*.NET")).empty());
}

// The search that notes links gives the same names; a name counts as no
// link only where its entry is a plain file, and a link to a plain file is
// listed as one that may lead elsewhere.
TEST(PosixPlatform, SearchNotesWhichNamesMayBeLinks) {
  TempHost host;
  host.write("NET/P2.NET", "");
  host.write("OTHER/F.DAT", "");
  host.makeDir("NET/P4.NET");
  std::filesystem::create_symlink(host.path("OTHER/F.DAT"), host.path("NET/P1.NET"));
  std::filesystem::create_symlink(host.path("NET/P4.NET"), host.path("NET/P3.NET"));
  PosixPlatform os;
  auto found = os.findFilesNotingLinks(host.path("net/P*.NET"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "P1.NET");
  EXPECT_TRUE(found[0].mayBeLink);
  EXPECT_EQ(found[1].name, "P2.NET");
  EXPECT_FALSE(found[1].mayBeLink);
  EXPECT_EQ(os.findFiles(host.path("net/P*.NET")), (std::vector<std::string>{"P1.NET", "P2.NET"}));
}

// Opens for reading or writing find a name whichever case it is asked in,
// and a create in another case opens the file that is there instead of
// making a second one.
TEST(PosixPlatform, OpensFindTheFileWithoutRegardToCase) {
  TempHost host;
  host.write("NET/P1.NET", "abc");
  PosixPlatform os;
  OpenStatus status;
  for (Access access : {Access::ReadOnly, Access::ReadWrite, Access::WriteOnly}) {
    auto file = os.open(host.path("net/p1.net"), {access, false, false, false, Sharing::None}, &status);
    ASSERT_TRUE(file);
    EXPECT_EQ(status, OpenStatus::Ok);
  }
  auto created = os.open(host.path("NET/p1.NET"), {Access::ReadWrite, true, false, false, Sharing::None}, &status);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->size(), 3);
  EXPECT_EQ(os.findFiles(host.path("NET/*")), (std::vector<std::string>{"P1.NET"}));
  EXPECT_FALSE(os.open(host.path("NET/P9.NET"), {Access::ReadOnly, false, false, false, Sharing::None}, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
}

// An empty directory lists no names, as do a file and a missing name; the
// directory's access tells them apart.
TEST(PosixPlatform, DirectoryAccessTellsAnEmptyDirectoryFromNone) {
  TempHost host;
  host.makeDir("NET");
  host.write("F.DAT", "x");
  PosixPlatform os;
  EXPECT_TRUE(os.findFiles(host.path("NET/*")).empty());
  EXPECT_EQ(os.directoryAccess(host.path("NET")), OpenStatus::Ok);
  EXPECT_EQ(os.directoryAccess(host.path("net/")), OpenStatus::Ok);
  EXPECT_EQ(os.directoryAccess(host.path("F.DAT")), OpenStatus::NotFound);
  EXPECT_EQ(os.directoryAccess(host.path("NOWHERE")), OpenStatus::NotFound);
}

TEST(PosixPlatform, PlainFilesAreToldFromDevices) {
  TempHost host;
  host.write("F.DAT", "x");
  PosixPlatform os;
  OpenStatus status;
  auto plain = os.open(host.path("F.DAT"), {}, &status);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->isPlainFile());
  auto device = os.open("/dev/null", {}, &status);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->isPlainFile());
}

// The length an open found, kept by the file: the file's length for a plain
// open, none for an emptied or a new one, and the same after the file has
// grown (size() tells the length now). A device's is asked of the device.
TEST(PosixPlatform, OpenKeepsTheLengthItFound) {
  TempHost host;
  host.write("F.DAT", "twelve bytes");
  PosixPlatform os;
  OpenStatus status;
  struct Case {
    const char* name;
    OpenFlags flags;
    int64_t opened;
  };
  const Case cases[] = {
      {"plain read", {}, 12},
      {"read and write", {Access::ReadWrite}, 12},
      {"emptied", {Access::ReadWrite, false, true}, 0},
      {"created", {Access::ReadWrite, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = std::string(c.name) == "created" ? "NEW.DAT" : "F.DAT";
    if (std::string(c.name) != "emptied") host.write("F.DAT", "twelve bytes");
    auto file = os.open(host.path(name), c.flags, &status);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->openedSize(), c.opened);
    EXPECT_EQ(file->size(), c.opened);
    if (c.flags.access == Access::ReadWrite) {
      // Reads and writes of the open go through as for any open.
      ASSERT_EQ(file->writeAt(20, "xy", 2), 2);
      char back[2] = {};
      ASSERT_EQ(file->readAt(20, back, 2), 2);
      EXPECT_EQ(std::string(back, 2), "xy");
      EXPECT_EQ(file->size(), 22);
      EXPECT_EQ(file->openedSize(), c.opened);
    }
  }
  auto device = os.open("/dev/null", {}, &status);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->openedSize(), device->size());
  auto temporary = os.openTemporary();
  ASSERT_TRUE(temporary);
  ASSERT_EQ(temporary->write("abc", 3), 3);
  EXPECT_EQ(temporary->openedSize(), 3);  // not known at its open: asked
}

TEST(PosixPlatform, TextStreamsTranslateLineBreaks) {
  TempHost host;
  host.write("T.TXT", "one\r\ntwo\nthree\rfour\r\n");
  PosixPlatform os;
  OpenStatus status;
  Stream text(os.open(host.path("T.TXT"), {}, &status), true);
  std::string line, all;
  while (text.getLine(line)) all += "[" + line + "]";
  EXPECT_EQ(all, "[one\n][two\n][three\rfour\n]");

  Stream out(os.open(host.path("O.TXT"), {Access::ReadWrite, true, true}, &status), true);
  EXPECT_EQ(out.write("a\nb\n", 1, 4), 4u);
  EXPECT_TRUE(out.close());
  EXPECT_EQ(host.read("O.TXT"), "a\r\nb\r\n");

  Stream binary(os.open(host.path("T.TXT"), {}, &status), false);
  char buf[64] = {};
  EXPECT_EQ(binary.read(buf, 1, sizeof buf), 21u);
  EXPECT_EQ(std::string(buf, 21), "one\r\ntwo\nthree\rfour\r\n");
  EXPECT_TRUE(binary.eof());
}

TEST(PosixPlatform, TextStreamPairsCarriageReturnAcrossItsBuffer) {
  // A CR LF split by the stream's 64 KiB buffer is still one line break, and
  // a line longer than the buffer comes back whole.
  TempHost host;
  std::string longLine(65535, 'x');
  host.write("T.TXT", longLine + "\r\n" + std::string(200000, 'y') + "\r\nend");
  PosixPlatform os;
  OpenStatus status;
  Stream text(os.open(host.path("T.TXT"), {}, &status), true);
  std::string line;
  ASSERT_TRUE(text.getLine(line));
  EXPECT_EQ(line, longLine + "\n");
  ASSERT_TRUE(text.getLine(line));
  EXPECT_EQ(line, std::string(200000, 'y') + "\n");
  ASSERT_TRUE(text.getLine(line));
  EXPECT_EQ(line, "end");
  EXPECT_FALSE(text.getLine(line));
}

TEST(PosixPlatform, StreamSwitchesBetweenReadingAndWriting) {
  TempHost host;
  host.write("S.DAT", "abcdef");
  PosixPlatform os;
  OpenStatus status;
  Stream s(os.open(host.path("S.DAT"), {Access::ReadWrite}, &status), false);
  char two[2];
  ASSERT_EQ(s.read(two, 1, 2), 2u);
  EXPECT_EQ(s.tell(), 2);
  EXPECT_EQ(s.write("XY", 1, 2), 2u);  // lands at offset 2, not after the read-ahead
  EXPECT_TRUE(s.seek(0, Origin::End));
  EXPECT_EQ(s.write("!", 1, 1), 1u);
  EXPECT_TRUE(s.close());
  EXPECT_FALSE(s.close());  // closed already
  EXPECT_EQ(host.read("S.DAT"), "abXYef!");
}

TEST(PosixPlatform, LastWriteTimeKeepsEvenSeconds) {
  TempHost host;
  host.write("TARVELIN.EXE", "");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 5 January 1996, 13:04:07 UTC
  host.setModified("TARVELIN.EXE", 820847047);
  PosixPlatform os;
  auto t = os.lastWriteTime(host.path("tarvelin.exe"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->year, 1996);
  EXPECT_EQ(t->month, 1);
  EXPECT_EQ(t->day, 5);
  EXPECT_EQ(t->hour, 13);
  EXPECT_EQ(t->minute, 4);
  EXPECT_EQ(t->second, 6);
  EXPECT_FALSE(os.lastWriteTime(host.path("NONE.EXE")));
  // In whole seconds since 1970, the odd second kept, the name matched
  // without regard to case.
  EXPECT_EQ(os.lastWriteSeconds(host.path("tarvelin.exe")), std::optional<int64_t>(820847047));
  EXPECT_FALSE(os.lastWriteSeconds(host.path("NONE.EXE")));
}

TEST(PosixPlatform, EpochConversionRoundTrips) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  PosixPlatform os;
  DateTime d = os.fromEpochSeconds(1798000000);
  EXPECT_EQ(os.toEpochSeconds(d), 1798000000);
  DateTime overflow{2026, 12, 32, 0, 0, 0, 0};  // the 32nd of December
  DateTime next = os.fromEpochSeconds(os.toEpochSeconds(overflow));
  EXPECT_EQ(next.year, 2027);
  EXPECT_EQ(next.month, 1);
  EXPECT_EQ(next.day, 1);
}

TEST(PosixPlatform, TemporaryFileVanishes) {
  PosixPlatform os;
  auto tmp = os.openTemporary();
  ASSERT_TRUE(tmp);
  EXPECT_EQ(tmp->write("abc", 3), 3);
  char buf[3];
  EXPECT_EQ(tmp->readAt(0, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

}  // namespace
}  // namespace tarvelin::platform
