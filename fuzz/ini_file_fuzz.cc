// Drives the line grammar over every line of a KOVA.INI built from the input,
// and holds it to what it promises: a line's text is the raw line less its
// own line end, its kind and parts agree with its bytes, a line holds the key
// it spells, and no value is both true and false. Then opens a section of the
// file, looks keys up, changes and adds lines and writes the section back,
// and holds the file to what the class promises: it loads the section's lines
// as the grammar reads them, what lies outside the section (up to and
// including its header, and from the next section on) comes back byte for
// byte, an unchanged section leaves the file alone, and the lines set are
// what a new opening reads.
//
// Input, in pieces cut at "%%%": a flags byte and a section name; the file;
// commands, one a line: "G<key>" getValue, "T<key>" isTrue and isFalse,
// "S<line>" setLine with the line as it stands, "K<key>=<value>" setLine with
// a plain KEY=value line made from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "ini/ini_file.h"
#include "ini/ini_line.h"

namespace {

using tarvelin::IniFile;
using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

const std::vector<std::string> kDefaults = {"TRAFFIC_LOG=No", "DAYS_LOGGED=7"};

using tarvelin::ini::LineKind;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperAll(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool allOf(std::string_view text, std::string_view chars) {
  return text.find_first_not_of(chars) == std::string_view::npos;
}

// The raw lines of a file: each with its LF when it has one.
std::vector<std::string_view> rawLines(std::string_view file) {
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < file.size();) {
    size_t lf = file.find('\n', at);
    size_t next = lf == std::string_view::npos ? file.size() : lf + 1;
    lines.push_back(file.substr(at, next - at));
    at = next;
  }
  return lines;
}

// One raw line through the grammar, checked against its bytes.
void checkLine(std::string_view raw) {
  namespace ini = tarvelin::ini;
  const std::string_view text = ini::lineText(raw);
  const std::string_view end = raw.substr(text.size());
  FUZZ_CHECK(raw.substr(0, text.size()) == text, "a line's text is not the start of the line");
  FUZZ_CHECK(end == (ini::hasLineBreak(raw) ? (end.size() == 2 ? "\r\n" : "\n") : ""),
             "a line's text lost more than its own line end");

  const ini::IniLine line = ini::parseLine(text);
  FUZZ_CHECK(line.kind == ini::classify(text), "parseLine and classify disagree");
  FUZZ_CHECK((line.kind == LineKind::Blank) == text.empty(), "blank is not empty");
  FUZZ_CHECK((line.kind == LineKind::Section) == (!text.empty() && text[0] == '['), "a section line without \"[\"");
  FUZZ_CHECK((line.kind == LineKind::Comment) == (!text.empty() && text[0] == ';'), "a comment without \";\"");
  if (line.header) {
    // "[" name "]", then nothing but spacing, or spacing and a comment.
    const std::string head = ini::headerLine(line.name);
    std::string_view rest = text.substr(std::min(head.size(), text.size()));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    FUZZ_CHECK(text.substr(0, head.size()) == head && (rest.empty() || rest.front() == ';'),
               "a header is not \"[\" name \"]\" and a comment");
    FUZZ_CHECK(ini::isHeaderOf(text, upperAll(line.name)), "a header does not name its section");
  } else {
    FUZZ_CHECK(line.name.empty(), "a name outside a header");
  }
  const bool hasEquals = text.find('=') != std::string_view::npos;
  FUZZ_CHECK(line.keyed == (hasEquals && (line.kind == LineKind::Setting || line.kind == LineKind::Comment)),
             "keyed is not what the line holds");
  FUZZ_CHECK(ini::holdsKey(text, "") == (hasEquals && allOf(text.substr(0, text.find('=')), " \t")),
             "the empty key held by a line that spells another");
  if (!line.keyed) return;
  // KEY, spacing, "=", spaces, value: nothing lost and nothing added.
  const size_t eq = text.find('=');
  const size_t valueAt = text.size() - line.value.size();
  FUZZ_CHECK(text.substr(0, line.key.size()) == line.key && line.key.size() <= eq, "the key is not the line's");
  FUZZ_CHECK(allOf(text.substr(line.key.size(), eq - line.key.size()), " \t"), "the key lost more than spacing");
  FUZZ_CHECK(line.key.size() <= 1 || !allOf(line.key.substr(line.key.size() - 1), " \t"), "spacing kept in a key");
  FUZZ_CHECK(valueAt > eq && text.substr(valueAt) == line.value &&
                 allOf(text.substr(eq + 1, valueAt - eq - 1), " "),
             "the value lost more than the spaces after \"=\"");
  FUZZ_CHECK(line.value.empty() || line.value[0] != ' ', "a value begins with a space");
  FUZZ_CHECK(line.key == ini::settingKey(text) && line.value == ini::settingValue(text), "the parts disagree");
  FUZZ_CHECK(ini::holdsKey(text, line.key), "a line does not hold its own key");
  FUZZ_CHECK(ini::holdsKey(text, upperAll(line.key) + "=x"), "a line does not hold its key asked another way");
  FUZZ_CHECK(!(ini::isTrueValue(line.value) && ini::isFalseValue(line.value)), "a value both true and false");
}

// Where the section's own lines begin (after its header) and where the lines
// after it begin; none when the file has no such header.
bool sectionBounds(const std::string& file, std::string_view name, size_t& begin, size_t& end) {
  size_t at = 0;
  bool inSection = false;
  for (std::string_view raw : rawLines(file)) {
    std::string_view text = tarvelin::ini::lineText(raw);
    if (!inSection && tarvelin::ini::isHeaderOf(text, name)) {
      inSection = true;
      begin = at + raw.size();
    } else if (inSection && tarvelin::ini::classify(text) == LineKind::Section) {
      end = at;
      return true;
    }
    at += raw.size();
  }
  if (!inSection) return false;
  end = file.size();
  return true;
}

// The lines the class loads from a section's text: all but blanks and
// comments, up to 30.
std::vector<std::string_view> loadedLines(std::string_view sectionText) {
  std::vector<std::string_view> lines;
  for (std::string_view raw : rawLines(sectionText)) {
    std::string_view text = tarvelin::ini::lineText(raw);
    LineKind kind = tarvelin::ini::classify(text);
    if (kind == LineKind::Blank || kind == LineKind::Comment) continue;
    if (lines.size() < static_cast<size_t>(IniFile::kSlots)) lines.push_back(text);
  }
  return lines;
}

// A KEY=value line that every reading agrees on: a key of capitals, digits
// and underscores, a value of printable characters not starting with a space.
std::string plainLine(std::string_view asked, std::string& key, std::string& value) {
  size_t eq = asked.find('=');
  std::string_view k = asked.substr(0, eq);
  std::string_view v = eq == std::string_view::npos ? std::string_view() : asked.substr(eq + 1);
  key.clear();
  value.clear();
  for (char c : k) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') key.push_back(c);
  }
  if (key.empty()) key = "K";
  for (char c : v)
    if (c >= 0x20 && c <= 0x7E && !(value.empty() && c == ' ')) value.push_back(c);
  return key + "=" + value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;
  const auto parts = tarvelin::fuzz::splitInput(data, size);
  const std::string_view control = tarvelin::fuzz::partOr(parts, 0);
  const std::string image(tarvelin::fuzz::partOr(parts, 1));
  const std::string_view commands = tarvelin::fuzz::partOr(parts, 2);

