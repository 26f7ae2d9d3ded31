#include "host/subscriber_lists.h"

#include <optional>
#include <string_view>

#include "common/format.h"
#include "common/number.h"
#include "host/sub_boards.h"
#include "host/text_file.h"

namespace tarvelin {

namespace {

uint16_t toUnsigned16(std::string_view text) { return static_cast<uint16_t>(toNumber16(text)); }

// Sets `bit` on the first membership of network `network` for every sub-type
// that the list file at `path` holds.
void applyListFile(HostData& data, platform::Platform& os, Console& console, const std::string& path,
                   int16_t network, uint32_t bit) {
  std::optional<std::string> text = loadTextFile(os, console, path);
  if (!text) return;
  forEachListWord(*text, [&](char* word) {
    if (SubNetEntry* entry = findMembership(data, network, toUnsigned16(word))) entry->flags |= bit;
  });
}

// NNALL.NET: a line per sub-type, the sub-type and then its host's number. A
// later line for the same sub-type overrides an earlier one.
void applyHostList(HostData& data, platform::Platform& os, Console& console, const std::string& path,
                   int16_t network) {
  std::optional<std::string> text = loadTextFile(os, console, path);
  if (!text) return;
  forEachLine(*text, [&](char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    char* hostWord = splitWord(line);
    if (SubNetEntry* entry = findMembership(data, network, toUnsigned16(line)))
      entry->hostSystem = toUnsigned16(hostWord);
  });
}

// NN<type>.NET: the first run of digits anywhere in the file is the host.
void applyTypeHostFile(platform::Platform& os, Console& console, std::span<const NetworkRecord> networks,
                       SubNetEntry& entry) {
  const NetworkRecord& network = networks[static_cast<size_t>(entry.networkIndex)];
  std::string path = format("%sNN%u.NET", network.networkDirectory.c_str(), entry.typeNumber);
  std::optional<std::string> text = loadTextFile(os, console, path);
  if (!text) return;
  size_t digit = text->find_first_of("0123456789");
  entry.hostSystem = digit == std::string::npos ? 0 : toUnsigned16(std::string_view(*text).substr(digit));
}

}  // namespace

void applySubscriberLists(HostData& data, platform::Platform& os, Console& console,
                          std::span<const NetworkRecord> networks) {
  for (size_t i = 0; i < networks.size(); ++i) {
    const std::string& directory = networks[i].networkDirectory;
    auto network = static_cast<int16_t>(i);
    applyListFile(data, os, console, directory + "ALLOW.NET", network, 1);
    applyListFile(data, os, console, directory + "SUBS.PUB", network, 2);
    applyHostList(data, os, console, directory + "NNALL.NET", network);
  }
  for (SubNetEntry& entry : data.memberships)
    if (entry.typeNumber != 0 && entry.hostSystem == 0) applyTypeHostFile(os, console, networks, entry);
}

}  // namespace tarvelin
