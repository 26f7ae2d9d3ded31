/*
 * Reads whole files into memory and splits their text into words in place, overwriting separators
 * in the caller's buffer.
 */
#include "hostdata/text_file.h"

#include "common/whole_file.h"
#include "fileio/shared_file.h"

namespace tarvelin {

std::optional<std::string> loadTextFile(platform::Platform& os, const std::string& path) {
  fileio::Handle file = fileio::openHandle(os, path, platform::Access::ReadOnly);
  if (!file) return std::nullopt;
  std::string text = readToEnd<std::string>(*file);
  fileio::closeHandle(file);
  return text;
}

char* splitWord(char* at) {
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  // At the end of the text the pointer stays on the terminator, so further calls yield empty
  // words.
  if (*at != '\0') *at++ = '\0';
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

}  // namespace tarvelin
