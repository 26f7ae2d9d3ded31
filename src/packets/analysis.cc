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

// A packet file open for the walks, and the window they read it through.
struct WalkedFile {
  std::unique_ptr<platform::File> file;
  std::optional<FileWindow> window;
};

// Opens the packet file for the walks, expanding it first when it is
// compressed (it starts with the two words 0xFFFE); the window's first fill
// answers that, so a plain file is read from its start once. False when the
// file is passed over: its expansion did not complete, or its size cannot be
// read (said on the console). The walks take the length the open found.
bool openForWalks(const PacketScope& scope, const std::string& name, const std::string& target,
                  const std::string& shown, const AnalysisLimits& limits, WalkedFile& f) {
  f.file = openPacketFile(scope, target, shown);
  int64_t size = f.file->openedSize();
  std::array<uint8_t, 4> start{};
  size_t got = 0;
  if (size >= 0) {
    f.window.emplace(*f.file, static_cast<uint64_t>(size), limits.windowBytes);
    got = f.window->read(0, start);
  } else {
    int64_t read = f.file->readAt(0, start.data(), start.size());
    got = read > 0 ? static_cast<size_t>(read) : 0;
  }
  if (got > 0 && isCompressedPacketFile(start.data(), got)) {
    // Expanded under its own name, then opened again. A file whose expansion
    // did not complete is left as it was and not walked: the walk would take
    // its container header for damage and overwrite it. The expansion takes
    // the listed name, in place of a link within the directory there.
    f.window.reset();
    f.file.reset();
    const std::string path = scope.network.directory + name;
    if (!expandCompressedFile(scope, path, target)) {
      scope.console.warn("%s passed over: its expansion did not complete; it is left as it was", shown.c_str());
      return false;
    }
    f.file = openPacketFile(scope, path, shown);
    size = f.file->openedSize();
  }
  if (size < 0) {
    scope.console.print("%s", kCorrupted);
    scope.console.warn("%s passed over: its size cannot be read", shown.c_str());
    return false;
  }
  if (!f.window) f.window.emplace(*f.file, static_cast<uint64_t>(size), limits.windowBytes);
  return true;
}

// The header at `offset` as the window holds it: what the chain reads.
auto headersOf(FileWindow& window) {
  return [&window](uint64_t offset) { return window.view(offset, kPacketHeaderSize); };
}

// What the second walk needs of the live packets, kept by the first walk so
// that the second does not read the file again: with logging off, 256 MiB
// take 0.031 s with it and 0.052 s reading the file again (1 GiB: 0.091 s
// against 0.155 s). Per packet two bytes: its main type less one (1 to 64 by
// the header rule) in the top six bits, its minor type in the other ten; a
// minor type of 1023 or more stands there as 1023 and in `largeMinors_`.
// A packet of main type 20 and minor type 0, which the second walk may
// delete, also has its header's offset in `type20At_`. The record takes at
// most `budget` bytes: at a packet that would pass it, it stops, and the
// second walk reads the chain on from the file there.
class LivePackets {
 public:
  LivePackets(size_t budget, uint64_t fileLength) : budget_(budget) {
    // A file holds at most one packet per 24 bytes. The room is reserved,
    // not touched: only what is written becomes resident.
    codes_.reserve(static_cast<size_t>(std::min<uint64_t>(budget / 2, fileLength / kPacketHeaderSize + 1)));
  }

  void add(const ChainEntry& entry) {
    if (cut_) return;
    const PacketHeader& h = entry.header;
    const bool large = h.minorType >= kLargeMinor;
    const bool type20 = isType20Minor0(h.mainType, h.minorType);
    const size_t bytes = 2 + (large ? 2 : 0) + (type20 ? 8 : 0);
    if (used_ + bytes > budget_) {
      cut_ = true;
      resumeAt_ = entry.offset;
      return;
    }
    used_ += bytes;
    codes_.push_back(static_cast<uint16_t>((h.mainType - 1) << 10 | std::min(h.minorType, kLargeMinor)));
    if (large) largeMinors_.push_back(h.minorType);
    if (type20) type20At_.push_back(entry.offset);
  }

