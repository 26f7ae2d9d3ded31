// The analysis pass over one pending packet file, in two walks over its chain
// of packets: the first repairs the chain and counts its live packets (and,
// when traffic logging is on, its posts); the second shows each live packet
// and turns every repeated packet of main type 20 and minor type 0 into a
// deleted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "packets/packet_scope.h"

namespace tarvelin {

// The sizes of the analysis's working memory. The defaults are what the run
// uses; tests shrink them to reach the edges of each.
struct AnalysisLimits {
  // The read window over the packet file.
  size_t windowBytes = size_t{1} << 18;
  // The bytes of the first walk's record for the second (two per live
  // packet, more for a few): 4 MiB record a 1 GiB file of packets of the
  // usual sizes.
  size_t recordBytes = size_t{4} << 20;
};

// Analyses the packet file `name` (a bare name) of the selected network's
// directory, counting its posts into `counter` when traffic logging is on
// (null when it is off). The file is opened at `target`: its own path, or
// for a link within the directory the path of the file it leads to
// (packetFileTarget); never through a link. Ends the run (RunEnd) when the
// file cannot be opened, or is no plain file.
void analyzePacketFile(const PacketScope& scope, TrafficCounter* counter, const std::string& name,
                       const std::string& target, const AnalysisLimits& limits = AnalysisLimits());
// The same, for a name that is opened as it stands.
void analyzePacketFile(const PacketScope& scope, TrafficCounter* counter, const std::string& name,
                       const AnalysisLimits& limits = AnalysisLimits());

// The progress lines of the second walk, one per live packet:
// "    Analyzing #%lu/%lu,  Type=%hu-%-10hu\r" with the packet's number, the
// file's live count and the packet's main and minor types. The walk writes
// one for every packet, so the lines are put together by hand rather than
// through printf, which would cost more than the walk itself; the number
// counts up from 1.
class ProgressLines {
 public:
  explicit ProgressLines(uint64_t liveCount);

  // Writes the next line at `out`, which has room for kMaxLineBytes, and
  // returns its end; the number then moves on.
  static constexpr size_t kMaxLineBytes = 96;
  char* write(char* out, uint16_t mainType, uint16_t minorType);

 private:
  uint64_t number_ = 1;
  size_t numberDigits_ = 1;
  uint64_t nextPowerOfTen_ = 10;  // the first number with one digit more; 0: none in 64 bits
  char middle_[32] = {};          // "/<live count>,  Type=", the same on every line
  size_t middleLength_ = 0;
};

}  // namespace tarvelin
