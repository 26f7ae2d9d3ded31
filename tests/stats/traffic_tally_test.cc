// A packet file's tally: what it adds to the daily tables is what recording
// each post in turn adds, and a cleared tally starts afresh.
#include <gtest/gtest.h>

#include <string>

#include "stats/daily_tables.h"
#include "stats/traffic_tally.h"
#include "stats_host.h"
#include "support/daily_posts.h"

namespace tarvelin::testing {
namespace {

// Posts of many sub-types (enough to make the tally's table grow several
// times) and systems, with repeats, wrapping counts and changing dests.
template <typename Post>
void posts(Post post) {
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 1500; ++i) {
      std::string name = i % 7 == 0 ? "" : std::to_string(i * 7919 % 100000);
      post(name, static_cast<uint8_t>(1 + (i + round) % 2), static_cast<uint16_t>(i * 31 % 70000),
           static_cast<uint32_t>(i), i % 3 == 0);
    }
  }
  for (int i = 0; i < 70000; ++i) post("WRAP", kDestThru, 5, 1, false);
  post("LONGNAME9", kDestLocal, 65535, 0xFFFFFFFF, true);
}

TEST(TrafficTally, AddsWhatRecordingEachPostAdds) {
  StatsHost one, tallied;
  one.os.set(1995, 3, 5);
  tallied.os.set(1995, 3, 5);
  posts([&](const std::string& name, uint8_t dest, uint16_t system, uint32_t bytes, bool through) {
    recordSubTypePost(one.daily, one.os, one.network, name, dest);
    recordSystemPost(one.daily, one.os, one.network, system, bytes, through);
  });
  TrafficTally tally;
  subTypePost(tally, "GONE", kDestLocal);  // cleared before the file's posts
  tally.systems.add(systemCharge(77, 1, false));
  tally.clear();
  EXPECT_TRUE(tally.subTypes.empty() && tally.systems.empty());
  posts([&](const std::string& name, uint8_t dest, uint16_t system, uint32_t bytes, bool through) {
    subTypePost(tally, name, dest);
    tally.systems.add(systemCharge(system, bytes, through));
  });
  addTally(tallied.daily, tallied.os, tallied.network, tally);
  ASSERT_TRUE(saveSubTypeTable(one.daily, one.os, one.network));
  ASSERT_TRUE(saveSystemTable(one.daily, one.os, one.network));
  ASSERT_TRUE(saveSubTypeTable(tallied.daily, tallied.os, tallied.network));
  ASSERT_TRUE(saveSystemTable(tallied.daily, tallied.os, tallied.network));
  EXPECT_EQ(tallied.get("SUBD0305.DAT"), one.get("SUBD0305.DAT"));
  EXPECT_EQ(tallied.get("COND0305.DAT"), one.get("COND0305.DAT"));
  // 1,285 numbered names, the empty one, WRAP and LONGNAM.
  EXPECT_EQ(one.get("SUBD0305.DAT").size(), 11u * 1288);
}

}  // namespace
}  // namespace tarvelin::testing
