// An open file of the platform layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelin::platform {

enum class Origin { Start, Current, End };

// Owns one open file description; closing it (or destroying the object)
// releases the sharing locks that its open took. Positions are 64 bits wide.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `n` bytes at the current position: the count read, 0 at the
  // end of the file, -1 on error. Short reads are retried until `n` bytes or
  // the end of the file.
  int64_t read(void* buffer, size_t n);
  // Writes `n` bytes at the current position (or at the end, for a file
  // opened for appending): the count written or -1.
  int64_t write(const void* buffer, size_t n);
  // As read and write, at an absolute offset, without moving the position.
  int64_t readAt(uint64_t offset, void* buffer, size_t n);
  int64_t writeAt(uint64_t offset, const void* buffer, size_t n);
  // Moves the position: the new position, or -1 (a position before the start
  // is refused).
  int64_t seek(int64_t offset, Origin origin);
  int64_t tell();
  // The file's length, or -1.
  int64_t size();
  // True when the file is a plain file: not a device, a pipe or a socket.
  bool isPlainFile();
  // Cuts or extends the file to `length` bytes.
  bool truncate(uint64_t length);
  // Writes the file's data through to the disk.
  bool sync();
  // Closes now: 0, or -1 when the close reported an error. Later calls fail.
  int close();

 private:
  int fd_;
};

}  // namespace tarvelin::platform
