// Case folding of the 26 ASCII letters alone. Every other byte, those of 128
// and above included, stays as it is, so the result is the same in every
// locale: DOS names, INI keys and network names compare this way.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with a-z made A-Z.
std::string upperAscii(std::string_view text);

// True when `a` and `b` are the same but for the case of the ASCII letters.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarvelin
