#include "packets/post_traffic.h"

namespace tarvelin {

std::string postSubType(const PacketHeader& header, std::span<const uint8_t> bodyStart) {
  SubTypeText room;
  return std::string(postSubTypeInto(header, bodyStart, room));
}

std::string_view postSubTypeInto(const PacketHeader& header, std::span<const uint8_t> bodyStart,
                                 SubTypeText& room) {
  size_t n = 0;
  if (header.mainType != 26) {
    // The minor type in decimal: at most five digits.
    char digits[5];
    unsigned rest = header.minorType;
    do {
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    for (size_t i = 0; i < n; ++i) room[i] = digits[n - 1 - i];
    return {room.data(), n};
  }
  for (; n < kSubTypeNameBytes && n < bodyStart.size() && bodyStart[n] != 0; ++n)
    room[n] = static_cast<char>(bodyStart[n]);
  return {room.data(), n};
}

}  // namespace tarvelin
