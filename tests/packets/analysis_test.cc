// The analysis pass against a plain model of its two walks, over built and
// random files, with the working memory at its default sizes and shrunk to
// its edges; and its failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <tuple>

#include "common/format.h"
#include "core/fatal.h"
#include "packets/analysis.h"
#include "packets/packet_fixture.h"
#include "packets/packet_header.h"
#include "host/host_fixture.h"
#include "support/packet_builder.h"

namespace tarvelin::testing {
namespace {

// Predicts what the analysis of a packet file should print and leave on disk, then runs the real
// pass and compares. model() gives the expected text and bytes, held in this type, and
// expectLikeTheModel() checks them under each row of kSettings. With logging on, modelCounts()
// starts from the bytes model() leaves and works out the daily tables, which countsOf() reads back
// in the same sorted form. Runs start from a new PacketDir because the analysis rewrites its file
// and adds to the tables. Random files come from fixed seeds, and the last tests refuse the open
// or the writes.
struct Model {
  std::string out;
  std::string bytes;
};

// Checks no bounds: the caller must know that at + 24 is within f. The walks know it either from
// an explicit test or because an earlier walk has already passed over the same headers.
PacketHeader headerAt(const std::string& f, uint64_t at) {
  return decodePacketHeader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f.data()) + at, 24));
}

// The two walks written as plainly as they can be, over the file in memory.
Model model(std::string f, const std::string& name) {
  // f is the model's own copy. Repairs and deletions are written into it, so the second walk reads
  // what the first left, and m.bytes ends as the expected file.
  Model m;
  m.out = "  Analyzing " + name + "\n";
  // Compressed files are expanded before the walks; their tests are apart.
  EXPECT_FALSE(f.size() >= 4 && getLe16(f, 0) == 0xFFFE && getLe16(f, 2) == 0xFFFE) << name;
  const uint64_t length = f.size();
  uint64_t offset = 0, live = 0;
  while (offset < length) {
    // A tail of 1 to 23 bytes cannot hold a header and stops everything: there is no second walk
    // and no final newline. Repairs already made further up stay in the bytes, so a file can be
    // both repaired and not processed.
    if (offset + 24 > length) {
      m.out += "File corrupted.  Not processing.\n";
      m.bytes = f;
      return m;
    }
    PacketHeader h = headerAt(f, offset);
    if (!isValidPacketHeader(h)) {
      uint64_t start = offset + 24;
      m.out += format("  Attempting recovery @%lu...", static_cast<unsigned long>(start));
      // The bound is strict: a header that ends exactly at the window's end is not tried. With 24
      // bytes left behind the damaged header, 0 + 24 < 24 fails, so even a good header-only packet
      // there is skipped with the rest, as "skipped last 24 bytes".
      uint64_t window = std::min<uint64_t>(length - start, 49152);
      uint64_t skipped = length - start;
      bool found = false;
      for (uint64_t i = 0; i + 24 < window; ++i) {
        PacketHeader c = headerAt(f, start + i);
        if (!isValidPacketHeader(c)) continue;
        found = true;
        // A header whose packet would run past the end still ends the search. Then skipped keeps
        // the whole rest of the file, while found selects the message without "last".
        if (start + i + c.span() <= length) skipped = i;
        break;
      }
      m.out += format(found ? "  Success (skipped %lu bytes)\n" : "  Success (skipped last %lu bytes)\n",
                      static_cast<unsigned long>(skipped));
      // offset stays where it is: the next round decodes the header just written, and its span
      // carries the walk over the skipped bytes. That header must therefore be valid, or the loop
      // would not end.
      f.replace(offset, 24, repairHeader(static_cast<uint32_t>(skipped)));
      continue;
    }
    offset += h.span();
    if (!h.deleted()) ++live;
  }
  offset = 0;
  uint64_t number = 1;
  bool seen20 = false;
  // live comes from the first walk, so it includes the type-20 packets deleted below, and the
  // totals shown do not shrink. The walk stops after the last live packet; with none, only the
  // newline is added.
  while (offset < length && number <= live) {
    PacketHeader h = headerAt(f, offset);
    uint64_t at = offset;
    offset += h.span();
    if (h.deleted()) continue;
    m.out += format("    Analyzing #%lu/%lu,  Type=%hu-%-10hu\r", static_cast<unsigned long>(number),
                    static_cast<unsigned long>(live), h.mainType, h.minorType);
    if (h.mainType == 20 && h.minorType == 0) {
      // Bytes 8 and 9 hold the main type, and 0xFFFF there marks a deleted packet. The first
      // packet of type 20-0 stays and later ones are marked; 20-1 is left alone. offset has
      // already moved on, so the mark cannot disturb the walk.
      if (seen20) f[at + 8] = f[at + 9] = '\xFF';
      seen20 = true;
    }
    ++number;
  }
  m.out += "\n";
  m.bytes = f;
  return m;
}

