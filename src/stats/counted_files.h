// What the runs of a network have counted since its processor last started:
// per packet file, its name, the length it had, the offset counted up to and
// a digest of the bytes the count read (countDigest). A run that ends
// without starting the processor (it could not be started, or the run was
// killed after its saves) leaves the files pending; the next run counts only
// what lies past that offset in a file whose bytes up to it are unchanged,
// so no post is counted twice. The state is saved with the day's tables, in
// one commit (saveDayTables), and dropped as soon as the processor has
// started: a processor that started has taken, or will take, what was
// counted, and a file it leaves behind is counted again, as always.
//
// On disk, TARVELIN.CNT in the network directory: one line per file,
// "LENGTH OFFSET DIGEST NAME" with the numbers in decimal and the digest in
// 16 hexadecimal digits, each line ending in CR LF.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace tarvelin {

struct CountedFile {
  std::string name;     // the bare name the listing gave
  uint64_t length = 0;  // the file's length when it was counted
  uint64_t offset = 0;  // counted up to here: the end of its chain
  uint64_t digest = 0;  // of the bytes the count read up to `offset`
  bool operator==(const CountedFile&) const = default;
};

// The state as a run works with it: what the runs before it counted, by
// file name, and what it counts itself, in the order it walks the files.
struct CountedFiles {
  std::unordered_map<std::string, CountedFile> before;
  std::vector<CountedFile> now;
};

// The names of the state in `directory`, and of its temporary file while it
// is written.
std::string countedStateName(const std::string& directory);
std::string countedStateTemporary(const std::string& directory);

// The state's text, and the state read back from it (lines that do not
// read as a file's are passed over).
std::string encodeCountedFiles(std::span<const CountedFile> files);
std::vector<CountedFile> decodeCountedFiles(std::string_view text);

// A file the program makes under its own name, opened for reading by that
// name alone: null when it is not there.
std::unique_ptr<platform::File> openOwnFile(platform::Platform& os, const std::string& path);

// The state of `directory` as a run finds it: none when there is none.
std::vector<CountedFile> loadCountedFiles(platform::Platform& os, const std::string& directory);

// The digest the count keeps of the bytes it reads, fed a piece at a time:
// each piece, its length included, changes it in a way that depends on
// everything fed before.
class CountDigest {
 public:
  void add(std::span<const uint8_t> bytes);
  // A packet header's ten fields, as its 24 bytes would: every packet of
  // every counted file comes here, so the fields are mixed as they stand
  // rather than read from memory again. Inline for that reason.
  void addHeader(uint16_t toSystem, uint16_t toUnit, uint16_t fromSystem, uint16_t fromUnit, uint16_t mainType,
                 uint16_t minorType, uint16_t listCount, uint32_t timeStamp, uint32_t length, uint16_t reserved) {
    mix(uint64_t{toSystem} | uint64_t{toUnit} << 16 | uint64_t{fromSystem} << 32 | uint64_t{fromUnit} << 48);
    mix(uint64_t{mainType} | uint64_t{minorType} << 16 | uint64_t{listCount} << 32 |
        uint64_t{timeStamp & 0xFFFF} << 48);
    mix(uint64_t{timeStamp >> 16} | uint64_t{length} << 16 | uint64_t{reserved} << 48);
  }
  uint64_t value() const { return state_; }

 private:
  void mix(uint64_t w) {
    state_ = std::rotl(state_ ^ w, 29) * 0x9E3779B97F4A7C15u;
    state_ ^= state_ >> 32;
  }
  uint64_t state_ = 0x9E3779B97F4A7C15u;
};

// Drops the state of `directory`: the processor has started, and what was
// counted is its to take.
void dropCountedFiles(platform::Platform& os, const std::string& directory);

}  // namespace tarvelin
