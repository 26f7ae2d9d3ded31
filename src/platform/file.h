// An open file of the platform layer: the contract every platform's files
// keep. The program above reads and writes through it only, so a test can
// stand any file in for a real one (a short write, a full disk, an I/O error).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvelin::platform {

enum class Origin { Start, Current, End };

// Owns one open file; closing it (or destroying the object) releases the
// sharing locks that its open took. Positions are 64 bits wide. A call that
// answers with a count, a position or a length gives -1 on failure; a call
// that only acts gives false.
class File {
 public:
  File() = default;
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `n` bytes at the current position: the count read, 0 at the
  // end of the file, -1 on error. Short reads are retried until `n` bytes or
  // the end of the file; an error after some bytes gives the count read.
  virtual int64_t read(void* buffer, size_t n) = 0;
  // Writes `n` bytes at the current position (or at the end, for a file
  // opened for appending): `n`, or -1 when not every byte was written.
  virtual int64_t write(const void* buffer, size_t n) = 0;
  // As read and write, at an absolute offset, without moving the position.
  virtual int64_t readAt(uint64_t offset, void* buffer, size_t n) = 0;
  virtual int64_t writeAt(uint64_t offset, const void* buffer, size_t n) = 0;
  // Moves the position: the new position, or -1 (a position before the start
  // is refused).
  virtual int64_t seek(int64_t offset, Origin origin) = 0;
  // The position, or -1.
  virtual int64_t tell() = 0;
  // The file's length, or -1.
  virtual int64_t size() = 0;
  // The file's length as its open found it (after any emptying the open
  // did), or -1: what size() would have answered right after the open. A
  // platform that learns the length while opening keeps it, which saves
  // asking again; any other asks now.
  virtual int64_t openedSize() { return size(); }
  // True when the file is a plain file: not a device, a pipe or a socket.
  virtual bool isPlainFile() = 0;
  // Cuts or extends the file to `length` bytes.
  virtual bool truncate(uint64_t length) = 0;
  // Writes the file's data through to the disk.
  virtual bool sync() = 0;
  // Closes now: false when the close reported an error, or the file was
  // closed already. Every later call fails.
  virtual bool close() = 0;
};

}  // namespace tarvelin::platform
