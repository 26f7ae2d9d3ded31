/*
 * Buffers reads and writes over one File and, in text mode, turns CR LF into a single line break
 * on the way in and back on the way out. Both directions share the file's one position, so
 * read-ahead and pending writes never coexist: reading first flushes, and writing first seeks back
 * over what was not taken. A failed read or write sets error_, which stays set, while eof_ is
 * cleared by a write or a successful seek.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>

namespace tarvelin::platform {

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

Stream::Stream(std::unique_ptr<File> file, bool text) : file_(std::move(file)), text_(text) {}

// The result of close is lost here, so a caller that must know whether the last bytes were written
// calls close itself first.
Stream::~Stream() { close(); }

bool Stream::fill() {
  // Keeps the unread tail so that a CR at the end of the buffer can still be
  // paired with the LF at the start of the next read.
  if (readPos_ > 0) {
    std::memmove(readBuf_.data(), readBuf_.data() + readPos_, readLen_ - readPos_);
    readLen_ -= readPos_;
    readPos_ = 0;
  }
  if (readBuf_.size() < kBufferSize) readBuf_.resize(kBufferSize);
  int64_t n = file_->read(readBuf_.data() + readLen_, readBuf_.size() - readLen_);
  if (n < 0) {
    error_ = true;
    return false;
  }
  readLen_ += static_cast<size_t>(n);
  return n > 0;
}

int Stream::peekByte() {
  if (!writeBuf_.empty() && !flush()) return -1;
  if (readPos_ == readLen_ && !fill()) return -1;
  return static_cast<unsigned char>(readBuf_[readPos_]);
}

int Stream::nextByte() {
  int c = peekByte();
  if (c < 0) {
    eof_ = !error_;
    return -1;
  }
  ++readPos_;
  if (text_ && c == '\r') {
    // Only an LF directly after the CR is joined to it; a lone CR, even as the file's last byte,
    // is returned as it is.
    int next = peekByte();
    if (next == '\n') {
      ++readPos_;
      return '\n';
    }
  }
  return c;
}

size_t Stream::read(void* buffer, size_t size, size_t count) {
  if (closed_ || size == 0 || count == 0) return 0;
  auto* out = static_cast<char*>(buffer);
  size_t total = size * count;
  if (total / size != count) return 0;
  size_t got = 0;
  if (!text_) {
    // Binary: take what the buffer holds, then read the rest straight through.
    while (got < total) {
      if (readPos_ == readLen_) {
        if (!writeBuf_.empty() && !flush()) break;
        // The buffer is empty here, so a large remainder goes straight into the caller's memory
        // without a second copy.
        if (total - got >= kBufferSize) {
          int64_t n = file_->read(out + got, total - got);
          if (n < 0) error_ = true;
          if (n <= 0) break;
          got += static_cast<size_t>(n);
          continue;
        }
        if (!fill()) break;
      }
      size_t take = std::min(total - got, readLen_ - readPos_);
      std::memcpy(out + got, readBuf_.data() + readPos_, take);
      readPos_ += take;
      got += take;
    }
    if (got < total && !error_) eof_ = true;
  } else {
    while (got < total) {
      int c = nextByte();
      if (c < 0) break;
      out[got++] = static_cast<char>(c);
    }
  }
  // With 10 bytes left and items of 4, the result is 2, yet all 10 bytes are taken and stand in
  // the caller's buffer.
  return got / size;
}

bool Stream::getLine(std::string& line) {
  line.clear();
  if (closed_) return false;
  for (;;) {
    int c = nextByte();
    if (c < 0) return !line.empty();
    line.push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
}

void Stream::stopReading() {
  // Moves the file back over what was read ahead but not taken.
  if (readLen_ > readPos_) file_->seek(-static_cast<int64_t>(readLen_ - readPos_), Origin::Current);
  readPos_ = readLen_ = 0;
}

size_t Stream::write(const void* buffer, size_t size, size_t count) {
  if (closed_ || size == 0 || count == 0) return 0;
  size_t total = size * count;
  if (total / size != count) return 0;
  if (readLen_ > 0) stopReading();
  eof_ = false;
  const auto* in = static_cast<const char*>(buffer);
  if (!text_) {
    // Binary: copied a buffer's room at a time, flushed each time it fills,
    // exactly where the byte-wise copy below would flush.
    for (size_t i = 0; i < total;) {
      size_t room = writeBuf_.size() < kBufferSize ? kBufferSize - writeBuf_.size() : 1;
      size_t n = std::min(room, total - i);
      writeBuf_.insert(writeBuf_.end(), in + i, in + i + n);
      i += n;
      // The byte at i - 1 filled the buffer, and the item holding it does not count: from an empty
      // buffer with items of 4, 65535 / 4 gives 16383.
      if (writeBuf_.size() >= kBufferSize && !flush()) return (i - 1) / size;
    }
    return count;
  }
  for (size_t i = 0; i < total; ++i) {
    if (in[i] == '\n') writeBuf_.push_back('\r');
    writeBuf_.push_back(in[i]);
    if (writeBuf_.size() >= kBufferSize && !flush()) return i / size;
  }
  return count;
}

bool Stream::flush() {
  if (writeBuf_.empty()) return !error_;
  int64_t n = file_->write(writeBuf_.data(), writeBuf_.size());
  bool ok = n == static_cast<int64_t>(writeBuf_.size());
  // Dropped even when the write failed: the bytes are not tried again, and only error_ keeps the
  // failure.
  writeBuf_.clear();
  if (!ok) error_ = true;
  return ok;
}

int64_t Stream::tell() {
  if (closed_) return -1;
  int64_t pos = file_->tell();
  if (pos < 0) return -1;
  // The file stands ahead by what was read but not taken, and behind by what waits to be written:
  // at 4096 with 4096 buffered and 10 taken, the answer is 10.
  return pos - static_cast<int64_t>(readLen_ - readPos_) + static_cast<int64_t>(writeBuf_.size());
}

bool Stream::seek(int64_t offset, Origin origin) {
  if (closed_) return false;
  if (origin == Origin::Current) {
    // The file's own position differs from the caller's while a buffer holds bytes, so a relative
    // move is made absolute first.
    int64_t here = tell();
    if (here < 0) return false;
    offset += here;
    origin = Origin::Start;
  }
  if (!flush()) return false;
  readPos_ = readLen_ = 0;
  eof_ = false;
  return file_->seek(offset, origin) >= 0;
}

bool Stream::close() {
  if (closed_) return false;
  bool ok = flush();
  closed_ = true;
  if (!file_->close()) ok = false;
  return ok;
}

}  // namespace tarvelin::platform
