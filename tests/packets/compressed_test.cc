// Expansion of compressed packet files: the container walk, stored and
// imploded blocks, the progress display, and every failure leaving the
// compressed file as it was and no TEMP.NET.
#include "packets/compressed.h"

#include "core/alloc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/container_builder.h"
#include "support/fake_platform.h"
#include "support/files.h"
#include "support/temp_host.h"

namespace tarvelin {
namespace {

using testing::FakePlatform;
using testing::TempHost;
using testing::u16le;
using testing::u32le;
using testing::container;
using testing::implodeFixture;
using testing::implodedBlock;
using testing::storedBlock;

// A temporary host whose selected network lives in NET/.
// `Os` is the platform of the run: the real one with the console captured,
// or one that fails where a test needs it to.
template <typename Os = FakePlatform>
struct Host {
  Host() {
    host.makeDir("NET");
    network.index = 0;
    network.name = "TESTNET";
    network.directory = host.path("NET/");
  }
  bool expand(const std::string& bytes) {
    host.write("NET/P1.NET", bytes);
    return expandCompressedFile(scope, host.path("NET/P1.NET"));
  }
  TempHost host;
  Os os;
  Console console{os};
  NetworkView network;
  PacketScope scope{os, console, network};
};

TEST(CompressedFile, Recognised) {
  const uint8_t yes[] = {0xFE, 0xFF, 0xFE, 0xFF};
  const uint8_t no[] = {0xFE, 0xFF, 0xFE, 0xFE};
  EXPECT_TRUE(isCompressedPacketFile(yes, 4));
  EXPECT_FALSE(isCompressedPacketFile(no, 4));
  EXPECT_FALSE(isCompressedPacketFile(yes, 3));
}

TEST(CompressedFile, StoredBlocks) {
  struct Case {
    std::string extra;
    std::string data;
  } cases[] = {{"", "HELLO"},
               {"0123456789", "after ten header bytes"},
               {"", std::string(16384, 'a') + std::string(16384, 'b') + std::string(100, 'c')},
               {"", ""}};
  for (const auto& c : cases) {
    Host<> h;
    ASSERT_TRUE(h.expand(container(c.extra, storedBlock(c.data))));
    EXPECT_EQ(h.host.read("NET/P1.NET"), c.data);
    EXPECT_EQ(h.os.out, "\r");  // nothing but the carriage return for stored data
    EXPECT_FALSE(h.host.exists("NET/TEMP.NET"));
  }
}

TEST(CompressedFile, StoredImplodedStoredPrintsTheLabelOnce) {
  Host<> h;
  std::string stream = implodeFixture("runs.binary.small.imp");
  std::string file = container("", storedBlock("head") + implodedBlock(stream) + storedBlock("tail"));
  ASSERT_TRUE(h.expand(file));
  EXPECT_EQ(h.host.read("NET/P1.NET"), "head" + implodeFixture("runs.bin") + "tail");
  // T = 6 + 9 + 433 + 9 = 457; the decoder took the stream's 428 bytes in one
  // read: 100 - (29 * 100) / 457 = 94.
  EXPECT_EQ(file.size(), 457u);
  EXPECT_EQ(h.os.out, "    Uncompressing data: 94%\b\b\b\r");
}

TEST(CompressedFile, TwoImplodedBlocksShowRisingFigures) {
  Host<> h;
  std::string a = implodeFixture("runs.binary.small.imp");   // 428 bytes
  std::string b = implodeFixture("text.ascii.small.imp");    // several reads of 2048
  std::string file = container("", implodedBlock(a) + implodedBlock(b));
  ASSERT_TRUE(h.expand(file));
  EXPECT_EQ(h.host.read("NET/P1.NET"), implodeFixture("runs.bin") + implodeFixture("text.bin"));
  // The figures: one per read of the decoder, R counted across both blocks.
  const int64_t total = static_cast<int64_t>(file.size());
  std::string expected = "    Uncompressing data: ";
  std::vector<int64_t> reads = {428};
  for (auto left = static_cast<int64_t>(b.size()); left > 0; left -= 2048) reads.push_back(std::min<int64_t>(left, 2048));
  int64_t r = 0;
  for (int64_t n : reads) {
    r += n;
    std::string fig = std::to_string(100 - ((total - r) * 100) / total) + "%";
    expected += fig + std::string(fig.size(), '\b');
  }
  expected += "\r";
  EXPECT_EQ(h.os.out, expected);
}

TEST(CompressedFile, EveryFixtureStreamExpands) {
  for (const char* name : {"text", "runs", "noise"})
    for (const char* mode : {"binary", "ascii"})
      for (const char* dict : {"small", "medium", "large"}) {
        Host<> h;
        std::string stream = implodeFixture(std::string(name) + "." + mode + "." + dict + ".imp");
        ASSERT_TRUE(h.expand(container("", implodedBlock(stream)))) << name << mode << dict;
        EXPECT_EQ(h.host.read("NET/P1.NET"), implodeFixture(std::string(name) + ".bin"));
      }
}

TEST(CompressedFile, ImplodedStreamShorterThanItsBlock) {
  // The stream ends before its block does: the next block header is read
  // where the container puts it, after the block's unused bytes.
  Host<> h;
  std::string stream = implodeFixture("runs.binary.small.imp") + "JUNK";
  ASSERT_TRUE(h.expand(container("", implodedBlock(stream) + storedBlock("next"))));
  EXPECT_EQ(h.host.read("NET/P1.NET"), implodeFixture("runs.bin") + "next");
}

TEST(CompressedFile, FailuresLeaveTheFileAsItWas) {
  std::string good = implodeFixture("runs.binary.small.imp");
  std::string damaged = good;
  damaged[0] = 7;  // not a literal mode
  struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {container("", storedBlock("abc") + std::string(1, '\0') + u32le(100) + "short"),
       "  Cannot expand P1.NET: a block claims more bytes than the file holds.  Left as it is.\n"},
      {container("", storedBlock("abc") + std::string("\0\1", 2)),
       "  Cannot expand P1.NET: a block header is cut short.  Left as it is.\n"},
      {u16le(0xFFFE) + u16le(0xFFFE) + u16le(50) + "xx",
       "  Cannot expand P1.NET: its container header runs past the end of the file.  Left as it is.\n"},
      {container("", implodedBlock(good.substr(0, 100))),
       // T = 111: R = 100 gives 91, and the decoder's last call, which finds
       // the block empty, shows the same figure again.
       "    Uncompressing data: 91%\b\b\b91%\b\b\b\n"
       "  Cannot expand P1.NET: an imploded block is damaged (compressed data ends too early).  Left as it is.\n"},
      {container("", implodedBlock(damaged)),
       "    Uncompressing data: 98%\b\b\b\n"
       "  Cannot expand P1.NET: an imploded block is damaged (unknown literal mode).  Left as it is.\n"},
  };
  for (const auto& c : cases) {
    Host<> h;
    EXPECT_FALSE(h.expand(c.file));
    EXPECT_EQ(h.host.read("NET/P1.NET"), c.file);
    EXPECT_FALSE(h.host.exists("NET/TEMP.NET"));
    EXPECT_EQ(h.os.out, c.message);
  }
}

TEST(CompressedFile, TempFileThatCannotBeCreated) {
  Host<> h;
  h.host.makeDir("NET/TEMP.NET");  // a directory stands in the way
  std::string file = container("", storedBlock("abc"));
  EXPECT_FALSE(h.expand(file));
  EXPECT_EQ(h.host.read("NET/P1.NET"), file);
  EXPECT_EQ(h.os.out, "  Cannot expand P1.NET: TEMP.NET cannot be created.  Left as it is.\n");
}

TEST(CompressedFile, RenameThatFails) {
  class NoRename : public FakePlatform {
   public:
    bool rename(const std::string&, const std::string&) override { return false; }
  };
  Host<NoRename> h;
  std::string file = container("", storedBlock("abc"));
  EXPECT_FALSE(h.expand(file));
  EXPECT_EQ(h.host.read("NET/P1.NET"), file);
  EXPECT_FALSE(h.host.exists("NET/TEMP.NET"));
  EXPECT_EQ(h.os.out, "  Cannot expand P1.NET: TEMP.NET cannot take its name.  Left as it is.\n");
}

TEST(CompressedFile, OutOfMemoryLeavesNoTempFile) {
  Host<> h;
  std::string file = container("", implodedBlock(implodeFixture("text.binary.small.imp")));
  h.host.write("NET/P1.NET", file);
  bool refused = false;
  for (long n = 1; n < 200; ++n) {
    alloc::refuseNth(n);
    try {
      bool ok = expandCompressedFile(h.scope, h.host.path("NET/P1.NET"));
      alloc::refuseNth(0);
      if (ok) break;
    } catch (const OutOfMemory&) {
      alloc::refuseNth(0);
      refused = true;
      EXPECT_EQ(h.host.read("NET/P1.NET"), file);
      EXPECT_FALSE(h.host.exists("NET/TEMP.NET"));
    }
  }
  alloc::refuseNth(0);
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace tarvelin

namespace tarvelin {
namespace {

TEST(CompressedFile, FullDiskLeavesTheFileAsItWas) {
  // TEMP.NET on a full disk: every write fails.
  class FullDisk : public FakePlatform {
   public:
    std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                         platform::OpenStatus* status) override {
      if (path.size() >= 8 && path.compare(path.size() - 8, 8, "TEMP.NET") == 0)
        return PosixPlatform::open("/dev/full", {platform::Access::ReadWrite}, status);
      return PosixPlatform::open(path, flags, status);
    }
  };
  for (const std::string& blocks : {storedBlock("abc"), implodedBlock(implodeFixture("runs.binary.small.imp"))}) {
    Host<FullDisk> h;
    std::string file = container("", blocks);
    EXPECT_FALSE(h.expand(file));
    EXPECT_EQ(h.host.read("NET/P1.NET"), file);
    EXPECT_NE(h.os.out.find("  Cannot expand P1.NET: TEMP.NET cannot be written.  Left as it is.\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tarvelin