  const unsigned flags = control.empty() ? 0 : static_cast<uint8_t>(control[0]);
  const bool absent = flags & 1;
  const bool inParent = flags & 2;
  std::string section;
  switch ((flags >> 2) & 3) {
    case 0: section = "Tarvelin"; break;
    case 1: section = "TARVELIN"; break;
    case 2: section = "S"; break;
    default:
      for (char c : control.substr(1))
        if (c >= 0x20 && c <= 0x7E && section.size() < 40) section.push_back(c);
  }

  for (std::string_view raw : rawLines(image)) checkLine(raw);
  for (bool brokenOff : {false, true}) {
    const std::string start = tarvelin::ini::sectionStart(section, brokenOff);
    const auto lines = rawLines(start);
    FUZZ_CHECK(!lines.empty() && tarvelin::ini::isHeaderOf(tarvelin::ini::lineText(lines.back()), section),
               "a section's start does not end in its header");
  }

  dir.clear();
  dir.makeDir("HOST");
  const std::string rel = inParent ? "KOVA.INI" : "HOST/KOVA.INI";
  if (!absent) dir.write(rel, image);

  QuietPlatform os;
  os.clock = 1709622489;
  os.directory = dir.path("HOST/");

  IniFile ini(os);
  int opened = ini.openSection("KOVA.INI", section, kDefaults);
  FUZZ_CHECK(opened != 0, "the section could not be opened");
  const std::string where = absent ? "HOST/KOVA.INI" : rel;
  const std::string before = dir.read(where);
  if (!absent) FUZZ_CHECK(before.compare(0, image.size(), image) == 0, "opening changed the file's bytes");
  if (opened == 1) FUZZ_CHECK(before == image, "opening a section that is there wrote to the file");
  FUZZ_CHECK(ini.lineCount() <= IniFile::kSlots, "more lines than slots");
  {
    size_t begin = 0, end = 0;
    FUZZ_CHECK(sectionBounds(before, section, begin, end), "the opened section's header is not in the file");
    const auto expected = loadedLines(std::string_view(before).substr(begin, end - begin));
    FUZZ_CHECK(static_cast<size_t>(ini.lineCount()) == expected.size(), "not the section's lines loaded");
    for (size_t i = 0; i < expected.size(); ++i)
      FUZZ_CHECK(ini.lineAt(static_cast<int>(i)) == expected[i], "a line loaded is not the line's text");
  }

