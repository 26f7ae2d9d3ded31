// IniFile::readSection: the section as openSection loads it, from a file
// that is only read, whatever it finds.
#include <gtest/gtest.h>

#include <filesystem>

#include "ini/ini_file.h"
#include "ini/settings_dir.h"

namespace tarvelin::testing {
namespace {

TEST(IniReadSection, LoadsTheSectionFoundInTheParent) {
  SettingsDir dir;
  const std::string text = "[Other]\r\nTRAFFIC_LOG=No\r\n[tarvelin]\r\n; note\r\nTRAFFIC_LOG=Yes\r\n"
                           "DAYS_LOGGED=3\r\n[Next]\r\nDAYS_LOGGED=9\r\n";
  dir.write("../KOVA.INI", text);
  IniFile ini(dir.os);
  EXPECT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), 1);
  EXPECT_EQ(std::filesystem::path(ini.filePath()), std::filesystem::path(dir.path("../KOVA.INI")).lexically_normal());
  EXPECT_EQ(ini.getValue("TRAFFIC_LOG"), "Yes");
  EXPECT_EQ(ini.getValue("DAYS_LOGGED"), "3");
  EXPECT_EQ(dir.read("../KOVA.INI"), text);
  EXPECT_FALSE(dir.exists("KOVA.INI"));
}

TEST(IniReadSection, TellsWhatOpenSectionWouldDoAndDoesNone) {
  SettingsDir dir;
  IniFile ini(dir.os);
  EXPECT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), -2);  // would be created
  EXPECT_FALSE(dir.exists("KOVA.INI"));

  dir.write("KOVA.INI", "[Other]\r\nKEY=1\r\n");
  EXPECT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), -1);  // would be appended
  EXPECT_EQ(dir.read("KOVA.INI"), "[Other]\r\nKEY=1\r\n");
  EXPECT_EQ(ini.getValue("KEY"), "");

  std::filesystem::remove(dir.path("KOVA.INI"));
  std::filesystem::create_directory(dir.path("KOVA.INI"));
  EXPECT_EQ(ini.readSection("KOVA.INI", "Tarvelin"), 0);  // there, but cannot be read
  EXPECT_TRUE(std::filesystem::is_directory(dir.path("KOVA.INI")));
}

}  // namespace
}  // namespace tarvelin::testing
