/*
 * Prints the contents of one packet file as text: a line per packet header, or, for a compressed
 * container, a line per block. listPacketFile looks at the first bytes and chooses: ChainLister
 * walks the packet chain of a plain file, and listContainer goes through the blocks of a
 * compressed one. With the expand option the blocks' bytes are gathered in memory, and an
 * undamaged container is then walked by ChainLister as if it were a plain file. The source is only
 * read; what the meter would change is told in notes. Damage goes three ways at once: a note in
 * the listing, an entry in the problems and a flag or count in the summary.
 */
#include "viewer/packet_listing.h"

#include <algorithm>
#include <array>

#include "common/format.h"
#include "common/le.h"
#include "dcl/explode.h"
#include "packets/compressed_container.h"
#include "packets/packet_chain.h"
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
  // The backslash is escaped too, so that a printed \x41 can't be mistaken for four literal
  // characters: a backslash comes out as \x5C. The cast to unsigned char keeps a byte such as 0xE4
  // from turning negative where char is signed, which would print as \xFFFFFFE4.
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

// The widths here are those of the format in packetLine; change both together.
const char* const kColumns =
    "    Offset  Hdr   Main  Minor   From     Length  SubType  Destinations\n"
    "----------  ---  -----  -----  -----  ---------  -------  ------------\n";

// Also used for invalid and deleted headers, with the last two texts empty, so their raw figures
// still line up. A sub-type name with escaped bytes can be wider than its 7 columns and then
// pushes the destinations to the right.
std::string packetLine(uint64_t offset, const char* state, const PacketHeader& h, const std::string& subType,
                       const std::string& destinations) {
  return format("%10llu  %-3s  %5u  %5u  %5u  %9llu  %-7s  %s\n", static_cast<ull>(offset), state,
                unsigned{h.mainType}, unsigned{h.minorType}, unsigned{h.fromSystem}, static_cast<ull>(h.length),
                subType.c_str(), destinations.c_str());
}

// "@5" for the single destination of a packet without a list; "3: @7 @9 @12"
// for a list, the count first.
std::string destinationText(ByteSource& source, const PacketHeader& h, uint64_t listOffset, bool& listCut) {
  // Set on every path, so the caller may read it for a packet without a list too.
  listCut = false;
  if (h.listCount == 0) return format("@%u", unsigned{h.toSystem});
  // Only the entries to be shown are read, two bytes each: a list of 12 reads 16 bytes, prints 8
  // destinations and ends in "(+4 more)".
  size_t shown = std::min<size_t>(h.listCount, kDestinationsShown);
  std::vector<uint8_t> list(2 * shown);
  size_t got = source.readAt(listOffset, list);
  // Whether the list is cut is judged by its full length, not by the part read: 12 entries need 24
  // bytes from listOffset on. The comparison comes before the subtraction because the sizes are
  // unsigned and an offset past the end would wrap to a huge count.
  uint64_t held = source.size() > listOffset ? source.size() - listOffset : 0;
  listCut = held < 2ull * h.listCount;
  std::string text = format("%u:", unsigned{h.listCount});
  // Stops at the last whole entry that was read, so a list cut in the middle of a number shows no
  // half value.
  for (size_t i = 0; 2 * i + 2 <= got; ++i) text += format(" @%u", unsigned{getU16(list, 2 * i)});
  if (h.listCount > shown) text += format(" (+%u more)", unsigned{h.listCount} - static_cast<unsigned>(shown));
  return text;
}

// Walks one chain of packets and prints it, adding to the caller's summary as it goes. It keeps
// references only, so the source, name, options, stream, problems and summary must all outlive
// run.
class ChainLister {
 public:
  ChainLister(ByteSource& source, const std::string& name, const PacketListOptions& options, std::ostream& out,
              Problems& problems, PacketListSummary& summary)
      : src_(source), name_(name), options_(options), out_(out), problems_(problems), s_(summary) {}