  // Calls `line(mainType, minorType)` for each live packet of the repaired
  // chain in order, at most `live` of them, and right after it
  // `type20(offset)` for one of main type 20 and minor type 0.
  template <class Line, class Type20>
  void forEach(FileWindow& window, uint64_t live, Line line, Type20 type20) const {
    size_t large = 0, at20 = 0;
    for (uint16_t code : codes_) {
      const auto mainType = static_cast<uint16_t>((code >> 10) + 1);
      auto minorType = static_cast<uint16_t>(code & kLargeMinor);
      if (minorType == kLargeMinor) minorType = largeMinors_[large++];
      line(mainType, minorType);
      if (isType20Minor0(mainType, minorType)) type20(type20At_[at20++]);
    }
    if (!cut_) return;
    PacketChain chain(headersOf(window), window.length(), resumeAt_);
    ChainEntry entry;
    for (uint64_t shown = codes_.size(); shown < live && chain.next(entry);) {
      if (entry.link == ChainLink::Deleted) continue;
      // The first walk left every header of the chain valid.
      if (entry.link != ChainLink::Live) break;
      ++shown;
      line(entry.header.mainType, entry.header.minorType);
      if (isType20Minor0(entry.header.mainType, entry.header.minorType)) type20(entry.offset);
    }
  }

 private:
  static constexpr uint16_t kLargeMinor = 1023;

  const size_t budget_;
  size_t used_ = 0;
  std::vector<uint16_t> codes_;
  std::vector<uint16_t> largeMinors_;
  std::vector<uint64_t> type20At_;
  bool cut_ = false;       // the budget ran out before the last live packet
  uint64_t resumeAt_ = 0;  // then the first live packet not recorded
};

// The posts of the file, counted into the counter's tally. The rules count
// them in the second walk; they are counted in the first here, which reads
// the file once: with logging on, 256 MiB take 0.058 s so and 0.083 s with
// the second walk reading the file again. The bytes are the same: repairs
// only ever write at headers further on, so a post's list and a name within
// its packet are what a later walk reads. Only a type-26 name of a body
// shorter than seven bytes reaches into the next header, which may still be
// damaged; that post waits until the next header is settled (valid, or
// repaired and read again), and its name is what the repaired bytes give.
//
// The count also keeps what TARVELIN.CNT records of the file
// (counted_files.h): a digest of the bytes it reads (the headers as the
// second walk leaves them, lists and names), and whether the walk has come
// to the offset an earlier run counted up to. Reaching it with the same
// digest, the file is unchanged up to there: its posts up to there are in
// the tables already, and the tally lets them go.
class PostCount {
 public:
  PostCount(TrafficCounter& counter, FileWindow& window, const std::string& name)
      : counter_(counter), window_(window), name_(name) {
    counter_.tally.clear();
    if (!counter_.counted) return;
    auto found = counter_.counted->before.find(name);
    if (found != counter_.counted->before.end()) prior_ = &found->second;
  }

  // The walk has come to `entry`: a valid header or one the file ends in.
  void reach(const ChainEntry& entry) {
    if (waiting_) {
      count(waiting_->header, waiting_->listOffset());
      waiting_.reset();
    }
    if (!counter_.counted) return;
    reachOffset(entry.offset);
    if (entry.link != ChainLink::HeaderCutShort) addHeader(entry);
  }

  // A live post at `entry`; the chain goes on at `next`.
  void post(const ChainEntry& entry, uint64_t next) {
    const PacketHeader& h = entry.header;
    if (h.mainType == 26 && h.length < kSubTypeNameBytes && next < window_.length()) {
      waiting_ = entry;
    } else {
      count(h, entry.listOffset());
    }
  }

  // The first walk has ended, at `chainEnd` when the file is whole. A whole
  // file's posts go into the day's tables, as if each had been recorded on
  // its own; a file not processed counts nothing now, and keeps what was
  // counted of it before.
  void finish(std::optional<uint64_t> chainEnd) {
    if (chainEnd) {
      if (waiting_) count(waiting_->header, waiting_->listOffset());
      if (counter_.counted) reachOffset(*chainEnd);
    }
    if (counter_.counted) {
      if (chainEnd) {
        counter_.counted->now.push_back(CountedFile{name_, window_.length(), *chainEnd, digest_.value()});
      } else if (prior_) {
        counter_.counted->now.push_back(*prior_);
      }
    }
    if (chainEnd) addTally(counter_.daily, counter_.os, counter_.network, counter_.tally);
    counter_.tally.clear();
  }

