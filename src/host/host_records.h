// The host's two configuration records: CONFIG.DAT, of which the program reads
// only the data directory, and one record of NETWORKS.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/le.h"

namespace tarvelin {

struct ConfigRecord {
  static constexpr size_t kSize = 5660;
  static constexpr size_t kDataDirectoryAt = 204;
  std::array<uint8_t, kSize> bytes{};

  // The data directory: the text from offset 204 up to its NUL, or up to the
  // end of the record when it holds none.
  std::string dataDirectory() const {
    return getText(bytes, kDataDirectoryAt, kSize - kDataDirectoryAt);
  }
};

struct NetworkRecord {
  static constexpr size_t kSize = 100;
  std::array<uint8_t, kSize> bytes{};  // the record as the file holds it
  std::string networkName;             // offset 1, 16 bytes
  std::string networkDirectory;        // offset 17, 69 bytes
  uint16_t ownSystemNumber = 0;        // offset 86

  static NetworkRecord decode(std::span<const uint8_t> record) {
    NetworkRecord r;
    for (size_t i = 0; i < kSize; ++i) r.bytes[i] = record[i];
    r.networkName = getText(record, 1, 16);
    r.networkDirectory = getText(record, 17, 69);
    r.ownSystemNumber = getU16(record, 86);
    return r;
  }
};

}  // namespace tarvelin
