// Builds the sub-boards' network memberships from a host made of the input's
// files, through SUBS.XTR or through SUBS.DAT and the subscriber lists, and
// checks the tables for what every lookup relies on: each membership names a
// loaded sub-board and a network of the table, the grouping by sub-board is a
// permutation in table order, and the index answers like a linear search.
//
// Input, in pieces cut at "%%%": the network names, one a line (network i
// lives in NETi/); SUBS.DAT; SUBS.XTR ("-" alone: no SUBS.XTR); then any
// number of list files, each a first line "<network digit> <file name>" and
// the file's content.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/host_data.h"
#include "host/sub_boards.h"
#include "host/system_directory.h"
#include "core/console.h"
#include "core/fatal.h"
#include "host/host_records.h"

namespace {

using tarvelin::HostData;
using tarvelin::SubNetEntry;
using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

// Makes a zeroed record image and decodes it, so the network comes in through the real decoder.
// The name is cut at 15 bytes and the directory at 68, which leaves bytes 16 and 85 zero after the
// longest text each field takes.
tarvelin::NetworkRecord network(const std::string& name, const std::string& directory) {
  std::string r(tarvelin::NetworkRecord::kSize, '\0');
  std::memcpy(r.data() + 1, name.data(), std::min<size_t>(name.size(), 15));
  std::memcpy(r.data() + 17, directory.data(), std::min<size_t>(directory.size(), 68));
  r[86] = 1;
  return tarvelin::NetworkRecord::decode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(r.data()), r.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The directory outlives the call, so it has to be emptied before each input, or files of an
  // earlier input would take part in this one.
  static ScratchDir dir;
  const auto parts = tarvelin::fuzz::splitInput(data, size);
  dir.clear();
  dir.makeDir("DATA");

  QuietPlatform os;
  os.keepOut = true;
  tarvelin::Console console(os);
  HostData hostData;
  std::vector<tarvelin::NetworkRecord> networks;
  const std::string dataDir = dir.path("DATA/");

  std::string_view names = tarvelin::fuzz::partOr(parts, 0);
  size_t at = 0;
  // An empty line still counts as a network: "A", "", "B" give NET0, NET1 and NET2, the middle one
  // without a name. Names after the fourth are ignored.
  while (at < names.size() && networks.size() < 4) {
    size_t lf = names.find('\n', at);
    std::string name(names.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at));
    at = lf == std::string_view::npos ? names.size() : lf + 1;
    std::string sub = "NET" + std::to_string(networks.size()) + "/";
    dir.makeDir(sub);
    networks.push_back(network(name, dir.path(sub)));
  }
  // At least one network must exist, because the list files below pick theirs by a remainder of
  // networks.size().
  if (networks.empty()) {
    dir.makeDir("NET0");
    networks.push_back(network("TESTNET", dir.path("NET0/")));
  }

