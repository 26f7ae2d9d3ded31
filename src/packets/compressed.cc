#include "packets/compressed.h"

#include <algorithm>

#include "common/format.h"
#include "common/path.h"
#include "dcl/explode.h"
#include "platform/names.h"
#include "core/fatal.h"

namespace tarvelin {

namespace {

using platform::Access;
using platform::File;
using platform::OpenFlags;
using platform::OpenStatus;

constexpr int32_t kWorkBufferSize = 16400;
constexpr size_t kCopyChunk = 16384;

// Why an expansion did not complete; the text goes into the console line.
struct ExpansionFailed {
  std::string reason;
};

const char* faultReason(ContainerFault fault) {
  switch (fault) {
    case ContainerFault::HeaderCutShort: return "its container header is cut short";
    case ContainerFault::HeaderPastEnd: return "its container header runs past the end of the file";
    case ContainerFault::BlockHeaderCutShort: return "a block header is cut short";
    case ContainerFault::BlockPastEnd: return "a block claims more bytes than the file holds";
    case ContainerFault::None: break;
  }
  return "";
}

// One expansion: the compressed input, TEMP.NET, and the progress figures.
class Expansion {
 public:
  Expansion(Console& console, File& in, File& out, int64_t total)
      : console_(console),
        out_(out),
        total_(total),
        container_(
            [&in](uint64_t offset, std::span<uint8_t> bytes) {
              int64_t got = in.readAt(offset, bytes.data(), bytes.size());
              return got > 0 ? static_cast<size_t>(got) : size_t{0};
            },
            static_cast<uint64_t>(total)) {}

  void run(std::vector<uint8_t>& work) {
    if (!container_.readHeader()) throw ExpansionFailed{faultReason(container_.fault())};
    while (container_.nextBlock()) {
      if (container_.block().stored()) {
        copyBlock(work);
      } else {
        explodeBlock(work);
      }
    }
    if (container_.fault() != ContainerFault::None) throw ExpansionFailed{faultReason(container_.fault())};
  }

  bool labelPrinted() const { return labelPrinted_; }

 private:
  // The decoder's output is gathered in the work buffer and written in
  // pieces of its size, not in the decoder's small ones.
  void explodeBlock(std::vector<uint8_t>& work) {
    if (!labelPrinted_) {
      console_.print("    Uncompressing data: ");
      labelPrinted_ = true;
    }
    dcl::ExplodeResult result = dcl::explode(
        [this](uint8_t* buf, size_t size) { return readCompressedBytes(buf, size); },
        [this, &work](const uint8_t* buf, size_t size) { return gather(work, buf, size); });
    if (result == dcl::ExplodeResult::Ok && !flushGathered(work)) result = dcl::ExplodeResult::WriteFailed;
    gathered_ = 0;
    if (result == dcl::ExplodeResult::WriteFailed) throw ExpansionFailed{"TEMP.NET cannot be written"};
    if (result != dcl::ExplodeResult::Ok)
      throw ExpansionFailed{format("an imploded block is damaged (%s)", std::string(dcl::describe(result)).c_str())};
  }

  void copyBlock(std::vector<uint8_t>& work) {
    while (container_.unreadData() > 0) {
      size_t got = container_.readData(std::span<uint8_t>(work.data(), kCopyChunk));
      if (got == 0) throw ExpansionFailed{"a stored block is cut short"};
      if (!writeExpandedBytes(work.data(), got)) throw ExpansionFailed{"TEMP.NET cannot be written"};
    }
  }

  // The decoder's read routine: never more than the block has left, and a
  // progress figure at every call.
  size_t readCompressedBytes(uint8_t* buf, size_t requested) {
    size_t got = container_.readData(std::span<uint8_t>(buf, requested));
    delivered_ += static_cast<int64_t>(got);
    // Computed in 64 bits, so that files past 21 MB show true figures too.
    int64_t percent = 100 - ((total_ - delivered_) * 100) / total_;
    std::string figure = format("%u%%", static_cast<unsigned>(percent));
    console_.print("%s%s", figure.c_str(), std::string(figure.size(), '\b').c_str());
    return got;
  }

