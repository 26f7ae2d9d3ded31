#include "packets/recovery.h"

#include <algorithm>

#include "common/format.h"
#include "common/months.h"
#include "core/fatal.h"
#include "core/version.h"
#include "fileio/shared_file.h"
#include "packets/packet_header.h"

namespace tarvelin {

namespace {

// How much of the window is read and searched before the rest of it.
constexpr size_t kRecoveryFirstRead = 4096;

// The longest body a deleted header can describe.
constexpr uint64_t kMaxDeletedLength = 0xFFFFFFFFu;

PacketHeader deletedHeader(uint32_t length, uint32_t timeStamp) {
  PacketHeader h;
  h.toSystem = h.toUnit = h.fromSystem = h.fromUnit = 1;
  h.mainType = kDeletedPacketType;
  h.minorType = 0;
  h.listCount = 0;
  h.timeStamp = timeStamp;
  h.length = length;
  h.reserved = 0;
  return h;
}

}  // namespace

RecoverySearch searchRecoveryWindow(std::span<const uint8_t> window, uint64_t start,
                                    uint64_t length) {
  RecoverySearch result;
  uint64_t rest = length > start ? length - start : 0;
  // The candidates run up to the window's size less 25: a header that would
  // end exactly at the end of the window is not tried, so a header-only
  // packet that ends the file goes into the deleted packet with the damage.
  for (size_t i = 0; i + kPacketHeaderSize < window.size(); ++i) {
    if (!isValidPacketHeader(window.subspan(i, kPacketHeaderSize))) continue;
    result.found = true;
    PacketHeader h = decodePacketHeader(window.subspan(i, kPacketHeaderSize));
    if (start + i + h.span() > length) {
      result.skipped = rest;
      result.toEnd = true;
    } else {
      result.skipped = i;
    }
    break;
  }
  if (!result.found) {
    result.skipped = rest;
    result.toEnd = true;
  }
  if (result.skipped > kMaxDeletedLength) {
    result.skipped = kMaxDeletedLength;
    result.toEnd = false;
  }
  return result;
}

bool recoverPacketChain(const PacketScope& scope, const std::string& name, platform::File& file,
                        uint64_t badOffset) {
  const uint64_t start = badOffset + kPacketHeaderSize;
  int64_t size = file.size();
  const uint64_t length = size > 0 ? static_cast<uint64_t>(size) : 0;
  scope.console.print("  Attempting recovery @%lld...", static_cast<long long>(start));
  // A search window that cannot be read is not a window without a header:
  // the repair would delete the rest of the file. The file is left as it is
  // and not processed, as when the repair cannot be written.
  auto unreadable = [&] {
    scope.console.print("\n");
    scope.console.warn("%s%s cannot be read at offset %lld; it is left as it is",
                       scope.network.shownDirectory().c_str(), name.c_str(), static_cast<long long>(start));
    return false;
  };
  if (size < 0) return unreadable();

  size_t windowSize =
      length > start ? static_cast<size_t>(std::min<uint64_t>(length - start, kRecoveryWindow)) : 0;
  std::vector<uint8_t> window;
  size_t held = 0;
  // No window at all when the damaged header ends the file: there is nothing
  // to search, and an empty request is not one to make of the allocator.
  RecoverySearch search = searchRecoveryWindow({}, start, length);
  if (windowSize > 0) {
    window = guardedAlloc(static_cast<int32_t>(windowSize));
    // The next valid header is nearly always close by: the first page of the
    // window is read and searched on its own, and the rest only when it holds
    // none. The first valid header of the page is the first of the window.
    size_t firstRead = std::min(windowSize, kRecoveryFirstRead);
    // The file's length was just taken, so a read that gets fewer bytes
    // than it holds failed.
    int64_t got = file.readAt(start, window.data(), firstRead);
    if (got != static_cast<int64_t>(firstRead)) return unreadable();
    held = firstRead;
    search = searchRecoveryWindow(std::span<const uint8_t>(window.data(), held), start, length);
    if (!search.found && firstRead < windowSize) {
      got = file.readAt(start + held, window.data() + held, windowSize - held);
      if (got != static_cast<int64_t>(windowSize - held)) return unreadable();
      held = windowSize;
      search = searchRecoveryWindow(std::span<const uint8_t>(window.data(), held), start, length);
    }
  }

  auto header = encodePacketHeader(
      deletedHeader(static_cast<uint32_t>(search.skipped), static_cast<uint32_t>(scope.os.epochNow())));
  bool written = file.writeAt(badOffset, header.data(), header.size()) ==
                 static_cast<int64_t>(header.size());

  std::string repairLine;
  long long skipped = static_cast<long long>(search.skipped);
  if (search.found || !search.toEnd) {
    scope.console.print("  Success (skipped %lld bytes)\n", skipped);
    repairLine = format("! Recovered net packet by skipping %lld bytes.\r\n", skipped);
  } else {
    scope.console.print("  Success (skipped last %lld bytes)\n", skipped);
    repairLine = format("! Recovered net packet by skipping last %lld bytes.\r\n", skipped);
  }
  appendRecoveryLog(scope, name, repairLine);
  return written;
}

std::string programDateText(platform::Platform& os) {
  platform::OpenFlags flags;
  flags.access = platform::Access::ReadOnly;
  platform::OpenStatus status = platform::OpenStatus::Ok;
  auto program = os.open("TARVELIN.EXE", flags, &status);
  if (!program) return std::string();
  program->close();
  std::optional<platform::DateTime> when = os.lastWriteTime("TARVELIN.EXE");
  if (!when) return std::string();
  const char* month = monthAbbreviation(when->month, "");
  return format("%s %02d %d, %02d:%02d:%02d", month, when->day, when->year, when->hour,
                when->minute, when->second);
}

void appendRecoveryLog(const PacketScope& scope, const std::string& name, const std::string& repairLine) {
  std::string logName = name.substr(0, name.size() - std::min<size_t>(4, name.size())) + ".LOG";
  std::string path = format("%s%s", scope.network.directory.c_str(), logName.c_str());
  if (!fileio::fileExists(scope.os, path)) return;
  fileio::Stream log = fileio::openStream(scope.os, path, "a+b");
  if (!log) {
    reportFileError(scope.console, scope.network.shownDirectory() + logName, FileErrorForm::NotFound, false);
    return;
  }
  std::string date = programDateText(scope.os);
  std::string headerLine = format("#Tarvelin: v%s (%s) [%s]\r\n", kVersion, date.c_str(),
                                  scope.network.name.c_str());
  // The two lines land whole or not at all: an append cut short (a full
  // disk, the file size limit) is cut back to the log's old length, so that
  // the log never ends in part of a line that the next append would run on
  // from. Nothing is written when that length cannot be had.
  const int64_t oldLength = log->file().size();
  bool whole = oldLength >= 0 &&
               fileio::writeStream(headerLine.data(), 1, headerLine.size(), log) == headerLine.size() &&
               fileio::writeStream(repairLine.data(), 1, repairLine.size(), log) == repairLine.size() &&
               log->flush();
  if (!whole) {
    std::string reason = scope.os.errorText();
    log->flush();  // drops what is still buffered, so nothing lands after the cut
    if (oldLength >= 0) log->file().truncate(static_cast<uint64_t>(oldLength));
    scope.console.warn("could not append to %s: %s; it is left as it was, without this repair", path.c_str(),
                       reason.empty() ? "a write failed" : reason.c_str());
  }
  fileio::closeStream(log);
}

}  // namespace tarvelin
