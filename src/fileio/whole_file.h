// Files read whole into one buffer: the host's lists and directories, and
// the program's own tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/platform.h"

namespace tarvelin {

// The bytes of `file` from its current position to its end, in a std::string
// or a std::vector<uint8_t>. The length is taken first and read in one piece,
// and the read is bounded by it: what a file gains while it is read is not
// taken (so a file that grows without end cannot fill the memory), and one
// cut short keeps what was read. `*failed`, when given, is set when the
// length could not be taken or a read reported an error; the bytes read
// before that are kept.
template <class Bytes>
Bytes readToEnd(platform::File& file, bool* failed = nullptr) {
  Bytes bytes;
  bool error = false;
  int64_t position = file.tell();
  int64_t length = file.size();
  if (length < 0) error = true;
  if (position >= 0 && length > position) {
    bytes.resize(static_cast<size_t>(length - position));
    int64_t got = file.read(bytes.data(), bytes.size());
    if (got < 0) error = true;
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  if (failed) *failed = error;
  return bytes;
}

// Why a file could not be taken for reading.
enum class ReadFault : uint8_t {
  None,
  NotFound,      // no file of that name
  Directory,     // a directory stands under the name
  AccessDenied,  // the system refused the open
  NoLength,      // opened, but its length could not be taken
  NotPlain,      // a pipe, a device or a socket: no content to take whole
  OtherError,
};

// A file opened for reading as every whole-file and piece reader of the
// program opens one: the plain open, read-only, no sharing mode and no
// retry (a meter's deny-write open of the same file neither refuses this
// one nor is refused by it), a plain file only, its length taken at the
// open. On a fault `file` is null; `why` holds the system's reason for a
// refused open or length, asked at once, when the platform gives one.
struct ReadableFile {
  std::unique_ptr<platform::File> file;
  int64_t length = -1;
  ReadFault fault = ReadFault::None;
  std::string why;
};
ReadableFile openForReading(platform::Platform& os, const std::string& path);

// The whole content of `path`, opened for reading with the plain open (no
// sharing mode, no retry); none when it cannot be opened or read, or is not
// a plain file (a pipe or a device has no content to take whole).
// `*missing`, when given, tells a file that does not exist (true) from one
// that exists but cannot be read (false).
std::optional<std::vector<uint8_t>> readWholeFile(platform::Platform& os, const std::string& path,
                                                  bool* missing = nullptr);

// The same content read a piece at a time, so that a large file is never
// held whole: the length is taken at the open and bounds the reads, as for
// readWholeFile.
class PieceReader {
 public:
  // Opens `path` with the plain open. `*missing`, when given, tells a file
  // that does not exist (true) from one that cannot be read (false).
  PieceReader(platform::Platform& os, const std::string& path, bool* missing = nullptr);
  ~PieceReader();
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;

  // Open, a plain file, and its length taken.
  bool ok() const { return length_ >= 0; }
  int64_t length() const { return length_; }
  // Fills `room` with the next bytes: how many, fewer than the room only at
  // the end of what is taken (0 at the end); -1 when a read failed.
  int64_t next(std::span<uint8_t> room);
  // Lets the file go now, before the reader ends: a file must be closed
  // before another is renamed over it (Windows refuses the rename while it
  // is open). Nothing more is read after it.
  void close();

 private:
  std::unique_ptr<platform::File> file_;
  int64_t length_ = -1;
  int64_t left_ = 0;
};

// The whole content through `room` a piece at a time: `start` is told the
// length, then `take` gets each piece in turn, every one but the last
// filling the room. False, like readWholeFile's none, when the file cannot
// be opened or read or is not a plain file; the pieces taken before a failed
// read are then to be dropped by the caller.
bool readFileInPieces(platform::Platform& os, const std::string& path, std::span<uint8_t> room,
                      const std::function<void(int64_t length)>& start,
                      const std::function<void(std::span<const uint8_t> piece)>& take, bool* missing = nullptr);

}  // namespace tarvelin