// One way to run the analysis. The expected text, bytes and counts do not depend on the row, apart
// from counting needing trafficLog; what only names the row in a failure.
struct Setting {
  const char* what;
  bool trafficLog;
  AnalysisLimits limits;
};

AnalysisLimits limits(size_t window, size_t recordBytes, size_t type20) {
  AnalysisLimits l;
  l.windowBytes = window;
  l.recordBytes = recordBytes;
  l.recordedType20 = type20;
  return l;
}

// The small windows, from a single 24-byte header upwards, make packets cross the window's end,
// and the small record limits leave little or no room to remember packets between the walks. The
// counting tests use just the rows with logging on, so a new row needs that flag to take part in
// them.
const Setting kSettings[] = {
    {"defaults", false, AnalysisLimits()},
    {"traffic logging on", true, AnalysisLimits()},
    {"window of one header", false, limits(24, 1 << 19, 1 << 16)},
    {"window of 25 bytes, logging on", true, limits(25, 1 << 19, 1 << 16)},
    {"window of 61 bytes", false, limits(61, 1 << 19, 1 << 16)},
    {"nothing recorded", false, limits(4096, 0, 0)},
    {"one record byte", false, limits(100, 1, 1 << 16)},
    {"one type-20 packet recorded", false, limits(1 << 18, 1 << 19, 1)},
    {"three packets recorded", false, limits(1 << 18, 3, 1 << 16)},
    {"nothing recorded, logging on", true, limits(4096, 0, 0)},
    {"three packets recorded, logging on", true, limits(1 << 18, 3, 1 << 16)},
    {"one type-20 packet recorded, logging on", true, limits(1 << 18, 1 << 19, 1)},
};

// An ASSERT in a helper leaves the helper alone, not the test that called it. After a mismatch the
// remaining settings are dropped for this content, but the caller goes on to its next file.
void expectLikeTheModel(const std::string& content, const std::string& what) {
  Model expected = model(content, "P1.NET");
  for (const Setting& s : kSettings) {
    PacketDir d;
    d.trafficLog = s.trafficLog;
    d.write("P1.NET", content);
    analyzePacketFile(d.scope, d.counting(), "P1.NET", s.limits);
    ASSERT_EQ(d.os.out, expected.out) << what << ", " << s.what;
    ASSERT_EQ(d.read("P1.NET"), expected.bytes) << what << ", " << s.what;
  }
}

TEST(Analysis, BuiltFilesLikeTheModel) {
  std::string twenty = packet(mailPacket(20, 0, "a"));
  std::string post = packet(Pk{0, 0, 9, 0, 3, 12, {4, 5, 6}, "body", 0, 0, {}, {}});
  // The explicit length keeps the NUL and the three bytes behind it; without it the string would
  // end at "NEWS". The same form is used wherever a body holds a NUL.
  std::string named = packet(mailPacket(26, 0, std::string("NEWS\0xyz", 8)));
  // The two long damage cases sit around the search limit. With 49128 + 24 bytes, the first 24
  // become the repaired header and the next good packet lies at position 49128 of the search. The
  // last position tried is 49127, since i + 24 must stay below 49152, so that packet is just out
  // of reach.
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"one header-only packet", packet(mailPacket(2, 0))},
      {"repeated type 20", twenty + post + twenty + packet(mailPacket(20, 1)) + twenty + named},
      {"only deleted packets", packet(deletedPacket(3)) + "abc" + packet(deletedPacket(0))},
      {"trailing 1 byte", twenty + twenty + "x"},
      {"trailing 23 bytes", twenty + twenty + damage(23)},
      {"trailing 24 damaged bytes", twenty + twenty + damage(24)},
      {"damage in front", damage(100) + post + twenty + twenty},
      {"damage then 23 bytes", twenty + damage(24) + twenty + damage(23)},
      {"cut-short last body", post + twenty + twenty.substr(0, 24)},
      {"cut-short destination list", twenty + post.substr(0, 26)},
      {"cut-short type-26 name", post + named.substr(0, 27)},
      {"header-only packet after a bad header", twenty + damage(24) + packet(mailPacket(20, 0))},
      {"found packet runs past the end", twenty + damage(40) + post.substr(0, post.size() - 3)},
      {"one compressed word only", u16le(0xFFFE) + u16le(0) + damage(30)},
      {"three bytes", std::string("\xFE\xFF\xFE", 3)},
      {"damage longer than the window", twenty + damage(49152 + 24) + twenty + twenty},
      {"damage a header short of the window", twenty + damage(49128 + 24) + twenty + twenty},
      {"deleted packet reaching past the end", twenty + packet(deletedPacket(1u << 31))},
  };
  for (const auto& [what, content] : files) expectLikeTheModel(content, what);
}

