// printf-style formatting into a std::string, so that the system's own
// message formats ("%-6lu", "%02d", ...) are written exactly as they stand.
#pragma once

#include <string>

namespace tarvelin {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tarvelin
