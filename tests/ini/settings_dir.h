// A settings directory for tests of IniFile and the run settings: a
// temporary directory with a HOST/ subdirectory that stands as the current
// directory, and a platform whose current directory, clock and delay the test
// sets. The current directory of the test process itself is never changed.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/posix_platform.h"
#include "support/files.h"

namespace tarvelin::testing {

class SettingsPlatform : public platform::PosixPlatform {
 public:
  std::string directory;  // what currentDirectory() gives, ending in "/"
  platform::DateTime clock{2024, 3, 5, 7, 8, 9, 2};  // Tue Mar  5 07:08:09 2024
  int delays = 0;

  std::string currentDirectory() override { return directory; }
  platform::DateTime now() override { return clock; }
  void delay(int) override { ++delays; }  // the retry goes on without waiting
};

class SettingsDir {
 public:
  SettingsDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "tarvelin-settings-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    base_ = tmpl + "/";
    std::filesystem::create_directories(base_ + "HOST");
    os.directory = base_ + "HOST/";
  }
  ~SettingsDir() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  SettingsDir(const SettingsDir&) = delete;
  SettingsDir& operator=(const SettingsDir&) = delete;

  // Paths relative to HOST/; "../NAME" is in its parent.
  std::string path(const std::string& rel) const { return os.directory + rel; }
  void write(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + rel);
  }
  std::string read(const std::string& rel) const {
    return readFileBytes(path(rel)).value_or("<missing>");
  }
  bool exists(const std::string& rel) const { return std::filesystem::exists(path(rel)); }

  SettingsPlatform os;

 private:
  std::string base_;
};

}  // namespace tarvelin::testing
