// printf-style formatting into a std::string, so that the system's own
// message formats ("%-6lu", "%02d", ...) are written exactly as they stand.
#pragma once

#include <string>

namespace tarvelin {

// The printf dialect the formatting checks against: MinGW's C runtime takes
// the C99 conversions (%zu, %lld) only through its own printf family, which
// the C++ library selects and GCC knows as __MINGW_PRINTF_FORMAT.
#ifdef __MINGW_PRINTF_FORMAT
#define TARVELIN_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#else
#define TARVELIN_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

std::string format(const char* fmt, ...) TARVELIN_PRINTF(1, 2);

}  // namespace tarvelin
