#include "packets/analysis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "common/le.h"
#include "run/fatal.h"
#include "packets/compressed.h"
#include "packets/file_window.h"
#include "packets/packet_chain.h"
#include "packets/packet_header.h"
#include "packets/post_traffic.h"
#include "packets/recovery.h"

namespace tarvelin {

namespace {

constexpr const char* kCorrupted = "File corrupted.  Not processing.\n";

// Packet files are the program's own: a plain open for reading and writing,
// an existing file only, no sharing mode and no retry. A file that cannot be
// opened ends the run, with the hand-off.
std::unique_ptr<platform::File> openPacketFile(const PacketScope& scope, const std::string& path) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  flags.sharing = platform::Sharing::None;
  // The pass has passed over links that lead out of the network directory.
  flags.writeThroughLinks = true;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  auto file = scope.os.open(path, flags, &status);
  if (!file) reportFileError(scope.console, path, FileErrorForm::CannotOpen, true);
  return file;
}

// A compressed packet file starts with the two words 0xFFFE. A file shorter
// than four bytes is not compressed.
bool isCompressed(platform::File& file) {
  std::array<uint8_t, 4> start{};
  int64_t got = file.readAt(0, start.data(), start.size());
  return got > 0 && isCompressedPacketFile(start.data(), static_cast<size_t>(got));
}

// The header at `offset` as the window holds it: what the chain reads.
auto headersOf(FileWindow& window) {
  return [&window](uint64_t offset) { return window.view(offset, kPacketHeaderSize); };
}

// What the first walk saw of the live packets, in chain order: the types of
// each, and the offsets of those of main type 20 and minor type 0. With
// traffic logging off that is all the second walk needs, so it does not have
// to read the file a second time. The record has a fixed budget: a file with
// more live packets than it holds is recorded up to that point, and the
// second walk reads the rest from the file.
struct ChainRecord {
  // A file of `fileSize` bytes holds at most one packet per 24 bytes, so a
  // small file takes only the room it can use.
  ChainRecord(bool wanted, const AnalysisLimits& limits, uint64_t fileSize)
      : recording(wanted), maxPackets(limits.recordedPackets), maxType20(limits.recordedType20) {
    if (recording) types.reserve(static_cast<size_t>(std::min<uint64_t>(maxPackets, fileSize / 24 + 1)));
  }

  void add(const PacketHeader& h, uint64_t offset) {
    if (!recording) return;
    bool type20 = isType20Minor0(h.mainType, h.minorType);
    if (types.size() >= maxPackets || (type20 && type20Offsets.size() >= maxType20)) {
      recording = false;
      cut = true;
      resumeOffset = offset;
      return;
    }
    types.push_back(static_cast<uint32_t>(h.mainType) | (static_cast<uint32_t>(h.minorType) << 16));
    if (type20) type20Offsets.push_back(offset);
  }

