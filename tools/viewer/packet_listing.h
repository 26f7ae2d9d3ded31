// The read-only listing of a packet file: every header of the chain as the
// meter's first pass meets it, whether it is valid and which rules it
// breaks, what the meter would make of damage, and for a compressed file
// its container blocks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "viewer/exit_codes.h"
#include "viewer/input.h"
#include "packets/packet_header.h"

namespace tarvelin::viewer {

struct PacketListOptions {
  bool stopAtInvalid = false;  // end at the first invalid header instead of following the recovery
  bool expand = false;         // list the packets inside a compressed file too
};

// What a listing met; the listing itself goes to the stream.
struct PacketListSummary {
  bool compressed = false;
  uint64_t headers = 0;       // headers read, valid or not
  uint64_t live = 0;          // valid headers that are not deleted
  uint64_t deleted = 0;
  uint64_t invalid = 0;
  uint64_t posts = 0;
  uint64_t repeatedType20 = 0;
  bool shortTail = false;     // the file ends inside a header
  bool cutShort = false;      // the last packet runs past the end of the file
  uint64_t blocks = 0;        // container blocks, for a compressed file
  bool containerDamaged = false;
};

// The faults of `header` (as headerFaults gives them) in words, in the order
// of the rule; empty for none.
std::vector<std::string> faultTexts(HeaderFaults faults, const PacketHeader& header);

// Lists the file `source` (named `name` in the listing and the messages).
// Damage goes into `problems` as kExitDamaged.
PacketListSummary listPacketFile(ByteSource& source, const std::string& name,
                                 const PacketListOptions& options, std::ostream& out,
                                 Problems& problems);

}  // namespace tarvelin::viewer
