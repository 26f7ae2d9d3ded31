// Files that fail under the program's feet: a short write, a full disk, an
// I/O error, a failed sync or close, planted by FaultyPlatform in the files
// the code under test opens. A daily table that cannot be written leaves the
// day's file as it was; a packet file whose repair cannot be written is not
// processed; an expansion whose TEMP.NET cannot be written, or whose
// compressed file cannot be read, leaves the file byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "driver/run_context.h"
#include "driver/run_settings.h"
#include "ini/settings_dir.h"
#include "packets/analysis.h"
#include "packets/compressed.h"
#include "stats/daily_tables.h"
#include "stats/file_names.h"
#include "support/daily_posts.h"
#include "support/faulty_platform.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// A host over FaultyPlatform with network 0 selected in NET/.
struct FaultyHost {
  FaultyHost() {
    host.makeDir("NET");
    network.index = 0;
    network.name = "TESTNET";
    network.directory = host.path("NET/");
    network.ownSystemNumber = 1;
  }
  TempHost host;
  FaultyPlatform os;
  Console console{os};
  NetworkView network;
  DailyTables daily;
  PacketScope scope{os, console, network};
};

// A sub-type record as the day's file holds it: the name in 8 bytes, zero
// filled, the destination byte and the 16-bit count.
std::string subTypeRecord(const std::string& name, uint8_t dest, uint16_t count) {
  std::string r = name;
  r.resize(8, '\0');
  return r + std::string(1, static_cast<char>(dest)) + u16le(count);
}

TEST(FileFaults, DailyTableThatCannotBeWrittenLeavesTheDayAsItWas) {
  struct Case {
    const char* name;
    FileFaults faults;
  } cases[] = {
      {"disk full from the first byte", {.diskBudget = 0}},
      {"disk full after one record", {.diskBudget = 11}},
      {"first write short", {.shortWrite = 1}},
      {"sync fails", {.failSync = true}},
      {"close fails", {.failClose = true}},
  };
  const std::string before = subTypeRecord("ALPHA", kDestLocal, 3) + subTypeRecord("ZULU", kDestThru, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHost h;
    // The day's file of the platform's clock, from an earlier run.
    platform::DateTime today = h.os.now();
    std::string day = dailyTableName("", TableKind::SubType, today.month, today.day);
    h.host.write("NET/" + day, before);
    recordSubTypePost(h.daily, h.os, h.network, "MIKE", kDestLocal);
    h.os.faults = c.faults;
    h.os.faults.files = day.substr(0, day.size() - 1) + "$";  // the temporary file beside it

    EXPECT_FALSE(saveSubTypeTable(h.daily, h.os, h.network));
    EXPECT_GT(h.os.injected(), 0);
    EXPECT_EQ(h.host.read("NET/" + day), before);
    EXPECT_EQ(h.host.list("NET/"), std::vector<std::string>{day});

    // The table is still whole in memory: once the disk takes writes again,
    // the next save writes it, sorted, with the earlier run's counts.
    h.os.faults = {};
    EXPECT_TRUE(saveSubTypeTable(h.daily, h.os, h.network));
    EXPECT_EQ(h.host.read("NET/" + day), subTypeRecord("ALPHA", kDestLocal, 3) +
                                             subTypeRecord("MIKE", kDestLocal, 1) +
                                             subTypeRecord("ZULU", kDestThru, 5));
  }
}

