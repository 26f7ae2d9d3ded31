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
  tarvelin::Outcome outcome;
  {
    tarvelin::Run run(os);
    outcome = run.execute(args);
  }
  return tarvelin::finish(os, outcome);
}
