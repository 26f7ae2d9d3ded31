// Decoder of the PKWARE Data Compression Library's imploded format, the
// stand-in for the library's `explode`: compressed bytes are pulled through a
// read routine, expanded bytes are pushed through a write routine.
//
// Memory is fixed: a 4096-byte window, which doubles as the output buffer, a
// kExplodeReadChunk-byte input buffer and a few words, all on the stack of
// one call (about 6.2 KB); the code tables are constant and built at compile
// time. Nothing is allocated and nothing is shared between calls, so calls on
// different threads are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarvelin::dcl {

enum class ExplodeResult {
  Ok,                 // the end code was reached and all output was written
  BadLiteralMode,     // the first byte is neither 0 nor 1
  BadDictionaryBits,  // the second byte is not 4, 5 or 6
  DistanceTooFar,     // a match reaches back before the first output byte
  InputExhausted,     // the read routine ran dry before the end code
  WriteFailed,        // the write routine returned false
};

// Places up to `size` bytes in `buf` and returns how many it placed; 0 means
// the input has ended. It is never asked for more than kExplodeReadChunk
// bytes, and it is not called again once it has returned 0.
using ExplodeRead = std::function<size_t(uint8_t* buf, size_t size)>;
// Takes `size` (> 0) expanded bytes; returns false to abort the expansion.
using ExplodeWrite = std::function<bool(const uint8_t* buf, size_t size)>;

// The most bytes explode asks the read routine for in one call.
inline constexpr size_t kExplodeReadChunk = 2048;

// Byte counts of one call, for a caller that embeds the stream in a larger
// container.
struct ExplodeCounts {
  uint64_t delivered = 0;  // bytes the read routine handed over
  uint64_t used = 0;       // of those, the stream's bytes up to the one holding
                           // the end code's last bit (the rest went unused)
  uint64_t written = 0;    // expanded bytes handed to the write routine
};

// Expands one imploded stream.
//
// Input: the read routine is called only when the decoder needs at least one
// more bit than it holds, so it is never asked for anything after the byte
// that completes the end code. Each call asks for kExplodeReadChunk bytes,
// but whatever the routine returns beyond the end of the stream stays unused
// (counts->delivered - counts->used bytes): a caller that must leave its
// input positioned exactly after the stream either limits what its routine
// delivers (for example to the stream's known length) or repositions by
// `used`.
//
// Output: bytes are written in order, in pieces of at most 4096 bytes; on an
// error result every byte decoded before the fault has been offered to the
// write routine too (unless that routine itself failed).
//
// `counts` may be null.
ExplodeResult explode(const ExplodeRead& read, const ExplodeWrite& write,
                      ExplodeCounts* counts = nullptr);

// A short English description of a result, for messages.
std::string_view describe(ExplodeResult result);

}  // namespace tarvelin::dcl
