// A buffered stream over a platform file, standing for the standard library's
// stream of the DOS program. A text stream reads CR LF (or a bare LF) as one
// line break and writes a line break as CR LF, as DOS text mode does; a
// binary stream passes bytes through unchanged. It works over any `File`,
// whichever platform or test made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tarvelin::platform {

class Stream {
 public:
  Stream(std::unique_ptr<File> file, bool text);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Reads up to `count` items of `size` bytes: the number of whole items
  // read; fewer at the end of the file or on an error, which `eof` and
  // `error` tell apart.
  size_t read(void* buffer, size_t size, size_t count);
  // Writes `count` items of `size` bytes: the number of whole items taken;
  // fewer when a write failed (then `error` is set). Items are buffered: a
  // failure of the file may show only at `flush` or `close`.
  size_t write(const void* buffer, size_t size, size_t count);
  // Reads one line, its line break included when it has one, of any length.
  // False at the end of the stream when nothing was read.
  bool getLine(std::string& line);
  // Moves the position (a byte offset in the file), writing out what is
  // buffered first.
  bool seek(int64_t offset, Origin origin);
  // The byte offset in the file of the next byte read or written, or -1.
  int64_t tell();
  // Writes out what is buffered; false when that failed, or the stream met
  // an error before.
  bool flush();
  // Flushes and closes: false when anything failed on the way, or the
  // stream was closed already.
  bool close();
  bool eof() const { return eof_; }
  bool error() const { return error_; }
  // The file underneath, for operations a stream does not offer (its length,
  // a truncation); flush first.
  File& file() { return *file_; }

 private:
  int nextByte();   // the next raw byte, -1 at end of file
  int peekByte();   // the next raw byte without taking it
  bool fill();
  void stopReading();

  std::unique_ptr<File> file_;
  bool text_;
  bool eof_ = false;
  bool error_ = false;
  bool closed_ = false;
  std::vector<char> readBuf_;
  size_t readPos_ = 0;
  size_t readLen_ = 0;
  std::vector<char> writeBuf_;
};

}  // namespace tarvelin::platform
