// One section of a text settings file of the usual INI shape: [name] header
// lines, each followed by KEY=value setting lines. The grammar of a line is
// ini/ini_line.h; this class holds the file operations on top of it. It finds
// the file in the current directory or the one above, creates it when it is
// missing, appends the section with default lines when the section is
// missing, loads up to 30 setting lines of the section, answers lookups by
// key, and can change or add lines and write the section back in place.
//
// The file usually belongs to other programs as well, so the class is careful
// with it: it is read as text (CR LF or a bare LF ends a line) and every line
// this class writes ends in CR LF, but lines it does not change keep their
// bytes exactly, line end included, whatever their length or content (NUL
// bytes too). A file that exists is never emptied or created anew, only
// appended to or rewritten from the section on.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileio/shared_file.h"
#include "platform/platform.h"
#include "platform/stream.h"

namespace tarvelin {

class IniFile {
 public:
  static constexpr int kSlots = 30;

  // Called by openSection after it appended the section; its result goes
  // into openSection's result.
  using Hook = std::function<int16_t(IniFile&)>;

  // Every slot empty, no section, no path, not dirty.
  explicit IniFile(platform::Platform& os);
  // Releases the lines; never writes the file (closeSection does that).
  ~IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Opens the section `sectionName` of the file `fileName`, found by
  // locateFile or else created in the current directory with the two comment
  // lines of a new file. When the file has no header line "[sectionName]"
  // (letters a-z compared without regard to case, nothing else on the line),
  // the section is appended at the end of the file: an empty line, the
  // header, then `defaultLines` in order. Then up to 30 setting lines of the
  // section are loaded, skipping comments (";" first) and empty lines; the
  // section ends before the next line that begins with "[".
  // Result: 1 when the section was found; when it was appended, -1 without a
  // hook and -1 - hook(*this) with one; 0 when the file could not be opened,
  // created or appended to, or memory ran out (the lines loaded so far stay).
  // A file that exists but cannot be opened (held by another node for longer
  // than the retry, a directory, no permission) is never created anew.
  // Lines still held from an earlier openSection are dropped unwritten.
  int openSection(const std::string& fileName, const std::string& sectionName,
                  const std::vector<std::string>& defaultLines = {}, const Hook& hook = {});

  // Loads the section as openSection does, but only reads: nothing is
  // created, appended or written. Result: 1 when the section was found and
  // loaded; -1 when the file has no such section (openSection would append
  // it); -2 when no file is found (openSection would create it); 0 when the
  // file exists but cannot be read, or memory ran out.
  int readSection(const std::string& fileName, const std::string& sectionName);

  // The line in slot `index` (its text without the line break), also left in
  // the value buffer; an index outside 0..29 or an empty slot gives "".
  const std::string& lineAt(int index);

  // True when a file `fileName` exists in the current directory or else in
  // its parent; `filePath` then holds its full path. Otherwise false and
  // `filePath` unchanged. An absolute name is taken as it stands.
  bool locateFile(const std::string& fileName);

  // The first slot whose line holds the key (ini::holdsKey: `key` is cut at
  // any "=" and loses the spaces at its end; a line holds it when it begins
  // with it, a-z without regard to case, then has only spaces and tabs up to
  // its first "="), or -1.
  int findKey(std::string_view key) const;

  // The key's value (ini::settingValue: the line's text after its first "=",
  // less the spaces right after the "="). A missing key gives
  // `fallback`, or "" when that is empty. The result lives in the value
  // buffer, overwritten by the next getValue or lineAt; when `out` is given
  // it receives a copy.
  const std::string& getValue(std::string_view key, std::string* out = nullptr,
                              std::string_view fallback = {});

  // The truth of the key's value (ini::isTrueValue, ini::isFalseValue: it
  // begins with one of "Yy1tT", or one of "Nn0fF"). A missing key is neither.
  bool isTrue(std::string_view key);
  bool isFalse(std::string_view key);

  // Replaces the line that holds the key of `line` (ini::settingKey: its text
  // before the first "=", without the spaces and tabs at its end), or puts `line`
  // into the first empty slot. Marks the section dirty when anything changed.
  // False when no slot is free or no memory is left; nothing changes then.
  bool setLine(std::string_view line);

  // Writes the section back when it is dirty (see the rewrite in the source),
  // then releases every line and forgets the section. A file that cannot be
  // opened again is left as it is.
  void closeSection();

  // What the latest openSection or readSection saw of the whole file, for
  // naming the lines that no lookup reads. Lines count from 1. Left empty
  // when the file could not be read to its end or memory ran out.
  struct Survey {
    int headerLine = 0;              // the section's header (the one loaded); 0 when the file has none
    std::vector<int> slotLines;      // the line of each loaded slot, in slot order
    int firstUnloadedLine = 0;       // the section's first setting line past the 30 loaded; 0 when none
    std::vector<int> repeatedHeaders;  // further headers of the section, whose lines are not read
    // Lines that look like the section's header but are none
    // (ini::looksLikeHeaderOf), with their text.
    std::vector<std::pair<int, std::string>> lookalikeHeaders;
  };
  const Survey& survey() const { return survey_; }

  const std::string& filePath() const { return filePath_; }
  const std::string& sectionName() const { return sectionName_; }
  bool dirty() const { return dirty_; }
  // The number of slots holding a line; slots fill from 0 without gaps.
  int lineCount() const { return static_cast<int>(count_); }

 private:
  // Which slots the rewrite has written so far.
  using Written = std::array<bool, kSlots>;

  void release();
  fileio::Stream openOrCreate(const std::string& fileName, bool& writable, bool& created);
  void loadLines(platform::Stream& file);
  void surveyFile(platform::Stream& file);
  bool rewrite();
  bool writeSection(platform::Stream& file, bool brokenOff, platform::Stream& oldText,
                    platform::Stream& newText) const;
  bool writeSectionLine(platform::Stream& out, std::string_view raw, Written& written) const;
  bool writeRemainingSlots(platform::Stream& out, const Written& written) const;

  platform::Platform& os_;
  std::string sectionName_;
  std::string valueBuffer_;
  std::string filePath_;
  bool dirty_ = false;
  std::array<std::string, kSlots> lines_;
  size_t count_ = 0;
  Survey survey_;
};

}  // namespace tarvelin