// Files of packets, damage, zero runs and cut ends in random order.
std::string randomFile(std::mt19937& rng) {
  // Gives 0 to n - 1, and n must not be 0. The cuts below keep to this by testing that f is not
  // empty first.
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string f;
  int pieces = pick(12);
  for (int i = 0; i < pieces; ++i) {
    // Of ten kinds, six add a packet, two add noise, one adds zeros and one cuts the end. A cut
    // takes at most 29 bytes and leaves at least one byte of the file.
    int kind = pick(10);
    if (kind < 6) {
      // Type 20 is listed twice so that repeats, which the second walk deletes, turn up often;
      // 0xFFFF gives packets that are deleted from the start.
      static const uint16_t kTypes[] = {2, 3, 5, 26, 20, 20, 0xFFFF, 64};
      Pk p = mailPacket(kTypes[pick(8)], static_cast<uint16_t>(pick(3)));
      for (int k = pick(4); k > 0; --k) p.destinations.push_back(static_cast<uint16_t>(pick(500)));
      if (!p.destinations.empty() && pick(2)) p.toSystem = 0;
      p.body = std::string(static_cast<size_t>(pick(40)), static_cast<char>('a' + pick(26)));
      if (p.mainType == 26 && pick(2)) p.body = std::string("LOCAL\0", 6) + p.body;
      f += packet(p);
    } else if (kind < 8) {
      for (int k = pick(80) + 1; k > 0; --k) f += static_cast<char>(rng());
    } else if (kind < 9) {
      f += std::string(static_cast<size_t>(pick(60)), '\0');
    } else if (!f.empty()) {
      f.resize(f.size() - static_cast<size_t>(pick(static_cast<int>(std::min<size_t>(f.size(), 30)))));
    }
  }
  return f;
}

// With logging on the posts are counted by the first walk, whatever its
// record holds, repairs included; a file that ends inside a header counts
// nothing, and a later file of the same run adds to the same tables.
TEST(Analysis, PostsAreCountedOnceWhateverTheRecordHolds) {
  std::string listed = packet(Pk{0, 0, 9, 0, 3, 12, {4, 1, 30}, "body", 0, 0, {}, {}});
  std::string own = packet(Pk{1, 0, 9, 0, 5, 300, {}, "own", 0, 0, {}, {}});
  std::string named = packet(mailPacket(26, 0, std::string("NEWS\0xyz", 8)));
  std::string twenty = packet(mailPacket(20, 0, "a"));
  std::string whole = listed + own + twenty + damage(30) + named + twenty + own + named;
  using Sub = std::tuple<std::string, uint8_t, uint16_t>;
  using Sys = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  // Worked out by hand from P1.NET: system 1 has the listed post, two own and two named ones, so 5
  // posts and 4 + 2 * 3 + 2 * 8 = 26 bytes. Entry 30 is reached through 7 and charges 7 as
  // through. Were P2.NET counted too, NEWS would stand at 3.
  const std::vector<Sub> subs{{"12", kDestLocal, 1}, {"300", kDestLocal, 2}, {"NEWS", kDestLocal, 2}};
  const uint32_t ownBytes = 3, namedBytes = 8, listedBytes = 4;
  const std::vector<Sys> systems{
      {1, 5, listedBytes + 2 * ownBytes + 2 * namedBytes, 0, 0}, {4, 1, listedBytes, 0, 0},
      {7, 0, 0, 1, listedBytes}};
  for (const Setting& s : kSettings) {
    if (!s.trafficLog) continue;
    PacketDir d;
    d.trafficLog = true;
    d.network.ownSystemNumber = 1;
    d.write("BBSDATA.NET", systemRecord(4, 4, 1) + systemRecord(7, 7, 1) + systemRecord(30, 7, 2));
    d.write("P1.NET", whole);
    d.write("P2.NET", named + own.substr(0, 20));  // ends inside a header
    analyzePacketFile(d.scope, d.counting(), "P1.NET", s.limits);
    analyzePacketFile(d.scope, d.counting(), "P2.NET", s.limits);
    std::vector<Sub> gotSubs;
    for (const auto& r : d.daily.subTypes.table.records())
      gotSubs.emplace_back(std::string(r.name.text()), r.dest, r.count);
    // Sorting makes the order of the table's records irrelevant, so the expected lists above must
    // themselves be written in ascending order.
    std::sort(gotSubs.begin(), gotSubs.end());
    std::vector<Sys> gotSystems;
    for (const auto& r : d.daily.systems.table.records())
      gotSystems.emplace_back(r.system, r.localPosts, r.localBytes, r.thruPosts, r.thruBytes);
    std::sort(gotSystems.begin(), gotSystems.end());
    EXPECT_EQ(gotSubs, subs) << s.what;
    EXPECT_EQ(gotSystems, systems) << s.what;
  }
}

