// How a run ends, and the two services that end it from anywhere below the
// entry: the file-error reporter and the guarded allocation. Fatal paths
// throw `RunEnd`; the run catches it at its entry, releases everything and
// returns the outcome, which the entry carries out. Nothing below the entry
// exits the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/alloc.h"
#include "driver/run_context.h"

namespace tarvelin {

struct Outcome {
  enum class Kind { HandOff, Exit };
  Kind kind = Kind::HandOff;
  int16_t networkNumber = 0;  // handed on as ".%d"
  int exitCode = 0;           // for Kind::Exit

  static Outcome handOff(int16_t number) { return {Kind::HandOff, number, 0}; }
  static Outcome exit(int code) { return {Kind::Exit, 0, code}; }
};

// Thrown to end the run early; `releaseAll` is run by the entry unless the
// outcome says it must not be (a missing sub-board file ends without it).
class RunEnd {
 public:
  RunEnd(Outcome outcome, bool release) : outcome_(outcome), release_(release) {}
  const Outcome& outcome() const { return outcome_; }
  bool release() const { return release_; }

 private:
  Outcome outcome_;
  bool release_;
};

enum class FileErrorForm { CannotOpen, NotFound };

// Prints "\n" and "Cannot open %s.\n" or "%s not found.\n" with the path.
// When fatal, the run then ends with the clean-up and the hand-off.
void reportFileError(RunContext& ctx, const std::string& path, FileErrorForm form, bool fatal);

// A zeroed block of `size` bytes. A size of 0 or below is refused like a
// refusal of the heap: either throws OutOfMemory with the size asked for.
std::vector<uint8_t> guardedAlloc(int32_t size);

// The out-of-memory message, "\nOut of memory (needed %ld bytes).\n".
std::string outOfMemoryMessage(long size);
// Prints that message without taking memory from the heap.
void printOutOfMemory(platform::Platform& os, long size);

}  // namespace tarvelin
