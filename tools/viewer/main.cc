// tarvelin-stats: the sysop's viewer of the meter's tables, reports and
// packet files.
#include <exception>
#include <iostream>

#include "platform/native_platform.h"
#include "viewer/cli.h"
#include "viewer/exit_codes.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    tarvelin::platform::NativePlatform os;
    std::vector<std::string> args(argv + 1, argv + argc);
    return tarvelin::viewer::runStats(os, args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "tarvelin-stats: internal error: " << e.what() << '\n';
    return tarvelin::viewer::kExitInternal;
  }
}
