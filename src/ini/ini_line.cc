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

namespace {

// Where the name of the header `text` ends (the position of its closing
// "]"), or npos when the line is no header: "[", the name, "]", then
// nothing, or only spaces and tabs, or a comment (";" and any text) after
// optional spaces and tabs. A line that ends in "]" is "[" name "]" whole,
// whatever the name holds.
size_t headerNameEnd(std::string_view text) {
  if (text.size() < 2 || text.front() != '[') return std::string_view::npos;
  if (text.back() == ']') return text.size() - 1;
  // Where what stands before `at` ends in a "]" after optional spacing.
  auto closedBefore = [text](size_t at) {
    while (at > 1 && isBlank(text[at - 1])) --at;
    return at > 1 && text[at - 1] == ']' ? at - 1 : std::string_view::npos;
  };
  size_t end = closedBefore(text.size());
  if (end != std::string_view::npos) return end;
  for (size_t semicolon = text.find(';', 1); semicolon != std::string_view::npos;
       semicolon = text.find(';', semicolon + 1)) {
    end = closedBefore(semicolon);
    if (end != std::string_view::npos) return end;
  }
  return std::string_view::npos;
}

}  // namespace

IniLine parseLine(std::string_view text) {
  IniLine line;
  line.kind = classify(text);
  if (line.kind == LineKind::Section) {
    size_t end = headerNameEnd(text);
    if (end != std::string_view::npos) {
      line.header = true;
      line.name = text.substr(1, end - 1);
    }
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

bool looksLikeHeaderOf(std::string_view text, std::string_view name) {
  if (isHeaderOf(text, name)) return false;
  size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  text.remove_prefix(at);
  return text.size() >= name.size() + 2 && text.front() == '[' && text[name.size() + 1] == ']' &&
         equalsIgnoringCase(text.substr(1, name.size()), name);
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
