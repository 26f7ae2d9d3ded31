// How a run ends. Fatal paths anywhere below the entry throw `RunEnd`; the run
// catches it at its entry, releases what the end asks for and returns the
// outcome, which `main` carries out. Nothing below the entry exits the process.
#pragma once

#include <cstdint>

namespace tarvelin {

struct Outcome {
  enum class Kind { HandOff, Exit };
  Kind kind = Kind::HandOff;
  int16_t networkNumber = 0;  // handed on as ".%d"
  int exitCode = 0;           // for Kind::Exit

  static Outcome handOff(int16_t number) { return {Kind::HandOff, number, 0}; }
  static Outcome exit(int code) { return {Kind::Exit, 0, code}; }
};

// Thrown to end the run early: a hand-off, or an exit with its code.
// `releaseAll` is run by the entry unless the end says it must not be (a
// missing sub-board file ends without it). A hand-off carries no number:
// it goes to the network the run read from its argument, which only the
// entry knows, and the entry makes every hand-off of the run from that one
// number.
class RunEnd {
 public:
  static RunEnd handOff(bool release) { return RunEnd(Outcome::Kind::HandOff, 0, release); }
  static RunEnd exit(int code, bool release) { return RunEnd(Outcome::Kind::Exit, code, release); }

  bool handsOff() const { return kind_ == Outcome::Kind::HandOff; }
  int exitCode() const { return exitCode_; }  // for an exit
  bool release() const { return release_; }

 private:
  RunEnd(Outcome::Kind kind, int exitCode, bool release)
      : kind_(kind), exitCode_(exitCode), release_(release) {}
  Outcome::Kind kind_;
  int exitCode_;
  bool release_;
};

}  // namespace tarvelin
