// The one conversion of numbers read from text: the argument, INI values and
// the host's text files all go through it.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvelin {

// Optional leading white space, an optional sign, then decimal digits up to
// the first non-digit; no digits give 0. The value is formed in 32 bits and
// wraps like the host's 32-bit arithmetic does.
int32_t toNumber(std::string_view text);

// The same conversion for a 16-bit quantity: the low 16 bits, signed.
inline int16_t toNumber16(std::string_view text) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(toNumber(text))));
}

}  // namespace tarvelin
