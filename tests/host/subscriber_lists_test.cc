// The subscriber lists that complete the memberships of the SUBS.DAT form.
#include "host/subscriber_lists.h"

#include "host/host_fixture.h"
#include "host/sub_boards.h"

namespace tarvelin::testing {
namespace {

class SubscriberLists : public HostDataTest {
 protected:
  // Builds the memberships from SUBS.DAT records, with no SUBS.XTR.
  void build(const std::vector<std::string>& records) {
    writeSubBoards(records);
    loadSubBoards(data, os, console, dataDirectory);
    buildMemberships(data, os, console, networks, dataDirectory);
  }
  const SubNetEntry& entry(size_t sub) { return data.membershipsOf(sub)[0]; }
};

TEST_F(SubscriberLists, AllowAndPublicListsSetFlagBits) {
  host.write("NET2/ALLOW.NET", "5 0 abc\r\n");
  host.write("NET2/SUBS.PUB", std::string("\t7\0" "5", 4));
  host.write("NET/SUBS.PUB", "-65531\n");  // wraps to 5
  build({subBoard(5, 0x80, 1), subBoard(5, 0x80, 1), subBoard(5), subBoard(7, 0x80, 1), subBoard(9, 0x80, 1)});
  EXPECT_EQ(entry(0).flags, 3u);  // only the first membership of network 1 and sub-type 5
  EXPECT_EQ(entry(1).flags, 0u);
  EXPECT_EQ(entry(2).flags, 2u);
  EXPECT_EQ(entry(3).flags, 2u);
  EXPECT_EQ(entry(4).flags, 0u);
  EXPECT_EQ(os.out, "");
}

TEST_F(SubscriberLists, HostListNamesTheHost) {
  host.write("NET2/NNALL.NET", "  5 300 extra words\r\n\t6\t301\n7\n8 400\n8 401\nabc 9\n0 12\n");
  build({subBoard(5, 0x80, 1), subBoard(6, 0x80, 1), subBoard(7, 0x80, 1), subBoard(8, 0x80, 1), subBoard(8)});
  EXPECT_EQ(entry(0).hostSystem, 300);
  EXPECT_EQ(entry(1).hostSystem, 301);
  EXPECT_EQ(entry(2).hostSystem, 0);    // a sub-type alone names no host
  EXPECT_EQ(entry(3).hostSystem, 401);  // the later line wins
  EXPECT_EQ(entry(4).hostSystem, 0);    // another network's list
}

TEST_F(SubscriberLists, TypeHostFilesForMembershipsStillWithoutHost) {
  host.write("NET2/NNALL.NET", "5 300\n7\n");
  host.write("NET2/NN7.NET", "host 345\r\n");
  host.write("NET2/NN5.NET", "77");       // for the second membership of sub-type 5
  host.write("NET2/NN9.NET", "system -42 or 43");
  host.write("NET2/NN10.NET", "no digits");
  host.write("NET/NN11.NET", "500");      // network 0's directory, not network 1's
  host.write("NET3/NN12.NET", std::string("\0\0" "88", 4));
  build({subBoard(5, 0x80, 1), subBoard(5, 0x80, 1), subBoard(7, 0x80, 1), subBoard(9, 0x80, 1),
         subBoard(10, 0x80, 1), subBoard(11, 0x80, 1), subBoard(12, 0x80, 2), subBoard(13, 0x80, 1)});
  EXPECT_EQ(entry(0).hostSystem, 300);
  EXPECT_EQ(entry(1).hostSystem, 77);
  EXPECT_EQ(entry(2).hostSystem, 345);
  EXPECT_EQ(entry(3).hostSystem, 42);  // everything before the first digit is skipped
  EXPECT_EQ(entry(4).hostSystem, 0);
  EXPECT_EQ(entry(5).hostSystem, 0);
  EXPECT_EQ(entry(6).hostSystem, 88);
  EXPECT_EQ(entry(7).hostSystem, 0);   // no file: hosted here
  EXPECT_EQ(os.opens.count("NET2/NN5.NET"), 1u);
  EXPECT_EQ(os.opens.count("NET/NN11.NET"), 0u);
}

TEST_F(SubscriberLists, EveryNetworkIsRead) {
  setNetworks({{"A", "NA/", 1}, {"B", "NB/", 2}}, 1);
  host.write("NA/ALLOW.NET", "5");
  host.write("NB/NNALL.NET", "6 9");
  build({subBoard(5), subBoard(6, 0x80, 1)});
  EXPECT_EQ(entry(0).flags, 1u);
  EXPECT_EQ(entry(1).hostSystem, 9);
}

TEST_F(SubscriberLists, NotReadWithoutNetworkedSubBoards) {
  host.write("NET/ALLOW.NET", "5");
  build({subBoard(0), subBoard(0)});
  EXPECT_TRUE(data.memberships.empty());
  EXPECT_EQ(os.opens.count("NET/ALLOW.NET"), 0u);
}

}  // namespace
}  // namespace tarvelin::testing