TEST(FileFaults, RepairThatCannotBeWrittenStopsTheFile) {
  // The damaged header is the file's first: the repair is its first write.
  const std::string content = damage(24) + packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  struct Case {
    const char* name;
    FileFaults faults;
    std::string after;  // the file once the pass is over
  } cases[] = {
      {"disk full", {.files = "P1.NET", .diskBudget = 0}, content},
      // Half the deleted header lands over the damaged one; the rest of the
      // file is as it was.
      {"repair write short",
       {.files = "P1.NET", .shortWrite = 1},
       repairHeader(0, 1798000000).substr(0, 12) + content.substr(12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHost h;
    h.host.write("NET/P1.NET", content);
    h.os.faults = c.faults;
    analyzePacketFile(h.scope, nullptr, "P1.NET");
    EXPECT_EQ(h.os.out,
              "  Analyzing P1.NET\n"
              "  Attempting recovery @24...  Success (skipped 0 bytes)\n"
              "File corrupted.  Not processing.\n");
    EXPECT_EQ(h.os.writes(), 1);
    EXPECT_EQ(h.host.read("NET/P1.NET"), c.after);
  }
}

TEST(FileFaults, RecoveryLogAppendCutShortIsCutBack) {
  // The log takes a repair's two lines in one write of its buffer; however
  // much of it lands, the log ends as it was and the repair stands.
  const std::string content = damage(24) + packet(mailPacket(20, 0)) + packet(mailPacket(2, 0));
  struct Case {
    const char* name;
    FileFaults faults;
  } cases[] = {
      {"disk full", {.files = "P1.LOG", .diskBudget = 0}},
      {"disk full within the header line", {.files = "P1.LOG", .diskBudget = 10}},
      {"disk full within the repair line", {.files = "P1.LOG", .diskBudget = 40}},
      {"write short", {.files = "P1.LOG", .shortWrite = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHost h;
    h.host.write("NET/P1.NET", content);
    h.host.write("NET/P1.LOG", "earlier\r\n");
    h.os.faults = c.faults;
    analyzePacketFile(h.scope, nullptr, "P1.NET");
    EXPECT_GT(h.os.injected(), 0);
    EXPECT_EQ(h.host.read("NET/P1.LOG"), "earlier\r\n");
    EXPECT_EQ(h.host.read("NET/P1.NET").substr(8, 2), "\xFF\xFF");  // repaired
    EXPECT_EQ(h.os.err, "tarvelin: could not append to " + h.host.path("NET/P1.LOG") +
                            ": No space left on device; it is left as it was, without this repair\n");
    // The next repair, on a disk with room, appends its lines whole after
    // the log's own.
    h.os.faults = {};
    h.host.write("NET/P1.NET", content);
    analyzePacketFile(h.scope, nullptr, "P1.NET");
    EXPECT_EQ(h.host.read("NET/P1.LOG"),
              "earlier\r\n#Tarvelin: v1.01 () [TESTNET]\r\n! Recovered net packet by skipping 0 bytes.\r\n");
  }
}

TEST(FileFaults, RecoverySearchThatCannotBeReadLeavesTheFile) {
  // A read error while the repair searches for the next header is not "no
  // header up to the end": nothing is deleted, the file is not processed.
  const std::string content = damage(24) + packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  struct Case {
    const char* name;
    long failReadsFrom;  // the walk reads the file once, then the search reads
    bool searched;       // the repair's search met the failure
  } cases[] = {
      {"the search's read fails", 2, true},
      // The walk's own read of the file fails first: no repair is tried.
      {"the header's read fails", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHost h;
    h.host.write("NET/P1.NET", content);
    h.host.write("NET/P1.LOG", "earlier\r\n");
    h.os.faults = {.files = "P1.NET", .failReadsFrom = c.failReadsFrom};
    analyzePacketFile(h.scope, nullptr, "P1.NET");
    EXPECT_GT(h.os.injected(), 0);
    EXPECT_EQ(h.os.writes(), 0);
    EXPECT_EQ(h.host.read("NET/P1.NET"), content);
    EXPECT_EQ(h.host.read("NET/P1.LOG"), "earlier\r\n");
    EXPECT_EQ(h.os.out.substr(0, 19), "  Analyzing P1.NET\n");
    EXPECT_EQ(h.os.out.substr(h.os.out.size() - 33), "File corrupted.  Not processing.\n");
    EXPECT_EQ(h.os.out.find("Success"), std::string::npos);
    const std::string path = h.host.path("NET/P1.NET");
    const std::string passedOver =
        "tarvelin: " + path + " passed over: its damaged chain could not be repaired; its posts are not counted\n";
    EXPECT_EQ(h.os.err, c.searched ? "tarvelin: " + path + " cannot be read at offset 24; it is left as it is\n" + passedOver
                                   : passedOver);
  }
}

TEST(FileFaults, PacketFileWhoseSizeCannotBeReadIsPassedOver) {
  const std::string content = packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  FaultyHost h;
  h.host.write("NET/P1.NET", content);
  h.os.faults = {.files = "P1.NET", .failSize = true};
  analyzePacketFile(h.scope, nullptr, "P1.NET");
  EXPECT_GT(h.os.injected(), 0);
  EXPECT_EQ(h.os.writes(), 0);
  EXPECT_EQ(h.host.read("NET/P1.NET"), content);
  EXPECT_EQ(h.os.out, "  Analyzing P1.NET\nFile corrupted.  Not processing.\n");
  EXPECT_EQ(h.os.err, "tarvelin: " + h.host.path("NET/P1.NET") + " passed over: its size cannot be read\n");
}

std::string compressedFile(const std::string& data) {
  // The container header with no extra bytes, then one stored block.
  return u16le(0xFFFE) + u16le(0xFFFE) + u16le(0) + std::string(1, '\0') +
         u32le(static_cast<uint32_t>(data.size())) + data;
}

TEST(FileFaults, ExpansionThatFailsLeavesTheFileByteForByte) {
  // Three copy chunks' worth, so that the expansion writes TEMP.NET three
  // times.
  std::string data;
  for (int i = 0; data.size() < 40000; ++i) data += "packet " + std::to_string(i) + "\r\n";
  const std::string file = compressedFile(data);
  struct Case {
    const char* name;
    FileFaults faults;
    const char* reason;
  } cases[] = {
      {"TEMP.NET disk full half-way", {.files = "TEMP.NET", .diskBudget = 20000}, "TEMP.NET cannot be written"},
      {"TEMP.NET second write short", {.files = "TEMP.NET", .shortWrite = 2}, "TEMP.NET cannot be written"},
      {"TEMP.NET last write short", {.files = "TEMP.NET", .shortWrite = 3}, "TEMP.NET cannot be written"},
      {"TEMP.NET sync fails", {.files = "TEMP.NET", .failSync = true}, "TEMP.NET cannot be written"},
      {"TEMP.NET close fails", {.files = "TEMP.NET", .failClose = true}, "TEMP.NET cannot be written"},
      {"container header unreadable", {.files = "P1.NET", .failReadsFrom = 1}, "its container header is cut short"},
      {"block header unreadable", {.files = "P1.NET", .failReadsFrom = 2}, "a block header is cut short"},
      {"stored data unreadable half-way", {.files = "P1.NET", .failReadsFrom = 4}, "a stored block is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyHost h;
    h.host.write("NET/P1.NET", file);
    h.os.faults = c.faults;
    EXPECT_FALSE(expandCompressedFile(h.scope, h.host.path("NET/P1.NET")));
    EXPECT_GT(h.os.injected(), 0);
    EXPECT_EQ(h.os.out, std::string("  Cannot expand P1.NET: ") + c.reason + ".  Left as it is.\n");
    EXPECT_EQ(h.host.read("NET/P1.NET"), file);
    EXPECT_EQ(h.host.list("NET/"), std::vector<std::string>{"P1.NET"});
  }
  // Without a fault the same file expands.
  FaultyHost h;
  h.host.write("NET/P1.NET", file);
  EXPECT_TRUE(expandCompressedFile(h.scope, h.host.path("NET/P1.NET")));
  EXPECT_EQ(h.host.read("NET/P1.NET"), data);
  EXPECT_EQ(h.os.writes(), 3);
}

// The run's settings section appended to KOVA.INI (or KOVA.INI created)
// when the disk fills, or a write is cut short, at every byte of the text:
// the file is left as it was (cut back to its old length, or removed when
// this run made it), and the run goes on with logging off.
TEST(FileFaults, SettingsThatCannotBeAppendedLeaveKovaIniAsItWas) {
  const std::string other = "[Other]\r\nX=1";  // its last line without a line break
  struct Start {
    const char* name;
    bool present;
  } starts[] = {{"KOVA.INI without the section", true}, {"no KOVA.INI", false}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.name);
    // The whole append, for its length.
    size_t appended = 0;
    {
      SettingsDir dir;
      if (start.present) dir.write("KOVA.INI", other);
      RunContext ctx(dir.os);
      ctx.network = NetworkView{0, "TESTNET", {}, 0, {}};
      readRunSettings(ctx);
      ASSERT_TRUE(ctx.trafficLog);
      appended = dir.read("KOVA.INI").size() - (start.present ? other.size() : 0);
      ASSERT_GT(appended, 60u);
    }
    struct Fault {
      const char* name;
      FileFaults faults;
    };
    std::vector<Fault> faults;
    for (size_t k = 0; k < appended; ++k) {
      faults.push_back({"disk full", {.files = "KOVA.INI", .diskBudget = static_cast<int64_t>(k)}});
      for (long write = 1; write <= 3; ++write)
        faults.push_back({"short write", {.files = "KOVA.INI", .shortWrite = write, .shortWriteLands = k}});
    }
    long met = 0;
    for (const Fault& f : faults) {
      SettingsDir dir;
      Faulty<SettingsPlatform> os;
      os.directory = dir.os.directory;
      os.clock = dir.os.clock;
      if (start.present) dir.write("KOVA.INI", other);
      os.faults = f.faults;
      RunContext ctx(os);
      ctx.network = NetworkView{0, "TESTNET", {}, 0, {}};
      readRunSettings(ctx);
      if (os.injected() == 0) continue;  // the write met no fault: the append is whole
      ++met;
      SCOPED_TRACE(std::string(f.name) + " after " + std::to_string(f.faults.diskBudget) + "/" +
                   std::to_string(f.faults.shortWrite) + ":" + std::to_string(f.faults.shortWriteLands));
      EXPECT_FALSE(ctx.trafficLog);
      EXPECT_EQ(dir.read("KOVA.INI"), start.present ? other : "<missing>");
    }
    EXPECT_GE(met, static_cast<long>(appended));
  }
}

}  // namespace
}  // namespace tarvelin::testing