  dir.write("DATA/SUBS.DAT", tarvelin::fuzz::partOr(parts, 1));
  // An empty third piece is not "-", so it gives an empty SUBS.XTR rather than none.
  const bool extra = parts.size() > 2 && parts[2] != "-";
  if (extra) dir.write("DATA/SUBS.XTR", parts[2]);
  for (size_t i = 3; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    size_t lf = p.find('\n');
    std::string_view head = p.substr(0, lf);
    std::string_view body = lf == std::string_view::npos ? std::string_view() : p.substr(lf + 1);
    if (head.empty()) continue;
    // 48, the code of '0', divides by 1, 2, 3 and 4, so a digit below the network count picks the
    // network of that number. Others wrap round: with three networks '5' is 53 and picks 2. The
    // cast keeps bytes above 127 from turning negative.
    size_t net = static_cast<uint8_t>(head[0]) % networks.size();
    std::string name;
    // The space after the digit is dropped here along with path separators, so the file stays
    // inside its network's directory: "0 ../x.txt" becomes "..x.txt".
    for (char c : head.substr(1))
      if (((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') &&
          name.size() < 12)
        name.push_back(c);
    // Skips names left empty and those of dots alone, since "." and ".." are directories.
    if (name.find_first_not_of('.') == std::string::npos) continue;
    dir.write("NET" + std::to_string(net) + "/" + name, body);
  }

  try {
    // The sub-boards go first, as each membership refers to one by its index.
    tarvelin::loadSubBoards(hostData, os, console, dataDir);
    tarvelin::buildMemberships(hostData, os, console, networks, dataDir);
  } catch (const tarvelin::RunEnd&) {
    FUZZ_CHECK(false, "a readable SUBS.DAT ended the run");
  }

  const HostData& d = hostData;
  // A trailing part of a record is dropped: 130 bytes give two sub-boards, and the last 4 bytes
  // count for nothing.
  FUZZ_CHECK(d.subBoards.size() == tarvelin::fuzz::partOr(parts, 1).size() / 63, "not every whole record loaded");
  FUZZ_CHECK(d.subExtras.size() == d.subBoards.size(), "a record beside each sub-board");
  if (!extra) FUZZ_CHECK(os.out.empty(), "the SUBS.DAT form printed something");

  // The SUBS.DAT form, written plainly.
  if (!extra) {
    std::vector<std::pair<uint32_t, uint16_t>> expected;  // sub-board, type
    for (size_t sub = 0; sub < d.subBoards.size(); ++sub) {
      const auto& b = d.subBoards[sub];
      if (b.netType() == 0) continue;
      // The record's own network index counts only when bit 0x80 is set; otherwise the sub-board
      // belongs to network 0. An index outside the table yields no membership at all.
      int index = (b.netFlags() & 0x80) ? b.netIndex() : 0;
      if (index < 0 || static_cast<size_t>(index) >= networks.size()) continue;
      expected.emplace_back(static_cast<uint32_t>(sub), b.netType());
    }
    // The sizes must agree before the loop below may index both tables with the same i.
    FUZZ_CHECK(d.memberships.size() == expected.size(), "memberships of the SUBS.DAT form");
    for (size_t i = 0; i < expected.size(); ++i) {
      FUZZ_CHECK(d.memberships[i].subBoard == expected[i].first, "membership's sub-board");
      FUZZ_CHECK(d.memberships[i].typeNumber == expected[i].second, "membership's sub-type");
      FUZZ_CHECK(d.memberships[i].flags <= 3, "only the two list bits are set");
    }
  }

  // Indexed by sub-board below, which stays in range because subExtras was found to be as long as
  // subBoards.
  std::vector<uint32_t> perSub(d.subExtras.size(), 0);
  for (const SubNetEntry& e : d.memberships) {
    FUZZ_CHECK(e.subBoard < d.subBoards.size(), "a membership of no sub-board");
    FUZZ_CHECK(e.networkIndex >= 0 && static_cast<size_t>(e.networkIndex) < networks.size(),
               "a membership of no network");
    FUZZ_CHECK(e.typeName.size() <= 7, "a type name longer than seven");
    // Type number 0 is let through with whatever name it has, as only a nonzero number fixes the
    // name.
    if (e.typeNumber != 0) FUZZ_CHECK(e.typeName == std::to_string(e.typeNumber), "a numeric type's name");
    ++perSub[e.subBoard];
  }
  FUZZ_CHECK(d.membershipOrder.size() == d.memberships.size(), "the grouping holds every membership");
  // Equal sizes, run lengths that match the counts and no position seen twice together prove the
  // permutation. For memberships of sub-boards 0, 1, 0, the run of 0 must give positions 0 and 2,
  // and that of 1 position 1.
  std::vector<bool> seen(d.memberships.size(), false);
  for (size_t sub = 0; sub < d.subExtras.size(); ++sub) {
    const auto& x = d.subExtras[sub];
    FUZZ_CHECK(x.description.size() <= 60, "a description longer than sixty");
    FUZZ_CHECK(x.membershipCount == perSub[sub], "a sub-board's membership count");
    // Added in 64 bits, so that a huge firstMembership cannot wrap round and pass.
    FUZZ_CHECK(uint64_t{x.firstMembership} + x.membershipCount <= d.membershipOrder.size(),
               "a sub-board's run past the grouping");
    uint32_t last = 0;
    bool first = true;
    for (const SubNetEntry& e : d.membershipsOf(sub)) {
      // The position comes from the entry's address, so membershipsOf must hand out references
      // into the table itself, not copies.
      size_t pos = static_cast<size_t>(&e - d.memberships.data());
      FUZZ_CHECK(e.subBoard == sub, "a membership grouped under another sub-board");
      FUZZ_CHECK(!seen[pos], "a membership grouped twice");
      // The flag is needed because a run may start at position 0, which is not greater than the
      // initial last.
      FUZZ_CHECK(first || pos > last, "a sub-board's memberships out of table order");
      seen[pos] = true;
      last = static_cast<uint32_t>(pos);
      first = false;
    }
  }

  // The index against a linear search, for every pair in the table and a few
  // that are not.
  auto linear = [&](int16_t net, uint16_t type) -> const SubNetEntry* {
    // Type 0 finds nothing, even when the table holds entries with that number.
    if (type == 0) return nullptr;
    for (const SubNetEntry& e : d.memberships)
      if (e.networkIndex == net && e.typeNumber == type) return &e;
    return nullptr;
  };
  std::vector<std::pair<int16_t, uint16_t>> keys = {{0, 0}, {0, 1}, {1, 5}, {-1, 5}, {0, 65535}};
  for (const SubNetEntry& e : d.memberships) keys.emplace_back(e.networkIndex, e.typeNumber);
  // Pointers are compared, so when a network and type occur twice the index must return the
  // earlier entry, not merely an equal one.
  for (auto [net, type] : keys)
    FUZZ_CHECK(tarvelin::findMembership(d, net, type) == linear(net, type), "the index and the table disagree");

  tarvelin::buildHostedIndex(hostData);
  return 0;
}