  // Each pass of the loop handles one chain entry. A header cut short, an invalid header with
  // --stop or without a successful recovery, and a packet that runs past the end finish the walk;
  // the closing line with the counts is printed in every case.
  void run() {
    const uint64_t length = src_.size();
    out_ << kColumns;
    std::array<uint8_t, kPacketHeaderSize> raw{};
    size_t got = 0;
    // The chain reads its headers through this callback into the shared buffer. The callback also
    // leaves the byte count of the latest read in got, which the branch for a header cut short
    // reports as the bytes left over.
    PacketChain chain(
        [&](uint64_t at) {
          got = src_.readAt(at, raw);
          return std::span<const uint8_t>(raw.data(), got);
        },
        length);
    ChainEntry entry;
    // Lives outside the loop because a repeat is recognised from the packets met earlier in the
    // same walk.
    RepeatedType20 type20;
    while (chain.next(entry)) {
      const uint64_t offset = entry.offset;
      if (entry.link == ChainLink::HeaderCutShort) {
        s_.shortTail = true;
        note(format("the last %zu bytes, at offset %llu, are too few for a header: the meter prints \"File "
                    "corrupted.  Not processing.\" and counts nothing in this file",
                    got, static_cast<ull>(offset)));
        problems_.add(kExitDamaged, format("%s: ends inside a header at offset %llu (%zu bytes left)",
                                           name_.c_str(), static_cast<ull>(offset), got));
        break;
      }
      // Counted after the check for a short tail, so leftover bytes are no header. From here on
      // each header goes into exactly one of invalid, deleted and live, and the three add up to
      // this count.
      ++s_.headers;
      const PacketHeader& h = entry.header;
      if (entry.link == ChainLink::Invalid) {
        ++s_.invalid;
        out_ << packetLine(offset, "BAD", h, "", "");
        std::string why;
        for (const auto& f : faultTexts(entry.faults, h)) why += (why.empty() ? "" : "; ") + f;
        note("not valid: " + why);
        problems_.add(kExitDamaged, format("%s: invalid header at offset %llu: %s", name_.c_str(),
                                           static_cast<ull>(offset), why.c_str()));
        if (options_.stopAtInvalid) {
          note("listing stopped at the first invalid header (--stop)");
          break;
        }
        // An invalid header's length can't be used to find the next packet, so the walk goes on
        // only from where recovery puts the chain. The continue skips the end check below, which
        // would rely on that same length.
        if (!recover(chain, offset, length)) break;
        continue;
      }
      if (entry.link == ChainLink::Deleted) {
        ++s_.deleted;
        out_ << packetLine(offset, "del", h, "", "");
      } else {
        ++s_.live;
        std::string subType;
        if (isPostType(h.mainType)) {
          ++s_.posts;
          std::array<uint8_t, kSubTypeNameBytes> body{};
          // For main type 26 the name is read from the start of the body, behind the list: with 3
          // destinations that is 6 bytes after listOffset. Other post types pass an empty span,
          // leaving the name to be found from the header alone. A short read shortens the span, so
          // unread bytes of the buffer are not taken for a name.
          size_t held = h.mainType == 26 ? src_.readAt(entry.listOffset() + 2ull * h.listCount, body) : 0;
          subType = printable(std::string(postSubTypeName(h, std::span<const uint8_t>(body.data(), held)).text()));
        }
        bool listCut = false;
        std::string dest = destinationText(src_, h, entry.listOffset(), listCut);
        out_ << packetLine(offset, "ok", h, subType, dest);
        // Only live packets reach this call, so a deleted 20/0 before a live one does not make the
        // live one a repeat.
        if (type20.meet(h.mainType, h.minorType) == Type20Role::Repeat) {
          ++s_.repeatedType20;
          note("a repeated packet of type 20/0: the meter turns it into a deleted packet");
        }
        if (listCut) note("its destination list runs past the end of the file");
      }
      // Checked for live and deleted packets alike. A packet ending exactly at the end of the file
      // is whole; one ending beyond it is still listed and counted, but nothing can follow it, so
      // the walk stops.
      const uint64_t end = entry.end();
      if (end > length) {
        s_.cutShort = true;
        note(format("cut short: the packet would end at offset %llu, %llu bytes past the end of the file; the "
                    "meter still takes it as the last packet",
                    static_cast<ull>(end), static_cast<ull>(end - length)));
        problems_.add(kExitDamaged, format("%s: the packet at offset %llu is cut short by %llu bytes", name_.c_str(),
                                           static_cast<ull>(offset), static_cast<ull>(end - length)));
        break;
      }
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
  // Twelve spaces put the caret under the Hdr column of the line the note belongs to.
  void note(const std::string& text) { out_ << "            ^ " << text << '\n'; }

  // The search the meter's recovery makes from the end of the damaged header
  // at `offset`; true when the walk goes on, from the packet it found.
  template <class Chain>
  bool recover(Chain& chain, uint64_t offset, uint64_t length) {
    const uint64_t start = offset + kPacketHeaderSize;
    // Zero when the damaged header is the last thing in the file; the search then gets an empty
    // window. Otherwise the window is what remains, at most kRecoveryWindow bytes.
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
    // The skipped bytes are counted from the end of the damaged header, not from its start, so the
    // next packet lies at start plus skipped. The chain must be moved there before run asks for
    // the next entry.
    const uint64_t next = start + search.skipped;
    chain.resumeAt(next);
    note(format("recovery: the next valid header is at offset %llu; the meter makes the header and the %llu "
                "bytes after it one deleted packet",
                static_cast<ull>(next), static_cast<ull>(search.skipped)));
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
  // Reports damage in all three places and returns false, so callers can either return its result
  // or store it in ok and still print the closing line.
  auto fail = [&](const std::string& reason) {
    s.containerDamaged = true;
    out << "            ^ " << reason << ": the meter leaves this file as it is and does not walk it\n";
    problems.add(kExitDamaged, name + ": " + reason);
    return false;
  };
  ContainerReader container([&src](uint64_t offset, std::span<uint8_t> bytes) { return src.readAt(offset, bytes); },
                            total);
  // Only a header cut short ends the listing here. One that claims to run past the end has a
  // readable size, so its line and the column heads are printed before the second check fails it.
  if (!container.readHeader() && container.fault() == ContainerFault::HeaderCutShort)
    return fail("its container header is cut short");
  uint16_t extra = container.extraHeaderBytes();
  out << format("container header: 6 bytes and %u further byte%s; blocks from offset %llu\n", unsigned{extra},
                extra == 1 ? "" : "s", static_cast<ull>(kContainerHeaderSize + extra));
  out << " Block      Offset  Method       Length    Expanded\n"
         "------  ----------  --------  ---------  ----------\n";
  if (container.fault() == ContainerFault::HeaderPastEnd)
    return fail("its container header runs past the end of the file");
  // Numbers the line from s.blocks, so the count must be raised before this is called; the first
  // block is 1.
  auto blockLine = [&](const ContainerBlock& block) {
    std::string method = block.stored()      ? "stored"
                         : block.method == 1 ? "imploded"
                                             : format("impl(%u)", unsigned{block.method});
    return format("%6llu  %10llu  %-8s  %9u", static_cast<ull>(s.blocks), static_cast<ull>(block.offset),
                  method.c_str(), unsigned{block.length});
  };
  uint64_t expandedTotal = 0;
  bool ok = true;
  while (container.nextBlock()) {
    ++s.blocks;
    const ContainerBlock& block = container.block();
    std::string line = blockLine(block);
    uint64_t produced = 0;
    // A stored block's expanded size is its length, so its data is read only when the bytes are
    // wanted. An imploded block is expanded even without the expand option, since that is how its
    // size and any damage in it become known.
    if (block.stored()) {
      produced = block.length;
      if (expanded) {
        // The old size is taken before the resize, and data() is asked for after it, because
        // growing the vector may move its bytes.
        size_t at = expanded->size();
        expanded->resize(at + block.length);
        container.readData(std::span<uint8_t>(expanded->data() + at, block.length));
      }
      out << line << format("  %10llu\n", static_cast<ull>(produced));
    } else {
      bool tooLarge = false;
      dcl::ExplodeResult result = dcl::explode(
          [&](uint8_t* buf, size_t size) { return container.readData(std::span<uint8_t>(buf, size)); },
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
        // The line above already shows how many bytes came out before the damage. Leaving the loop
        // here keeps them out of expandedTotal, so the closing line counts whole blocks only.
        ok = fail(format("block %llu: the imploded data is damaged (%s)", static_cast<ull>(s.blocks),
                         std::string(dcl::describe(result)).c_str()));
        break;
      }
    }
    expandedTotal += produced;
  }
  if (container.fault() == ContainerFault::BlockHeaderCutShort) {
    ok = fail(format("a block header at offset %llu is cut short", static_cast<ull>(container.position())));
  } else if (container.fault() == ContainerFault::BlockPastEnd) {
    // nextBlock returned false for this block, so the loop has not counted it. It is counted here
    // to give its line and the message the right number, with a dash for the size because nothing
    // was expanded.
    ++s.blocks;
    const ContainerBlock& block = container.block();
    out << blockLine(block) << "           -\n";
    ok = fail(format("block %llu claims %u bytes, the file holds %llu after its header", static_cast<ull>(s.blocks),
                     unsigned{block.length}, static_cast<ull>(total - block.dataOffset())));
  }
  out << format("%s: compressed, %llu block%s, %llu bytes expanded%s\n", name.c_str(), static_cast<ull>(s.blocks),
                s.blocks == 1 ? "" : "s", static_cast<ull>(expandedTotal), ok ? "" : " before the damage");
  return ok;
}

}  // namespace

// Gives one text for each fault set, in the order of the enumeration, so a header with several
// faults gets them all. The loop relies on the HeaderFault values running from 0 to
// kHeaderFaultCount - 1 without gaps.
std::vector<std::string> faultTexts(HeaderFaults faults, const PacketHeader& h) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < kHeaderFaultCount; ++i) {
    auto fault = static_cast<HeaderFault>(i);
    if (!faults.has(fault)) continue;
    switch (fault) {
      case HeaderFault::ToUnitTooLarge:
        texts.push_back(format("toUnit %u is above %u", unsigned{h.toUnit}, unsigned{kMaxUnit}));
        break;
      case HeaderFault::FromUnitTooLarge:
        texts.push_back(format("fromUnit %u is above %u", unsigned{h.fromUnit}, unsigned{kMaxUnit}));
        break;
      case HeaderFault::TooManyDestinations:
        texts.push_back(format("listCount %u is above %u", unsigned{h.listCount}, unsigned{kMaxDestinations}));
        break;
      case HeaderFault::BodyTooLong:
        texts.push_back(format("length %u is above %u", unsigned{h.length}, unsigned{kMaxBodyLength}));
        break;
      case HeaderFault::MainTypeTooLarge:
        texts.push_back(format("mainType %u is above %u", unsigned{h.mainType}, unsigned{kMaxMainType}));
        break;
      case HeaderFault::NoSender:
        texts.push_back("fromSystem is 0");
        break;
      case HeaderFault::NoDestination:
        texts.push_back("no destination: listCount and toSystem are 0");
        break;
      case HeaderFault::NoMainType:
        texts.push_back("mainType is 0");
        break;
    }
  }
  return texts;
}

