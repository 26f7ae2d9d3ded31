// The command line of tarvelin-stats: the three commands, their options, the
// help text, and the exit code of a run.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarvelin::viewer {

// Runs one command line (argument 0 excluded) on the files that `os` reaches,
// writing the command's output to `out` and every message to `err`; returns
// the exit code (exit_codes.h).
int runStats(platform::Platform& os, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err);

// The text of --help.
std::string helpText();

}  // namespace tarvelin::viewer