 private:
  // Classifies a post into the tally, reading its destination list and
  // sub-type name where the window holds them; only bytes that cross the
  // window's end, or the file's, are copied out first.
  void count(const PacketHeader& h, uint64_t listOffset) {
    std::array<uint8_t, kSubTypeNameBytes> name{};
    std::span<const uint8_t> nameBytes;
    if (h.mainType == 26) {
      const uint64_t at = listOffset + 2 * uint64_t{h.listCount};
      nameBytes = window_.held(at, name.size());
      if (nameBytes.size() != name.size()) nameBytes = std::span<const uint8_t>(name.data(), window_.read(at, name));
    }
    std::span<const uint8_t> listBytes;
    if (h.listCount != 0) {
      const size_t want = 2 * static_cast<size_t>(h.listCount);
      listBytes = window_.held(listOffset, want);
      if (listBytes.size() != want) {
        counter_.listBytes.resize(want);
        listBytes = std::span<const uint8_t>(counter_.listBytes.data(), window_.read(listOffset, counter_.listBytes));
      }
    }
    if (counter_.counted) {
      if (!listBytes.empty()) digest_.add(listBytes);
      if (!nameBytes.empty()) digest_.add(nameBytes);
    }
    countPost(counter_, postSubTypeName(h, nameBytes), h, listBytes);
  }

  // The walk is at `offset`, a header or the chain's end, with the tally of
  // every post before it.
  void reachOffset(uint64_t offset) {
    if (!prior_ || passedPrior_ || offset < prior_->offset) return;
    passedPrior_ = true;
    if (offset == prior_->offset && digest_.value() == prior_->digest) counter_.tally.clear();
  }

  // A header as the second walk leaves it: a repeated packet of main type 20
  // and minor type 0 counts as the deleted packet it becomes.
  void addHeader(const ChainEntry& entry) {
    PacketHeader h = entry.header;
    if (entry.link == ChainLink::Live && type20_.meet(h.mainType, h.minorType) == Type20Role::Repeat)
      h.mainType = kDeletedPacketType;
    digest_.addHeader(h.toSystem, h.toUnit, h.fromSystem, h.fromUnit, h.mainType, h.minorType, h.listCount,
                      h.timeStamp, h.length, h.reserved);
  }

  TrafficCounter& counter_;
  FileWindow& window_;
  const std::string& name_;
  const CountedFile* prior_ = nullptr;  // what an earlier run since the processor last started counted of it
  bool passedPrior_ = false;
  CountDigest digest_;
  RepeatedType20 type20_;
  std::optional<ChainEntry> waiting_;
};

// The first walk: follows the chain from offset 0 to the end of the file,
// repairing every invalid header (recovery.h), and counts the live packets;
// it keeps what the second walk needs of them in `record`, and with logging
// on counts the posts into `posts`. None when the file ends inside a header
// or a repair fails: the file is then not processed further, and the
// repairs already made stay. `chainEnd` is where the chain ended.
std::optional<uint64_t> firstWalk(const PacketScope& scope, const std::string& name, platform::File& file,
                                  FileWindow& window, LivePackets& record, PostCount* posts, uint64_t& chainEnd) {
  PacketChain chain(headersOf(window), window.length());
  ChainEntry entry;
  uint64_t live = 0;
  std::optional<uint64_t> repairedAt;
  while (chain.next(entry)) {
    if (posts && entry.link != ChainLink::Invalid) posts->reach(entry);
    switch (entry.link) {
      case ChainLink::Live:
        ++live;
        record.add(entry);
        if (posts && isPostType(entry.header.mainType)) posts->post(entry, chain.offset());
        break;
      case ChainLink::Deleted:
        break;
      case ChainLink::Invalid:
        // A header still invalid after its repair means the deleted header
        // did not reach the file; repairing again would never end. A repair
        // that failed (unreadable, or not written whole) stops the file as
        // it stands.
        if (repairedAt == entry.offset || !recoverPacketChain(scope, name, file, entry.offset)) return std::nullopt;
        window.refresh(entry.offset, kPacketHeaderSize);
        repairedAt = entry.offset;
        break;  // the chain reads the repaired header next
      case ChainLink::HeaderCutShort:
        return std::nullopt;
    }
  }
  chainEnd = chain.offset();
  return live;
}

// Turns the packet whose header is at `offset` into a deleted packet: only
// its main type changes, the other 22 bytes of the header stay as they are.
void deleteInPlace(FileWindow& window, uint64_t offset) {
  std::array<uint8_t, 2> deleted{};
  putU16(deleted, 0, kDeletedPacketType);
  window.write(offset + kMainTypeOffset, deleted);
}

