// Read-only access to the files the viewer looks at, opened by the meter's
// own open for reading (fileio::openForReading): read-only with no sharing
// mode, a plain file only: the viewer
// never writes, truncates or locks a packet file or a table, and a meter
// holding one of them neither refuses it nor is refused by it, so it is safe
// to run beside a live meter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "viewer/exit_codes.h"

namespace tarvelin::viewer {

// Bytes that can be read at any offset: a file on disk or an image in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t size() const = 0;
  // Copies up to out.size() bytes from `offset`: the count copied, less at
  // the end of the source or on a read error.
  virtual size_t readAt(uint64_t offset, std::span<uint8_t> out) = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override;

 private:
  std::vector<uint8_t> bytes_;
};

// Why a file could not be opened or read.
struct OpenFailure {
  ExitCode code = kExitOk;
  std::string message;  // "P1.NET: no such file", ready for the problem list
  bool missing = false;  // no file of that name is there
};

class FileSource : public ByteSource {
 public:
  // Opens a plain file read-only; null with `failure` filled in when it is
  // missing, a directory, a device or a pipe, or cannot be opened.
  static std::unique_ptr<FileSource> open(platform::Platform& os, const std::string& path,
                                          OpenFailure& failure);
  uint64_t size() const override { return size_; }
  size_t readAt(uint64_t offset, std::span<uint8_t> out) override;
  // True once a read has failed for another reason than the end of the file.
  bool readFailed() const { return readFailed_; }
  // The system's reason for the failed read, when the platform can tell;
  // else empty.
  const std::string& readError() const { return readError_; }

 private:
  FileSource(std::unique_ptr<platform::File> file, uint64_t size, platform::Platform& os)
      : file_(std::move(file)), size_(size), os_(&os) {}
  std::unique_ptr<platform::File> file_;
  uint64_t size_;
  bool readFailed_ = false;
  platform::Platform* os_ = nullptr;
  std::string readError_;
};

// The whole content of a file of at most `limit` bytes. On failure none
// comes back and `failure` says why; a longer file is refused with
// kExitDamaged, since none of the files read whole can be that large.
std::unique_ptr<std::vector<uint8_t>> readBoundedFile(platform::Platform& os, const std::string& path,
                                                      uint64_t limit, OpenFailure& failure);
// The same into `bytes`, whose memory is used again (a reader of many files
// touches no new memory per file): true when read, else `bytes` is empty.
bool readBoundedFileInto(platform::Platform& os, const std::string& path, uint64_t limit, OpenFailure& failure,
                         std::vector<uint8_t>& bytes);

}  // namespace tarvelin::viewer