  bool recording;
  const size_t maxPackets;
  const size_t maxType20;
  std::vector<uint32_t> types;           // mainType | minorType << 16
  std::vector<uint64_t> type20Offsets;   // header offsets of the type-20/minor-0 packets
  bool cut = false;                      // the budget ran out before the last live packet
  uint64_t resumeOffset = 0;             // when cut: the first live packet not recorded
};

// First walk: follows the chain from offset 0 to the end of the file,
// repairing every invalid header, and counts the live packets. None when the
// file ends inside a header: the file is then not processed further, and the
// repairs already made stay.
std::optional<uint64_t> repairAndCount(const PacketScope& scope, const std::string& name,
                                       platform::File& file, FileWindow& window,
                                       ChainRecord& record) {
  PacketChain chain(headersOf(window), window.length());
  ChainEntry entry;
  uint64_t live = 0;
  bool repaired = false;
  uint64_t repairedAt = 0;
  while (chain.next(entry)) {
    switch (entry.link) {
      case ChainLink::Live:
        ++live;
        record.add(entry.header, entry.offset);
        break;
      case ChainLink::Deleted:
        break;
      case ChainLink::Invalid:
        // A header still invalid after its repair means the deleted header
        // did not reach the file; repairing again would never end.
        if (repaired && repairedAt == entry.offset) return std::nullopt;
        // A repair that failed (unreadable, or not written whole) stops
        // the file as it stands.
        if (!recoverPacketChain(scope, name, file, entry.offset)) return std::nullopt;
        window.refresh(entry.offset, kPacketHeaderSize);
        repaired = true;
        repairedAt = entry.offset;
        break;  // the chain reads the repaired header next
      case ChainLink::HeaderCutShort:
        return std::nullopt;
    }
  }
  return live;
}

// The destination list of a post: `listCount` entries after the header, of
// which only those the file holds are taken.
std::vector<uint16_t> readDestinations(FileWindow& window, uint64_t listOffset, uint16_t count) {
  std::vector<uint8_t> bytes(2 * static_cast<size_t>(count));
  size_t got = window.read(listOffset, bytes);
  std::vector<uint16_t> list;
  list.reserve(got / 2);
  for (size_t i = 0; i + 1 < got; i += 2) list.push_back(getU16(bytes, i));
  return list;
}

void countPostPacket(TrafficCounter& counter, FileWindow& window, const PacketHeader& h,
                     uint64_t listOffset) {
  std::array<uint8_t, kSubTypeNameBytes> name{};
  size_t nameBytes = 0;
  if (h.mainType == 26) nameBytes = window.read(listOffset + 2 * uint64_t{h.listCount}, name);
  std::string subType = postSubType(h, std::span<const uint8_t>(name.data(), nameBytes));
  std::vector<uint16_t> destinations;
  if (h.listCount != 0) destinations = readDestinations(window, listOffset, h.listCount);
  countPost(counter, subType, h, destinations);
}

// Second walk over the repaired chain: a progress line per live packet, the
// posts counted when traffic logging is on, and every repeated packet of
// main type 20 and minor type 0 turned into a deleted packet in place.
class SecondWalk {
 public:
  SecondWalk(platform::Platform& os, TrafficCounter* counter, FileWindow& window, uint64_t liveCount)
      : os_(os), counter_(counter), window_(window), liveCount_(liveCount), lines_(liveCount) {}

  // The live packets the first walk recorded, without reading the file.
  void replay(const ChainRecord& record) {
    size_t nextType20 = 0;
    for (uint32_t types : record.types) {
      uint16_t mainType = static_cast<uint16_t>(types);
      uint16_t minorType = static_cast<uint16_t>(types >> 16);
      show(mainType, minorType);
      Type20Role role = type20_.meet(mainType, minorType);
      if (role == Type20Role::Other) continue;
      uint64_t headerOffset = record.type20Offsets[nextType20++];
      if (role == Type20Role::Repeat) deleteInPlace(headerOffset);
    }
  }

  // The chain read from the file, from the header at `offset` on, up to the
  // last live packet the first walk counted.
  void walkFrom(uint64_t offset) {
    PacketChain chain(headersOf(window_), window_.length(), offset);
    ChainEntry entry;
    // The first walk read every one of these headers whole and left them
    // valid.
    while (lines_.number() <= liveCount_ && chain.nextRepaired(entry)) {
      if (entry.link == ChainLink::Deleted) continue;
      if (entry.link != ChainLink::Live) break;
      const PacketHeader& h = entry.header;
      show(h.mainType, h.minorType);
      if (counter_ && isPostType(h.mainType)) countPostPacket(*counter_, window_, h, entry.listOffset());
      if (type20_.meet(h.mainType, h.minorType) == Type20Role::Repeat) deleteInPlace(entry.offset);
    }
  }

 private:
  void show(uint16_t mainType, uint16_t minorType) {
    os_.writeOut(lines_.next(mainType, minorType));
  }

  // Only the main type changes: the other 22 bytes of the header stay as
  // they are.
  void deleteInPlace(uint64_t headerOffset) {
    std::array<uint8_t, 2> deleted{};
    putU16(deleted, 0, kDeletedPacketType);
    window_.write(headerOffset + kMainTypeOffset, deleted);
  }

