// The run's standard output: printf-style lines through the platform's
// console, and the one message that must be printed without the heap; and
// its diagnostics on standard error, one line each, "tarvelin: ...".
#pragma once

#include <string_view>

#include "common/format.h"
#include "platform/platform.h"

namespace tarvelin {

class Console {
 public:
  explicit Console(platform::Platform& os) : os_(os) {}

  // Prints with a printf-style format.
  void print(const char* fmt, ...) TARVELIN_PRINTF(2, 3);
  void write(std::string_view text) { os_.writeOut(text); }

  // Prints one diagnostic line on standard error: "tarvelin: ", the
  // formatted text and a line break. Standard output is not touched.
  void warn(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  // Prints "\nOut of memory (needed %ld bytes).\n", formatted on the stack:
  // the heap has just refused a request.
  void printOutOfMemory(long long size);

 private:
  platform::Platform& os_;
};

}  // namespace tarvelin