// A destination list the file ends in counts the whole entries it holds,
// whether the window holds the list or the list crosses the window's end.
TEST(Analysis, AListTheFileEndsInCountsItsWholeEntries) {
  const std::string listed = packet(Pk{0, 0, 9, 0, 3, 12, {4, 7}, "body", 0, 0, {}, {}});
  const std::string twenty = packet(mailPacket(20, 0, "a"));
  using Sys = std::tuple<uint16_t, uint32_t, uint32_t>;
  const struct {
    const char* what;
    // Entries take two bytes, so 3 bytes hold system 4 and half of system 7. The header promises
    // two entries in each case and no body byte is present. The charge is still 4 bytes, because
    // it comes from the header's length and not from what the file holds.
    size_t listBytesHeld;
    std::vector<Sys> systems;  // system, local posts, local bytes
    uint16_t counted;          // posts of sub-type 12
  } cases[] = {
      {"WholeList", 4, {{4, 1, 4}, {7, 1, 4}}, 1},
      {"OddByteCut", 3, {{4, 1, 4}}, 1},
      {"OneEntry", 2, {{4, 1, 4}}, 1},
      {"OneByte", 1, {}, 0},
  };
  for (const auto& c : cases) {
    for (const Setting& s : kSettings) {
      if (!s.trafficLog) continue;
      PacketDir d;
      d.trafficLog = true;
      d.network.ownSystemNumber = 1;
      d.write("BBSDATA.NET", systemRecord(4, 4, 1) + systemRecord(7, 7, 1));
      d.write("P1.NET", twenty + listed.substr(0, kPacketHeaderSize + c.listBytesHeld));
      analyzePacketFile(d.scope, d.counting(), "P1.NET", s.limits);
      std::vector<Sys> got;
      for (const auto& r : d.daily.systems.table.records()) {
        EXPECT_EQ(r.thruPosts, 0u) << c.what << ", " << s.what;
        got.emplace_back(r.system, r.localPosts, r.localBytes);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, c.systems) << c.what << ", " << s.what;
      uint16_t counted = 0;
      for (const auto& r : d.daily.subTypes.table.records()) counted = static_cast<uint16_t>(counted + r.count);
      EXPECT_EQ(counted, c.counted) << c.what << ", " << s.what;
    }
  }
}

TEST(Analysis, RandomFilesLikeTheModel) {
  std::mt19937 rng(4242);
  for (int i = 0; i < 300; ++i) {
    std::string content = randomFile(rng);
    expectLikeTheModel(content, "random file " + std::to_string(i));
    // Nothing but 24-byte headers changes, and the length stays.
    Model m = model(content, "P1.NET");
    ASSERT_EQ(m.bytes.size(), content.size());
  }
}

// What the rules count with logging on, written as plainly as they can be:
// the second walk over the repaired file classifies each live post by its
// bytes as they stand then. The directory knows neighbours 4 and 7 and
// system 9 behind 4; this system is 1; there is no call-out list, so every
// routed destination charges its neighbour.
using ModelSub = std::tuple<std::string, uint8_t, uint16_t>;  // name, dest of the latest, count
using ModelSys = std::tuple<uint16_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// Both lists are kept in ascending order, by name and by system number, so that they can be
// compared directly.
struct ModelCounts {
  std::vector<ModelSub> subTypes;
  std::vector<ModelSys> systems;
};

