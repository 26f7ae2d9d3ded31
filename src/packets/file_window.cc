#include "packets/file_window.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>


namespace tarvelin {

namespace {

// The buffer's size: the capacity asked for, within 24 bytes and 2 GiB,
// and no more than the file's length needs.
size_t windowSize(uint64_t length, size_t capacity) {
  size_t most = std::clamp<size_t>(capacity, 24, INT32_MAX);
  return static_cast<size_t>(std::clamp<uint64_t>(length, 24, most));
}

}  // namespace

FileWindow::FileWindow(platform::File& file, uint64_t length, size_t capacity)
    : file_(file),
      length_(length),
      capacity_(windowSize(length, capacity)),
      // Not zero-filled: every byte handed out was read into it first.
      buffer_(std::make_unique_for_overwrite<uint8_t[]>(capacity_ + kAlignSlack)),
      data_(buffer_.get()) {}

bool FileWindow::fill(uint64_t offset) {
  base_ = offset;
  held_ = 0;
  // The data's address and the offset agree in their last six bits.
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer_.get());
  data_ = buffer_.get() + ((offset - start) & (kAlignSlack - 1));
  if (offset >= length_) return false;
  size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_, length_ - offset));
  int64_t got = file_.readAt(offset, data_, want);
  held_ = got > 0 ? static_cast<size_t>(got) : 0;
  return held_ > 0;
}

std::span<const uint8_t> FileWindow::viewAfterFill(uint64_t offset, size_t count) {
  if (count > capacity_ || !fill(offset) || held_ < count) return {};
  return {data_, count};
}

size_t FileWindow::read(uint64_t offset, std::span<uint8_t> out) {
  if (offset >= length_ || out.empty()) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(out.size(), length_ - offset));
  size_t done = 0;
  while (done < want) {
    uint64_t at = offset + done;
    if (at < base_ || at >= base_ + held_) {
      if (!fill(at)) break;
    }
    size_t from = static_cast<size_t>(at - base_);
    size_t n = std::min(want - done, held_ - from);
    std::memcpy(out.data() + done, data_ + from, n);
    done += n;
  }
  return done;
}

bool FileWindow::write(uint64_t offset, std::span<const uint8_t> bytes) {
  int64_t put = file_.writeAt(offset, bytes.data(), bytes.size());
  if (put != static_cast<int64_t>(bytes.size())) {
    // A part may have gone through: take back from the file what it holds.
    refresh(offset, bytes.size());
    return false;
  }
  uint64_t end = offset + bytes.size();
  uint64_t heldEnd = base_ + held_;
  if (held_ != 0 && end > base_ && offset < heldEnd) {
    uint64_t from = std::max(offset, base_);
    uint64_t to = std::min(end, heldEnd);
    std::memcpy(data_ + (from - base_), bytes.data() + (from - offset),
                static_cast<size_t>(to - from));
  }
  return true;
}

void FileWindow::refresh(uint64_t offset, size_t count) {
  uint64_t end = offset + count;
  uint64_t heldEnd = base_ + held_;
  if (held_ == 0 || end <= base_ || offset >= heldEnd) return;
  uint64_t from = std::max(offset, base_);
  uint64_t to = std::min(end, heldEnd);
  size_t n = static_cast<size_t>(to - from);
  int64_t got = file_.readAt(from, data_ + (from - base_), n);
  // When the file cannot be read back, the window no longer knows what it
  // holds there: drop it, and the next read goes to the file.
  if (got != static_cast<int64_t>(n)) held_ = 0;
}

}  // namespace tarvelin
