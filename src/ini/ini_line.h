// The line grammar of a settings file of the usual INI shape, apart from any
// file: what kind a line is, the parts it spells (a section's name, a
// setting's key and value), how a key asked for is matched against a line,
// the truth of a value, and the text of a section header this code writes.
//
// Every function works on bytes as they stand: a line may be of any length
// (nothing is cut at 255 characters or elsewhere), NUL and every other byte
// are ordinary characters, and case is folded for the letters a-z only.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::ini {

// Every line this code writes ends like a DOS text line.
inline constexpr std::string_view kLineBreak = "\r\n";

// A raw line is what a binary read gave: its LF included when it has one, so
// that it can be copied back byte for byte. Its text is what a DOS text-mode
// read gives: the line without its LF and without the CR in front of that LF.
// A CR anywhere else, or at the end of a line without an LF, is text.
std::string_view lineText(std::string_view raw);
// False for the last line of a file that does not end in an LF.
bool hasLineBreak(std::string_view raw);

enum class LineKind {
  Blank,    // no text at all; a line of spaces is not blank
  Section,  // begins with "[": ends the section before it, whether or not it names one
  Comment,  // begins with ";"
  Setting,  // holds an "=" and begins with neither "[" nor ";"
  Other,    // anything else; it holds no key, but it is a line of its section
};

// A line's text taken apart.
struct IniLine {
  LineKind kind = LineKind::Blank;
  // A Section line that is "[" name "]", with nothing after it but spaces
  // and tabs, or a comment (";" and any text) after optional spaces and
  // tabs, is a header; `name` is then the text between the brackets. A
  // line that ends in "]" is "[" name "]" whole.
  bool header = false;
  std::string_view name;
  // Whether the text spells a key: every Setting, and a Comment that holds an
  // "=" (a comment is never loaded as a line, but a line set with that key
  // replaces it). `key` and `value` are then settingKey and settingValue.
  bool keyed = false;
  std::string_view key;
  std::string_view value;
};

LineKind classify(std::string_view text);
IniLine parseLine(std::string_view text);

// The key a line spells: its text before the first "=" (all of it when it has
// none), without the spaces and tabs at its end, which are spacing before the
// "="; its first character always stays.
std::string_view settingKey(std::string_view text);

// The value of a line: its text after the first "=", less the spaces right
// after the "="; tabs there and spaces at its end belong to it. "" without "=".
std::string_view settingValue(std::string_view text);

// Whether the line `text` holds the key asked for. The key asked for is cut
// like a line's key, at its first "=", but only spaces at its end are
// dropped: a tab there is part of the key. The line holds it when it begins
// with the key (a-z without regard to case), has an "=", and has only spaces
// and tabs between the key and its first "=".
bool holdsKey(std::string_view text, std::string_view asked);

// Whether the line `text` is the header of the section `name`: "[", the name
// (a-z without regard to case), "]", and after it nothing but spacing or a
// comment (IniLine::header).
bool isHeaderOf(std::string_view text, std::string_view name);

// Whether the line `text` looks like the header of the section `name` but
// is none: after optional spaces and tabs it begins with "[", the name (a-z
// without regard to case) and "]", and it is not isHeaderOf (spacing in
// front of it, or text after it that is no comment).
bool looksLikeHeaderOf(std::string_view text, std::string_view name);

// The header line of the section `name`, without a line break.
std::string headerLine(std::string_view name);

// What goes at the end of a file to start the section `name` there: a line
// break first when the file's last line has none, an empty line, the header.
// Every line of it ends in a line break.
std::string sectionStart(std::string_view name, bool endsWithoutBreak);

// The truth of a value: true when it begins with one of "Yy1tT", false when
// it begins with one of "Nn0fF"; an empty value is neither.
bool isTrueValue(std::string_view value);
bool isFalseValue(std::string_view value);

}  // namespace tarvelin::ini