// modelCounts() has these systems and own number 1 written into its conditions, and
// randomCountedFile() draws from them. A change here has to be made there as well.
const std::string kModelDirectory = systemRecord(4, 4, 1) + systemRecord(7, 7, 1) + systemRecord(9, 4, 2);

ModelCounts modelCounts(const std::string& content) {
  ModelCounts counts;
  // Counting starts from the repaired bytes, not from content: repairs and deletions change which
  // packets are live and what a short type-26 name reads. A file that ends inside a header counts
  // nothing, which shows here only in the model's text.
  const Model walked = model(content, "P1.NET");
  if (walked.out.find("File corrupted.") != std::string::npos) return counts;
  const std::string& f = walked.bytes;
  std::map<std::string, std::pair<uint8_t, uint16_t>> subs;
  std::map<uint16_t, std::array<uint32_t, 4>> systems;
  auto charge = [&systems](uint16_t system, uint32_t bytes, bool through) {
    auto& r = systems[system];
    r[through ? 2 : 0] += 1;
    r[through ? 3 : 1] += bytes;
  };
  const uint64_t length = f.size();
  uint64_t live = 0;
  for (uint64_t at = 0; at < length; at += headerAt(f, at).span())
    if (!headerAt(f, at).deleted()) ++live;
  uint64_t offset = 0, number = 1;
  while (offset < length && number <= live) {
    const PacketHeader h = headerAt(f, offset);
    const uint64_t list = offset + 24;
    offset += h.span();
    if (h.deleted()) continue;
    ++number;
    if (h.mainType != 3 && h.mainType != 5 && h.mainType != 26) continue;
    std::string name;
    if (h.mainType == 26) {
      // The name starts behind the destination list and takes up to 7 characters, stopping at a
      // NUL or the file's end but not at the end of the body. A body of "AB" without a NUL
      // therefore reads on into the next packet's header, whether that was there before or was
      // written by a repair.
      for (uint64_t i = list + 2 * h.listCount; i < length && name.size() < 7 && f[i] != '\0'; ++i) name += f[i];
    } else {
      name = std::to_string(h.minorType);
    }
    bool counted = false, local = false;
    if (h.listCount > 0) {
      // Each entry is charged as it comes, repeats included, but this system only once, after the
      // loop. For length 100 and the list 1, 4, 9, system 4 gets one local post and one through
      // post of 100 bytes each, and system 1 one local post of 100. An entry that is not wholly in
      // the file ends the list.
      for (uint64_t i = 0; i < h.listCount && list + 2 * i + 2 <= length; ++i) {
        const uint16_t system = getLe16(f, list + 2 * i);
        if (system == 1) local = counted = true;
        if (system == 4 || system == 7) charge(system, h.length, false);
        if (system == 9) charge(4, h.length, true);
        if (system == 4 || system == 7 || system == 9) counted = true;
      }
      if (local) charge(1, h.length, false);
    } else if (h.toSystem == 1) {
      local = counted = true;
      charge(1, h.length, false);
    } else {
      // Without a list, a post for another known system counts for its sub-type but charges no
      // system.
      counted = h.toSystem == 4 || h.toSystem == 7 || h.toSystem == 9;
    }
    // Must come before subs[name], which creates the entry: a post that reaches no known system is
    // to leave no record of its sub-type.
    if (!counted) continue;
    auto& sub = subs[name];
    sub.first = local ? kDestLocal : kDestThru;
    ++sub.second;
  }
  for (const auto& [name, s] : subs) counts.subTypes.emplace_back(name, s.first, s.second);
  for (const auto& [system, r] : systems) counts.systems.emplace_back(system, r[0], r[1], r[2], r[3]);
  return counts;
}

// What the analysis counted into the directory's daily tables.
ModelCounts countsOf(const PacketDir& d) {
  ModelCounts got;
  for (const auto& r : d.daily.subTypes.table.records())
    got.subTypes.emplace_back(std::string(r.name.text()), r.dest, r.count);
  for (const auto& r : d.daily.systems.table.records())
    got.systems.emplace_back(r.system, r.localPosts, r.localBytes, r.thruPosts, r.thruBytes);
  // The model fills its lists from maps, in key order; sorting by the leading name or number gives
  // the same order here.
  std::sort(got.subTypes.begin(), got.subTypes.end());
  std::sort(got.systems.begin(), got.systems.end());
  return got;
}

