#include "hostdata/text_file.h"

#include "fileio/shared_file.h"

namespace tarvelin {

std::string readWholeFile(platform::File& file) {
  std::string bytes;
  int64_t position = file.tell();
  int64_t length = file.size();
  if (position >= 0 && length > position) {
    bytes.resize(static_cast<size_t>(length - position));
    int64_t got = file.read(bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  // A file that grew since its length was taken is read to its end.
  char more[4096];
  for (int64_t got; (got = file.read(more, sizeof more)) > 0;) bytes.append(more, static_cast<size_t>(got));
  return bytes;
}

std::optional<std::string> loadTextFile(platform::Platform& os, const std::string& path) {
  fileio::Handle file = fileio::openHandle(os, path, platform::Access::ReadOnly);
  if (!file) return std::nullopt;
  std::string text = readWholeFile(*file);
  fileio::closeHandle(file);
  return text;
}

char* splitWord(char* at) {
  while (*at != '\0' && *at != ' ' && *at != '\t') ++at;
  if (*at != '\0') *at++ = '\0';
  while (*at == ' ' || *at == '\t') ++at;
  return at;
}

}  // namespace tarvelin
