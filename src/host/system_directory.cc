/*
 * Loads the selected network's system directory and derives from it two tables indexed by system
 * number: a record position and a route word. The lookups here load first and then read a table,
 * and loadedFor tells later lookups whose tables are held. The rest indexes the hosted sub-boards,
 * counts call-outs and frees the tables. Unreadable input leaves empty tables or a zero count.
 */
#include "host/system_directory.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "common/sub_type_name.h"
#include "fileio/shared_file.h"
#include "host/text_file.h"

namespace tarvelin {

namespace {
// One slot for each uint16_t value, 0 to 65535, so a lookup can index the tables without a range
// check.
constexpr size_t kSystemNumbers = 65536;
}  // namespace

void releaseSystemDirectory(SystemDirectory& dir) {
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  std::vector<uint8_t>().swap(dir.image);
  std::vector<SystemRecord>().swap(dir.records);
  std::vector<int32_t>().swap(dir.byNumber);
  std::vector<uint32_t>().swap(dir.routeByNumber);
  dir.loadedFor.reset();
}

void loadSystemDirectory(SystemDirectory& dir, platform::Platform& os, Console& console,
                         const NetworkView& network) {
  releaseSystemDirectory(dir);
  if (network.ownSystemNumber == 0) return;
  // Read whole, as the host's text files are.
  if (std::optional<std::string> read = loadTextFile(os, console, network.directory + "BBSDATA.NET")) {
    const std::string& bytes = *read;
    // Positions are signed 32 bits; a directory beyond that is not a
    // network's.
    size_t count = std::min<size_t>(bytes.size() / SystemRecord::kSize, INT32_MAX);
    // Bytes after the last whole record are left out, as the division above rounds down.
    dir.image.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count * SystemRecord::kSize));
    dir.records.reserve(count);
    for (size_t i = 0; i < count; ++i) dir.records.push_back(SystemRecord::decode(dir.recordBytes(i)));
    dir.byNumber.assign(kSystemNumbers, -1);
    for (size_t i = 0; i < count; ++i) {
      const SystemRecord& r = dir.records[i];
      // The first routed record of a number wins: if records 3 and 8 both carry number 12, slot 12
      // keeps 3, but it takes 8 when record 3 has no route.
      if (r.nextHop != SystemRecord::kNoRoute && dir.byNumber[r.systemNumber] < 0)
        dir.byNumber[r.systemNumber] = static_cast<int32_t>(i);
    }
    dir.routeByNumber.assign(kSystemNumbers, 0);
    for (size_t n = 0; n < kSystemNumbers; ++n) {
      if (dir.byNumber[n] < 0) continue;
      const SystemRecord& r = dir.records[static_cast<size_t>(dir.byNumber[n])];
      // kRouted is set even when nextHop is 0, so a routed system never reads as the 0 of no
      // route. Hop count 1 and next hop 5 give kRouted | kNeighbour | 5.
      dir.routeByNumber[n] = SystemDirectory::kRouted | (r.hopCount == 1 ? SystemDirectory::kNeighbour : 0) | r.nextHop;
    }
  }
  dir.loadedFor = network.index;
}

int32_t systemIndexAfterLoad(SystemDirectory& dir, platform::Platform& os, Console& console,
                             const NetworkView& network, uint16_t systemNumber) {
  loadSystemDirectory(dir, os, console, network);
  // Empty after a failed read or with own system number 0; indexing would then run past the end.
  if (dir.byNumber.empty()) return -1;
  return dir.byNumber[systemNumber];
}

uint32_t systemRouteAfterLoad(SystemDirectory& dir, platform::Platform& os, Console& console,
                              const NetworkView& network, uint16_t systemNumber) {
  loadSystemDirectory(dir, os, console, network);
  if (dir.routeByNumber.empty()) return 0;
  return dir.routeByNumber[systemNumber];
}

void buildHostedIndex(HostData& data) {
  data.hostedIndex.clear();
  for (size_t sub = 0; sub < data.subExtras.size(); ++sub) {
    MembershipRange ms = data.membershipsOf(sub);
    if (std::any_of(ms.begin(), ms.end(), [](const SubNetEntry& e) { return e.hostSystem == 0; }))
      data.hostedIndex.push_back(static_cast<uint32_t>(sub));
  }
  data.hostedByType.clear();
  // Room for every membership of the hosted sub-boards at most: no rehash
  // while thousands go in.
  size_t hostedMemberships = 0;
  for (uint32_t sub : data.hostedIndex) hostedMemberships += data.subExtras[sub].membershipCount;
  data.hostedByType.reserve(hostedMemberships);
  for (uint32_t sub : data.hostedIndex) {
    for (const SubNetEntry& e : data.membershipsOf(sub)) {
      // Loaded type names are at most 7 characters; a longer one could never
      // equal a post's sub-type, which is no longer.
      if (e.hostSystem != 0 || e.typeName.size() > SubTypeName::kMax) continue;
      // try_emplace keeps an existing entry and hostedIndex ascends, so the lowest sub-board wins:
      // when 4 and 9 host the same type on one network, the key maps to 4.
      data.hostedByType.try_emplace(HostData::HostedTypeKey{e.networkIndex, SubTypeName(e.typeName)}, sub);
    }
  }
  if (data.hostedIndex.empty()) {
    // Nothing is hosted here: classification never looks at a sub-board, so
    // the tables go now. The memberships stay until the end of the run.
    std::vector<SubBoardRecord>().swap(data.subBoards);
    std::vector<SubExtra>().swap(data.subExtras);
    std::vector<uint32_t>().swap(data.membershipOrder);
    std::vector<uint32_t>().swap(data.hostedIndex);
  }
}

void countCallOuts(HostData& data, platform::Platform& os, Console& console, const NetworkView& network) {
  // Cleared first, so the early returns below leave 0 and not an earlier count.
  data.callOutCount = 0;
  const std::string path = network.directory + "CALLOUT.NET";
  fileio::Handle in = openHostFile(os, console, path);
  if (!in) return;
  size_t count = 0;
  char chunk[16384];
  int64_t got = 0;
  // A one-byte mark cannot straddle two chunks, so each chunk is counted alone. The loop also ends
  // on a negative result, which is told apart below.
  while ((got = in->read(chunk, sizeof chunk)) > 0)
    count += static_cast<size_t>(std::count(chunk, chunk + got, '@'));
  // The reason is the failed read's, asked before the close.
  std::string reason = got < 0 ? os.errorText() : std::string();
  fileio::closeHandle(in);
  if (got < 0) {
    reportHostFileReadError(console, path, reason);
    return;
  }
  data.callOutCount = count;
}

void releaseHostData(HostData& data) {
  releaseSystemDirectory(data.directory);
  std::vector<SubBoardRecord>().swap(data.subBoards);
  std::vector<SubExtra>().swap(data.subExtras);
  std::vector<SubNetEntry>().swap(data.memberships);
  std::vector<uint32_t>().swap(data.membershipOrder);
  std::unordered_map<uint32_t, uint32_t>().swap(data.membershipByKey);
  std::vector<uint32_t>().swap(data.hostedIndex);
  decltype(data.hostedByType)().swap(data.hostedByType);
  data.callOutCount = 0;
}

}  // namespace tarvelin
