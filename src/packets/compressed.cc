#include "packets/compressed.h"

#include <algorithm>
#include <array>

#include "common/format.h"
#include "common/le.h"
#include "common/path.h"
#include "dcl/explode.h"
#include "run/fatal.h"

namespace tarvelin {

namespace {

using platform::Access;
using platform::File;
using platform::OpenFlags;
using platform::OpenStatus;

constexpr int32_t kWorkBufferSize = 16400;
constexpr size_t kCopyChunk = 16384;
constexpr size_t kBlockHeaderSize = 5;  // method byte, then the u32 data length

// Why an expansion did not complete; the text goes into the console line.
struct ExpansionFailed {
  std::string reason;
};

// One expansion: the compressed input, TEMP.NET, and the progress figures.
class Expansion {
 public:
  Expansion(RunContext& ctx, File& in, File& out, int64_t total)
      : ctx_(ctx), in_(in), out_(out), total_(total) {}

  void run(std::vector<uint8_t>& work) {
    std::array<uint8_t, 6> head{};
    if (in_.readAt(0, head.data(), head.size()) != static_cast<int64_t>(head.size()))
      throw ExpansionFailed{"its container header is cut short"};
    int64_t position = 6 + static_cast<int64_t>(getU16(head, 4));
    int64_t toWalk = total_ - position;
    if (toWalk < 0) throw ExpansionFailed{"its container header runs past the end of the file"};
    while (toWalk > 0) {
      std::array<uint8_t, kBlockHeaderSize> block{};
      if (in_.readAt(static_cast<uint64_t>(position), block.data(), block.size()) !=
          static_cast<int64_t>(block.size()))
        throw ExpansionFailed{"a block header is cut short"};
      uint32_t length = getU32(block, 1);
      int64_t blockSize = static_cast<int64_t>(kBlockHeaderSize) + length;
      if (blockSize > toWalk) throw ExpansionFailed{"a block claims more bytes than the file holds"};
      readAt_ = static_cast<uint64_t>(position) + kBlockHeaderSize;
      unread_ = length;
      if (block[0] != 0) {
        explodeBlock(work);
      } else {
        copyBlock(work);
      }
      // The next block starts where the container puts it, also when an
      // imploded stream ended before its block's last byte.
      position += blockSize;
      toWalk -= blockSize;
    }
  }

  bool labelPrinted() const { return labelPrinted_; }

 private:
  // The decoder's output is gathered in the work buffer and written in
  // pieces of its size, not in the decoder's small ones.
  void explodeBlock(std::vector<uint8_t>& work) {
    if (!labelPrinted_) {
      ctx_.console.print("    Uncompressing data: ");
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
    while (unread_ > 0) {
      size_t chunk = static_cast<size_t>(std::min<uint64_t>(unread_, kCopyChunk));
      int64_t got = in_.readAt(readAt_, work.data(), chunk);
      if (got <= 0) throw ExpansionFailed{"a stored block is cut short"};
      if (!writeExpandedBytes(work.data(), static_cast<size_t>(got)))
        throw ExpansionFailed{"TEMP.NET cannot be written"};
      readAt_ += static_cast<uint64_t>(got);
      unread_ -= static_cast<uint64_t>(got);
    }
  }

  // The decoder's read routine: never more than the block has left, and a
  // progress figure at every call.
  size_t readCompressedBytes(uint8_t* buf, size_t requested) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(requested, unread_));
    int64_t got = n ? in_.readAt(readAt_, buf, n) : 0;
    if (got < 0) got = 0;
    readAt_ += static_cast<uint64_t>(got);
    unread_ -= static_cast<uint64_t>(got);
    delivered_ += got;
    // Computed in 64 bits, so that files past 21 MB show true figures too.
    int64_t percent = 100 - ((total_ - delivered_) * 100) / total_;
    std::string figure = format("%u%%", static_cast<unsigned>(percent));
    ctx_.console.print("%s%s", figure.c_str(), std::string(figure.size(), '\b').c_str());
    return static_cast<size_t>(got);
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

  RunContext& ctx_;
  File& in_;
  File& out_;
  int64_t total_;
  int64_t delivered_ = 0;  // bytes handed to the decoder in this file, all blocks
  uint64_t readAt_ = 0;    // input position in the block in hand
  uint64_t unread_ = 0;    // data bytes of the block in hand not yet read
  size_t gathered_ = 0;    // decoded bytes waiting in the work buffer
  bool labelPrinted_ = false;
};

}  // namespace

bool isCompressedPacketFile(const uint8_t* firstFour, size_t length) {
  return length >= 4 && getU16({firstFour, 4}, 0) == 0xFFFE && getU16({firstFour, 4}, 2) == 0xFFFE;
}

bool expandCompressedFile(RunContext& ctx, const std::string& path) {
  std::string tempPath = ctx.networkDirectory() + "TEMP.NET";
  std::vector<uint8_t> work = guardedAlloc(kWorkBufferSize);
  // Removes TEMP.NET on every way out but the completed one, exhausted
  // memory included.
  struct TempGuard {
    RunContext& ctx;
    const std::string& path;
    bool armed = false;
    ~TempGuard() {
      if (armed) ctx.os.remove(path);
    }
  } guard{ctx, tempPath};
  bool labelPrinted = false;
  try {
    OpenStatus status;
    auto in = ctx.os.open(path, OpenFlags{Access::ReadWrite}, &status);
    if (!in) throw ExpansionFailed{"it cannot be opened"};
    guard.armed = true;
    auto out = ctx.os.open(tempPath, OpenFlags{Access::ReadWrite, true, true}, &status);
    if (!out) throw ExpansionFailed{"TEMP.NET cannot be created"};
    int64_t total = in->size();
    if (total < 0) throw ExpansionFailed{"its length cannot be read"};
    Expansion expansion(ctx, *in, *out, total);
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
    if (!ctx.os.rename(tempPath, path)) throw ExpansionFailed{"TEMP.NET cannot take its name"};
    guard.armed = false;
    ctx.console.print("\r");
    return true;
  } catch (const ExpansionFailed& failed) {
    if (labelPrinted) ctx.console.print("\n");
    ctx.console.print("  Cannot expand %s: %s.  Left as it is.\n", baseName(path).c_str(), failed.reason.c_str());
    return false;
  }
}

}  // namespace tarvelin
