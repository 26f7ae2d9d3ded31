// Repair of a packet chain broken by a damaged header: the damaged stretch
// becomes one deleted packet, so that every walk steps over it to the next
// packet that can be read, or to the end of the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "packets/packet_scope.h"
#include "platform/file.h"

namespace tarvelin {

// How far past a damaged header the search for the next valid header looks.
inline constexpr size_t kRecoveryWindow = 49152;

// Where the search of a window found the next packet.
struct RecoverySearch {
  bool found = false;
  uint64_t skipped = 0;   // bytes between the end of the damaged header and the next packet
  bool toEnd = false;     // the deleted packet reaches the end of the file
};

// The search on its own, on the `window` bytes read from offset `start` (the
// end of the damaged header) of a file of `length` bytes: the first offset at
// which a whole valid header lies in the window. A found packet that would
// run past the end of the file is taken for damage too: the deleted packet
// then reaches the end of the file. A deleted packet's length is 32 bits:
// when the stretch is longer, the deleted packet takes what it can hold and
// the walk repairs again where it ends.
RecoverySearch searchRecoveryWindow(std::span<const uint8_t> window, uint64_t start,
                                    uint64_t length);

// Repairs the chain at `badOffset`, where the header of the open packet file
// `name` (a bare name in the selected network's directory) is not valid: writes
// a deleted header there whose body spans the damaged bytes, reports the
// repair on the console and appends it to the file's recovery log. Returns
// whether the deleted header was written whole. When the bytes after the
// damaged header cannot be read, nothing is written or logged: the line is
// ended, standard error says why, and the answer is false.
bool recoverPacketChain(const PacketScope& scope, const std::string& name, platform::File& file,
                        uint64_t badOffset);

// Appends the log's header line and `repairLine` to the recovery log of the
// packet file `name` (P1.NET: P1.LOG), when that log already exists.
void appendRecoveryLog(const PacketScope& scope, const std::string& name, const std::string& repairLine);

// The log header line's date text: "Jan 05 1996, 13:04:06" from the last
// write of TARVELIN.EXE in the current directory; empty when it cannot be
// opened.
std::string programDateText(platform::Platform& os);

}  // namespace tarvelin
