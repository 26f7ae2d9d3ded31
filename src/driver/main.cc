// The entry: the only place that ends the process.
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/native_platform.h"

int main(int argc, char** argv) {
  // A closed standard output (a reader that went away, or none at all) must
  // neither stop the run before its hand-off nor land in a host file.
  tarvelin::platform::NativePlatform::guardStandardStreams();
  tarvelin::platform::NativePlatform os;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  tarvelin::Run run(os);
  const tarvelin::Outcome outcome = run.execute(args);
  // The processor runs while the run still holds the network's lock: a run
  // of the network on another node waits until the processor has ended and
  // taken the files this run metered, and only then meters what is left.
  const int code = tarvelin::finish(os, outcome, [&run] { run.processorStarted(); });
  run.releaseLock();
  return code;
}