  bool gather(std::vector<uint8_t>& work, const uint8_t* buf, size_t size) {
    while (size > 0) {
      if (gathered_ == work.size() && !flushGathered(work)) return false;
      size_t take = std::min(size, work.size() - gathered_);
      std::copy(buf, buf + take, work.begin() + static_cast<std::ptrdiff_t>(gathered_));
      gathered_ += take;
      buf += take;
      size -= take;
    }
    return true;
  }

  bool flushGathered(std::vector<uint8_t>& work) {
    bool ok = gathered_ == 0 || writeExpandedBytes(work.data(), gathered_);
    gathered_ = 0;
    return ok;
  }

  bool writeExpandedBytes(const uint8_t* buf, size_t size) {
    return out_.write(buf, size) == static_cast<int64_t>(size);
  }

  Console& console_;
  File& out_;
  int64_t total_;
  ContainerReader container_;
  int64_t delivered_ = 0;  // bytes handed to the decoder in this file, all blocks
  size_t gathered_ = 0;    // decoded bytes waiting in the work buffer
  bool labelPrinted_ = false;
};

}  // namespace

void removeExpansionLeftovers(const PacketScope& scope,
                              const std::vector<platform::Platform::FoundFile>& listed) {
  for (const platform::Platform::FoundFile& found : listed)
    if (platform::matchesWildcard("TEMP.NET", found.name)) scope.os.remove(scope.network.directory + found.name);
}

bool expandCompressedFile(const PacketScope& scope, const std::string& path, const std::string& source) {
  std::string tempPath = scope.network.directory + "TEMP.NET";
  std::vector<uint8_t> work = guardedAlloc(kWorkBufferSize);
  // Removes TEMP.NET on every way out but the completed one, exhausted
  // memory included.
  struct TempGuard {
    platform::Platform& os;
    const std::string& path;
    bool armed = false;
    ~TempGuard() {
      if (armed) os.remove(path);
    }
  } guard{scope.os, tempPath};
  bool labelPrinted = false;
  try {
    OpenStatus status;
    // Never through a link, as every open of a packet file (see the pass).
    OpenFlags packetFile{Access::ReadWrite};
    auto in = scope.os.open(source, packetFile, &status);
    if (!in || !in->isPlainFile()) throw ExpansionFailed{"it cannot be opened"};
    // TEMP.NET is made afresh and never taken over: a file or a link of
    // that name (a planted one) is not written through. The pass has
    // cleared any left by an earlier run; the guard clears this one's.
    OpenFlags fresh{Access::ReadWrite, true};
    fresh.exclusive = true;
    guard.armed = true;
    auto out = scope.os.open(tempPath, fresh, &status);
    if (!out) throw ExpansionFailed{"TEMP.NET cannot be created"};
    int64_t total = in->size();
    if (total < 0) throw ExpansionFailed{"its length cannot be read"};
    Expansion expansion(scope.console, *in, *out, total);
    try {
      expansion.run(work);
    } catch (const ExpansionFailed&) {
      labelPrinted = expansion.labelPrinted();
      throw;
    }
    labelPrinted = expansion.labelPrinted();
    // The expanded packets reach the disk before they replace the container,
    // and the rename replaces it in one step: at every moment the name holds
    // either the compressed file or the whole expansion.
    if (!out->sync() || !out->close()) throw ExpansionFailed{"TEMP.NET cannot be written"};
    in->close();
    if (!scope.os.rename(tempPath, path)) throw ExpansionFailed{"TEMP.NET cannot take its name"};
    guard.armed = false;
    scope.console.print("\r");
    return true;
  } catch (const ExpansionFailed& failed) {
    if (labelPrinted) scope.console.print("\n");
    scope.console.print("  Cannot expand %s: %s.  Left as it is.\n", baseName(path).c_str(), failed.reason.c_str());
    return false;
  }
}

}  // namespace tarvelin
