// Decimal numbers written by hand, two digits at a time: the progress lines
// are put together this way, since printf would cost more than all the rest
// of their work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvelin {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// How many decimal digits `v` has (one for 0).
inline size_t decimalDigits(uint64_t v) {
  size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}

// Writes the decimal digits of `v` so that the last of them stands just
// before `end`: the caller has room for decimalDigits(v) digits there.
inline void putDigitsBefore(char* end, uint64_t v) {
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * v, 2);
  } else {
    end[-1] = static_cast<char>('0' + v);
  }
}

}  // namespace tarvelin
