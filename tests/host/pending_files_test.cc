// The pending packet files of a network directory, as the run and the
// viewer's check both find them: P*.NET entries of the one "*.NET" listing,
// in its order, each with where the run opens it.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/host_setup.h"
#include "platform/native_platform.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

struct Seen {
  std::string name;
  std::optional<std::string> target;
  bool operator==(const Seen&) const = default;
};

TEST(PendingFiles, ThePacketFilesOfTheListingWithWhereEachIsOpened) {
  TempHost host;
  host.write("NET/P2.NET", "");
  host.write("NET/P1.NET", "");
  host.write("NET/TEMP.NET", "");   // an expansion's leftover: listed, not pending
  host.write("NET/PX.DAT", "");     // not a packet file
  host.write("NET/SKIPPED.NET", "");
  host.write("OUTSIDE.NET", "");
  std::filesystem::create_symlink(host.path("OUTSIDE.NET"), host.path("NET/P3.NET"));
  std::filesystem::create_symlink("P1.NET", host.path("NET/P4.NET"));
  platform::NativePlatform os;
  const std::string dir = host.path("NET/");
  const std::string home = os.canonicalPath(dir);
  const std::vector<platform::Platform::FoundFile> listed = listNetworkFiles(os, dir);
  std::vector<std::string> names;
  for (const auto& f : listed) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"P1.NET", "P2.NET", "P3.NET", "P4.NET", "SKIPPED.NET", "TEMP.NET"}));

  struct Case {
    const char* name;
    std::function<bool(const std::string&)> skip;
    std::vector<Seen> seen;
  } cases[] = {
      {"every one",
       {},
       {{"P1.NET", dir + "P1.NET"}, {"P2.NET", dir + "P2.NET"}, {"P3.NET", std::nullopt}, {"P4.NET", home + "/P1.NET"}}},
      {"those the caller passes over left out",
       [](const std::string& name) { return name == "P2.NET" || name == "P3.NET"; },
       {{"P1.NET", dir + "P1.NET"}, {"P4.NET", home + "/P1.NET"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Seen> seen;
    forEachPendingFile(os, dir, listed, c.skip,
                       [&seen](const std::string& name, const std::optional<std::string>& target) {
                         seen.push_back({name, target});
                       });
    EXPECT_EQ(seen.size(), c.seen.size());
    for (size_t i = 0; i < std::min(seen.size(), c.seen.size()); ++i) {
      EXPECT_EQ(seen[i].name, c.seen[i].name);
      EXPECT_EQ(seen[i].target.value_or("<none>"), c.seen[i].target.value_or("<none>")) << seen[i].name;
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
