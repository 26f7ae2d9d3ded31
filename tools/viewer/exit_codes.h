// The exit codes of tarvelin-stats and the problems that lead to them. A
// command goes on past a bad file where it can, collects what went wrong and
// ends with the highest code that applies, so that a script learns the worst
// of it and a sysop reads every message on standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tarvelin::viewer {

enum ExitCode : int {
  kExitOk = 0,            // everything read and shown
  kExitInternal = 1,      // out of memory or an unexpected fault of the program
  kExitUsage = 2,         // bad command line
  kExitDamaged = 3,       // a file is damaged; what could be read was shown
  kExitUnrecognised = 4,  // a file is not of the kind asked for (its name or content says so)
  kExitUnreadable = 5,    // a file or directory is missing or cannot be read
  kExitCannotWrite = 6,   // the output cannot be written
};

// Every problem of one command, in the order met.
class Problems {
 public:
  void add(ExitCode code, std::string message) {
    items_.push_back({code, std::move(message)});
    if (code > worst_) worst_ = code;
  }
  ExitCode worst() const { return worst_; }
  bool empty() const { return items_.empty(); }
  // One line per problem, "tarvelin-stats: <message>".
  void print(std::ostream& err) const {
    for (const auto& item : items_) err << "tarvelin-stats: " << item.message << '\n';
  }
  struct Item {
    ExitCode code;
    std::string message;
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  std::vector<Item> items_;
  ExitCode worst_ = kExitOk;
};

}  // namespace tarvelin::viewer
