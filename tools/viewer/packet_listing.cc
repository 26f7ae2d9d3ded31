#include "viewer/packet_listing.h"

#include <algorithm>
#include <array>

#include "common/format.h"
#include "common/le.h"
#include "dcl/explode.h"
#include "packets/compressed.h"
#include "packets/post_traffic.h"
#include "packets/recovery.h"

namespace tarvelin::viewer {

namespace {

// Destinations shown on a packet's line; the rest are counted.
constexpr size_t kDestinationsShown = 8;
// The most expanded bytes --expand holds in memory.
constexpr uint64_t kExpandLimit = 256u << 20;

using ull = unsigned long long;

// Bytes of a packet file as terminal text: printable ASCII kept, the rest as
// \xNN.
std::string printable(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      out += format("\\x%02X", static_cast<unsigned>(c));
    }
  }
  return out;
}

const char* const kColumns =
    "    Offset  Hdr   Main  Minor   From     Length  SubType  Destinations\n"
    "----------  ---  -----  -----  -----  ---------  -------  ------------\n";

std::string packetLine(uint64_t offset, const char* state, const PacketHeader& h, const std::string& subType,
                       const std::string& destinations) {
  return format("%10llu  %-3s  %5u  %5u  %5u  %9llu  %-7s  %s\n", static_cast<ull>(offset), state,
                unsigned{h.mainType}, unsigned{h.minorType}, unsigned{h.fromSystem}, static_cast<ull>(h.length),
                subType.c_str(), destinations.c_str());
}

// "@5" for the single destination of a packet without a list; "3: @7 @9 @12"
// for a list, the count first.
std::string destinationText(ByteSource& source, const PacketHeader& h, uint64_t listOffset, bool& listCut) {
  listCut = false;
  if (h.listCount == 0) return format("@%u", unsigned{h.toSystem});
  size_t shown = std::min<size_t>(h.listCount, kDestinationsShown);
  std::vector<uint8_t> list(2 * shown);
  size_t got = source.readAt(listOffset, list);
  uint64_t held = source.size() > listOffset ? source.size() - listOffset : 0;
  listCut = held < 2ull * h.listCount;
  std::string text = format("%u:", unsigned{h.listCount});
  for (size_t i = 0; 2 * i + 2 <= got; ++i) text += format(" @%u", unsigned{getU16(list, 2 * i)});
  if (h.listCount > shown) text += format(" (+%u more)", unsigned{h.listCount} - static_cast<unsigned>(shown));
  return text;
}

class ChainLister {
 public:
  ChainLister(ByteSource& source, const std::string& name, const PacketListOptions& options, std::ostream& out,
              Problems& problems, PacketListSummary& summary)
      : src_(source), name_(name), options_(options), out_(out), problems_(problems), s_(summary) {}

  void run() {
    const uint64_t length = src_.size();
    out_ << kColumns;
    uint64_t offset = 0;
    bool type20Seen = false;
    while (offset < length) {
      std::array<uint8_t, kPacketHeaderSize> raw{};
      size_t got = src_.readAt(offset, raw);
      if (got < kPacketHeaderSize) {
        s_.shortTail = true;
        note(format("the last %zu bytes, at offset %llu, are too few for a header: the meter prints \"File "
                    "corrupted.  Not processing.\" and counts nothing in this file",
                    got, static_cast<ull>(offset)));
        problems_.add(kExitDamaged, format("%s: ends inside a header at offset %llu (%zu bytes left)",
                                           name_.c_str(), static_cast<ull>(offset), got));
        break;
      }
      ++s_.headers;
      PacketHeader h = decodePacketHeader(raw);
      std::vector<std::string> faults = headerFaults(h);
      if (!faults.empty()) {
        ++s_.invalid;
        out_ << packetLine(offset, "BAD", h, "", "");
        std::string why;
        for (const auto& f : faults) why += (why.empty() ? "" : "; ") + f;
        note("not valid: " + why);
        problems_.add(kExitDamaged, format("%s: invalid header at offset %llu: %s", name_.c_str(),
                                           static_cast<ull>(offset), why.c_str()));
        if (options_.stopAtInvalid) {
          note("listing stopped at the first invalid header (--stop)");
          break;
        }
        if (!recover(offset, length)) break;
        continue;
      }
      uint64_t listOffset = offset + kPacketHeaderSize;
      uint64_t end = offset + h.span();
      if (h.deleted()) {
        ++s_.deleted;
        out_ << packetLine(offset, "del", h, "", "");
      } else {
        ++s_.live;
        std::string subType;
        if (isPostType(h.mainType)) {
          ++s_.posts;
          std::array<uint8_t, kSubTypeNameBytes> body{};
          size_t held = h.mainType == 26 ? src_.readAt(listOffset + 2ull * h.listCount, body) : 0;
          subType = printable(postSubType(h, std::span<const uint8_t>(body.data(), held)));
        }
        bool listCut = false;
        std::string dest = destinationText(src_, h, listOffset, listCut);
        out_ << packetLine(offset, "ok", h, subType, dest);
        if (h.mainType == 20 && h.minorType == 0) {
          if (type20Seen) {
            ++s_.repeatedType20;
            note("a repeated packet of type 20/0: the meter turns it into a deleted packet");
          }
          type20Seen = true;
        }
        if (listCut) note("its destination list runs past the end of the file");
      }
      if (end > length) {
        s_.cutShort = true;
        note(format("cut short: the packet would end at offset %llu, %llu bytes past the end of the file; the "
                    "meter still takes it as the last packet",
                    static_cast<ull>(end), static_cast<ull>(end - length)));
        problems_.add(kExitDamaged, format("%s: the packet at offset %llu is cut short by %llu bytes", name_.c_str(),
                                           static_cast<ull>(offset), static_cast<ull>(end - length)));
        break;
      }
      offset = end;
    }
    out_ << format("%s: %llu header%s: %llu live (%llu post%s), %llu deleted, %llu invalid", name_.c_str(),
                   static_cast<ull>(s_.headers), s_.headers == 1 ? "" : "s", static_cast<ull>(s_.live),
                   static_cast<ull>(s_.posts), s_.posts == 1 ? "" : "s", static_cast<ull>(s_.deleted),
                   static_cast<ull>(s_.invalid));
    if (s_.repeatedType20) out_ << format(", %llu repeated type 20/0", static_cast<ull>(s_.repeatedType20));
    if (s_.shortTail) out_ << "; ends inside a header";
    if (s_.cutShort) out_ << "; last packet cut short";
    out_ << '\n';
  }

