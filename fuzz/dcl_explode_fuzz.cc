// Feeds arbitrary bytes to explode, once in full chunks and once a byte per
// read call, and traps if the two disagree or the counts are inconsistent.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dcl/explode.h"

namespace {

struct Outcome {
  tarvelin::dcl::ExplodeResult result;
  tarvelin::dcl::ExplodeCounts counts;
  uint64_t hash = 1469598103934665603ull;
};

Outcome run(const uint8_t* data, size_t size, size_t piece) {
  Outcome out;
  size_t pos = 0;
  auto read = [&](uint8_t* buf, size_t want) {
    const size_t n = std::min({want, piece, size - pos});
    std::copy_n(data + pos, n, buf);
    pos += n;
    return n;
  };
  auto write = [&](const uint8_t* buf, size_t n) {
    if (n == 0 || n > 4096) __builtin_trap();
    for (size_t i = 0; i < n; ++i) out.hash = (out.hash ^ buf[i]) * 1099511628211ull;
    return true;
  };
  out.result = tarvelin::dcl::explode(read, write, &out.counts);
  if (out.counts.used > out.counts.delivered || out.counts.delivered > size) __builtin_trap();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome whole = run(data, size, SIZE_MAX);
  const Outcome single = run(data, size, 1);
  if (whole.result != single.result || whole.hash != single.hash ||
      whole.counts.written != single.counts.written || whole.counts.used != single.counts.used)
    __builtin_trap();
  // A byte at a time, nothing is pulled beyond what the decoder used.
  if (single.result == tarvelin::dcl::ExplodeResult::Ok && single.counts.delivered != single.counts.used)
    __builtin_trap();
  return 0;
}
