/*
 * Scans back from the end to the last separator: "NET/A.DAT" gives "A.DAT".
 */
#include "common/path.h"

#include "platform/names.h"

namespace tarvelin {

std::string baseName(std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !platform::isPathSeparator(path[i - 1])) --i;
  return std::string(path.substr(i));
}

}  // namespace tarvelin
