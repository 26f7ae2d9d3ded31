// Walks and repairs a packet file built from the input, with traffic logging
// off and on, and holds the result to what the walk promises: the file keeps
// its length; the only bytes that change lie in 24-byte headers that are now
// valid deleted headers on the chain; the chain is whole afterwards; logging
// changes neither the file nor the console; and a second pass finds nothing
// left to repair or delete.
//
// Input: a flags byte (bits 1-3 pick the working-memory sizes, bit 4 makes a
// recovery log exist), two bytes giving the length of a BBSDATA.NET image
// taken from the end of the input, then the packet file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "packets/packet_scope.h"
#include "fuzz_support.h"
#include "packets/analysis.h"
#include "packets/packet_header.h"

namespace {

using tarvelin::AnalysisLimits;
using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

AnalysisLimits limitsFor(unsigned choice) {
  AnalysisLimits l;
  switch (choice) {
    case 1: l.windowBytes = 24; break;
    case 2: l.windowBytes = 25; break;
    case 3: l.windowBytes = 61; break;
    case 4: l.windowBytes = 4096; l.recordBytes = 0; break;
    case 5: l.windowBytes = 100; l.recordBytes = 1; break;
    case 6: l.recordBytes = 11; break;
    case 7: l.recordBytes = 6; break;
    default: break;
  }
  return l;
}

struct Pass {
  std::string out;
  std::string bytes;
};

Pass analyse(const ScratchDir& dir, const std::string& image, const std::string& directory,
             bool withLog, bool trafficLog, const AnalysisLimits& limits) {
  dir.clear();
  dir.makeDir("NET");
  dir.write("NET/P1.NET", image);
  if (withLog) dir.write("NET/P1.LOG", "earlier\r\n");
  if (!directory.empty()) dir.write("NET/BBSDATA.NET", directory);

  QuietPlatform os;
  os.keepOut = true;
  os.clock = 851778000;
  tarvelin::Console console(os);
  tarvelin::NetworkView network;
  network.index = 0;
  network.name = "FUZZNET";
  network.directory = dir.path("NET/");
  network.ownSystemNumber = 1;
  tarvelin::HostData hostData;
  tarvelin::DailyTables daily;
  const tarvelin::PacketScope scope{os, console, network};
  tarvelin::TrafficCounter counter{hostData, daily, os, console, network};
  try {
    tarvelin::analyzePacketFile(scope, trafficLog ? &counter : nullptr, "P1.NET", limits);
  } catch (const tarvelin::RunEnd&) {
    FUZZ_CHECK(false, "the analysis ended the run");
  }
  Pass p;
  p.out = std::move(os.out);
  bool present = false;
  p.bytes = dir.read("NET/P1.NET", &present);
  FUZZ_CHECK(present, "the packet file is gone");
  if (withLog) FUZZ_CHECK(dir.read("NET/P1.LOG").rfind("earlier\r\n", 0) == 0, "the recovery log lost its start");
  return p;
}

tarvelin::PacketHeader headerAt(const std::string& f, uint64_t at) {
  return tarvelin::decodePacketHeader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f.data()) + at, tarvelin::kPacketHeaderSize));
}

// The chain of the file after the pass: every header valid, up to the end
// of the file or a tail too short for a header. Gives the offsets of its
// deleted headers.
std::vector<uint64_t> deletedHeaders(const std::string& f, bool& shortTail) {
  std::vector<uint64_t> deleted;
  shortTail = false;
  uint64_t at = 0;
  while (at < f.size()) {
    if (f.size() - at < tarvelin::kPacketHeaderSize) {
      shortTail = true;
      break;
    }
    tarvelin::PacketHeader h = headerAt(f, at);
    FUZZ_CHECK(tarvelin::isValidPacketHeader(h), "an invalid header is left on the chain");
    if (h.deleted()) deleted.push_back(at);
    at += h.span();
  }
  return deleted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;
  if (size < 3) return 0;
  const unsigned flags = data[0];
  size_t directoryLength = data[1] | (data[2] << 8);
  std::string rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  directoryLength = std::min(directoryLength, rest.size());
  std::string directory = rest.substr(rest.size() - directoryLength);
  std::string image = rest.substr(0, rest.size() - directoryLength);
  // Compressed files are the expansion's target; here the walk is.
  if (image.size() >= 4 && image.compare(0, 4, "\xFE\xFF\xFE\xFF") == 0) image[0] = '\xFD';
  const bool withLog = flags & 0x10;

  const Pass quiet = analyse(dir, image, directory, withLog, false, limitsFor((flags >> 1) & 7));
  const Pass logged = analyse(dir, image, directory, withLog, true, AnalysisLimits());
  FUZZ_CHECK(quiet.bytes == logged.bytes, "traffic logging changed what the pass wrote");
  FUZZ_CHECK(quiet.out == logged.out, "traffic logging changed the console");

  const std::string& after = quiet.bytes;
  FUZZ_CHECK(after.size() == image.size(), "the file changed its length");
  bool shortTail = false;
  std::vector<uint64_t> deleted = deletedHeaders(after, shortTail);
  if (shortTail)
    FUZZ_CHECK(quiet.out.find("File corrupted.  Not processing.\n") != std::string::npos,
               "a file ending inside a header was processed");
  for (size_t i = 0; i < image.size(); ++i) {
    if (image[i] == after[i]) continue;
    auto it = std::upper_bound(deleted.begin(), deleted.end(), static_cast<uint64_t>(i));
    FUZZ_CHECK(it != deleted.begin() && i < *(it - 1) + tarvelin::kPacketHeaderSize,
               "a byte outside the deleted headers changed");
  }

  const Pass again = analyse(dir, after, directory, false, false, AnalysisLimits());
  FUZZ_CHECK(again.bytes == after, "a second pass changed the file again");
  FUZZ_CHECK(again.out.find("Attempting recovery") == std::string::npos, "a second pass repaired again");
  return 0;
}