 private:
  void note(const std::string& text) { out_ << "            ^ " << text << '\n'; }

  // The search the meter's recovery makes from the end of the damaged header;
  // true when the walk goes on.
  bool recover(uint64_t& offset, uint64_t length) {
    const uint64_t start = offset + kPacketHeaderSize;
    size_t windowSize = length > start ? static_cast<size_t>(std::min<uint64_t>(length - start, kRecoveryWindow)) : 0;
    std::vector<uint8_t> window(windowSize);
    size_t held = windowSize ? src_.readAt(start, window) : 0;
    RecoverySearch search = searchRecoveryWindow(std::span<const uint8_t>(window.data(), held), start, length);
    if (search.toEnd) {
      note(format("recovery: no valid header follows; the meter makes the header and the last %llu bytes one "
                  "deleted packet",
                  static_cast<ull>(search.skipped)));
      return false;
    }
    offset = start + search.skipped;
    note(format("recovery: the next valid header is at offset %llu; the meter makes the header and the %llu "
                "bytes after it one deleted packet",
                static_cast<ull>(offset), static_cast<ull>(search.skipped)));
    return true;
  }

  ByteSource& src_;
  const std::string& name_;
  const PacketListOptions& options_;
  std::ostream& out_;
  Problems& problems_;
  PacketListSummary& s_;
};

