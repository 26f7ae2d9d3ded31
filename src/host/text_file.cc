/*
 * Opens and reads the host files that a run can do without, and splits words in place. Loading
 * goes through the shared open, which already reports a file that is there but will not open, so
 * the loader itself reports only failed reads. Both kinds of failure end in the same console
 * warning.
 */
#include "host/text_file.h"

#include "fileio/whole_file.h"
#include "fileio/shared_file.h"

namespace tarvelin {

namespace {

void reportUnreadable(Console& console, const std::string& path, const char* reason) {
  console.warn("%s cannot be read (%s); the run goes on as if it were missing", path.c_str(), reason);
}

}  // namespace

fileio::Handle openHostFile(platform::Platform& os, Console& console, const std::string& path) {
  fileio::Handle file = fileio::openHandle(os, path, platform::Access::ReadOnly);
  // Existence is asked only after a failed open, so a missing file returns null here without a
  // warning.
  if (file || !fileio::fileExists(os, path)) return file;
  // The platform opens no directory; listing it tells one from the rest.
  bool directory = os.directoryAccess(path) != platform::OpenStatus::NotFound;
  reportUnreadable(console, path,
                   directory ? "a directory stands at its name"
                             : "it cannot be opened: no permission, not a plain file, or held by another node");
  return nullptr;
}

void reportHostFileReadError(Console& console, const std::string& path, const std::string& reason) {
  reportUnreadable(console, path, reason.empty() ? "a read failed" : reason.c_str());
}

std::optional<std::string> loadTextFile(platform::Platform& os, Console& console, const std::string& path) {
  fileio::Handle file = openHostFile(os, console, path);
  if (!file) return std::nullopt;
  bool failed = false;
  std::string text = readToEnd<std::string>(*file, &failed);
  // The reason is the failed call's, asked before the close.
  std::string reason = failed ? os.errorText() : std::string();
  fileio::closeHandle(file);
  if (failed) {
    reportHostFileReadError(console, path, reason);
    return std::nullopt;
  }
  return text;
}

char* splitWord(char* at) {
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  // The step past the end happens only when a separator was overwritten. "AB  12" becomes "AB"
  // with 12 returned; "AB" alone returns its own NUL, so repeated calls stay there.
  if (*at != '\0') *at++ = '\0';
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

}  // namespace tarvelin
