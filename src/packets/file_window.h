// Reading a packet file through one large buffer of our own. The walks read a
// header and a destination list every few hundred bytes; a seek and a small
// read each would cost a system call per header, so the window takes a large
// stretch of the file at a time and serves the small reads from memory.
// Writes go straight to the file and into the window, so that what the window
// holds is always what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.h"

namespace tarvelin {

class FileWindow {
 public:
  // `length` is the length of the file as the walk takes it: nothing at or
  // past it is ever returned, whatever the file holds there now.
  // `capacity` is the most the buffer takes, at least 24 bytes (a header);
  // a shorter file takes only its length. The buffer is not cleared: only
  // bytes read from the file are ever handed out.
  FileWindow(platform::File& file, uint64_t length, size_t capacity);

  // Copies up to out.size() bytes from `offset` into `out`: the count copied,
  // less than asked for at the end of the file or when the file cannot be
  // read. Only bytes actually read from the file are ever copied.
  size_t read(uint64_t offset, std::span<uint8_t> out);

  // The `count` bytes at `offset` as the window holds them, refilling it from
  // `offset` when they are not all there: empty when the file does not hold
  // them all. Valid until the next call on the window. `count` is at most the
  // window's capacity.
  std::span<const uint8_t> view(uint64_t offset, size_t count) {
    if (offset >= base_ && offset - base_ + count <= held_)
      return {data_ + (offset - base_), count};
    return viewAfterFill(offset, count);
  }

  // The `count` bytes at `offset` when the window holds them all now, else
  // empty; never reads the file. Valid until the next call on the window.
  std::span<const uint8_t> held(uint64_t offset, size_t count) const {
    if (offset >= base_ && offset - base_ + count <= held_) return {data_ + (offset - base_), count};
    return {};
  }

  // Writes `bytes` at `offset` in place and keeps the window current: true
  // when the file took all of them.
  bool write(uint64_t offset, std::span<const uint8_t> bytes);

  // Reads `count` bytes at `offset` from the file again, for when something
  // else has written them through its own access to the file.
  void refresh(uint64_t offset, size_t count);

  uint64_t length() const { return length_; }

 private:
  bool fill(uint64_t offset);
  std::span<const uint8_t> viewAfterFill(uint64_t offset, size_t count);

  platform::File& file_;
  uint64_t length_;
  size_t capacity_;
  // kAlignSlack bytes longer than the capacity: each fill places its data
  // at the address that lies at the same place within a 64-byte line as
  // the file offset it starts from. The kernel's copy into the buffer is
  // several times slower on some processors when the two stand a few
  // bytes apart within their lines.
  static constexpr size_t kAlignSlack = 64;
  std::unique_ptr<uint8_t[]> buffer_;
  uint8_t* data_;       // where the held bytes start, within buffer_
  uint64_t base_ = 0;   // file offset of data_[0]
  size_t held_ = 0;     // bytes at data_ that hold file data
};

}  // namespace tarvelin