PacketListSummary listPacketFile(ByteSource& source, const std::string& name, const PacketListOptions& options,
                                 std::ostream& out, Problems& problems) {
  PacketListSummary summary;
  std::array<uint8_t, 4> first{};
  // The number of bytes read goes along to the check, so a file shorter than four bytes is not
  // judged by the zeros that fill the array.
  size_t got = source.readAt(0, first);
  summary.compressed = isCompressedPacketFile(first.data(), got);
  if (!summary.compressed) {
    out << format("%s: packet file, %llu bytes\n", name.c_str(), static_cast<ull>(source.size()));
    ChainLister(source, name, options, out, problems, summary).run();
    return summary;
  }
  out << format("%s: compressed packet file, %llu bytes\n", name.c_str(), static_cast<ull>(source.size()));
  std::vector<uint8_t> expanded;
  // Without the expand option a null pointer is passed: the blocks are listed and checked, but
  // their bytes are not kept.
  bool ok = listContainer(source, name, out, problems, summary, options.expand ? &expanded : nullptr);
  if (options.expand && ok) {
    std::string inner = name + " (expanded)";
    MemorySource memory(std::move(expanded));
    out << format("\n%s: packet file, %llu bytes\n", inner.c_str(), static_cast<ull>(memory.size()));
    // The walk fills a summary of its own, which is returned in place of the container's; the
    // compressed flag and the block count are carried over because the walk does not set them.
    // After damage this part is skipped and the container's summary, with its damage flag, is
    // returned.
    PacketListSummary innerSummary;
    ChainLister(memory, inner, options, out, problems, innerSummary).run();
    innerSummary.compressed = true;
    innerSummary.blocks = summary.blocks;
    return innerSummary;
  }
  return summary;
}

}  // namespace tarvelin::viewer
