#include "ini/ini_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/ascii.h"
#include "common/format.h"
#include "common/months.h"
#include "fileio/shared_file.h"
#include "platform/stream.h"

namespace tarvelin {

namespace {

// Every line this class writes ends like a DOS text line.
constexpr std::string_view kLineBreak = "\r\n";

// Files are read without translation so that lines can be copied back byte
// for byte; a raw line is what the stream gave, its LF included when it has
// one. Its text is what a DOS text-mode read would give: the line without
// its LF, and without the CR in front of that LF.
std::string_view textOf(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') {
    raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  return raw;
}

bool endsWithBreak(std::string_view raw) { return !raw.empty() && raw.back() == '\n'; }

// The key of a setting line, as every line that holds it spells it: the text
// before its first "=", without the spaces and tabs at its end (its first
// character always stays). Lines are matched with slots through this, so
// that "KEY\t=1" and "KEY=2" are one setting wherever findKey says they are.
std::string_view settingKey(std::string_view line) {
  size_t eq = line.find('=');
  if (eq != std::string_view::npos) line = line.substr(0, eq);
  while (line.size() > 1 && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// A header line of the section: "[", the name, "]" and nothing else.
bool isHeaderOf(std::string_view text, std::string_view name) {
  return text.size() == name.size() + 2 && text.front() == '[' && text.back() == ']' &&
         equalsIgnoringCase(text.substr(1, name.size()), name);
}

// The key of a key or setting line: the text before its first "=", without
// the spaces at its end; its first character is always kept.
std::string_view keyOf(std::string_view key) {
  size_t eq = key.find('=');
  if (eq != std::string_view::npos) key = key.substr(0, eq);
  while (key.size() > 1 && key.back() == ' ') key.remove_suffix(1);
  return key;
}

// The standard library's 24-character date form, "Www Mmm dd hh:mm:ss yyyy",
// with the day padded by a space as asctime pads it.
std::string dateText(const platform::DateTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* day = t.weekday >= 0 && t.weekday < 7 ? kDays[t.weekday] : "???";
  const char* month = monthAbbreviation(t.month, "???");
  return format("%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.day, t.hour, t.minute, t.second,
                t.year);
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/' || directory.back() == '\\') return directory + name;
  return directory + "/" + name;
}

// The directory above `directory`, ending in a separator; the root is its
// own parent.
std::string parentOf(std::string directory) {
  while (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\'))
    directory.pop_back();
  size_t cut = directory.find_last_of("/\\");
  if (cut == std::string::npos) return directory + "/../";
  return directory.substr(0, cut + 1);
}

bool writeText(platform::Stream& s, std::string_view text) {
  return s.write(text.data(), 1, text.size()) == text.size();
}

// A raw line as it was, with a CR LF added when it had no line break (the
// last line of a file).
bool writeRaw(platform::Stream& s, std::string_view raw) {
  if (!writeText(s, raw)) return false;
  return endsWithBreak(raw) || writeText(s, kLineBreak);
}

// Reads from the start of `s` up to and including the section's header line.
// True when it was found; `position` is then the offset after it, else the
// length of what was read. `brokenOff` tells whether the last line read had
// no line break (it is the file's last line then).
bool seekHeader(platform::Stream& s, std::string_view name, int64_t& position, bool& brokenOff) {
  std::string raw;
  position = 0;
  brokenOff = false;
  while (s.getLine(raw)) {
    position += static_cast<int64_t>(raw.size());
    brokenOff = !endsWithBreak(raw);
    if (isHeaderOf(textOf(raw), name)) return true;
  }
  return false;
}

// Copies `length` bytes from the start of `from` into `to` at `at`, then cuts
// `to` there. Uses the files directly, with one buffer taken beforehand, so
// that nothing can fail half-way for want of memory.
bool copyInto(platform::File& from, int64_t length, platform::File& to, int64_t at,
              std::vector<char>& buffer) {
  if (from.seek(0, platform::Origin::Start) < 0 || to.seek(at, platform::Origin::Start) < 0)
    return false;
  int64_t left = length;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
    int64_t got = from.read(buffer.data(), want);
    if (got != static_cast<int64_t>(want)) return false;
    if (to.write(buffer.data(), want) != static_cast<int64_t>(want)) return false;
    left -= got;
  }
  return to.truncate(static_cast<uint64_t>(at + length));
}

bool sameContent(platform::File& a, platform::File& b, std::vector<char>& buffer) {
  int64_t length = a.size();
  if (length < 0 || length != b.size()) return false;
  if (a.seek(0, platform::Origin::Start) < 0 || b.seek(0, platform::Origin::Start) < 0) return false;
  size_t half = buffer.size() / 2;
  for (int64_t left = length; left > 0;) {
    size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(half)));
    if (a.read(buffer.data(), want) != static_cast<int64_t>(want)) return false;
    if (b.read(buffer.data() + half, want) != static_cast<int64_t>(want)) return false;
    if (std::memcmp(buffer.data(), buffer.data() + half, want) != 0) return false;
    left -= static_cast<int64_t>(want);
  }
  return true;
}

}  // namespace

IniFile::IniFile(platform::Platform& os) : os_(os) {}

void IniFile::release() {
  for (auto& line : lines_) std::string().swap(line);
  count_ = 0;
  sectionName_.clear();
  dirty_ = false;
}

bool IniFile::locateFile(const std::string& fileName) {
  if (!fileName.empty() && (fileName.front() == '/' || fileName.front() == '\\')) {
    if (!fileio::fileExists(os_, fileName)) return false;
    filePath_ = fileName;
    return true;
  }
  // Existence, not a successful open, decides: a file that another node holds
  // for longer than the retry must not be taken for missing, or it would be
  // created anew over the host's settings.
  std::string directory = os_.currentDirectory();
  std::string path = joinPath(directory, fileName);
  if (fileio::fileExists(os_, path)) {
    filePath_ = path;
    return true;
  }
  path = joinPath(parentOf(directory), fileName);
  if (fileio::fileExists(os_, path)) {
    filePath_ = path;
    return true;
  }
  return false;
}

int IniFile::openSection(const std::string& fileName, const std::string& sectionName,
                         const std::vector<std::string>& defaultLines, const Hook& hook) {
  release();
  bool appended = false;
  try {
    // The whole name is kept: a name cut short would not find its header
    // again when the section is written back.
    sectionName_ = sectionName;

    // A section that is there is only read, so other nodes may go on reading
    // the file meanwhile; the file is opened for writing only to create it
    // or to append the section.
    fileio::Stream file;
    bool writable = false;
    if (locateFile(fileName)) {
      file = fileio::openStream(os_, filePath_, "rb");
      if (!file) return 0;
    } else {
      filePath_ = joinPath(os_.currentDirectory(), fileName);
      // Appending creates the file without ever emptying one that another
      // program created in the meantime.
      file = fileio::openStream(os_, filePath_, "a+b");
      if (!file) return 0;
      writable = true;
      if (file->file().size() == 0) {
        std::string intro = "; " + fileName + " created on " + dateText(os_.now());
        intro += kLineBreak;
        intro += "; by Corvandel's class IniFile 1.5";
        intro += kLineBreak;
        if (!writeText(*file, intro) || !file->flush()) return 0;
      }
      if (!file->seek(0, platform::Origin::Start)) return 0;
    }

    int64_t position = 0;
    bool brokenOff = false;
    bool found = seekHeader(*file, sectionName, position, brokenOff);
    if (!found && !writable) {
      fileio::closeStream(file);
      file = fileio::openStream(os_, filePath_, "r+b");
      if (!file) return 0;
      found = seekHeader(*file, sectionName, position, brokenOff);
    }
    if (file->error()) return 0;
    if (!found) {
      // An empty line, the header and the default lines at the end of the
      // file; a last line without a line break gets one first.
      std::string section;
      if (brokenOff) section += kLineBreak;
      section += kLineBreak;
      section += "[" + sectionName + "]";
      section += kLineBreak;
      if (!file->seek(0, platform::Origin::End) || !writeText(*file, section) ||
          !file->flush())
        return 0;
      int64_t start = file->tell();
      for (const std::string& line : defaultLines) {
        if (!writeText(*file, line) || !writeText(*file, kLineBreak)) return 0;
      }
      if (!file->flush() || start < 0 || !file->seek(start, platform::Origin::Start)) return 0;
      appended = true;
    }

    std::string raw;
    while (count_ < kSlots && file->getLine(raw)) {
      std::string_view text = textOf(raw);
      if (!text.empty() && text.front() == '[') break;
      if (text.empty() || text.front() == ';') continue;
      lines_[count_] = std::string(text);
      ++count_;
    }
    fileio::closeStream(file);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!appended) return 1;
  if (!hook) return -1;
  return -1 - static_cast<int>(hook(*this));
}

const std::string& IniFile::lineAt(int index) {
  valueBuffer_.clear();
  if (index >= 0 && static_cast<size_t>(index) < count_) valueBuffer_ = lines_[static_cast<size_t>(index)];
  return valueBuffer_;
}

int IniFile::findKey(std::string_view key) const {
  key = keyOf(key);
  for (size_t i = 0; i < count_; ++i) {
    std::string_view line = lines_[i];
    if (line.size() < key.size() || !equalsIgnoringCase(line.substr(0, key.size()), key)) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    bool blanks = true;
    for (size_t j = key.size(); j < eq && blanks; ++j) blanks = line[j] == ' ' || line[j] == '\t';
    if (blanks) return static_cast<int>(i);
  }
  return -1;
}

const std::string& IniFile::getValue(std::string_view key, std::string* out,
                                     std::string_view fallback) {
  valueBuffer_.clear();
  int slot = findKey(key);
  if (slot >= 0) {
    const std::string& line = lines_[static_cast<size_t>(slot)];
    size_t at = line.find('=') + 1;
    while (at < line.size() && line[at] == ' ') ++at;
    valueBuffer_.assign(line, at);
  } else if (!fallback.empty()) {
    valueBuffer_.assign(fallback);
  }
  if (out) *out = valueBuffer_;
  return valueBuffer_;
}

bool IniFile::isTrue(std::string_view key) {
  const std::string& value = getValue(key);
  return !value.empty() && std::string_view("Yy1tT").find(value.front()) != std::string_view::npos;
}

bool IniFile::isFalse(std::string_view key) {
  const std::string& value = getValue(key);
  return !value.empty() && std::string_view("Nn0fF").find(value.front()) != std::string_view::npos;
}

bool IniFile::setLine(std::string_view line) {
  try {
    int slot = findKey(settingKey(line));
    if (slot >= 0) {
      std::string& held = lines_[static_cast<size_t>(slot)];
      if (held != line) {
        std::string copy(line);  // taken first, so that a refusal changes nothing
        held.swap(copy);
        dirty_ = true;
      }
      return true;
    }
    if (count_ >= kSlots) return false;
    lines_[count_] = std::string(line);
    ++count_;
    dirty_ = true;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void IniFile::closeSection() {
  if (dirty_) {
    try {
      rewrite();
    } catch (const std::bad_alloc&) {
      // Nothing was written in place yet: the file stays as it was.
    }
  }
  release();
}

// The rewrite. Everything up to and including the section's header stays
// untouched. After it: the section's lines in their order, each line that
// holds the key of a slot replaced by the slot's line (the first such line
// only; a later line of the same key is left alone), empty lines dropped,
// then the slots not yet written that hold an "=", then, when another section
// follows, exactly one empty line and the rest of the file as it was. A line
// whose slot did not change keeps its bytes, line end included; every line
// written ends with a line break. The new text is built in a temporary file
// and written in place only when it differs from the old; should writing it
// fail, the old text is put back.
//
// A section that has vanished from the file since it was opened is appended
// anew with its lines, rather than letting them land in another section.
bool IniFile::rewrite() {
  fileio::Stream file = fileio::openStream(os_, filePath_, "r+b");
  if (!file) return false;
  std::unique_ptr<platform::File> oldFile = os_.openTemporary();
  std::unique_ptr<platform::File> newFile = os_.openTemporary();
  if (!oldFile || !newFile) return false;
  platform::Stream oldText(std::move(oldFile), false);
  platform::Stream newText(std::move(newFile), false);
  std::vector<char> buffer(64 * 1024);

  int64_t position = 0;
  bool brokenOff = false;
  bool found = seekHeader(*file, sectionName_, position, brokenOff);
  if (file->error()) return false;

  std::array<bool, kSlots> written{};
  auto writeRemainingSlots = [&]() {
    bool ok = true;
    for (size_t i = 0; i < count_; ++i) {
      if (written[i] || lines_[i].find('=') == std::string::npos) continue;
      // A later line of a key that an earlier slot holds came from the file
      // and was never changed (setLine changes the first); it stands there.
      if (findKey(settingKey(lines_[i])) != static_cast<int>(i)) continue;
      ok = writeText(newText, lines_[i]) && writeText(newText, kLineBreak) && ok;
    }
    return ok;
  };

  bool ok = true;
  if (!found) {
    std::string header;
    if (brokenOff) header += kLineBreak;
    header += kLineBreak;
    header += "[" + sectionName_ + "]";
    header += kLineBreak;
    ok = writeText(newText, header) && writeRemainingSlots();
  } else {
    // A header that is the file's last line, without a line break, gets one
    // before the section's lines, or they would run on from it.
    if (brokenOff) ok = writeText(newText, kLineBreak);
    bool inSection = true;
    std::string raw;
    while (ok && file->getLine(raw)) {
      ok = writeText(oldText, raw);
      if (!inSection) {
        ok = ok && writeRaw(newText, raw);
        continue;
      }
      std::string_view text = textOf(raw);
      if (!text.empty() && text.front() == '[') {
        ok = ok && writeRemainingSlots() && writeText(newText, kLineBreak) && writeRaw(newText, raw);
        inSection = false;
        continue;
      }
      if (text.empty()) continue;
      if (text.find('=') != std::string_view::npos) {
        int slot = findKey(settingKey(text));
        if (slot >= 0 && !written[static_cast<size_t>(slot)]) {
          written[static_cast<size_t>(slot)] = true;
          const std::string& line = lines_[static_cast<size_t>(slot)];
          if (line == text) {
            ok = ok && writeRaw(newText, raw);
          } else {
            ok = ok && writeText(newText, line) && writeText(newText, kLineBreak);
          }
          continue;
        }
      }
      ok = ok && writeRaw(newText, raw);
    }
    if (inSection) ok = ok && writeRemainingSlots();
    if (file->error()) ok = false;
  }
  if (!ok || !oldText.flush() || !newText.flush() || !file->flush()) return false;

  platform::File& target = file->file();
  if (sameContent(oldText.file(), newText.file(), buffer)) return true;
  int64_t oldLength = oldText.file().size();
  int64_t newLength = newText.file().size();
  if (oldLength < 0 || newLength < 0) return false;
  if (copyInto(newText.file(), newLength, target, position, buffer)) {
    fileio::closeStream(file);
    return true;
  }
  copyInto(oldText.file(), oldLength, target, position, buffer);
  fileio::closeStream(file);
  return false;
}

}  // namespace tarvelin