// A directory that counts with the model's host.
void countingLikeTheModel(PacketDir& d) {
  d.trafficLog = true;
  d.network.ownSystemNumber = 1;
  d.write("BBSDATA.NET", kModelDirectory);
}

void expectCountsLikeTheModel(const std::string& content, const std::string& what) {
  const ModelCounts expected = modelCounts(content);
  for (const Setting& s : kSettings) {
    if (!s.trafficLog) continue;
    PacketDir d;
    countingLikeTheModel(d);
    d.write("P1.NET", content);
    analyzePacketFile(d.scope, d.counting(), "P1.NET", s.limits);
    const ModelCounts got = countsOf(d);
    ASSERT_EQ(got.subTypes, expected.subTypes) << what << ", " << s.what;
    ASSERT_EQ(got.systems, expected.systems) << what << ", " << s.what;
  }
}

TEST(Analysis, BuiltFilesCountLikeTheModel) {
  const std::string valid = packet(mailPacket(3, 12, "body"));
  // Addressed to neighbour 4 without a list: it counts under "12" as through and charges no
  // system. Next to the local post above, which has the same sub-type, the count is 2 either way
  // and only the order decides the class.
  const std::string thru = packet(Pk{4, 0, 9, 0, 3, 12, {}, "x", 0, 0, {}, {}});
  const std::pair<const char*, std::string> files[] = {
      // The name reads the deleted header that the repair writes: "\x01".
      {"empty type-26 body before a damaged header",
       packet(mailPacket(26, 0)) + std::string(24, '\xFF') + valid},
      {"type-26 body of two letters before a damaged header",
       packet(mailPacket(26, 0, "AB")) + std::string(24, '\xFF') + valid},
      {"short type-26 body before a valid header", packet(mailPacket(26, 0, "AB")) + valid},
      {"short type-26 body at the file's end", valid + packet(mailPacket(26, 0, "XYZ"))},
      {"short type-26 body before a header cut short", packet(mailPacket(26, 0, "AB")) + valid.substr(0, 10)},
      {"short type-26 body before damage the repair skips to the end",
       packet(mailPacket(26, 0, "Q")) + std::string(30, '\xFF')},
      {"two short type-26 bodies in a row before damage",
       packet(mailPacket(26, 0, "A")) + packet(mailPacket(26, 0)) + std::string(24, '\xFF') + valid},
      // The record of a sub-type keeps the class of its latest post.
      {"local then through", valid + thru},
      {"through then local", thru + valid},
  };
  for (const auto& [what, content] : files) expectCountsLikeTheModel(content, what);
}

// Files of posts with short type-26 bodies, damage and cut ends in random
// order, addressed to this system, to known and to unknown systems.
std::string randomCountedFile(std::mt19937& rng) {
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // System 12 is not in the model's directory, so posts for it alone are not counted.
  static const uint16_t kSystems[] = {1, 4, 7, 9, 12};
  std::string f;
  for (int i = pick(14); i > 0; --i) {
    const int kind = pick(10);
    if (kind < 7) {
      static const uint16_t kTypes[] = {3, 5, 26, 26, 26, 20, 2};
      Pk p = mailPacket(kTypes[pick(7)], static_cast<uint16_t>(pick(3)));
      p.toSystem = kSystems[pick(5)];
      for (int k = pick(3) == 0 ? pick(4) : 0; k > 0; --k) p.destinations.push_back(kSystems[pick(5)]);
      // Two bodies in three are at most 7 bytes long, so that type-26 names often run into
      // whatever follows the packet.
      const size_t body = static_cast<size_t>(pick(3) ? pick(8) : pick(40));
      // The written NUL is the fourth letter pick(4) can choose; it ends some names inside the
      // body.
      static const char kLetters[] = "ABC\0";
      for (size_t k = 0; k < body; ++k) p.body += kLetters[pick(4)];
      f += packet(p);
    } else if (kind < 9) {
      // Half of the runs are exactly one header long. About three bytes in four are the fill,
      // often 0xFF, and the others are random.
      const char fill = pick(2) ? '\xFF' : static_cast<char>(rng());
      for (int k = pick(2) ? 24 : pick(60) + 1; k > 0; --k) f += pick(4) ? fill : static_cast<char>(rng());
    } else if (!f.empty()) {
      f.resize(f.size() - static_cast<size_t>(pick(static_cast<int>(std::min<size_t>(f.size(), 12)))));
    }
  }
  return f;
}

