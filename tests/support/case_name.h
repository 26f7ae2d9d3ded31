// Names for the cases of parameterised tests, from their descriptions.
#pragma once

#include <string>
#include <string_view>

namespace tarvelin::testing {

// `text` as a test name: letters and digits kept, every run of other
// characters one underscore, none at either end ("deleted, toUnit 32768"
// gives "deleted_toUnit_32768").
inline std::string caseName(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += '_';
    gap = false;
    out += c;
  }
  return out;
}

}  // namespace tarvelin::testing
