// The last component of a path.
#include "common/path.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvelin {
namespace {

struct BaseCase {
  std::string name;
  // Taken purely as text: no file or directory of this name is created for the test.
  std::string path;
  std::string base;
};

class BaseName : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseName, IsWhatFollowsTheLastSlash) { EXPECT_EQ(baseName(GetParam().path), GetParam().base); }

// The result starts one past the last '/': in "/bbs/net/P1.NET" that slash is at index 8, so the
// name starts at 9. When the slash is the final character nothing follows it and the result is
// empty. The doubled backslash in the source is a single one in the string, and it does not split
// the path.
INSTANTIATE_TEST_SUITE_P(
    Path, BaseName,
    ::testing::Values(BaseCase{"Empty", "", ""},
                      BaseCase{"BareName", "P1.NET", "P1.NET"},
                      BaseCase{"AbsolutePath", "/bbs/net/P1.NET", "P1.NET"},
                      BaseCase{"RelativePath", "net/SUBD0314.DAT", "SUBD0314.DAT"},
                      BaseCase{"DirectoryWithItsSlash", "/bbs/net/", ""},
                      BaseCase{"Root", "/", ""},
                      BaseCase{"DirectoryWithoutItsSlash", "/bbs/net", "net"},
                      BaseCase{"BackslashBelongsToTheName", "net\\P1.NET", "net\\P1.NET"},
                      BaseCase{"DoubledSlash", "net//P1.NET", "P1.NET"}),
    [](const ::testing::TestParamInfo<BaseCase>& p) { return p.param.name; });

}  // namespace
}  // namespace tarvelin