TEST(Analysis, RandomFilesCountLikeTheModel) {
  std::mt19937 rng(2612);
  for (int i = 0; i < 400; ++i) expectCountsLikeTheModel(randomCountedFile(rng), "random file " + std::to_string(i));
}

// A file counted before, while no processor has taken it: unchanged, it
// counts nothing again; with packets added at its end, it counts those
// alone; changed in a header counted before, it counts whole.
TEST(Analysis, AFileCountedBeforeCountsOnlyWhatIsNew) {
  std::mt19937 rng(2613);
  int appended = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string what = "random file " + std::to_string(i);
    for (const Setting& s : kSettings) {
      if (!s.trafficLog) continue;
      PacketDir first;
      countingLikeTheModel(first);
      CountedFiles counted;
      first.counter.counted = &counted;
      // Drawn inside the loop over the settings, so each row gets a file of its own. Adding or
      // removing a row with logging on changes the files that follow.
      const std::string content = randomCountedFile(rng);
      first.write("P1.NET", content);
      analyzePacketFile(first.scope, first.counting(), "P1.NET", s.limits);
      if (counted.now.empty()) continue;  // not processed: nothing was counted
      ASSERT_EQ(counted.now.size(), 1u) << what;
      const std::string repaired = first.read("P1.NET");
      // The file's chain up to its end, as the model walks it.
      uint64_t end = 0;
      std::optional<uint64_t> lastLive;
      for (; end < repaired.size(); end += headerAt(repaired, end).span())
        if (!headerAt(repaired, end).deleted()) lastLive = end;
      // Analyses the bytes in a new directory with empty tables, handing over what the first run
      // noted about P1.NET. What it returns is thus the second run's counting alone.
      auto again = [&](const std::string& bytes) {
        auto d = std::make_unique<PacketDir>();
        countingLikeTheModel(*d);
        CountedFiles before;
        before.before.emplace("P1.NET", counted.now[0]);
        d->counter.counted = &before;
        d->write("P1.NET", bytes);
        analyzePacketFile(d->scope, d->counting(), "P1.NET", s.limits);
        return countsOf(*d);
      };
      const ModelCounts none;
      const ModelCounts unchanged = again(repaired);
      ASSERT_EQ(unchanged.subTypes, none.subTypes) << what << ", " << s.what;
      ASSERT_EQ(unchanged.systems, none.systems) << what << ", " << s.what;
      // Packets added where the chain ended; a short type-26 name at the
      // old end would read the new bytes, which changes what was counted.
      const bool shortNameLast = lastLive && headerAt(repaired, *lastLive).mainType == 26 &&
                                 headerAt(repaired, *lastLive).length < 7;
      // When the last packet is cut short, end lies past the file's size. Added bytes would then
      // fall inside that packet instead of starting a new one, so such files are left out.
      if (end == repaired.size() && !shortNameLast) {
        // Counted alone, these give "77" one local post, "NEWS" one through post, and system 1 one
        // post of 3 bytes. The NUL inside the second body keeps its name from reading further.
        const std::string more = packet(Pk{1, 0, 9, 0, 3, 77, {}, "new", 0, 0, {}, {}}) +
                                 packet(Pk{4, 0, 9, 0, 26, 0, {}, std::string("NEWS\0", 5), 0, 0, {}, {}});
        const ModelCounts added = again(repaired + more);
        const ModelCounts expected = modelCounts(more);
        ASSERT_EQ(added.subTypes, expected.subTypes) << what << ", " << s.what;
        ASSERT_EQ(added.systems, expected.systems) << what << ", " << s.what;
        ++appended;
      }
      // A post's minor type changed: the file counts whole.
      for (uint64_t at = 0; at < end && at + 24 <= repaired.size(); at += headerAt(repaired, at).span()) {
        const PacketHeader h = headerAt(repaired, at);
        if (h.deleted() || (h.mainType != 3 && h.mainType != 5)) continue;
        std::string changed = repaired;
        // Byte 10 is the low byte of the minor type, which names the sub-type of types 3 and 5: a
        // minor type of 2 becomes 66. The packet's length and place stay the same, so only the
        // header's content tells that the file has changed.
        changed[at + 10] = static_cast<char>(changed[at + 10] ^ 0x40);
        const ModelCounts whole = again(changed);
        const ModelCounts expected = modelCounts(changed);
        ASSERT_EQ(whole.subTypes, expected.subTypes) << what << ", " << s.what;
        ASSERT_EQ(whole.systems, expected.systems) << what << ", " << s.what;
        break;
      }
    }
  }
  // The check on added packets is skipped for many files; this makes sure it has really run, out
  // of at most 300 files for each logging row.
  EXPECT_GT(appended, 100);
}

