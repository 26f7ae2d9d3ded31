#include "host/sub_boards.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/ascii.h"
#include "common/format.h"
#include "common/number.h"
#include "fileio/whole_file.h"
#include "core/fatal.h"
#include "fileio/shared_file.h"
#include "host/subscriber_lists.h"
#include "host/text_file.h"

namespace tarvelin {

namespace {

constexpr size_t kMaxDescription = 60;
constexpr size_t kMaxTypeName = 7;

// The network table by name, compared without regard to the case of a-z;
// the first network of a name wins. A nameless network is never named.
class NetworkNames {
 public:
  explicit NetworkNames(std::span<const NetworkRecord> networks) {
    for (size_t i = 0; i < networks.size(); ++i)
      if (!networks[i].networkName.empty())
        byName_.emplace(upperAscii(networks[i].networkName), static_cast<int16_t>(i));
  }
  std::optional<int16_t> find(std::string_view name) const {
    if (name.empty()) return std::nullopt;
    auto it = byName_.find(upperAscii(name));
    if (it == byName_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, int16_t> byName_;
};

// Reads SUBS.XTR: "!" selects a sub-board, "@" gives it a description, "#"
// its flags, and each "$" line adds a membership to the sub-board selected
// when that line is read. Any other line is ignored.
void readExtraFile(HostData& data, Console& console, std::span<const NetworkRecord> networks, std::string& text) {
  NetworkNames names(networks);
  // The selected sub-board, -1 for none.
  int64_t selected = -1;
  forEachLine(text, [&](char* line) {
    switch (line[0]) {
      case '!': {
        // Sub-board positions are not bound to 16 bits here, so the number
        // keeps all 32 bits of the conversion: !65536 names no sub-board
        // rather than wrapping around to sub-board 0.
        int32_t number = toNumber(line + 1);
        selected = number >= 0 && static_cast<size_t>(number) < data.subBoards.size() ? number : -1;
        break;
      }
      case '@':
        if (selected >= 0) {
          SubExtra& extra = data.subExtras[static_cast<size_t>(selected)];
          extra.description.assign(line + 1, strnlen(line + 1, kMaxDescription));
        }
        break;
      case '#':
        if (selected >= 0)
          data.subExtras[static_cast<size_t>(selected)].flags = static_cast<uint32_t>(toNumber(line + 1));
        break;
      case '$': {
        if (selected < 0) break;
        char* networkWord = line + 1;
        char* typeWord = splitWord(networkWord);
        std::optional<int16_t> network = names.find(networkWord);
        if (!network || *typeWord == '\0') {
          console.print("Unknown network '%s' in SUBS.XTR\n", networkWord);
          break;
        }
        char* flagsWord = splitWord(typeWord);
        char* hostWord = splitWord(flagsWord);
        char* trailingWord = splitWord(hostWord);
        splitWord(trailingWord);
        SubNetEntry entry;
        entry.networkIndex = *network;
        entry.typeName.assign(typeWord, strnlen(typeWord, kMaxTypeName));
        entry.typeNumber = static_cast<uint16_t>(toNumber16(entry.typeName));
        if (entry.typeNumber != 0) entry.typeName = format("%u", entry.typeNumber);
        entry.flags = static_cast<uint32_t>(toNumber(flagsWord));
        entry.hostSystem = static_cast<uint16_t>(toNumber16(hostWord));
        entry.trailingNumber = static_cast<uint16_t>(toNumber16(trailingWord));
        entry.subBoard = static_cast<uint32_t>(selected);
        data.memberships.push_back(std::move(entry));
        break;
      }
      default:
        break;
    }
  });
}

// The SUBS.DAT form: at most one membership per sub-board, from its network
// index and sub-type. Returns how many sub-boards are networked at all,
// including those whose network index names no network.
size_t readSubBoardNetworks(HostData& data, std::span<const NetworkRecord> networks) {
  size_t networked = 0;
  for (size_t sub = 0; sub < data.subBoards.size(); ++sub) {
    const SubBoardRecord& board = data.subBoards[sub];
    if (board.netType() == 0) continue;
    ++networked;
    int index = (board.netFlags() & 0x80) ? board.netIndex() : 0;
    if (index < 0 || static_cast<size_t>(index) >= networks.size()) continue;
    SubNetEntry entry;
    entry.networkIndex = static_cast<int16_t>(index);
    entry.typeNumber = board.netType();
    entry.typeName = format("%u", entry.typeNumber);
    entry.subBoard = static_cast<uint32_t>(sub);
    data.memberships.push_back(std::move(entry));
  }
  return networked;
}

// Groups the memberships by sub-board (keeping table order within each) and
// indexes the first of each network and sub-type.
void indexMemberships(HostData& data) {
  for (const SubNetEntry& e : data.memberships) ++data.subExtras[e.subBoard].membershipCount;
  uint32_t next = 0;
  for (SubExtra& extra : data.subExtras) {
    extra.firstMembership = next;
    next += extra.membershipCount;
  }
  data.membershipOrder.assign(data.memberships.size(), 0);
  std::vector<uint32_t> filled(data.subExtras.size(), 0);
  for (uint32_t at = 0; at < data.memberships.size(); ++at) {
    uint32_t sub = data.memberships[at].subBoard;
    data.membershipOrder[data.subExtras[sub].firstMembership + filled[sub]++] = at;
  }
  data.membershipByKey.clear();
  data.membershipByKey.reserve(data.memberships.size());
  for (uint32_t at = 0; at < data.memberships.size(); ++at) {
    const SubNetEntry& e = data.memberships[at];
    if (e.typeNumber != 0)
      data.membershipByKey.emplace(HostData::membershipKey(e.networkIndex, e.typeNumber), at);
  }
}

}  // namespace

void loadSubBoards(HostData& data, platform::Platform& os, Console& console, const std::string& dataDirectory) {
  data.subBoards.clear();
  std::string path = dataDirectory + "SUBS.DAT";
  fileio::Handle file = fileio::openHandle(os, path, platform::Access::ReadOnly);
  if (!file) {
    console.print("\n%s not found.\n", path.c_str());
    console.warn("%s not found with traffic logging on: mail not handed off (exit code 1); restore "
                 "it, or set TRAFFIC_LOG=No in KOVA.INI", path.c_str());
    throw RunEnd::exit(1, false);
  }
  std::string image = readToEnd<std::string>(*file);
  fileio::closeHandle(file);
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  size_t count = image.size() / SubBoardRecord::kSize;
  data.subBoards.reserve(count);
  for (size_t i = 0; i < count; ++i)
    data.subBoards.push_back(
        SubBoardRecord::decode(bytes.subspan(i * SubBoardRecord::kSize, SubBoardRecord::kSize)));
}

void buildMemberships(HostData& data, platform::Platform& os, Console& console,
                      std::span<const NetworkRecord> networks, const std::string& dataDirectory) {
  data.subExtras.assign(data.subBoards.size(), SubExtra{});
  data.memberships.clear();
  data.membershipOrder.clear();
  data.membershipByKey.clear();
  if (std::optional<std::string> extra = loadTextFile(os, console, dataDirectory + "SUBS.XTR")) {
    // With SUBS.XTR present it alone says what is carried where: the
    // sub-types of SUBS.DAT and the subscriber lists are not consulted.
    readExtraFile(data, console, networks, *extra);
    indexMemberships(data);
    return;
  }
  if (readSubBoardNetworks(data, networks) == 0) return;
  indexMemberships(data);
  applySubscriberLists(data, os, console, networks);
}

namespace {
const uint32_t* membershipPosition(const HostData& data, int16_t networkIndex, uint16_t typeNumber) {
  if (typeNumber == 0) return nullptr;
  auto it = data.membershipByKey.find(HostData::membershipKey(networkIndex, typeNumber));
  return it == data.membershipByKey.end() ? nullptr : &it->second;
}
}  // namespace

SubNetEntry* findMembership(HostData& data, int16_t networkIndex, uint16_t typeNumber) {
  const uint32_t* at = membershipPosition(data, networkIndex, typeNumber);
  return at ? &data.memberships[*at] : nullptr;
}

const SubNetEntry* findMembership(const HostData& data, int16_t networkIndex, uint16_t typeNumber) {
  const uint32_t* at = membershipPosition(data, networkIndex, typeNumber);
  return at ? &data.memberships[*at] : nullptr;
}

}  // namespace tarvelin
