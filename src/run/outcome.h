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

// Thrown to end the run early. A hand-off goes to the network the run read
// from its argument (0 before it is read), which only the entry knows; an
// exit carries its code. `releaseAll` is run by the entry unless the end says
// it must not be (a missing sub-board file ends without it).
class RunEnd {
 public:
  static RunEnd handOff(bool release) { return RunEnd(Outcome::Kind::HandOff, 0, release); }
  static RunEnd exit(int code, bool release) { return RunEnd(Outcome::Kind::Exit, code, release); }

  // The outcome, for a run that read `networkNumber` from its argument.
  Outcome outcome(int16_t networkNumber) const {
    return kind_ == Outcome::Kind::HandOff ? Outcome::handOff(networkNumber) : Outcome::exit(exitCode_);
  }
  bool release() const { return release_; }

 private:
  RunEnd(Outcome::Kind kind, int exitCode, bool release)
      : kind_(kind), exitCode_(exitCode), release_(release) {}
  Outcome::Kind kind_;
  int exitCode_;
  bool release_;
};

}  // namespace tarvelin
