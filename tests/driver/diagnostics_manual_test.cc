// Every line the meter can print on standard error through Console::warn is
// listed in tarvelin(1) DIAGNOSTICS: each fixed piece of its format text (the
// words between the printf directives) stands in the manual page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tarvelin::testing {
namespace {

constexpr const char* kReadmeMacro = "TARVELIN_README";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The manual page as its text reads: escapes for quotes and hyphens undone,
// font changes dropped, lines joined by spaces.
std::string manualText() {
  std::string roff = readFile(std::filesystem::path(TARVELIN_SOURCE_DIR) / "man" / "tarvelin.1.in");
  std::string text;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff.compare(i, 4, "\\(dq") == 0) {
      text += '"';
      i += 3;
    } else if (roff.compare(i, 2, "\\-") == 0) {
      text += '-';
      i += 1;
    } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
      i += 2;
    } else {
      text += roff[i] == '\n' ? ' ' : roff[i];
    }
  }
  return text;
}

// The C string literals of one warn( call, concatenated and unescaped; the
// README's place, which the build fills in (TARVELIN_README), stands as a
// directive, "%s".
std::string literalOf(const std::string& literals) {
  std::string out;
  bool inside = false;
  for (size_t i = 0; i < literals.size(); ++i) {
    char c = literals[i];
    if (!inside) {
      if (literals.compare(i, std::strlen(kReadmeMacro), kReadmeMacro) == 0) out += "%s";
      inside = c == '"';
      continue;
    }
    if (c == '"') {
      inside = false;
    } else if (c == '\\' && i + 1 < literals.size()) {
      char escaped = literals[++i];
      out += escaped == 'n' ? '\n' : escaped;
    } else {
      out += c;
    }
  }
  return out;
}

struct Warning {
  std::string file;
  std::string format;
};

// The format texts of every Console::warn call, and of the lines written
// straight to standard error as "tarvelin: " + path + "...".
std::vector<Warning> warningsOfTheSources() {
  std::vector<Warning> found;
  const std::regex call(R"re(\bwarn\(\s*((?:(?:"(?:[^"\\]|\\.)*"|TARVELIN_README)\s*)+))re");
  const std::regex built(R"re("tarvelin: " \+ \w+ \+ ("(?:[^"\\]|\\.)*"))re");
  const std::filesystem::path sources = std::filesystem::path(TARVELIN_SOURCE_DIR) / "src";
  for (const auto& e : std::filesystem::recursive_directory_iterator(sources)) {
    if (e.path().extension() != ".cc") continue;
    const std::string source = readFile(e.path());
    for (const std::regex* pattern : {&call, &built})
      for (std::sregex_iterator m(source.begin(), source.end(), *pattern), end; m != end; ++m)
        found.push_back({e.path().filename().string(), literalOf((*m)[1].str())});
  }
  return found;
}

TEST(DiagnosticsManual, EveryWarningIsListed) {
  const std::string manual = manualText();
  ASSERT_NE(manual.find("DIAGNOSTICS"), std::string::npos);
  const std::vector<Warning> warnings = warningsOfTheSources();
  // The run's warnings: start failures, tables, settings, packets, the lock.
  EXPECT_GE(warnings.size(), 15u);
  const std::regex directive("%[-+ #0-9.]*(?:ll|l|z)?[a-z]");
  for (const Warning& w : warnings) {
    for (std::sregex_token_iterator piece(w.format.begin(), w.format.end(), directive, -1), end; piece != end;
         ++piece) {
      std::string text = piece->str();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.size() < 6) continue;  // a separator such as ": "
      EXPECT_NE(manual.find(text), std::string::npos)
          << w.file << ": \"" << text << "\" of \"" << w.format << "\" is not in tarvelin(1)";
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
