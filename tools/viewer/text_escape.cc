#include "viewer/text_escape.h"

#include <cstring>

#include "common/code_page.h"
#include "common/format.h"

namespace tarvelin::viewer {

namespace {

void appendCodePoint(std::string& out, unsigned char c) { appendUtf8(out, codePage437(c)); }

// Code page 437 has letters and symbols in all of 0x80-0xFF; only the ASCII
// controls are controls.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string bytesToUtf8(std::string_view bytes) { return codePage437ToUtf8(bytes); }

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (isControl(c)) {
          out += format("\\u%04x", static_cast<unsigned>(c));
        } else {
          appendCodePoint(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string csvField(std::string_view bytes) {
  // The test for empty comes first because front and back need at least one byte.
  bool quote = !bytes.empty() && (bytes.front() == ' ' || bytes.back() == ' ');
  for (char ch : bytes) {
    if (ch == ',' || ch == '"' || ch == '\n' || ch == '\r') quote = true;
  }
  std::string text = bytesToUtf8(bytes);
  if (!quote) return text;
  std::string out = "\"";
  // Quotes inside are doubled, so a"b becomes "a""b".
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

char* putCsvField(char* at, std::string_view bytes) {
  // A byte takes at most three in UTF-8, and a quote is one byte doubled.
  bool plain = bytes.empty() || (bytes.front() != ' ' && bytes.back() != ' ');
  for (char ch : bytes)
    plain = plain && static_cast<unsigned char>(ch) < 0x80 && ch != ',' && ch != '"' && ch != '\n' && ch != '\r';
  const std::string quoted = plain ? std::string() : csvField(bytes);
  const std::string_view field = plain ? bytes : std::string_view(quoted);
  std::memcpy(at, field.data(), field.size());
  return at + field.size();
}

std::string htmlText(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (isControl(c)) {
          // Tabs and line breaks end up here too, unlike in jsonString.
          out += "\xEF\xBF\xBD";
        } else {
          appendCodePoint(out, c);
        }
    }
  }
  return out;
}

std::string htmlEscape(std::string_view utf8) {
  std::string out;
  for (char ch : utf8) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace tarvelin::viewer
