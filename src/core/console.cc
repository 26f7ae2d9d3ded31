/*
 * Formats text and hands it to the platform's output or error stream. Both printf-style methods
 * share one formatter, while the out-of-memory message uses its own stack buffer.
 */
#include "core/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tarvelin {

namespace {

// Formats on the stack when the text fits, on the heap otherwise, and hands
// the text to `out`.
template <typename Out>
void formatTo(Out out, const char* fmt, va_list args) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass needs a copy made beforehand.
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  // `n` leaves out the closing NUL: 511 characters still fit, 512 go to the heap. A negative `n`
  // prints nothing.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out(std::string_view(small, static_cast<size_t>(n)));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    big.resize(static_cast<size_t>(n));
    out(std::string_view(big));
  }
  va_end(again);
}

}  // namespace

void Console::print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  formatTo([this](std::string_view text) { os_.writeOut(text); }, fmt, args);
  va_end(args);
}

void Console::warn(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  formatTo(
      [this](std::string_view text) {
        std::string line;
        // 10 bytes for the prefix and 1 for the line break.
        line.reserve(text.size() + 11);
        line.append("tarvelin: ").append(text).push_back('\n');
        os_.writeErr(line);
      },
      fmt, args);
  va_end(args);
}

void Console::printOutOfMemory(long long size) {
  char message[80];
  int n = std::snprintf(message, sizeof message, "\nOut of memory (needed %lld bytes).\n", size);
  // snprintf returns the full length even when it cuts the text, hence the limit of 79.
  if (n > 0) os_.writeOut(std::string_view(message, std::min(static_cast<size_t>(n), sizeof message - 1)));
}

}  // namespace tarvelin
