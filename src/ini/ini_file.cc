#include "ini/ini_file.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/ascii.h"
#include "common/format.h"
#include "common/months.h"
#include "fileio/shared_file.h"
#include "ini/ini_line.h"
#include "platform/stream.h"

namespace tarvelin {

namespace {

using ini::kLineBreak;

// The standard library's 24-character date form, "Www Mmm dd hh:mm:ss yyyy",
// with the day padded by a space as asctime pads it.
std::string dateText(const platform::DateTime& t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* day = t.weekday >= 0 && t.weekday < 7 ? kDays[t.weekday] : "???";
  const char* month = monthAbbreviation(t.month, "???");
  return format("%.3s %.3s%3d %.2d:%.2d:%.2d %d", day, month, t.day, t.hour, t.minute, t.second,
                t.year);
}

// The two comment lines a new file begins with.
std::string introText(const std::string& fileName, const platform::DateTime& now) {
  std::string intro = "; " + fileName + " created on " + dateText(now);
  intro += kLineBreak;
  intro += "; by Corvandel's class IniFile 1.5";
  intro += kLineBreak;
  return intro;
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

// A line this class writes: its text and a CR LF.
bool writeLine(platform::Stream& s, std::string_view text) {
  return writeText(s, text) && writeText(s, kLineBreak);
}

// A raw line as it was, with a CR LF added when it had no line break (the
// last line of a file).
bool writeRaw(platform::Stream& s, std::string_view raw) {
  if (!writeText(s, raw)) return false;
  return ini::hasLineBreak(raw) || writeText(s, kLineBreak);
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
    brokenOff = !ini::hasLineBreak(raw);
    if (ini::isHeaderOf(ini::lineText(raw), name)) return true;
  }
  return false;
}

// Puts the section's start and `lines` at the end of the file, and leaves
// the stream at the first of those lines. An append that does not land
// whole (a full disk, a short write) is cut back off, so the file ends as it
// was: a section cut short would be found by every later run without its
// settings.
bool appendSection(platform::Stream& file, std::string_view name, bool brokenOff,
                   const std::vector<std::string>& lines) {
  const std::string header = ini::sectionStart(name, brokenOff);
  if (!file.seek(0, platform::Origin::End)) return false;
  const int64_t oldLength = file.tell();
  if (oldLength < 0) return false;
  bool ok = writeText(file, header) && file.flush();
  const int64_t start = file.tell();
  for (const std::string& line : lines) ok = ok && writeLine(file, line);
  ok = ok && file.flush() && start >= 0;
  if (!ok) {
    file.flush();  // drops what is still buffered, so nothing lands after the cut
    file.file().truncate(static_cast<uint64_t>(oldLength));
    return false;
  }
  return file.seek(start, platform::Origin::Start);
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

// Writes `newText` over `target` from `position` on, in place of `oldText`,
// unless the two are the same; should that fail, `oldText` is put back.
bool replaceFrom(platform::File& target, int64_t position, platform::File& oldText,
                 platform::File& newText, std::vector<char>& buffer) {
  if (sameContent(oldText, newText, buffer)) return true;
  int64_t oldLength = oldText.size();
  int64_t newLength = newText.size();
  if (oldLength < 0 || newLength < 0) return false;
  if (copyInto(newText, newLength, target, position, buffer)) return true;
  copyInto(oldText, oldLength, target, position, buffer);
  return false;
}

}  // namespace

IniFile::IniFile(platform::Platform& os) : os_(os) {}

void IniFile::release() {
  for (auto& line : lines_) std::string().swap(line);
  count_ = 0;
  survey_ = Survey{};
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

// A file that is there is opened only for reading, so other nodes may go on
// reading it meanwhile. A missing one is created in the current directory
// with its two comment lines, by appending, which never empties a file that
// another program created in the meantime; `writable` tells which it was,
// and `created` whether this open made the file (it was empty). A created
// file whose comment lines cannot be written is removed again.
fileio::Stream IniFile::openOrCreate(const std::string& fileName, bool& writable, bool& created) {
  writable = false;
  created = false;
  if (locateFile(fileName)) return fileio::openStream(os_, filePath_, "rb");
  filePath_ = joinPath(os_.currentDirectory(), fileName);
  const std::string intro = introText(fileName, os_.now());
  fileio::Stream file = fileio::openStream(os_, filePath_, "a+b");
  if (!file) return file;
  writable = true;
  created = file->file().size() == 0;
  if (created && (!writeText(*file, intro) || !file->flush())) {
    fileio::closeStream(file);
    os_.remove(filePath_);
    return {};
  }
  if (!file->seek(0, platform::Origin::Start)) return {};
  return file;
}

// Loads the setting lines from where the stream stands up to the next line
// that begins with "[", skipping comments and empty lines, into free slots.
void IniFile::loadLines(platform::Stream& file) {
  std::string raw;
  while (count_ < kSlots && file.getLine(raw)) {
    std::string_view text = ini::lineText(raw);
    ini::LineKind kind = ini::classify(text);
    if (kind == ini::LineKind::Section) break;
    if (kind == ini::LineKind::Blank || kind == ini::LineKind::Comment) continue;
    lines_[count_] = std::string(text);
    ++count_;
  }
}

// Reads the whole file from its start once more, noting where the section's
// header and its loaded lines stand and which lines no lookup reads: setting
// lines past the 30 loaded, further headers of the section, and lines that
// look like its header but are none. Only reads; a failure leaves the survey
// empty and changes nothing else.
void IniFile::surveyFile(platform::Stream& file) {
  survey_ = Survey{};
  try {
    if (!file.seek(0, platform::Origin::Start)) return;
    Survey found;
    enum { Before, Inside, After } where = Before;
    size_t loaded = 0;
    std::string raw;
    for (int number = 1; file.getLine(raw); ++number) {
      std::string_view text = ini::lineText(raw);
      ini::LineKind kind = ini::classify(text);
      if (ini::isHeaderOf(text, sectionName_)) {
        if (where == Before) {
          found.headerLine = number;
          where = Inside;
        } else {
          found.repeatedHeaders.push_back(number);
          where = After;
        }
        continue;
      }
      if (ini::looksLikeHeaderOf(text, sectionName_)) found.lookalikeHeaders.emplace_back(number, std::string(text));
      if (where != Inside) continue;
      if (kind == ini::LineKind::Section) {
        where = After;
      } else if (kind != ini::LineKind::Blank && kind != ini::LineKind::Comment) {
        if (loaded < kSlots) {
          found.slotLines.push_back(number);
        } else if (found.firstUnloadedLine == 0) {
          found.firstUnloadedLine = number;
        }
        ++loaded;
      }
    }
    if (file.error() || found.slotLines.size() != count_) return;
    survey_ = std::move(found);
  } catch (const std::bad_alloc&) {
    survey_ = Survey{};
  }
}

int IniFile::openSection(const std::string& fileName, const std::string& sectionName,
                         const std::vector<std::string>& defaultLines, const Hook& hook) {
  release();
  bool appended = false;
  try {
    // The whole name is kept: a name cut short would not find its header
    // again when the section is written back.
    sectionName_ = sectionName;
    bool writable = false;
    bool created = false;
    fileio::Stream file = openOrCreate(fileName, writable, created);
    if (!file) return 0;

    int64_t position = 0;
    bool brokenOff = false;
    bool found = seekHeader(*file, sectionName, position, brokenOff);
    if (!found && !writable) {
      // Only appending the section needs the file open for writing.
      fileio::closeStream(file);
      file = fileio::openStream(os_, filePath_, "r+b");
      if (!file) return 0;
      found = seekHeader(*file, sectionName, position, brokenOff);
    }
    if (file->error()) return 0;
    if (!found) {
      if (!appendSection(*file, sectionName, brokenOff, defaultLines)) {
        // Cut back to what it was; a file this run made goes altogether.
        fileio::closeStream(file);
        if (created) os_.remove(filePath_);
        return 0;
      }
      appended = true;
    }
    loadLines(*file);
    surveyFile(*file);
    fileio::closeStream(file);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!appended) return 1;
  if (!hook) return -1;
  return -1 - static_cast<int>(hook(*this));
}

int IniFile::readSection(const std::string& fileName, const std::string& sectionName) {
  release();
  try {
    sectionName_ = sectionName;
    if (!locateFile(fileName)) return -2;
    fileio::Stream file = fileio::openStream(os_, filePath_, "rb");
    if (!file) return 0;
    int64_t position = 0;
    bool brokenOff = false;
    bool found = seekHeader(*file, sectionName, position, brokenOff);
    if (file->error()) return 0;
    if (!found) {
      surveyFile(*file);
      return -1;
    }
    loadLines(*file);
    surveyFile(*file);
    fileio::closeStream(file);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

const std::string& IniFile::lineAt(int index) {
  valueBuffer_.clear();
  if (index >= 0 && static_cast<size_t>(index) < count_) valueBuffer_ = lines_[static_cast<size_t>(index)];
  return valueBuffer_;
}

int IniFile::findKey(std::string_view key) const {
  for (size_t i = 0; i < count_; ++i)
    if (ini::holdsKey(lines_[i], key)) return static_cast<int>(i);
  return -1;
}

const std::string& IniFile::getValue(std::string_view key, std::string* out,
                                     std::string_view fallback) {
  valueBuffer_.clear();
  int slot = findKey(key);
  if (slot >= 0) {
    valueBuffer_.assign(ini::settingValue(lines_[static_cast<size_t>(slot)]));
  } else if (!fallback.empty()) {
    valueBuffer_.assign(fallback);
  }
  if (out) *out = valueBuffer_;
  return valueBuffer_;
}

bool IniFile::isTrue(std::string_view key) { return ini::isTrueValue(getValue(key)); }

bool IniFile::isFalse(std::string_view key) { return ini::isFalseValue(getValue(key)); }

bool IniFile::setLine(std::string_view line) {
  try {
    int slot = findKey(ini::settingKey(line));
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

// The slots not written yet that hold an "=", each as a line of its own.
bool IniFile::writeRemainingSlots(platform::Stream& out, const Written& written) const {
  bool ok = true;
  for (size_t i = 0; i < count_; ++i) {
    if (written[i] || lines_[i].find('=') == std::string::npos) continue;
    // A later line of a key that an earlier slot holds came from the file
    // and was never changed (setLine changes the first); it stands there.
    if (findKey(ini::settingKey(lines_[i])) != static_cast<int>(i)) continue;
    ok = writeLine(out, lines_[i]) && ok;
  }
  return ok;
}

// One line of the section as the rewrite has it: an empty line is dropped;
// the first line that holds the key of a slot stands for that slot, its
// bytes kept when the slot's line is its text, else the slot's line written
// in its place; any other line is kept as it was.
bool IniFile::writeSectionLine(platform::Stream& out, std::string_view raw, Written& written) const {
  ini::IniLine line = ini::parseLine(ini::lineText(raw));
  if (line.kind == ini::LineKind::Blank) return true;
  if (line.keyed) {
    int slot = findKey(line.key);
    if (slot >= 0 && !written[static_cast<size_t>(slot)]) {
      written[static_cast<size_t>(slot)] = true;
      const std::string& held = lines_[static_cast<size_t>(slot)];
      return held == ini::lineText(raw) ? writeRaw(out, raw) : writeLine(out, held);
    }
  }
  return writeRaw(out, raw);
}

// Reads the file on from just after the section's header, copying what it
// reads into `oldText` and the new text of it into `newText`: the section's
// lines, then the slots not yet written, then, when another section follows,
// exactly one empty line and the rest of the file as it was.
bool IniFile::writeSection(platform::Stream& file, bool brokenOff, platform::Stream& oldText,
                           platform::Stream& newText) const {
  Written written{};
  // A header that is the file's last line, without a line break, gets one
  // before the section's lines, or they would run on from it.
  if (brokenOff && !writeText(newText, kLineBreak)) return false;
  bool inSection = true;
  std::string raw;
  while (file.getLine(raw)) {
    if (!writeText(oldText, raw)) return false;
    if (!inSection) {
      if (!writeRaw(newText, raw)) return false;
    } else if (ini::classify(ini::lineText(raw)) == ini::LineKind::Section) {
      if (!writeRemainingSlots(newText, written) || !writeText(newText, kLineBreak) ||
          !writeRaw(newText, raw))
        return false;
      inSection = false;
    } else if (!writeSectionLine(newText, raw, written)) {
      return false;
    }
  }
  if (inSection && !writeRemainingSlots(newText, written)) return false;
  return !file.error();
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
  bool ok = found ? writeSection(*file, brokenOff, oldText, newText)
                  : writeText(newText, ini::sectionStart(sectionName_, brokenOff)) &&
                        writeRemainingSlots(newText, Written{});
  if (!ok || !oldText.flush() || !newText.flush() || !file->flush()) return false;

  bool replaced = replaceFrom(file->file(), position, oldText.file(), newText.file(), buffer);
  fileio::closeStream(file);
  return replaced;
}

}  // namespace tarvelin
