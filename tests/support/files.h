// Files on disk read whole by the tests, through the standard library: what
// the program wrote is checked independently of the program's own reader.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvelin::testing {

// The bytes of the file at `path`; none when it cannot be opened.
inline std::optional<std::string> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// One of the imploded-format fixtures (tests/fixtures/implode/); a missing
// one ends the test with an exception that names it.
inline std::string implodeFixture(const std::string& name) {
  std::optional<std::string> bytes = readFileBytes(std::string(TARVELIN_FIXTURES) + "/implode/" + name);
  if (!bytes) throw std::runtime_error("missing fixture " + name);
  return *bytes;
}

}  // namespace tarvelin::testing
