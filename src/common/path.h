// The parts of a path that the program names in its messages and matches
// against file-name patterns.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin {

// The last component of `path`: what follows its last separator ('/', and on
// Windows also '\'; platform/names.h), or the whole path when it has none.
// A path that ends in a separator has an empty last component.
std::string baseName(std::string_view path);

}  // namespace tarvelin
