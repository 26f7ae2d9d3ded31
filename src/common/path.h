// The parts of a path that the program names in its messages and matches
// against file-name patterns.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// The last component of `path`: what follows its last '/', or the whole path
// when it has none. A path that ends in '/' has an empty last component.
std::string baseName(std::string_view path);

}  // namespace tarvelin