TEST(Analysis, NoiseOnlyChangesHeaders) {
  // Bytes of no structure at all: the file keeps its length, and every byte
  // that changes lies in a 24-byte header that a repair or a deletion wrote.
  std::mt19937 rng(77);
  for (int i = 0; i < 100; ++i) {
    std::string content;
    for (size_t n = rng() % 3000; n > 0; --n) content += static_cast<char>(rng() % 4 ? rng() : 0);
    PacketDir d;
    d.write("P1.NET", content);
    analyzePacketFile(d.scope, d.counting(), "P1.NET", limits(64, 2, 1));
    std::string after = d.read("P1.NET");
    ASSERT_EQ(after.size(), content.size());
    for (size_t at = 0; at < after.size(); ++at) {
      if (after[at] == content[at]) continue;
      // Find the header around the change: a deleted header now starts
      // at most 23 bytes before it.
      bool inHeader = false;
      // A header that covers byte at starts between at - 23 and at. The test on 23 is needed
      // because at is unsigned and would wrap near the start of the file.
      for (size_t start = at >= 23 ? at - 23 : 0; start <= at && start + 24 <= after.size(); ++start) {
        if (getLe16(after, start + 8) == 0xFFFF) inHeader = true;
      }
      ASSERT_TRUE(inHeader) << "file " << i << " byte " << at;
    }
    ASSERT_EQ(d.os.out, model(content, "P1.NET").out);
  }
}

TEST(Analysis, FileThatCannotBeOpenedEndsTheRun) {
  PacketDir d;
  d.write("P1.NET", packet(mailPacket(2, 0)));
  d.os.refuse = [](const std::string& path, const platform::OpenFlags&) { return path.ends_with("P1.NET"); };
  try {
    analyzePacketFile(d.scope, d.counting(), "P1.NET");
    FAIL() << "the run should end";
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.release());
    EXPECT_TRUE(end.handsOff());
  }
  // The heading is printed before the open is tried, so it stands above the message.
  EXPECT_EQ(d.os.out, "  Analyzing P1.NET\n\nCannot open " + d.dir + "P1.NET.\n");
}

TEST(Analysis, RepairThatCannotBeWrittenStopsTheFile) {
  // The file takes no writes: the repaired header would be read back as
  // damaged again, for ever. The file is left as it is instead.
  PacketDir d;
  // Two packets have to follow the damage. With only one, 24 bytes would be left to search and the
  // strict bound would miss it; with two, the header at 24 is found at once and 0 bytes are
  // skipped.
  std::string content = damage(24) + packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  d.write("P1.NET", content);
  d.os.readOnly = [](const std::string& path) { return path.ends_with("P1.NET"); };
  analyzePacketFile(d.scope, d.counting(), "P1.NET");
  EXPECT_EQ(d.os.out,
            "  Analyzing P1.NET\n"
            "  Attempting recovery @24...  Success (skipped 0 bytes)\n"
            "File corrupted.  Not processing.\n");
  EXPECT_EQ(d.read("P1.NET"), content);
}

TEST(Analysis, DeletionThatCannotBeWrittenLeavesTheFile) {
  PacketDir d;
  std::string content = packet(mailPacket(20, 0)) + packet(mailPacket(20, 0));
  d.write("P1.NET", content);
  d.os.readOnly = [](const std::string& path) { return path.ends_with("P1.NET"); };
  analyzePacketFile(d.scope, d.counting(), "P1.NET");
  // The text is the same as if the deletion had worked, and only the bytes differ: the model marks
  // the second packet as deleted, while the file keeps both.
  EXPECT_EQ(d.os.out, model(content, "P1.NET").out);
  EXPECT_EQ(d.read("P1.NET"), content);
}

}  // namespace
}  // namespace tarvelin::testing
