// The entry: the only place that ends the process.
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/native_platform.h"

int main(int argc, char** argv) {
  tarvelin::platform::NativePlatform os;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  tarvelin::Outcome outcome;
  {
    tarvelin::Run run(os);
    outcome = run.execute(args);
  }
  return tarvelin::finish(os, outcome);
}