// The container: its header, then each block. With `expanded`, the expanded
// bytes are collected there; false when the meter could not expand the file.
bool listContainer(ByteSource& src, const std::string& name, std::ostream& out, Problems& problems,
                   PacketListSummary& s, std::vector<uint8_t>* expanded) {
  const uint64_t total = src.size();
  auto fail = [&](const std::string& reason) {
    s.containerDamaged = true;
    out << "            ^ " << reason << ": the meter leaves this file as it is and does not walk it\n";
    problems.add(kExitDamaged, name + ": " + reason);
    return false;
  };
  std::array<uint8_t, 6> head{};
  if (src.readAt(0, head) < head.size()) return fail("its container header is cut short");
  uint16_t extra = getU16(head, 4);
  out << format("container header: 6 bytes and %u further byte%s; blocks from offset %llu\n", unsigned{extra},
                extra == 1 ? "" : "s", static_cast<ull>(6 + extra));
  out << " Block      Offset  Method       Length    Expanded\n"
         "------  ----------  --------  ---------  ----------\n";
  uint64_t position = 6 + uint64_t{extra};
  if (position > total) return fail("its container header runs past the end of the file");
  uint64_t expandedTotal = 0;
  bool ok = true;
  while (position < total) {
    std::array<uint8_t, 5> block{};
    if (src.readAt(position, block) < block.size()) {
      ok = fail(format("a block header at offset %llu is cut short", static_cast<ull>(position)));
      break;
    }
    ++s.blocks;
    uint32_t length = getU32(block, 1);
    bool stored = block[0] == 0;
    std::string method = stored ? "stored" : block[0] == 1 ? "imploded" : format("impl(%u)", unsigned{block[0]});
    std::string line = format("%6llu  %10llu  %-8s  %9u", static_cast<ull>(s.blocks), static_cast<ull>(position),
                              method.c_str(), unsigned{length});
    if (position + 5 + length > total) {
      out << line << "           -\n";
      ok = fail(format("block %llu claims %u bytes, the file holds %llu after its header", static_cast<ull>(s.blocks),
                       unsigned{length}, static_cast<ull>(total - position - 5)));
      break;
    }
    uint64_t data = position + 5;
    uint64_t produced = 0;
    if (stored) {
      produced = length;
      if (expanded) {
        size_t at = expanded->size();
        expanded->resize(at + length);
        src.readAt(data, std::span<uint8_t>(expanded->data() + at, length));
      }
      out << line << format("  %10llu\n", static_cast<ull>(produced));
    } else {
      uint64_t unread = length;
      uint64_t readAt = data;
      bool tooLarge = false;
      dcl::ExplodeResult result = dcl::explode(
          [&](uint8_t* buf, size_t size) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(size, unread));
            size_t got = n ? src.readAt(readAt, std::span<uint8_t>(buf, n)) : 0;
            readAt += got;
            unread -= got;
            return got;
          },
          [&](const uint8_t* buf, size_t size) {
            produced += size;
            if (expanded) {
              if (expanded->size() + size > kExpandLimit) {
                tooLarge = true;
                return false;
              }
              expanded->insert(expanded->end(), buf, buf + size);
            }
            return true;
          });
      out << line << format("  %10llu\n", static_cast<ull>(produced));
      if (tooLarge) {
        out << "            ^ the expanded content is too large to hold in memory; not listed\n";
        expanded->clear();
        expanded = nullptr;
      } else if (result != dcl::ExplodeResult::Ok) {
        ok = fail(format("block %llu: the imploded data is damaged (%s)", static_cast<ull>(s.blocks),
                         std::string(dcl::describe(result)).c_str()));
        break;
      }
    }
    expandedTotal += produced;
    position += 5 + uint64_t{length};
  }
  out << format("%s: compressed, %llu block%s, %llu bytes expanded%s\n", name.c_str(), static_cast<ull>(s.blocks),
                s.blocks == 1 ? "" : "s", static_cast<ull>(expandedTotal), ok ? "" : " before the damage");
  return ok;
}

}  // namespace

std::vector<std::string> headerFaults(const PacketHeader& h) {
  std::vector<std::string> faults;
  if (h.toUnit > 32767) faults.push_back(format("toUnit %u is above 32767", unsigned{h.toUnit}));
  if (h.fromUnit > 32767) faults.push_back(format("fromUnit %u is above 32767", unsigned{h.fromUnit}));
  if (h.listCount > 4096) faults.push_back(format("listCount %u is above 4096", unsigned{h.listCount}));
  if (!h.deleted()) {
    if (h.length > 32767) faults.push_back(format("length %u is above 32767", unsigned{h.length}));
    if (h.mainType > 64) faults.push_back(format("mainType %u is above 64", unsigned{h.mainType}));
  }
  if (h.fromSystem == 0) faults.push_back("fromSystem is 0");
  if (h.listCount == 0 && h.toSystem == 0) faults.push_back("no destination: listCount and toSystem are 0");
  if (h.mainType == 0) faults.push_back("mainType is 0");
  return faults;
}

PacketListSummary listPacketFile(ByteSource& source, const std::string& name, const PacketListOptions& options,
                                 std::ostream& out, Problems& problems) {
  PacketListSummary summary;
  std::array<uint8_t, 4> first{};
  size_t got = source.readAt(0, first);
  summary.compressed = isCompressedPacketFile(first.data(), got);
  if (!summary.compressed) {
    out << format("%s: packet file, %llu bytes\n", name.c_str(), static_cast<ull>(source.size()));
    ChainLister(source, name, options, out, problems, summary).run();
    return summary;
  }
  out << format("%s: compressed packet file, %llu bytes\n", name.c_str(), static_cast<ull>(source.size()));
  std::vector<uint8_t> expanded;
  bool ok = listContainer(source, name, out, problems, summary, options.expand ? &expanded : nullptr);
  if (options.expand && ok) {
    std::string inner = name + " (expanded)";
    MemorySource memory(std::move(expanded));
    out << format("\n%s: packet file, %llu bytes\n", inner.c_str(), static_cast<ull>(memory.size()));
    PacketListSummary innerSummary;
    ChainLister(memory, inner, options, out, problems, innerSummary).run();
    innerSummary.compressed = true;
    innerSummary.blocks = summary.blocks;
    return innerSummary;
  }
  return summary;
}

}  // namespace tarvelin::viewer
