#include "driver/run_context.h"

#include <cstdarg>
#include <cstdio>

namespace tarvelin {

std::string RunContext::networkName() const {
  auto* n = selectedNetwork();
  return n ? n->networkName : std::string();
}

std::string RunContext::networkDirectory() const {
  auto* n = selectedNetwork();
  return n ? n->networkDirectory : std::string();
}

uint16_t RunContext::ownSystemNumber() const {
  auto* n = selectedNetwork();
  return n ? n->ownSystemNumber : 0;
}

void RunContext::print(const char* fmt, ...) {
  char small[512];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    os.writeOut(std::string_view(small, static_cast<size_t>(n)));
  } else if (n > 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, again);
    big.resize(static_cast<size_t>(n));
    os.writeOut(big);
  }
  va_end(again);
}

}  // namespace tarvelin
