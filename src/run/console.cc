#include "run/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tarvelin {

void Console::print(const char* fmt, ...) {
  char small[512];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    os_.writeOut(std::string_view(small, static_cast<size_t>(n)));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    big.resize(static_cast<size_t>(n));
    os_.writeOut(big);
  }
  va_end(again);
}

void Console::printOutOfMemory(long long size) {
  char message[80];
  int n = std::snprintf(message, sizeof message, "\nOut of memory (needed %lld bytes).\n", size);
  // snprintf returns the untruncated length, hence the cap at 79.
  if (n > 0) os_.writeOut(std::string_view(message, std::min(static_cast<size_t>(n), sizeof message - 1)));
}

}  // namespace tarvelin
