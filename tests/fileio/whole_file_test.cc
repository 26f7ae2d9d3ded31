// Files read whole: from an open file's position to its end, and a whole
// file by name through the plain open.
#include "fileio/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "support/temp_host.h"

namespace tarvelin {
namespace {

using testing::TempHost;

// Notes every open and the flags it asked for.
class RecordingPlatform : public platform::PosixPlatform {
 public:
  // The count and the flags are taken before the real open runs, so an open that fails is recorded
  // as well.
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    ++opens;
    last = flags;
    return PosixPlatform::open(path, flags, status);
  }
  int opens = 0;
  platform::OpenFlags last;
};

// Copying by iterators keeps NUL bytes, which a copy through a C string would end at.
std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct ContentCase {
  std::string name;
  std::string content;
};

class ReadWholeFile : public ::testing::TestWithParam<ContentCase> {};

// The comparison covers length as well as content, so an empty file has to give an empty vector
// that is present, not a missing value.
TEST_P(ReadWholeFile, GivesEveryByteOfTheFile) {
  TempHost host;
  host.write("FILE.DAT", GetParam().content);
  RecordingPlatform os;
  std::optional<std::vector<uint8_t>> bytes = readWholeFile(os, host.path("FILE.DAT"));
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, bytesOf(GetParam().content));
}

// The OneRecord text needs its explicit length of 11: six letters, two NULs and three more bytes.
// Without it the string would end at the first NUL, after SPORTS. The large case is 100003 + 3 =
// 100006 bytes, and its different tail shows up a last piece that is lost or repeated.
INSTANTIATE_TEST_SUITE_P(
    WholeFile, ReadWholeFile,
    ::testing::Values(ContentCase{"Empty", ""},
                      ContentCase{"OneRecord", std::string("SPORTS\0\0\x01\x05\x00", 11)},
                      ContentCase{"EveryByteValue",
                                  [] {
                                    std::string s;
                                    // The counter is an int because an 8-bit one could never reach
                                    // 256 and the loop would not end.
                                    for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
                                    return s;
                                  }()},
                      ContentCase{"LargerThanOneChunk", std::string(100003, 'z') + "end"}),
    [](const ::testing::TestParamInfo<ContentCase>& p) { return p.param.name; });

TEST(WholeFile, UsesThePlainReadOnlyOpenWithoutRetry) {
  TempHost host;
  host.write("SUBD0314.DAT", "x");
  RecordingPlatform os;
  ASSERT_TRUE(readWholeFile(os, host.path("SUBD0314.DAT")).has_value());
  EXPECT_EQ(os.opens, 1);
  EXPECT_EQ(os.last.access, platform::Access::ReadOnly);
  EXPECT_EQ(os.last.sharing, platform::Sharing::None);
  EXPECT_FALSE(os.last.create);
  EXPECT_FALSE(os.last.truncate);
  EXPECT_FALSE(os.last.append);

  // A second recorder starts its count at 0, so the 1 below belongs to the missing name alone: a
  // failed open is not tried again.
  RecordingPlatform missing;
  EXPECT_FALSE(readWholeFile(missing, host.path("MISSING.DAT")).has_value());
  EXPECT_EQ(missing.opens, 1);
  // A directory has to give no value, just like a missing name, and not an empty file.
  host.makeDir("ADIR");
  EXPECT_FALSE(readWholeFile(missing, host.path("ADIR")).has_value());
}

TEST(WholeFile, ReadsOnFromTheFilesPosition) {
  TempHost host;
  std::string content = std::string("head\0", 5) + std::string(5000, 'r') + "tail";
  host.write("LIST.TXT", content);
  platform::PosixPlatform os;
  platform::OpenFlags flags;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  auto file = os.open(host.path("LIST.TXT"), flags, &status);
  ASSERT_TRUE(file);
  // Offset 5 is just past "head" and its NUL, so 5000 + 4 = 5004 bytes are left to read.
  ASSERT_EQ(file->seek(5, platform::Origin::Start), 5);
  // Starting from true proves that a successful read clears the flag and does not merely leave it
  // alone.
  bool failed = true;
  EXPECT_EQ(readToEnd<std::string>(*file, &failed), content.substr(5));
  EXPECT_FALSE(failed);
  // At the end nothing is left, and that is no failure.
  EXPECT_EQ(readToEnd<std::vector<uint8_t>>(*file, &failed), std::vector<uint8_t>());
  EXPECT_FALSE(failed);
}

TEST(WholeFile, AFileThatCannotBeReadIsAFailure) {
  TempHost host;
  host.write("GONE.DAT", "abc");
  platform::PosixPlatform os;
  platform::OpenFlags flags;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  auto file = os.open(host.path("GONE.DAT"), flags, &status);
  ASSERT_TRUE(file);
  // The File object outlives its handle here. The read then gives the same empty string as a file
  // at its end, and only the flag tells the two apart.
  file->close();
  bool failed = false;
  EXPECT_EQ(readToEnd<std::string>(*file, &failed), "");
  EXPECT_TRUE(failed);
}

// Every reader opens through openForReading, which tells why a name gives
// no content: the viewer's messages and the meter's "missing" both come
// from it.
TEST(WholeFile, OpenForReadingTellsWhyANameGivesNoContent) {
  TempHost host;
  host.write("PLAIN.DAT", "abc");
  host.write("LOCKED.DAT", "abc");
  host.makeDir("ADIR");
  // A blocking read-only open of a FIFO waits for a writer, and none ever comes here, so this case
  // also needs openForReading to return at all.
  ASSERT_EQ(::mkfifo(host.path("PIPE").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(host.path("LOCKED.DAT").c_str(), 0), 0);
  platform::PosixPlatform os;
  struct Case {
    const char* name;
    ReadFault fault;
  };
  std::vector<Case> cases = {{"PLAIN.DAT", ReadFault::None},
                             {"MISSING.DAT", ReadFault::NotFound},
                             {"ADIR", ReadFault::Directory},
                             {"PIPE", ReadFault::NotPlain}};
  // Root reads a file of mode 0 all the same.
  if (::geteuid() != 0) cases.push_back({"LOCKED.DAT", ReadFault::AccessDenied});
  for (const Case& c : cases) {
    ReadableFile r = openForReading(os, host.path(c.name));
    EXPECT_EQ(r.fault, c.fault) << c.name;
    // A file comes back exactly when there is no fault, so callers may test either one.
    EXPECT_EQ(r.file != nullptr, c.fault == ReadFault::None) << c.name;
    if (c.fault == ReadFault::None) {
      EXPECT_EQ(r.length, 3);
    }
  }
  // Both names give no value, but only the one that does not exist sets the flag. A FIFO is there
  // and merely unreadable as a file, so it leaves the flag false.
  bool missing = false;
  EXPECT_FALSE(readWholeFile(os, host.path("PIPE"), &missing).has_value());
  EXPECT_FALSE(missing);
  EXPECT_FALSE(readWholeFile(os, host.path("MISSING.DAT"), &missing).has_value());
  EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace tarvelin
