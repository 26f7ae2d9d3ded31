// The analysis pass over one pending packet file: the chain of packets is
// walked once to repair it, count its live packets and, when traffic logging
// is on, its posts; then once more, from the first walk's record, to show
// each live packet and turn every repeated packet of main type 20 and minor
// type 0 into a deleted one.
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
  // The bytes of the first walk's record for the second (about two per
  // live packet), and how many packets of main type 20 and minor type 0 it
  // holds at most. 4 MiB records a 1 GiB file of packets of the usual sizes.
  size_t recordBytes = size_t{4} << 20;
  size_t recordedType20 = size_t{1} << 22;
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
// file's live count and the packet's main and minor types. The walk prints
// one for every packet, so the lines are put together by hand rather than
// through printf, which would cost more than the walk itself; the number
// counts up from 1 as lines are taken.
class ProgressLines {
 public:
  explicit ProgressLines(uint64_t liveCount);

  // The line of the packet with the current number; the number then moves on.
  // Valid until the next call.
  std::string_view next(uint16_t mainType, uint16_t minorType);
  // The same line written at `out`, which has room for kMaxLineBytes: the
  // end of the line. For a caller that gathers many lines into one write.
  static constexpr size_t kMaxLineBytes = 96;
  char* writeNext(char* out, uint16_t mainType, uint16_t minorType);
  uint64_t number() const { return number_; }

 private:
  void buildStart();
  void countUp();

  uint64_t number_ = 1;      // the number of the next line
  uint64_t lineNumber_ = 1;  // the number line_ shows
  uint64_t liveCount_;
  char line_[160] = {};       // "    Analyzing #<number>/<live count>,  Type=" and the types
  size_t digitsEnd_ = 0;      // where the number's digits end in line_
  size_t startLength_ = 0;    // where the types begin in line_
  // For writeNext, which writes the number from its value each time: the
  // count of its digits, the first number with one digit more (0: none
  // fits in 64 bits), and the part between the number and the types,
  // "/<live count>,  Type=", which is written once.
  size_t numberDigits_ = 1;
  uint64_t nextDigit_ = 10;
  char middle_[32] = {};
  size_t middleLength_ = 0;
};

}  // namespace tarvelin
