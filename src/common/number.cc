/*
 * Reads a number in one pass: blanks are skipped, a sign is noted, digits are added up, and what
 * follows them is ignored.
 */
#include "common/number.h"

namespace tarvelin {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

int32_t toNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;  // unsigned, so that overflow wraps instead of being undefined
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  // Negating while unsigned keeps the wrap defined: "-2147483648" becomes 0x80000000, the smallest
  // int32_t.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace tarvelin
