// Expands a compressed packet file built from the input (the four signature
// bytes, then the input) and holds the result against a plain reading of the
// container: on success the file holds exactly the expanded blocks, on
// failure it is byte for byte what it was; TEMP.NET never stays behind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/le.h"
#include "dcl/explode.h"
#include "packets/packet_scope.h"
#include "fuzz_support.h"
#include "packets/compressed.h"

namespace {

using tarvelin::fuzz::QuietPlatform;
using tarvelin::fuzz::ScratchDir;

// The container read as plainly as it can be: the expansion, or none when
// the file cannot be expanded.
bool model(const std::string& file, std::string& expanded) {
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(file[at]); };
  const int64_t total = static_cast<int64_t>(file.size());
  if (total < 6) return false;
  int64_t position = 6 + (u8(4) | (u8(5) << 8));
  if (position > total) return false;
  while (position < total) {
    if (position + 5 > total) return false;
    const size_t at = static_cast<size_t>(position);
    const uint32_t length = u8(at + 1) | (u8(at + 2) << 8) | (u8(at + 3) << 16) |
                            (static_cast<uint32_t>(u8(at + 4)) << 24);
    if (position + 5 + static_cast<int64_t>(length) > total) return false;
    const std::string block = file.substr(at + 5, length);
    if (u8(at) == 0) {
      expanded += block;
    } else {
      size_t read = 0;
      auto in = [&](uint8_t* buf, size_t want) {
        size_t n = std::min(want, block.size() - read);
        std::copy_n(block.data() + read, n, buf);
        read += n;
        return n;
      };
      auto out = [&](const uint8_t* buf, size_t n) {
        expanded.append(reinterpret_cast<const char*>(buf), n);
        return true;
      };
      if (tarvelin::dcl::explode(in, out) != tarvelin::dcl::ExplodeResult::Ok) return false;
    }
    position += 5 + static_cast<int64_t>(length);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir dir;
  dir.clear();
  dir.makeDir("NET");

  const std::string file = std::string("\xFE\xFF\xFE\xFF", 4) + std::string(reinterpret_cast<const char*>(data), size);
  dir.write("NET/P1.NET", file);

  QuietPlatform os;
  tarvelin::Console console(os);
  tarvelin::NetworkView network;
  network.index = 0;
  network.name = "FUZZNET";
  network.directory = dir.path("NET/");
  const tarvelin::PacketScope scope{os, console, network};

  const bool ok = tarvelin::expandCompressedFile(scope, dir.path("NET/P1.NET"));

  std::string expected;
  const bool expectedOk = model(file, expected);
  FUZZ_CHECK(ok == expectedOk, "the expansion's verdict differs from the container's reading");
  bool present = false;
  const std::string after = dir.read("NET/P1.NET", &present);
  FUZZ_CHECK(present, "the packet file is gone");
  if (ok) {
    FUZZ_CHECK(after == expected, "the expanded file differs from the expanded blocks");
  } else {
    FUZZ_CHECK(after == file, "a failed expansion changed the file");
  }
  FUZZ_CHECK(!dir.exists("NET/TEMP.NET"), "TEMP.NET was left behind");
  return 0;
}
