// One run of the meter, from the argument vector to its outcome: the hand-off
// to NETWRK1.EXE with a network number, or an exit with a code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "driver/run_context.h"
#include "host/host_setup.h"
#include "platform/platform.h"

namespace tarvelin {

// Saves what must be saved and releases every table of the run; the
// network's lock stays held (Run::releaseLock).
void releaseAll(RunContext& ctx);

class Run {
 public:
  explicit Run(platform::Platform& os) : ctx_(os) {}

  // Carries out the run for the program's arguments (argument 0 excluded)
  // and returns how it ends. Never exits the process. The network's lock,
  // when the run took it, is still held: the hand-off runs under it, so that
  // no other run meters the files the processor is working on.
  Outcome execute(const std::vector<std::string>& args);

  // Lets the network's lock go (nothing when none is held); the entry calls
  // it once the outcome is carried out. Destroying the run does it too.
  void releaseLock();

  // The hand-off, which the entry carries out, has started the processor:
  // the network's record of what the runs counted is dropped, as the
  // processor takes the files (counted_files.h). Nothing when the run held
  // no lock.
  void processorStarted();

  RunContext& context() { return ctx_; }

 private:
  void steps(const std::vector<std::string>& args);
  void takeNetworkLock();
  void analysePendingFiles();
  Outcome outOfMemory(long long size);
  // The hand-off to the network the run read from its argument: every
  // hand-off of the run, whatever ended it, takes the number from here.
  Outcome handingOff() const;

  RunContext ctx_;
  // The network number as read from the argument, 0 before it is read.
  int16_t networkNumber_ = 0;
  // The network directory whose lock the run took; empty when it took none.
  std::string countedDirectory_;
};

// The text that --help prints.
extern const char* const kUsageText;

// One line on standard error saying why the processor could not be started
// and what to do; nothing when it ran.
void reportStartFailure(Console& console, const platform::ChildFailure& failure);

// Runs NETWRK1.EXE with ".N" and returns its exit code (255 when it cannot be
// started, after a line on standard error that says why).
// `started`, when given, is called once the processor has been started.
int handOff(platform::Platform& os, int16_t networkNumber, const std::function<void()>& started = {});

// Carries out an outcome: the exit code of the process. `started`, when
// given, is called once a processor has been started.
int finish(platform::Platform& os, const Outcome& outcome, const std::function<void()>& started = {});

}  // namespace tarvelin