  platform::Platform& os_;
  TrafficCounter* counter_;  // null with traffic logging off
  FileWindow& window_;
  const uint64_t liveCount_;
  ProgressLines lines_;
  RepeatedType20 type20_;
};

// Writes `v` in decimal at `p`: the end of the digits.
char* putDecimal(char* p, uint64_t v) {
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Writes a 16-bit `v` in decimal at `p` and returns the count of digits.
size_t putDecimal16(char* p, uint16_t v) {
  size_t n = v >= 10000 ? 5 : v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
  unsigned rest = v;
  for (size_t k = n; k > 0; --k) {
    p[k - 1] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return n;
}

constexpr std::string_view kProgressStart = "    Analyzing #";

}  // namespace

ProgressLines::ProgressLines(uint64_t liveCount) : liveCount_(liveCount) { buildStart(); }

void ProgressLines::buildStart() {
  char* p = line_;
  std::memcpy(p, kProgressStart.data(), kProgressStart.size());
  p += kProgressStart.size();
  p = putDecimal(p, number_);
  digitsEnd_ = static_cast<size_t>(p - line_);
  *p++ = '/';
  p = putDecimal(p, liveCount_);
  std::memcpy(p, ",  Type=", 8);
  startLength_ = static_cast<size_t>(p + 8 - line_);
}

void ProgressLines::countUp() {
  size_t i = digitsEnd_;
  const size_t first = kProgressStart.size();
  while (i > first && line_[i - 1] == '9') line_[--i] = '0';
  if (i > first) {
    ++line_[i - 1];
  } else {
    // One digit more: the rest of the start moves along.
    buildStart();
  }
}

std::string_view ProgressLines::next(uint16_t mainType, uint16_t minorType) {
  // The start of the line, up to "Type=", stays in the buffer from one line
  // to the next; only the number in it is counted up, once the line before
  // has been used.
  if (shown_) countUp();
  char* p = line_ + startLength_;
  p += putDecimal16(p, mainType);
  *p++ = '-';
  size_t minorDigits = putDecimal16(p, minorType);
  std::memset(p + minorDigits, ' ', 10 - minorDigits);  // left-aligned in ten columns
  p += 10;
  *p++ = '\r';
  shown_ = true;
  ++number_;
  return {line_, static_cast<size_t>(p - line_)};
}

void analyzePacketFile(const PacketScope& scope, TrafficCounter* counter, const std::string& name,
                       const AnalysisLimits& limits) {
  scope.console.print("  Analyzing %s\n", name.c_str());
  const std::string path = scope.network.directory + name;
  std::unique_ptr<platform::File> file = openPacketFile(scope, path);

  if (isCompressed(*file)) {
    // Expanded under its own name, then opened again. A file whose expansion
    // did not complete is left as it was and not walked: the walk would take
    // its container header for damage and overwrite it.
    file.reset();
    if (!expandCompressedFile(scope, path)) return;
    file = openPacketFile(scope, path);
  }

  int64_t size = file->size();
  if (size < 0) {
    scope.console.print("%s", kCorrupted);
    return;
  }
  FileWindow window(*file, static_cast<uint64_t>(size), limits.windowBytes);
  // Counting posts needs their destination lists and sub-type names, which
  // only the file holds; without it the first walk's record is enough.
  ChainRecord record(counter == nullptr, limits, static_cast<uint64_t>(size));
  std::optional<uint64_t> live = repairAndCount(scope, name, *file, window, record);
  if (!live) {
    scope.console.print("%s", kCorrupted);
    return;
  }
  SecondWalk walk(scope.os, counter, window, *live);
  if (counter) {
    walk.walkFrom(0);
  } else {
    walk.replay(record);
    if (record.cut) walk.walkFrom(record.resumeOffset);
  }
  scope.console.print("\n");
}

}  // namespace tarvelin
