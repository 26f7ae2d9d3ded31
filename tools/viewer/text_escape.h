// Turning the raw bytes of sub-type names and file names into text for
// scripts and browsers. The tables hold DOS text, read as code page 437
// (common/code_page.h): byte 0x84 is "ä", not U+0084; ASCII control
// characters are escaped in JSON and become U+FFFD in HTML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelin::viewer {

// UTF-8 of the bytes taken as code page 437.
std::string bytesToUtf8(std::string_view bytes);

// A JSON string literal, quotes included, of the bytes (as bytesToUtf8);
// control characters escaped.
std::string jsonString(std::string_view bytes);

// A CSV field (RFC 4180): quoted when it holds a comma, a quote, a line
// break or leading or trailing blanks; the bytes as bytesToUtf8.
std::string csvField(std::string_view bytes);
// csvField(bytes) written at `at`, which has room for kCsvFieldMax(bytes);
// the end of it. A field of plain ASCII that needs no quotes, as nearly
// every key and name is, is copied as it is (every line of an export: rows
// exportc, exportf).
constexpr size_t kCsvFieldMax(std::string_view bytes) { return 3 * bytes.size() + 2; }
char* putCsvField(char* at, std::string_view bytes);

// Text for HTML content and attribute values: &, <, >, " and ' escaped,
// control characters shown as U+FFFD, the bytes as bytesToUtf8.
std::string htmlText(std::string_view bytes);

// The same escapes for text that is UTF-8 already (paths, titles given on
// the command line): bytes are kept as they are.
std::string htmlEscape(std::string_view utf8);

}  // namespace tarvelin::viewer
