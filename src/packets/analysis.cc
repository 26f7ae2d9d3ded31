#include "packets/analysis.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/decimal.h"
#include "common/le.h"
#include "core/fatal.h"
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
// an existing file only, no sharing mode and no retry. The open never
// follows a link (the pass has followed a link within the directory to its
// file already), and what it opened must be a plain file: a name that has
// become a link or a pipe since the listing is not written through or
// waited on. A file that cannot be opened ends the run, with the hand-off;
// `shown` is its name in the texts.
std::unique_ptr<platform::File> openPacketFile(const PacketScope& scope, const std::string& path,
                                               const std::string& shown) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadWrite;
  flags.sharing = platform::Sharing::None;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  auto file = scope.os.open(path, flags, &status);
  if (file && !file->isPlainFile()) file.reset();
  if (!file) reportFileError(scope.console, shown, FileErrorForm::CannotOpen, true);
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
// each, and the offsets of those of main type 20 and minor type 0. That is
// all the second walk needs (posts are counted by the first walk), so it
// does not read the file a second time. The record is compact: a live
// packet's main type is 1..64 (the header rule), so one byte holds it and
// how many bytes of minor type follow (none for 0, one below 256, else two);
// a type-20 offset is the distance from the one before, seven bits a byte.
// It has a fixed budget of bytes: a file with more live packets than it
// holds is recorded up to that point, and the second walk reads the rest
// from the file.
class ChainRecord {
 public:
  // A file of `fileSize` bytes holds at most one packet per 24 bytes, so a
  // small file takes only the room it can use. The room is reserved, not
  // touched: only the bytes written become resident.
  ChainRecord(const AnalysisLimits& limits, uint64_t fileSize)
      : maxBytes_(limits.recordBytes),
        maxType20_(limits.recordedType20),
        room_(static_cast<size_t>(std::min<uint64_t>(maxBytes_, 3 * (fileSize / 24 + 1)))),
        codes_(std::make_unique_for_overwrite<uint8_t[]>(room_)) {}

  void add(const PacketHeader& h, uint64_t offset) {
    if (!recording_) return;
    const uint16_t mainType = h.mainType, minorType = h.minorType;
    const size_t minorBytes = minorType == 0 ? 0 : minorType < 256 ? 1 : 2;
    // At most three bytes a packet and one packet per 24 bytes of the file:
    // room_ always holds what the budget lets in.
    if (mainType - 1u >= kMaxMainType || used_ + type20Bytes_.size() + 1 + minorBytes > maxBytes_)
      return stop(offset);
    if (isType20Minor0(mainType, minorType) && !addType20(offset)) return stop(offset);
    uint8_t* p = codes_.get() + used_;
    p[0] = static_cast<uint8_t>((mainType - 1) | (minorBytes << 6));
    if (minorBytes >= 1) p[1] = static_cast<uint8_t>(minorType);
    if (minorBytes == 2) p[2] = static_cast<uint8_t>(minorType >> 8);
    used_ += 1 + minorBytes;
  }

  // Calls `packet(mainType, minorType)` for each recorded packet in order;
  // for those of main type 20 and minor type 0, `type20(offset)` follows.
  template <typename Packet, typename Type20>
  void replay(Packet packet, Type20 type20) const {
    const uint8_t* p = codes_.get();
    const uint8_t* end = p + used_;
    size_t at20 = 0;
    uint64_t last20 = 0;
    while (p < end) {
      uint8_t code = *p++;
      uint16_t mainType = static_cast<uint16_t>((code & 0x3F) + 1);
      uint16_t minorType = 0;
      if (code & 0xC0) {
        minorType = *p++;
        if ((code >> 6) == 2) minorType = static_cast<uint16_t>(minorType | (*p++ << 8));
      }
      packet(mainType, minorType);
      if (!isType20Minor0(mainType, minorType)) continue;
      uint64_t delta = 0;
      for (unsigned shift = 0;; shift += 7) {
        uint8_t b = type20Bytes_[at20++];
        delta |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
      }
      last20 += delta;
      type20(last20);
    }
  }

  bool cut() const { return cut_; }
  uint64_t resumeOffset() const { return resumeOffset_; }

 private:
  // The budget runs out at the packet at `offset`: the rest is read again.
  void stop(uint64_t offset) {
    recording_ = false;
    cut_ = true;
    resumeOffset_ = offset;
  }

  // Records the offset of a type-20/minor-0 packet; false when the budget
  // has no room for it (the packet's own code byte counted in).
  bool addType20(uint64_t offset) {
    uint64_t delta = offset - lastType20_;
    size_t bytes = 1;
    for (uint64_t d = delta; d >= 0x80; d >>= 7) ++bytes;
    if (type20Count_ >= maxType20_ || used_ + 1 + type20Bytes_.size() + bytes > maxBytes_) return false;
    for (; delta >= 0x80; delta >>= 7) type20Bytes_.push_back(static_cast<uint8_t>(0x80 | (delta & 0x7F)));
    type20Bytes_.push_back(static_cast<uint8_t>(delta));
    lastType20_ = offset;
    ++type20Count_;
    return true;
  }

  const size_t maxBytes_;
  const size_t maxType20_;
  const size_t room_;
  // Per packet: a code byte and the minor type's bytes. Reserved whole but
  // written as the walk goes, so only the bytes used become resident.
  std::unique_ptr<uint8_t[]> codes_;
  size_t used_ = 0;
  bool recording_ = true;
  std::vector<uint8_t> type20Bytes_;  // per type-20/minor-0 packet: its offset's distance, 7 bits a byte
  uint64_t lastType20_ = 0;
  size_t type20Count_ = 0;
  bool cut_ = false;                  // the budget ran out before the last live packet
  uint64_t resumeOffset_ = 0;         // when cut: the first live packet not recorded
};

// The bytes of a post's destination list: `listCount` entries after the
// header, of which only those the file holds are taken. A list the window
// holds whole (nearly every one: it follows the header just read) is read
// where it stands; only one that crosses the window's end, or the file's,
// is copied out into the counter's buffer first.
std::span<const uint8_t> destinationBytes(TrafficCounter& counter, FileWindow& window, uint64_t listOffset,
                                          uint16_t count) {
  const size_t want = 2 * static_cast<size_t>(count);
  std::span<const uint8_t> bytes = window.held(listOffset, want);
  if (bytes.size() == want) return bytes;
  counter.listBytes.resize(want);
  return std::span<const uint8_t>(counter.listBytes.data(), window.read(listOffset, counter.listBytes));
}

// Asks for the header at `offset` to be brought into the cache while this
// packet is worked on: headers stand hundreds of bytes apart, and each one's
// first read otherwise waits for memory.
inline void prefetchHeader(const FileWindow& window, uint64_t offset) {
  std::span<const uint8_t> next = window.held(offset, kPacketHeaderSize);
  if (next.empty()) return;
  __builtin_prefetch(next.data());
  __builtin_prefetch(next.data() + kPacketHeaderSize - 1);
}

// Where a file's count stands against what an earlier run counted of it
// (counted_files.h): the digest of the bytes the count has read so far, and
// whether the walk has come to the offset that run counted up to. Reaching
// it with the same digest, the file is unchanged up to there: its posts up
// to there are in the tables already, and the tally lets them go.
class CountProgress {
 public:
  explicit CountProgress(const CountedFile* prior) : prior_(prior) {}

  // The walk is at `offset`, a header or the chain's end, with the tally of
  // every post before it.
  void reach(uint64_t offset, TrafficTally& tally) {
    if (!prior_ || passed_ || offset < prior_->offset) return;
    passed_ = true;
    if (offset == prior_->offset && digest.value() == prior_->digest) tally.clear();
  }
  // A settled header, as the second walk leaves it: a repeated packet of
  // main type 20 and minor type 0 counts as the deleted packet it becomes.
  void header(const ChainEntry& entry) {
    PacketHeader h = entry.header;
    if (entry.link == ChainLink::Live && type20_.meet(h.mainType, h.minorType) == Type20Role::Repeat)
      h.mainType = kDeletedPacketType;
    digest.addHeader(h.toSystem, h.toUnit, h.fromSystem, h.fromUnit, h.mainType, h.minorType, h.listCount,
                     h.timeStamp, h.length, h.reserved);
  }

  CountDigest digest;

 private:
  const CountedFile* prior_;
  RepeatedType20 type20_;
  bool passed_ = false;
};

// Classifies a post into the counter's tally, reading its destination list
// and sub-type name from the window; the bytes read go into `digest`.
void countPostPacket(TrafficCounter& counter, FileWindow& window, const PacketHeader& h, uint64_t listOffset,
                     CountDigest& digest) {
  std::array<uint8_t, kSubTypeNameBytes> name{};
  std::span<const uint8_t> nameBytes;
  if (h.mainType == 26) {
    // Read where the window holds the name's bytes, copied out only when
    // they cross its end or the file's.
    const uint64_t at = listOffset + 2 * uint64_t{h.listCount};
    nameBytes = window.held(at, name.size());
    if (nameBytes.size() != name.size()) nameBytes = std::span<const uint8_t>(name.data(), window.read(at, name));
  }
  const SubTypeName subType = postSubTypeName(h, nameBytes);
  std::span<const uint8_t> listBytes;
  if (h.listCount != 0) listBytes = destinationBytes(counter, window, listOffset, h.listCount);
  if (counter.counted) {
    if (!listBytes.empty()) digest.add(listBytes);
    if (!nameBytes.empty()) digest.add(nameBytes);
  }
  countPost(counter, subType, h, listBytes);
}

// A post that waits for the next header to be settled before it is counted.
struct WaitingPost {
  PacketHeader header;
  uint64_t listOffset = 0;
};

// Whether a type-26 post's seven name bytes reach past its own packet into
// the next header (a body shorter than seven bytes, with more of the file
// after it). That header may still be damaged; its repair writes a deleted
// header there, and the name is what the repaired bytes give.
bool nameReachesNextHeader(const PacketHeader& h, uint64_t next, uint64_t length) {
  return h.mainType == 26 && h.length < kSubTypeNameBytes && next < length;
}