  std::map<std::string, std::string> set;  // key -> value, of the plain lines set
  bool onlyPlain = true;
  size_t at = 0;
  while (at < commands.size()) {
    size_t lf = commands.find('\n', at);
    std::string_view cmd = commands.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? commands.size() : lf + 1;
    if (cmd.empty()) continue;
    std::string_view arg = cmd.substr(1);
    switch (cmd[0]) {
      case 'G': {
        std::string out;
        const std::string& v = ini.getValue(arg, &out, "fallback");
        FUZZ_CHECK(v == out, "getValue's two results differ");
        break;
      }
      case 'T':
        FUZZ_CHECK(!(ini.isTrue(arg) && ini.isFalse(arg)), "a value both true and false");
        break;
      case 'S':
        if (ini.setLine(arg)) onlyPlain = false;
        break;
      case 'K': {
        std::string key, value;
        std::string line = plainLine(arg, key, value);
        if (ini.setLine(line)) {
          set[key] = value;
          std::string got;
          ini.getValue(key, &got);
          FUZZ_CHECK(got == value, "a line just set is not what getValue reads");
        }
        break;
      }
      default:
        ini.lineAt(static_cast<uint8_t>(cmd[0]) % 40);
    }
  }
  const bool dirty = ini.dirty();
  ini.closeSection();
  const std::string after = dir.read(where);

  if (!dirty) {
    FUZZ_CHECK(after == before, "closing an unchanged section wrote to the file");
    return 0;
  }
  size_t begin = 0, end = 0;
  FUZZ_CHECK(sectionBounds(before, section, begin, end), "the section's header is not in the file");
  FUZZ_CHECK(after.compare(0, begin, before, 0, begin) == 0, "the lines before the section changed");
  if (end < before.size()) {
    std::string rest = before.substr(end);
    if (rest.back() != '\n') rest += "\r\n";
    FUZZ_CHECK(after.size() >= begin + rest.size() &&
                   after.compare(after.size() - rest.size(), rest.size(), rest) == 0,
               "the lines after the section changed");
  }

  if (!onlyPlain || set.empty()) return 0;
  IniFile again(os);
  FUZZ_CHECK(again.openSection("KOVA.INI", section, kDefaults) == 1, "the section is gone");
  if (again.lineCount() >= IniFile::kSlots) return 0;  // lines past the slots are not read
  for (const auto& [key, value] : set) {
    std::string got;
    again.getValue(key, &got, "\x01missing");
    FUZZ_CHECK(got == value, "a line set is not what the file gives back");
  }
  again.closeSection();
  return 0;
}
