// The utilities of the readers of the host files that a run goes on
// without (SUBS.XTR, the subscriber lists, BBSDATA.NET, CALLOUT.NET): their
// open, which tells a missing file from one that is there but cannot be
// read, a whole file in one buffer (read by fileio/whole_file.h), and
// in-place splitting of that buffer into lines and words.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fileio/shared_file.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "core/console.h"

namespace tarvelin {

// Opens the host file `path` for reading through the shared open (which
// waits while another node holds the file). Null when it cannot be opened.
// A missing file is passed over in silence, as the run goes on without it;
// one that is there all the same (a directory at its name, no permission,
// not a plain file, held by another node for longer than the wait) is
// named on `console`, one line on standard error: the run goes on as if it
// were missing.
fileio::Handle openHostFile(platform::Platform& os, Console& console, const std::string& path);

// Names on `console` the host file `path`, open, whose read failed for the
// system's reason `reason` (taken right after the failure; empty when the
// system gave none): the run goes on as if it were missing.
void reportHostFileReadError(Console& console, const std::string& path, const std::string& reason);

// The whole content of the host file `path`, opened by openHostFile and
// read without text translation. None when the file is missing, and when
// it cannot be opened or read, which is named on `console` as above. The
// content may hold any byte; the string's own terminator follows it, so a
// line split from it in place is always NUL-terminated.
std::optional<std::string> loadTextFile(platform::Platform& os, Console& console, const std::string& path);

// Ends the word that starts at `at` (at the first NUL, space or tab, which is
// overwritten with NUL) and returns the start of the next word, after any
// further spaces and tabs. At the end of the line it returns the position of
// the line's NUL, so every later word is empty.
char* splitWord(char* at);

// Cuts `text` in place into the pieces between runs of the `separators` and
// of NUL bytes, and calls `visit(char* piece)` for each, in order; each piece
// is NUL-terminated and non-empty. A NUL byte in a host text file thus ends
// its line or word and nothing more: what follows it is still read.
template <class Visit>
void forEachPiece(std::string& text, std::string_view separators, Visit visit) {
  // A table of the separating bytes: a look-up per byte of files that run
  // to hundreds of kilobytes, rather than a search of the separators.
  std::array<bool, 256> separating{};
  separating[0] = true;
  for (char c : separators) separating[static_cast<unsigned char>(c)] = true;
  auto isSeparator = [&](char c) { return separating[static_cast<unsigned char>(c)]; };
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && isSeparator(text[i])) ++i;
    if (i == n) break;
    size_t start = i;
    while (i < n && !isSeparator(text[i])) ++i;
    if (i < n) text[i++] = '\0';
    visit(text.data() + start);
  }
}

// Lines: separated by CR and LF (runs of them, so no line is empty).
template <class Visit>
void forEachLine(std::string& text, Visit visit) {
  forEachPiece(text, "\r\n", visit);
}

// Words of a list file: separated by spaces, tabs, CRs and LFs.
template <class Visit>
void forEachListWord(std::string& text, Visit visit) {
  forEachPiece(text, " \t\r\n", visit);
}

}  // namespace tarvelin
