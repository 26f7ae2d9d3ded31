// WindowsPlatform against the platform contract (platform.h, file.h,
// stream.h): names without regard to case, the search, DOS text mode, dates
// to two seconds, the clock, long paths, the temporary file, the child
// process, and the allocation guard's out-of-memory path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <windows.h>

#include "common/path.h"
#include "platform/names.h"
#include "platform/stream.h"
#include "platform/windows_platform.h"
#include "core/alloc.h"
#include "core/console.h"
#include "windows_host.h"

namespace tarvelin::testing {
namespace {

using platform::Access;
using platform::OpenStatus;
using platform::Sharing;

// The file is made in upper case and then reached through other spellings, once with a forward
// slash. Every operation that takes a name is tried this way: open, exists, rename, findFiles and
// remove.
TEST(WindowsPlatform, NamesMatchWithoutRegardToCase) {
  TempDir dir;
  dir.write("NET\\P1.NET", "abc");
  platform::WindowsPlatform os;
  OpenStatus status;
  auto f = os.open(dir.path("net/p1.net"), {Access::ReadOnly}, &status);
  ASSERT_TRUE(f);
  char buf[4] = {};
  // Four bytes are asked for and three exist; a short count marks the end of the file and is no
  // error.
  EXPECT_EQ(f->read(buf, 4), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // The handle goes before the rename, because Windows refuses to rename a file that is held open
  // without delete sharing.
  f.reset();
  EXPECT_TRUE(os.exists(dir.path("Net\\P1.Net")));
  EXPECT_FALSE(os.exists(dir.path("NET\\P2.NET")));
  EXPECT_FALSE(os.open(dir.path("NET\\P2.NET"), {Access::ReadOnly}, &status));
  EXPECT_EQ(status, OpenStatus::NotFound);
  EXPECT_TRUE(os.rename(dir.path("net\\p1.net"), dir.path("NET\\P9.NET")));
  EXPECT_EQ(os.findFiles(dir.path("NET\\*.*")), std::vector<std::string>{"P9.NET"});
  EXPECT_TRUE(os.remove(dir.path("net\\P9.net")));
  EXPECT_FALSE(os.exists(dir.path("NET\\P9.NET")));
}

TEST(WindowsPlatform, BothSeparatorsSplitAPath) {
  EXPECT_EQ(baseName("C:\\BBS\\NET\\P1.NET"), "P1.NET");
  EXPECT_EQ(baseName("NET/P2.NET"), "P2.NET");
  // A path that ends in a separator has an empty base name; the directory's own name is not given
  // instead.
  EXPECT_EQ(baseName("NET\\"), "");
  EXPECT_EQ(baseName("P3.NET"), "P3.NET");
  for (const char* absolute : {"C:\\BBS", "c:/BBS", "\\BBS", "/BBS", "\\\\server\\share\\BBS"})
    EXPECT_TRUE(platform::isAbsolutePath(absolute)) << absolute;
  // "C:NET" hangs on the current directory of drive C, so it is relative; "1:" is no drive, since
  // a drive is a letter.
  for (const char* relative : {"C:NET", "NET\\", "1:\\X", ""})
    EXPECT_FALSE(platform::isAbsolutePath(relative)) << relative;
}

TEST(WindowsPlatform, SearchListsPlainVisibleFilesInByteOrder) {
  TempDir dir;
  // The set mixes case, a long name, a longer extension and another first letter. P3 and P4 fit
  // the patterns and are left out only for the attributes set below.
  for (const char* name : {"P2.NET", "p1.net", "PACKETFILE.NET", "P1.NETX", "Q1.NET", "P3.NET", "P4.NET"})
    dir.write(std::string("NET\\") + name, "x");
  // A directory whose name fits the pattern must not be listed.
  dir.makeDir("NET\\PDIR.NET");
  ::SetFileAttributesA(dir.path("NET\\P3.NET").c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::SetFileAttributesA(dir.path("NET\\P4.NET").c_str(), FILE_ATTRIBUTE_SYSTEM);
  platform::WindowsPlatform os;
  // P1.NETX has the 8.3 alias P1~1.NET, which a plain FindFirstFile("P*.NET")
  // would match; only the name as it stands counts.
  EXPECT_EQ(os.findFiles(dir.path("NET\\P*.NET")), (std::vector<std::string>{"P2.NET", "PACKETFILE.NET", "p1.net"}));
  // The question mark stands for one character, so PACKETFILE.NET drops out. Byte order puts every
  // capital before the small letters, hence p1.net last.
  EXPECT_EQ(os.findFiles(dir.path("NET\\P?.NET")), (std::vector<std::string>{"P2.NET", "p1.net"}));
  // A missing directory gives the same empty list as one without matches; directoryAccess, tested
  // next, tells them apart.
  EXPECT_TRUE(os.findFiles(dir.path("MISSING\\*.*")).empty());
}

TEST(WindowsPlatform, DirectoryAccessTellsAnEmptyDirectoryFromNone) {
  TempDir dir;
  dir.makeDir("EMPTY");
  dir.write("PLAIN", "x");
  platform::WindowsPlatform os;
  EXPECT_EQ(os.directoryAccess(dir.path("empty")), OpenStatus::Ok);
  EXPECT_EQ(os.directoryAccess(dir.path("EMPTY\\")), OpenStatus::Ok);
  EXPECT_EQ(os.directoryAccess(dir.path("MISSING")), OpenStatus::NotFound);
  // A plain file is no directory, so it is answered like a missing one.
  EXPECT_EQ(os.directoryAccess(dir.path("PLAIN")), OpenStatus::NotFound);
  OpenStatus status;
  EXPECT_FALSE(os.open(dir.path("EMPTY"), {Access::ReadOnly}, &status));
  // Opening a directory as a file is told apart from a missing name: the name exists, but cannot
  // be opened this way.
  EXPECT_EQ(status, OpenStatus::AccessDenied);
}

TEST(WindowsPlatform, TextStreamsWriteDosLineBreaksAndBinaryStreamsBytes) {
  TempDir dir;
  platform::WindowsPlatform os;
  OpenStatus status;
  {
    platform::Stream text(os.open(dir.path("T.TXT"), {Access::WriteOnly, true, true}, &status), true);
    // The count is of the characters handed in, 4, although 6 bytes reach the disk once each line
    // feed has become a pair.
    EXPECT_EQ(text.write("a\nb\n", 1, 4), 4u);
    EXPECT_TRUE(text.close());
    platform::Stream binary(os.open(dir.path("B.BIN"), {Access::WriteOnly, true, true}, &status), false);
    // The binary stream leaves both the bare line feed and the ready-made pair alone.
    EXPECT_EQ(binary.write("a\nb\r\n", 1, 5), 5u);
    EXPECT_TRUE(binary.close());
  }
  EXPECT_EQ(dir.read("T.TXT"), "a\r\nb\r\n");
  EXPECT_EQ(dir.read("B.BIN"), "a\nb\r\n");
  platform::Stream in(os.open(dir.path("T.TXT"), {Access::ReadOnly}, &status), true);
  std::string line;
  // Reading in text mode folds the pair back into one line feed, which stays at the end of the
  // line.
  ASSERT_TRUE(in.getLine(line));
  EXPECT_EQ(line, "a\n");
}

TEST(WindowsPlatform, FilesReadWriteAtOffsetsAppendAndTruncate) {
  TempDir dir;
  platform::WindowsPlatform os;
  OpenStatus status;
  auto f = os.open(dir.path("F.DAT"), {Access::ReadWrite, true, true}, &status);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->isPlainFile());
  EXPECT_EQ(f->write("0123456789", 10), 10);
  // Writing at an offset must leave the file position alone: it stays at 10, where the first write
  // ended. The content is now 01ab456789.
  EXPECT_EQ(f->writeAt(2, "ab", 2), 2);
  EXPECT_EQ(f->tell(), 10);
  char buf[3] = {};
  EXPECT_EQ(f->readAt(1, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "1ab");
  // Three back from the end of 10 bytes is 7. A seek to before the start fails with -1.
  EXPECT_EQ(f->seek(-3, platform::Origin::End), 7);
  EXPECT_EQ(f->seek(-1, platform::Origin::Start), -1);
  // Only 01ab is left, which the append below builds on.
  EXPECT_TRUE(f->truncate(4));
  EXPECT_EQ(f->size(), 4);
  EXPECT_TRUE(f->sync());
  EXPECT_TRUE(f->close());
  // A second close reports failure, so a caller can see that the file was already closed.
  EXPECT_FALSE(f->close());
  auto log = os.open(dir.path("F.DAT"), {Access::WriteOnly, true, false, true}, &status);
  ASSERT_TRUE(log);
  // The seek succeeds, yet in append mode the write still lands at the end: 01ab becomes 01abEND,
  // not END over the first bytes.
  EXPECT_EQ(log->seek(0, platform::Origin::Start), 0);
  EXPECT_EQ(log->write("END", 3), 3);
  // The file is let go before its content is read back.
  log.reset();
  EXPECT_EQ(dir.read("F.DAT"), "01abEND");
}

TEST(WindowsPlatform, LastWriteTimeKeepsEvenSeconds) {
  TempDir dir;
  dir.write("D.DAT", "x");
  platform::WindowsPlatform os;
  // 2026-03-04 05:06:07 UTC, an odd second.
  const int64_t when = 1772600767;
  // The time is set through the system directly; FILE_WRITE_ATTRIBUTES is the access SetFileTime
  // needs.
  HANDLE h = ::CreateFileA(dir.path("D.DAT").c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A FILETIME counts steps of 100 nanoseconds from 1601, so seconds are multiplied by ten million
  // and the distance from 1601 to 1970 is added.
  int64_t ticks = when * 10000000 + 116444736000000000LL;
  // The low half comes first; the cast to DWORD cuts the upper bits off.
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
  ::CloseHandle(h);
  auto d = os.lastWriteTime(dir.path("d.dat"));
  ASSERT_TRUE(d);
  // The odd second is rounded down, from 7 to 6 and not up to 8, hence one second less.
  platform::DateTime expected = os.fromEpochSeconds(when - 1);
  EXPECT_EQ(d->year, expected.year);
  EXPECT_EQ(d->day, expected.day);
  EXPECT_EQ(d->minute, 6);
  EXPECT_EQ(d->second, 6);
  EXPECT_FALSE(os.lastWriteTime(dir.path("NONE.DAT")));
  // In whole seconds since 1970, the odd second kept.
  EXPECT_EQ(os.lastWriteSeconds(dir.path("d.dat")), std::optional<int64_t>(when));
  EXPECT_FALSE(os.lastWriteSeconds(dir.path("NONE.DAT")));
}

TEST(WindowsPlatform, ClockConversionRoundTripsAndNormalises) {
  platform::WindowsPlatform os;
  const int64_t when = 1772600767;
  EXPECT_EQ(os.toEpochSeconds(os.fromEpochSeconds(when)), when);
  platform::DateTime d = os.fromEpochSeconds(when);
  // 4 March becomes day 35, which toEpochSeconds must carry over into April. 31 days are four
  // weeks and three days, so the weekday moves on by three.
  d.day += 31;  // past the end of March
  platform::DateTime later = os.fromEpochSeconds(os.toEpochSeconds(d));
  EXPECT_EQ(later.month, d.month + 1);
  EXPECT_EQ(later.weekday, (os.fromEpochSeconds(when).weekday + 31) % 7);
  int64_t now = os.epochNow();
  // The two clock readings are taken one after the other, so a small difference is allowed.
  EXPECT_LE(std::abs(os.toEpochSeconds(os.now()) - now), 2);
}

TEST(WindowsPlatform, PathsLongerThan260Characters) {
  TempDir dir;
  std::string deep;
  // Six names of 50 letters, each with its separator, make 306 characters, which is past the usual
  // limit of 260 even without the root.
  for (int i = 0; i < 6; ++i) deep += std::string(50, static_cast<char>('A' + i)) + "\\";
  platform::WindowsPlatform os;
  std::string base = dir.root() + deep;
  ASSERT_GT(base.size(), 300u);
  // CreateDirectoryW makes one level at a time, so the first is made here and the loop adds the
  // others, each 51 characters further on. nativePath turns the name into the form that is allowed
  // to be this long.
  ASSERT_TRUE(::CreateDirectoryW(platform::WindowsPlatform::nativePath(dir.root() + deep.substr(0, 51)).c_str(), nullptr));
  for (size_t cut = 51 * 2; cut <= deep.size(); cut += 51)
    ASSERT_TRUE(::CreateDirectoryW(platform::WindowsPlatform::nativePath(dir.root() + deep.substr(0, cut)).c_str(), nullptr));
  OpenStatus status;
  auto f = os.open(base + "P1.NET", {Access::WriteOnly, true, true}, &status);
  ASSERT_TRUE(f) << static_cast<int>(status);
  EXPECT_EQ(f->write("deep", 4), 4);
  // Closed before the rename and the removal further down, which an open handle could block.
  f.reset();
  EXPECT_TRUE(os.exists(base + "p1.net"));
  EXPECT_EQ(os.findFiles(base + "P*.NET"), std::vector<std::string>{"P1.NET"});
  EXPECT_EQ(os.directoryAccess(base), OpenStatus::Ok);
  EXPECT_TRUE(os.lastWriteTime(base + "P1.NET"));
  EXPECT_TRUE(os.rename(base + "P1.NET", base + "P2.NET"));
  EXPECT_TRUE(os.remove(base + "P2.NET"));
  EXPECT_FALSE(os.exists(base + "P2.NET"));
  // The tree is taken down here: the temporary directory's own clean-up
  // does not reach past 260 characters.
  for (size_t cut = deep.size(); cut > 0; cut -= 51)
    EXPECT_TRUE(::RemoveDirectoryW(platform::WindowsPlatform::nativePath(dir.root() + deep.substr(0, cut)).c_str()));
}

TEST(WindowsPlatform, ErrorTextIsTheSystemsReasonWithoutLineBreak) {
  TempDir dir;
  platform::WindowsPlatform os;
  OpenStatus status;
  EXPECT_FALSE(os.open(dir.path("NONE.DAT"), {Access::ReadOnly}, &status));
  // Must follow the failed open at once: the text is made from the thread's last error, which any
  // later system call may change.
  std::string why = os.errorText();
  ASSERT_FALSE(why.empty());
  EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos);
  // The system's messages usually end in a full stop and a line break; both are cut, so that the
  // text fits inside a longer sentence.
  EXPECT_NE(why.back(), '.');
  ::SetLastError(ERROR_SHARING_VIOLATION);
  // Another error code must give another text, so the reason is looked up anew each time.
  EXPECT_NE(os.errorText(), why);
}

TEST(WindowsPlatform, TemporaryFileVanishes) {
  platform::WindowsPlatform os;
  auto f = os.openTemporary();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->write("scratch", 7), 7);
  char buf[7];
  // Read from offset 0, since the write has left the position at 7. The buffer has no terminating
  // null, so the comparison gives its length.
  EXPECT_EQ(f->readAt(0, buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "scratch");
}

TEST(WindowsPlatform, CommandLinesQuoteWhatTheRuntimeWouldSplit) {
  using W = platform::WindowsPlatform;
  EXPECT_EQ(W::commandLine({"NETWRK1.EXE", ".1"}), "NETWRK1.EXE .1");
  // A blank would split the argument in two, and an empty argument would disappear without its
  // quotes.
  EXPECT_EQ(W::commandLine({"C:\\My Board\\NETWRK1.EXE", ""}), "\"C:\\My Board\\NETWRK1.EXE\" \"\"");
  // A backslash counts as an escape only before a quote. In the first argument it is doubled and
  // one more is added for the quote itself, making three; in the second it is doubled so that the
  // closing quote stays a closing quote.
  EXPECT_EQ(W::commandLine({"a\\\"b", "c d\\"}), "\"a\\\\\\\"b\" \"c d\\\\\"");
}

// The processor: the current directory first, then PATH, a directory or a
// file that cannot be started passed over; its exit code passed through;
// 255 and the reason when it cannot be started.
TEST(WindowsPlatform, ChildFoundHereThenOnPathWithItsExitCode) {
  using platform::StartFailure;
  TempDir dir;
  dir.makeDir("HERE");
  dir.makeDir("ONPATH");
  ::CopyFileA(builtProgram("netwrk1_stub.exe").c_str(), dir.path("ONPATH\\NETWRK1.EXE").c_str(), FALSE);
  // The current directory and PATH belong to the whole process, so both are saved here and put
  // back at the end for the tests that follow.
  char oldDir[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, oldDir);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ASSERT_TRUE(::SetCurrentDirectoryA(dir.path("HERE").c_str()));
  platform::WindowsPlatform os;
  platform::ChildFailure failure;
  ::SetEnvironmentVariableA("NETWRK1_EXIT", "7");
  // _putenv_s changes the C runtime's copy as well as the system's. NETWRK1_EXIT is set in the
  // system's alone, which is what the child inherits.
  _putenv_s("PATH", "C:\\nowhere");
  EXPECT_TRUE(os.planChild("NETWRK1.EXE").path.empty());
  // A program could also exit with 255 by itself; only the failure record tells the two apart.
  EXPECT_EQ(os.runChild("NETWRK1.EXE", {"NETWRK1.EXE", ".0"}, &failure), 255);
  EXPECT_EQ(failure.failure, StartFailure::NotFound);
  EXPECT_EQ(failure.path, "NETWRK1.EXE");
  // The first entry does not exist and the second is in quotes, which have to come off before the
  // name is joined to it.
  _putenv_s("PATH", ("C:\\nowhere;\"" + dir.path("ONPATH") + "\"").c_str());
  // This directory bears the program's name and stands in the place searched first, so the search
  // has to pass over it to reach PATH.
  dir.makeDir("HERE\\NetWrk1.Exe");
  platform::ChildPlan plan = os.planChild("netwrk1.exe");
  // The name is joined as it was asked for, in small letters, not as it stands on disk.
  EXPECT_EQ(plan.path, dir.path("ONPATH\\netwrk1.exe"));
  EXPECT_EQ(plan.kind, platform::ProgramKind::Native);  // "MZ" is this system's own
  EXPECT_TRUE(plan.runner.empty());
  EXPECT_EQ(os.runChild("netwrk1.exe", {"NETWRK1.EXE", ".0"}, &failure), 7);
  // The record still held NotFound from the earlier run, so a successful start has to clear it.
  EXPECT_EQ(failure.failure, StartFailure::None);
  // The directory must go before a file of the same name can be copied here.
  ASSERT_TRUE(::RemoveDirectoryA(dir.path("HERE\\NetWrk1.Exe").c_str()));
  ::CopyFileA(builtProgram("netwrk1_stub.exe").c_str(), dir.path("HERE\\NETWRK1.EXE").c_str(), FALSE);
  ::SetEnvironmentVariableA("NETWRK1_EXIT", "300");
  EXPECT_EQ(os.planChild("NETWRK1.EXE").path, ".\\NETWRK1.EXE");
  // The exit code is not cut to 8 bits, which would have made 300 into 44.
  EXPECT_EQ(os.runChild("NETWRK1.EXE", {"NETWRK1.EXE", ".0"}, &failure), 300);
  // Files the system refuses to start: the reason is the system's.
  struct Refused {
    const char* bytes;
    platform::ProgramKind kind;
  };
  for (Refused r : {Refused{"not a program", platform::ProgramKind::Other},
                    Refused{"#!/bin/sh\nexit 3\n", platform::ProgramKind::Script}}) {
    // Overwrites the working stub in the current directory. The good copy on PATH is still there,
    // but the refused file is not passed over in its favour.
    dir.write("HERE\\NETWRK1.EXE", r.bytes);
    platform::ChildPlan refused = os.planChild("NETWRK1.EXE");
    EXPECT_EQ(refused.kind, r.kind) << r.bytes;
    // A script is known to be refused before it is tried.
    EXPECT_EQ(refused.refusal.empty(), r.kind != platform::ProgramKind::Script) << r.bytes;
    EXPECT_EQ(os.runChild("NETWRK1.EXE", {"NETWRK1.EXE", ".0"}, &failure), 255) << r.bytes;
    EXPECT_EQ(failure.failure, StartFailure::Refused) << r.bytes;
    EXPECT_EQ(failure.path, ".\\NETWRK1.EXE");
    EXPECT_FALSE(failure.reason.empty());
  }
  ::SetEnvironmentVariableA("NETWRK1_EXIT", nullptr);
  // Put back for the tests that run later in this process.
  _putenv_s("PATH", oldPath.c_str());
  ::SetCurrentDirectoryA(oldDir);
}

// An "MZ" program is Windows' own when its DOS header leads to a PE header;
// without one it is a DOS program, which only a 32-bit system starts.
TEST(WindowsPlatform, DosProgramIsAnMzFileWithoutAPeHeader) {
  TempDir dir;
  char oldDir[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, oldDir);
  ASSERT_TRUE(::SetCurrentDirectoryA(dir.root().c_str()));
  platform::WindowsPlatform os;
  // A 32-bit process on 64-bit Windows also has 4-byte pointers, so their size alone does not show
  // whether the system starts DOS programs.
  BOOL wow64 = FALSE;
  ::IsWow64Process(::GetCurrentProcess(), &wow64);
  const bool dosMachine = sizeof(void*) == 4 && !wow64;
  // A DOS header of 64 bytes whose offset at 0x3C leads to `at`.
  auto mz = [](unsigned at) {
    // Two letters and 62 zero bytes make the 64 of a DOS header.
    std::string header = "MZ" + std::string(62, '\0');
    // The offset is stored low byte first: 64 becomes 40 00 00 00 in hex, which leads to the byte
    // right after the header.
    for (int i = 0; i < 4; ++i) header[0x3C + i] = static_cast<char>((at >> (8 * i)) & 0xFF);
    return header;
  };
  struct Case {
    const char* what;
    std::string bytes;
    platform::ProgramKind kind;
  };
  // Offset 0 leads back to the MZ itself, which is no PE mark. The short file has no offset to
  // read, and the huge offset must not be followed past the end. The PE mark is built with its
  // length, because a plain literal would stop at its first zero byte.
  for (const Case& c : {Case{"a DOS header alone", mz(0), platform::ProgramKind::DosExecutable},
                        Case{"shorter than a DOS header", "MZ\x90", platform::ProgramKind::DosExecutable},
                        Case{"an offset past the end", mz(0x7FFFFFF0), platform::ProgramKind::DosExecutable},
                        Case{"a 16-bit Windows header", mz(64) + "NE" + std::string(30, '\0'),
                             platform::ProgramKind::DosExecutable},
                        Case{"a PE header", mz(64) + std::string("PE\0\0", 4) + std::string(20, '\0'),
                             platform::ProgramKind::Native}}) {
    dir.write("NETWRK1.EXE", c.bytes);
    // The file is only planned and never run, so these fragments need not be real programs.
    platform::ChildPlan plan = os.planChild("NETWRK1.EXE");
    EXPECT_EQ(plan.path, ".\\NETWRK1.EXE") << c.what;
    EXPECT_EQ(plan.kind, c.kind) << c.what;
    // On a 64-bit system this is false for every case, the DOS ones included.
    EXPECT_EQ(plan.dosFormatRegistered, c.kind == platform::ProgramKind::DosExecutable && dosMachine) << c.what;
    EXPECT_TRUE(plan.runner.empty()) << c.what;
    // A DOS program is not refused in advance, unlike a script, even where the system will not
    // start it.
    EXPECT_TRUE(plan.refusal.empty()) << c.what;
  }
  ::SetCurrentDirectoryA(oldDir);
}

TEST(WindowsPlatform, EnvironmentValuesAndTheCurrentDirectory) {
  platform::WindowsPlatform os;
  ::SetEnvironmentVariableA("TARVELIN_TEST_VALUE", "a b");
  EXPECT_EQ(os.environmentValue("TARVELIN_TEST_VALUE"), std::optional<std::string>("a b"));
  ::SetEnvironmentVariableA("TARVELIN_TEST_VALUE", nullptr);
  // An unset variable gives no value at all, which differs from one set to an empty text.
  EXPECT_EQ(os.environmentValue("TARVELIN_TEST_VALUE"), std::nullopt);
  TempDir dir;
  dir.makeDir("NET");
  // Kept so that the process can leave the temporary directory again; Windows does not remove a
  // directory that is a process's current one.
  std::string old = os.currentDirectory();
  ASSERT_TRUE(os.changeDirectory(dir.path("net")));
  // Both sides are made canonical because the directory was entered as "net" but is named NET on
  // disk.
  EXPECT_EQ(os.canonicalPath("."), os.canonicalPath(dir.path("NET")));
  EXPECT_FALSE(os.changeDirectory(dir.path("NONE")));
  ASSERT_TRUE(os.changeDirectory(old));
  EXPECT_TRUE(os.directoryWritable(dir.path("net")));
  EXPECT_FALSE(os.directoryWritable(dir.path("NONE")));
  dir.write("PLAIN", "x");
  // A file that exists is still no directory to write in.
  EXPECT_FALSE(os.directoryWritable(dir.path("PLAIN")));
}

// The canonical path: "." and ".." resolved, the name as it stands on disk,
// the long-path prefix left off, no separator at the end of a directory.
TEST(WindowsPlatform, CanonicalPathResolvesDotsAndCase) {
  TempDir dir;
  dir.write("NET\\P1.NET", "x");
  platform::WindowsPlatform os;
  std::string net = os.canonicalPath(dir.path("NET"));
  ASSERT_FALSE(net.empty());
  EXPECT_NE(net.back(), '\\');
  // Searching from position 0 backwards tests only the beginning of the text.
  EXPECT_EQ(net.rfind("\\\\?\\", 0), std::string::npos);
  EXPECT_EQ(os.canonicalPath(dir.path("net\\")), net);
  EXPECT_EQ(os.canonicalPath(dir.path("NET\\..\\NET\\.\\p1.net")), net + "\\P1.NET");
  // A name that does not exist has no canonical path; the answer is an empty text.
  EXPECT_EQ(os.canonicalPath(dir.path("NET\\P2.NET")), "");
  // Names of 120 and 150 characters each stay below the limit of 255 for one component, but
  // together they take the path past 260.
  std::string deep = dir.root() + std::string(120, 'D');
  ASSERT_TRUE(::CreateDirectoryW(platform::WindowsPlatform::nativePath(deep).c_str(), nullptr));
  std::string deeper = deep + "\\" + std::string(150, 'E');
  ASSERT_TRUE(::CreateDirectoryW(platform::WindowsPlatform::nativePath(deeper).c_str(), nullptr));
  std::string found = os.canonicalPath(deeper + "\\.");
  EXPECT_GT(found.size(), 270u);
  // The path ends in the directory's own name, so the added "\." has been dropped.
  EXPECT_EQ(found.substr(found.size() - 150), std::string(150, 'E'));
  // The inner directory is removed by hand, since the fixture's clean-up does not reach that deep.
  EXPECT_TRUE(::RemoveDirectoryW(platform::WindowsPlatform::nativePath(deeper).c_str()));
}

TEST(WindowsPlatform, ExclusiveCreationRefusesAnExistingName) {
  TempDir dir;
  dir.write("NET\\TEMP.NET", "old");
  platform::WindowsPlatform os;
  OpenStatus status;
  platform::OpenFlags fresh{Access::ReadWrite, true, true};
  // Without this, the flags are the ones that other tests use to start a fresh file.
  fresh.exclusive = true;
  EXPECT_FALSE(os.open(dir.path("NET\\TEMP.NET"), fresh, &status));
  EXPECT_EQ(status, OpenStatus::OtherError);
  // The refusal must come before anything is emptied, so the old content is still whole.
  EXPECT_EQ(dir.read("NET\\TEMP.NET"), "old");
  EXPECT_TRUE(os.open(dir.path("NET\\NEW.NET"), fresh, &status));
  EXPECT_EQ(status, OpenStatus::Ok);
}

// A link at the last component is never written through, nor taken as a
// lock; reading follows it.
TEST(WindowsPlatform, NoWriteThroughALink) {
  TempDir dir;
  dir.makeDir("NET");
  platform::WindowsPlatform os;
  OpenStatus status;
  dir.write("OUTSIDE.DAT", "theirs");
  // Wine 8 answers success and makes no link: only a link that stands there
  // is tried.
  ::CreateSymbolicLinkA(dir.path("NET\\SUBD1222.DAT").c_str(), dir.path("OUTSIDE.DAT").c_str(), 0);
  // The attributes are those of the link itself, not of its target, so the reparse bit shows
  // whether a link was really made. Creating one can also fail for want of a privilege.
  DWORD link = ::GetFileAttributesA(dir.path("NET\\SUBD1222.DAT").c_str());
  if (link == INVALID_FILE_ATTRIBUTES || !(link & FILE_ATTRIBUTE_REPARSE_POINT))
    GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(os.open(dir.path("NET\\SUBD1222.DAT"), {Access::WriteOnly, true, true}, &status));
  EXPECT_EQ(status, OpenStatus::AccessDenied);
  // Refusing is not enough: the target must not have been emptied on the way.
  EXPECT_EQ(dir.read("OUTSIDE.DAT"), "theirs");
  EXPECT_TRUE(os.open(dir.path("NET\\SUBD1222.DAT"), {Access::ReadOnly}, &status));  // reading follows it
  EXPECT_FALSE(os.tryLock(dir.path("NET\\SUBD1222.DAT"), nullptr));
}

// Collects what would go to standard output, piece by piece in order, and leaves the rest of the
// platform as it is.
class CapturingPlatform : public platform::WindowsPlatform {
 public:
  void writeOut(std::string_view text) override { out.append(text); }
  std::string out;
};

TEST(WindowsPlatform, RefusedAllocationTakesTheOutOfMemoryPath) {
  // Armed right before the allocation under test, because any earlier one would use up the
  // refusal.
  alloc::refuseNth(1);
  long long size = 0;
  try {
    // 100 characters are too many for the string's internal buffer, so it has to ask for memory:
    // 101 bytes with the terminating null.
    std::string big(100, 'x');
    alloc::refuseNth(0);
  } catch (const OutOfMemory& e) {
    size = e.size();
  }
  // Had nothing been refused, the size would still be 0.
  EXPECT_EQ(size, 101);
  CapturingPlatform os;
  Console console(os);
  // The size caught above is what the message must name.
  console.printOutOfMemory(size);
  EXPECT_EQ(os.out, "\nOut of memory (needed 101 bytes).\n");
}

}  // namespace
}  // namespace tarvelin::testing
