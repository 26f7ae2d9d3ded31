// DOS text as the host writes it: code page 437, the code page of the DOS
// machines that such hosts run on. Bytes 0x00-0x7F are ASCII; bytes
// 0x80-0xFF are the accented letters, Greek letters, symbols and box
// drawing of that code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelin {

// The Unicode code point of a byte of code page 437 (ASCII below 0x80).
char32_t codePage437(uint8_t byte);

// The UTF-8 of `bytes` taken as code page 437 text.
std::string codePage437ToUtf8(std::string_view bytes);

// Appends the UTF-8 of one code point.
void appendUtf8(std::string& out, char32_t code);

}  // namespace tarvelin