// First walk: follows the chain from offset 0 to the end of the file,
// repairing every invalid header, counts the live packets, records them,
// and with traffic logging on classifies each post into the counter's
// tally, in chain order. None when the file ends inside a header: the file
// is then not processed further, and the repairs already made stay.
std::optional<uint64_t> repairAndCount(const PacketScope& scope, TrafficCounter* counter,
                                       const std::string& name, platform::File& file, FileWindow& window,
                                       ChainRecord& record, CountProgress& progress, uint64_t& chainEnd) {
  PacketChain chain(headersOf(window), window.length());
  ChainEntry entry;
  uint64_t live = 0;
  bool repaired = false;
  uint64_t repairedAt = 0;
  std::optional<WaitingPost> waiting;
  const bool keeping = counter && counter->counted;
  while (chain.next(entry)) {
    if (entry.link != ChainLink::Invalid) {
      // The header after a waiting post is settled (valid, or repaired and
      // read again): the post's name bytes are final.
      if (waiting) {
        countPostPacket(*counter, window, waiting->header, waiting->listOffset, progress.digest);
        waiting.reset();
      }
      if (keeping) {
        progress.reach(entry.offset, counter->tally);
        if (entry.link != ChainLink::HeaderCutShort) progress.header(entry);
      }
    }
    switch (entry.link) {
      case ChainLink::Live:
        ++live;
        prefetchHeader(window, chain.offset());
        record.add(entry.header, entry.offset);
        // Repairs only ever write at headers further on: a post's list and
        // a name within its packet read now are what a later walk reads.
        if (counter && isPostType(entry.header.mainType)) {
          if (nameReachesNextHeader(entry.header, chain.offset(), window.length())) {
            waiting = WaitingPost{entry.header, entry.listOffset()};
          } else {
            countPostPacket(*counter, window, entry.header, entry.listOffset(), progress.digest);
          }
        }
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
  if (waiting) countPostPacket(*counter, window, waiting->header, waiting->listOffset, progress.digest);
  if (keeping) progress.reach(chain.offset(), counter->tally);
  chainEnd = chain.offset();
  return live;
}

// Second walk over the repaired chain: a progress line per live packet and
// every repeated packet of main type 20 and minor type 0 turned into a
// deleted packet in place.
class SecondWalk {
 public:
  SecondWalk(platform::Platform& os, FileWindow& window, uint64_t liveCount)
      : os_(os), window_(window), liveCount_(liveCount), lines_(liveCount), gather_(os.outIsBuffered()) {}
  // What is gathered goes out on every way out; the platform's buffered
  // writes never throw.
  ~SecondWalk() { finish(); }
  SecondWalk(const SecondWalk&) = delete;
  SecondWalk& operator=(const SecondWalk&) = delete;

  // Writes out the lines gathered so far: before anything else is printed.
  void finish() {
    if (used_ != 0) os_.writeOut(std::string_view(batch_, used_));
    used_ = 0;
  }

  // The live packets the first walk recorded, without reading the file.
  void replay(const ChainRecord& record) {
    Type20Role role = Type20Role::Other;
    record.replay(
        [&](uint16_t mainType, uint16_t minorType) {
          show(mainType, minorType);
          role = type20_.meet(mainType, minorType);
        },
        [&](uint64_t headerOffset) {
          if (role == Type20Role::Repeat) deleteInPlace(headerOffset);
        });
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
      if (type20_.meet(h.mainType, h.minorType) == Type20Role::Repeat) deleteInPlace(entry.offset);
    }
  }

 private:
  // A line per packet. When the platform buffers standard output anyway,
  // the lines are gathered here and handed over many at a time, which
  // spares a call and a copy per line; otherwise each goes out as made.
  void show(uint16_t mainType, uint16_t minorType) {
    if (!gather_) {
      os_.writeOut(lines_.next(mainType, minorType));
      return;
    }
    if (sizeof batch_ - used_ < ProgressLines::kMaxLineBytes) finish();
    used_ = static_cast<size_t>(lines_.writeNext(batch_ + used_, mainType, minorType) - batch_);
  }

  // Only the main type changes: the other 22 bytes of the header stay as
  // they are.
  void deleteInPlace(uint64_t headerOffset) {
    std::array<uint8_t, 2> deleted{};
    putU16(deleted, 0, kDeletedPacketType);
    window_.write(headerOffset + kMainTypeOffset, deleted);
  }

  platform::Platform& os_;
  FileWindow& window_;
  const uint64_t liveCount_;
  ProgressLines lines_;
  RepeatedType20 type20_;
  const bool gather_;
  // As large as the platform's own buffer of standard output, which writes
  // a batch this size as it stands, without copying it in.
  char batch_[65536];
  size_t used_ = 0;
};

// Writes `v` in decimal at `p`: the end of the digits.
char* putDecimal(char* p, uint64_t v) {
  const size_t n = decimalDigits(v);
  putDigitsBefore(p + n, v);
  return p + n;
}

// Writes a 16-bit `v` in decimal at `p` and returns the count of digits.
size_t putDecimal16(char* p, uint16_t v) {
  size_t n = v >= 10000 ? 5 : v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1;
  putDigitsBefore(p + n, v);
  return n;
}

// Writes "<main>-<minor, left-aligned in ten columns>\r" at `p`: the end.
char* putTypes(char* p, uint16_t mainType, uint16_t minorType) {
  p += putDecimal16(p, mainType);
  *p++ = '-';
  // Left-aligned in ten columns: the spaces first, the digits over them.
  std::memcpy(p, "          ", 10);
  putDecimal16(p, minorType);
  p += 10;
  *p++ = '\r';
  return p;
}

constexpr std::string_view kProgressStart = "    Analyzing #";

}  // namespace

ProgressLines::ProgressLines(uint64_t liveCount) : liveCount_(liveCount) {
  buildStart();
  char* p = middle_;
  *p++ = '/';
  p = putDecimal(p, liveCount_);
  std::memcpy(p, ",  Type=", 8);
  middleLength_ = static_cast<size_t>(p + 8 - middle_);
}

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
  if (lineNumber_ != number_) {
    if (lineNumber_ + 1 == number_) {
      countUp();
    } else {
      buildStart();
    }
    lineNumber_ = number_;
  }
  char* end = putTypes(line_ + startLength_, mainType, minorType);
  ++number_;
  return {line_, static_cast<size_t>(end - line_)};
}

char* ProgressLines::writeNext(char* out, uint16_t mainType, uint16_t minorType) {
  // Put together from parts that are never written while lines are made:
  // the fixed start, the number written from its value, and the middle
  // built once. (Counting the digits up in a buffer and copying the start
  // from there in wide loads stalls on every line: a load that spans bytes
  // stored a moment before waits for them to reach the cache.) Each copy
  // is of a fixed size; what it brings past its part is written over by
  // the next part, or lies past the line's end. The line is at most
  // kMaxLineBytes (15 + 20 + 32 + 5 + 1 + 10 + 1), which `out` has room for.
  static_assert(kMaxLineBytes >= 15 + 20 + sizeof middle_ + 17);
  std::memcpy(out, "    Analyzing #", 16);
  char* p = out + kProgressStart.size();
  // The number only grows, also by lines that next() gave.
  while (nextDigit_ != 0 && number_ >= nextDigit_) {
    ++numberDigits_;
    nextDigit_ = nextDigit_ > UINT64_MAX / 10 ? 0 : nextDigit_ * 10;
  }
  // The digits, two at a time from the end.
  putDigitsBefore(p + numberDigits_, number_);
  p += numberDigits_;
  std::memcpy(p, middle_, sizeof middle_);
  char* end = putTypes(p + middleLength_, mainType, minorType);
  ++number_;
  return end;
}