// The progress lines as the second walk writes them out. When the platform
// buffers standard output anyway, they are gathered here and handed over
// many at a time, which spares a call and a copy a line (logging off,
// 1 GiB: 0.091 s so, 0.096 s handing each over); otherwise each goes out as
// it is made.
class ProgressOut {
 public:
  ProgressOut(platform::Platform& os, uint64_t live) : os_(os), lines_(live), gather_(os.outIsBuffered()) {}
  // What is gathered goes out on every way out; the platform's buffered
  // writes never throw.
  ~ProgressOut() { flush(); }
  ProgressOut(const ProgressOut&) = delete;
  ProgressOut& operator=(const ProgressOut&) = delete;

  void line(uint16_t mainType, uint16_t minorType) {
    if (sizeof batch_ - used_ < ProgressLines::kMaxLineBytes) flush();
    used_ = static_cast<size_t>(lines_.write(batch_ + used_, mainType, minorType) - batch_);
    if (!gather_) flush();
  }

 private:
  void flush() {
    if (used_ != 0) os_.writeOut(std::string_view(batch_, used_));
    used_ = 0;
  }

  platform::Platform& os_;
  ProgressLines lines_;
  const bool gather_;
  // As large as the platform's own buffer of standard output, which writes
  // a batch this size as it stands, without copying it in.
  char batch_[65536];
  size_t used_ = 0;
};

// The second walk, over the repaired chain: a progress line for each live
// packet, and of the packets of main type 20 and minor type 0 the first
// stays and every later one is turned into a deleted packet in place.
void secondWalk(platform::Platform& os, FileWindow& window, const LivePackets& record, uint64_t live) {
  ProgressOut out(os, live);
  bool seenType20 = false;
  record.forEach(
      window, live, [&](uint16_t mainType, uint16_t minorType) { out.line(mainType, minorType); },
      [&](uint64_t offset) {
        if (seenType20) deleteInPlace(window, offset);
        seenType20 = true;
      });
}

// Writes `v` in decimal at `p`: the end of the digits.
char* putDecimal(char* p, uint64_t v) {
  const size_t n = decimalDigits(v);
  putDigitsBefore(p + n, v);
  return p + n;
}

char* putText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

}  // namespace

ProgressLines::ProgressLines(uint64_t liveCount) {
  char* p = putText(middle_, "/");
  p = putDecimal(p, liveCount);
  p = putText(p, ",  Type=");
  middleLength_ = static_cast<size_t>(p - middle_);
}

char* ProgressLines::write(char* out, uint16_t mainType, uint16_t minorType) {
  out = putText(out, "    Analyzing #");
  // The number's digits grow by one as it reaches each power of ten.
  if (number_ == nextPowerOfTen_) {
    ++numberDigits_;
    nextPowerOfTen_ = numberDigits_ < 20 ? nextPowerOfTen_ * 10 : 0;
  }
  putDigitsBefore(out + numberDigits_, number_++);
  out += numberDigits_;
  // The middle is copied whole, in one move of a fixed size; what that
  // brings past its end is written over by the types.
  std::memcpy(out, middle_, sizeof middle_);
  out = putDecimal(out + middleLength_, mainType);
  *out++ = '-';
  // The minor type left-aligned in ten columns: the spaces, then the
  // digits over them.
  std::memcpy(out, "          ", 10);
  putDecimal(out, minorType);
  out += 10;
  *out++ = '\r';
  return out;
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
  // The texts name the file in the directory as the host spells it.
  const std::string shown = scope.network.shownDirectory() + name;
  WalkedFile f;
  if (!openForWalks(scope, name, target, shown, limits, f)) return;
  FileWindow& window = *f.window;

  LivePackets record(limits.recordBytes, window.length());
  std::optional<PostCount> posts;
  if (counter) posts.emplace(*counter, window, name);
  uint64_t chainEnd = 0;
  const std::optional<uint64_t> live = firstWalk(scope, name, *f.file, window, record, posts ? &*posts : nullptr,
                                                 chainEnd);
  if (posts) posts->finish(live ? std::optional<uint64_t>(chainEnd) : std::nullopt);
  if (!live) {
    scope.console.print("%s", kCorrupted);
    scope.console.warn("%s passed over: its damaged chain could not be repaired; its posts are not counted",
                       shown.c_str());
    return;
  }
  secondWalk(scope.os, window, record, *live);
  scope.console.write("\n");
}

}  // namespace tarvelin
