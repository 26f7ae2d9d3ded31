/*
 * Takes settings lines apart by slicing string views and matches keys and section names against
 * them, holding no state between calls. Raw bytes pass through lineText first, because the other
 * functions expect text without its line break: with CR LF still attached, "[A]" would not end in
 * "]" and would be no header. The key, value and name views point into the caller's buffer and
 * last only as long as it stays unchanged.
 */
#include "ini/ini_line.h"

#include "common/ascii.h"

namespace tarvelin::ini {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The text before the first "=", without the characters of `spacing` at its
// end; its first character always stays.
std::string_view keyBefore(std::string_view text, std::string_view spacing) {
  size_t eq = text.find('=');
  // A leading "=" leaves an empty key; "  =5" leaves a single space.
  if (eq != std::string_view::npos) text = text.substr(0, eq);
  while (text.size() > 1 && spacing.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  return text;
}

bool beginsWithOneOf(std::string_view value, std::string_view firsts) {
  return !value.empty() && firsts.find(value.front()) != std::string_view::npos;
}

}  // namespace

std::string_view lineText(std::string_view raw) {
  if (hasLineBreak(raw)) {
    raw.remove_suffix(1);
    // One CR at most goes: "a\r\r\n" gives "a\r".
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  return raw;
}

bool hasLineBreak(std::string_view raw) { return !raw.empty() && raw.back() == '\n'; }

LineKind classify(std::string_view text) {
  if (text.empty()) return LineKind::Blank;
  // Tested before the search for "=", so "[a=b]" is a Section and ";a=b" a Comment.
  if (text.front() == '[') return LineKind::Section;
  if (text.front() == ';') return LineKind::Comment;
  if (text.find('=') != std::string_view::npos) return LineKind::Setting;
  return LineKind::Other;
}

IniLine parseLine(std::string_view text) {
  IniLine line;
  line.kind = classify(text);
  // "[]" is a header with an empty name; "[A] ", with a space after it, is a Section but no
  // header.
  if (line.kind == LineKind::Section && text.size() >= 2 && text.back() == ']') {
    line.header = true;
    line.name = text.substr(1, text.size() - 2);
  }
  line.keyed = line.kind == LineKind::Setting ||
               (line.kind == LineKind::Comment && text.find('=') != std::string_view::npos);
  if (line.keyed) {
    line.key = settingKey(text);
    line.value = settingValue(text);
  }
  return line;
}

std::string_view settingKey(std::string_view text) { return keyBefore(text, " \t"); }

std::string_view settingValue(std::string_view text) {
  size_t at = text.find('=');
  if (at == std::string_view::npos) return {};
  ++at;
  while (at < text.size() && text[at] == ' ') ++at;
  return text.substr(at);
}

bool holdsKey(std::string_view text, std::string_view asked) {
  std::string_view key = keyBefore(asked, " ");
  if (text.size() < key.size() || !equalsIgnoringCase(text.substr(0, key.size()), key)) return false;
  // The key holds no "=", so the line's first "=" lies at or after its end.
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return false;
  // Asked for "Port", "Port =1" matches, while "Ports=1" fails at the "s".
  for (size_t i = key.size(); i < eq; ++i)
    if (!isBlank(text[i])) return false;
  return true;
}

bool isHeaderOf(std::string_view text, std::string_view name) {
  IniLine line = parseLine(text);
  return line.header && equalsIgnoringCase(line.name, name);
}

std::string headerLine(std::string_view name) {
  std::string line = "[";
  line += name;
  line += "]";
  return line;
}

std::string sectionStart(std::string_view name, bool endsWithoutBreak) {
  std::string text;
  // After a last line "x" this gives "x", an empty line, then the header; without this break the
  // empty line would be lost.
  if (endsWithoutBreak) text += kLineBreak;
  text += kLineBreak;
  text += headerLine(name);
  text += kLineBreak;
  return text;
}

// Only the first byte counts: "10" is true, "on" and "off" are neither.
bool isTrueValue(std::string_view value) { return beginsWithOneOf(value, "Yy1tT"); }

bool isFalseValue(std::string_view value) { return beginsWithOneOf(value, "Nn0fF"); }

}  // namespace tarvelin::ini
