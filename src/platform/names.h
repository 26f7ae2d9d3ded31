// The rules for names that every platform keeps alike: DOS names compare
// without regard to the case of the 26 ASCII letters only (whatever the
// locale), the DOS wildcards, and which characters separate the components
// of a path on the system the program was built for.
#pragma once

#include <string_view>

namespace tarvelin::platform {

// Whether `a` and `b` are one name without regard to ASCII case.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// Whether `name` matches the DOS wildcard `pattern` (`*`, `?`), without
// regard to case.
bool matchesWildcard(std::string_view pattern, std::string_view name);

// A path separator: '/' on POSIX systems; '/' and '\' on Windows, where
// both separate the components of a path.
constexpr bool isPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// Whether `path` starts from a root rather than from the current directory:
// a leading separator, and on Windows also a drive ("C:\", "C:/"; a drive's
// own current directory, "C:NET", counts as relative).
constexpr bool isAbsolutePath(std::string_view path) {
  if (!path.empty() && isPathSeparator(path[0])) return true;
#ifdef _WIN32
  return path.size() >= 3 && path[1] == ':' && isPathSeparator(path[2]) &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
#else
  return false;
#endif
}

// The separator the platform writes when it builds a path.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace tarvelin::platform