void analyzePacketFile(const PacketScope& scope, TrafficCounter* counter, const std::string& name,
                       const AnalysisLimits& limits) {
  analyzePacketFile(scope, counter, name, scope.network.directory + name, limits);
}

void analyzePacketFile(const PacketScope& scope, TrafficCounter* counter, const std::string& name,
                       const std::string& target, const AnalysisLimits& limits) {
  // Fixed text around the name: written as it stands, with no formatting
  // call, as there is a line like it for every packet file.
  scope.console.write("  Analyzing ");
  scope.console.write(name);
  scope.console.write("\n");
  const std::string path = scope.network.directory + name;
  // The texts name the file in the directory as the host spells it.
  const std::string shown = scope.network.shownDirectory() + name;
  std::unique_ptr<platform::File> file = openPacketFile(scope, target, shown);

  // The window's first fill also answers whether the file is compressed,
  // so a plain file is read from its start once.
  // The length the open found, a moment ago: the one the walk takes.
  int64_t size = file->openedSize();
  std::optional<FileWindow> window;
  bool compressed = false;
  if (size >= 0) {
    window.emplace(*file, static_cast<uint64_t>(size), limits.windowBytes);
    std::array<uint8_t, 4> start{};
    size_t got = window->read(0, start);
    compressed = got > 0 && isCompressedPacketFile(start.data(), got);
  } else {
    compressed = isCompressed(*file);
  }
  if (compressed) {
    // Expanded under its own name, then opened again. A file whose expansion
    // did not complete is left as it was and not walked: the walk would take
    // its container header for damage and overwrite it. The expansion takes
    // the listed name, in place of a link within the directory there.
    window.reset();
    file.reset();
    if (!expandCompressedFile(scope, path, target)) {
      scope.console.warn("%s passed over: its expansion did not complete; it is left as it was", shown.c_str());
      return;
    }
    file = openPacketFile(scope, path, shown);
    size = file->openedSize();
  }
  if (size < 0) {
    scope.console.print("%s", kCorrupted);
    scope.console.warn("%s passed over: its size cannot be read", shown.c_str());
    return;
  }
  if (!window) window.emplace(*file, static_cast<uint64_t>(size), limits.windowBytes);
  ChainRecord record(limits, static_cast<uint64_t>(size));
  if (counter) counter->tally.clear();
  // What an earlier run since the processor last started counted of it.
  const CountedFile* prior = nullptr;
  if (counter && counter->counted) {
    auto found = counter->counted->before.find(name);
    if (found != counter->counted->before.end()) prior = &found->second;
  }
  CountProgress progress(prior);
  uint64_t chainEnd = 0;
  std::optional<uint64_t> live = repairAndCount(scope, counter, name, *file, *window, record, progress, chainEnd);
  if (counter && counter->counted) {
    // A file not processed counts nothing now, and keeps what was counted
    // of it before.
    if (live) {
      counter->counted->now.push_back(CountedFile{name, window->length(), chainEnd, progress.digest.value()});
    } else if (prior) {
      counter->counted->now.push_back(*prior);
    }
  }
  if (!live) {
    // A file that is not processed counts nothing.
    if (counter) counter->tally.clear();
    scope.console.print("%s", kCorrupted);
    scope.console.warn("%s passed over: its damaged chain could not be repaired; its posts are not counted",
                       shown.c_str());
    return;
  }
  if (counter) {
    // The file is whole: its posts go into the day's tables, as if each had
    // been recorded on its own.
    addTally(counter->daily, counter->os, counter->network, counter->tally);
    counter->tally.clear();
  }
  SecondWalk walk(scope.os, *window, *live);
  walk.replay(record);
  if (record.cut()) walk.walkFrom(record.resumeOffset());
  walk.finish();
  scope.console.write("\n");
}

}  // namespace tarvelin
