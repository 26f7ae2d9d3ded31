// Opens a section of a KOVA.INI built from the input, looks keys up, changes
// and adds lines and writes the section back, and holds the file to what the
// class promises: what lies outside the section (up to and including its
// header, and from the next section on) comes back byte for byte, an
// unchanged section leaves the file alone, and the lines set are what a new
// opening reads.
//
// Input, in pieces cut at "%%%": a flags byte and a section name; the file;
// commands, one a line: "G<key>" getValue, "T<key>" isTrue and isFalse,
// "S<line>" setLine with the line as it stands, "K<key>=<value>" setLine with
// a plain KEY=value line made from it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "ini/ini_file.h"

namespace {

using tarvelin::IniFile;
using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

const std::vector<std::string> kDefaults = {"TRAFFIC_LOG=No", "DAYS_LOGGED=7"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHeaderOf(std::string_view text, std::string_view name) {
  if (text.size() != name.size() + 2 || text.front() != '[' || text.back() != ']') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (lower(text[i + 1]) != lower(name[i])) return false;
  return true;
}

// A line's text: without its LF and a CR in front of that.
std::string_view textOf(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') {
    raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  return raw;
}

// Where the section's own lines begin (after its header) and where the lines
// after it begin; none when the file has no such header.
bool sectionBounds(const std::string& file, std::string_view name, size_t& begin, size_t& end) {
  size_t at = 0;
  bool inSection = false;
  while (at < file.size()) {
    size_t lf = file.find('\n', at);
    size_t next = lf == std::string::npos ? file.size() : lf + 1;
    std::string_view text = textOf(std::string_view(file).substr(at, next - at));
    if (!inSection && isHeaderOf(text, name)) {
      inSection = true;
      begin = next;
    } else if (inSection && !text.empty() && text.front() == '[') {
      end = at;
      return true;
    }
    at = next;
  }
  if (!inSection) return false;
  end = file.size();
  return true;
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
