// The host files a run goes on without, as their loaders meet them: a
// missing file is passed over in silence; one that is there but cannot be
// opened (a directory at its name, a pipe) or whose read fails is named on
// standard error, one line, and taken as missing, never half-read.
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "host/host_data.h"
#include "host/system_directory.h"
#include "host/text_file.h"
#include "core/console.h"
#include "core/network_view.h"
#include "support/faulty_platform.h"
#include "support/temp_host.h"

namespace tarvelin::testing {
namespace {

// A record of BBSDATA.NET for system 5, a direct neighbour.
std::string neighbourRecord() {
  std::string r(68, '\0');
  r.replace(0, 2, u16le(5));
  r.replace(60, 2, u16le(5));
  r.replace(62, 2, u16le(1));
  return r;
}

// One loader: the file it reads (in NET/), what the file holds when it is
// readable, and what the loader took from it (empty when nothing).
struct Loader {
  const char* name;
  const char* file;
  std::string content;
  std::function<std::string(FaultyPlatform&, Console&, const NetworkView&)> load;
};

std::vector<Loader> loaders() {
  return {
      {"TextFile", "ALLOW.NET", "12 34\r\n",
       [](FaultyPlatform& os, Console& console, const NetworkView& network) {
         return loadTextFile(os, console, network.directory + "ALLOW.NET").value_or("");
       }},
      {"SystemDirectory", "BBSDATA.NET", neighbourRecord(),
       [](FaultyPlatform& os, Console& console, const NetworkView& network) {
         SystemDirectory dir;
         uint32_t route = systemRoute(dir, os, console, network, 5);
         EXPECT_EQ(dir.loadedFor, network.index);  // not tried again, whatever it met
         return route == 0 ? std::string() : std::to_string(route);
       }},
      {"CallOuts", "CALLOUT.NET", "@2\r\n@5\r\n",
       [](FaultyPlatform& os, Console& console, const NetworkView& network) {
         HostData data;
         countCallOuts(data, os, console, network);
         return data.callOutCount == 0 ? std::string() : std::to_string(data.callOutCount);
       }},
  };
}

enum class State { Readable, Missing, Directory, Pipe, ReadFails };

struct StateCase {
  const char* name;
  State state;
  const char* reason;  // in the line on standard error; none for a file read or missing
};

const StateCase kStates[] = {
    {"readable", State::Readable, nullptr},
    {"missing", State::Missing, nullptr},
    {"a directory at its name", State::Directory, "a directory stands at its name"},
    {"a pipe at its name", State::Pipe, "it cannot be opened: no permission, not a plain file, or held by another node"},
    {"its read fails", State::ReadFails, "Input/output error"},
};

TEST(UnreadableHostFiles, AreNamedAndTakenAsMissing) {
  for (const Loader& loader : loaders()) {
    for (const StateCase& c : kStates) {
      SCOPED_TRACE(std::string(loader.name) + ", " + c.name);
      TempHost host;
      host.makeDir("NET");
      const std::string path = host.path("NET/") + loader.file;
      switch (c.state) {
        case State::Readable:
        case State::ReadFails: host.write(std::string("NET/") + loader.file, loader.content); break;
        case State::Missing: break;
        case State::Directory: host.makeDir(std::string("NET/") + loader.file); break;
        case State::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
      }
      FaultyPlatform os;
      if (c.state == State::ReadFails) {
        os.faults.files = loader.file;
        os.faults.failReadsFrom = 1;
      }
      Console console(os);
      NetworkView network{0, "TESTNET", host.path("NET/"), 1, {}};
      std::string taken = loader.load(os, console, network);
      EXPECT_EQ(taken.empty(), c.state != State::Readable) << taken;
      EXPECT_EQ(os.err, c.reason ? "tarvelin: " + path + " cannot be read (" + c.reason +
                                       "); the run goes on as if it were missing\n"
                                 : std::string());
      if (c.state == State::ReadFails) {
        EXPECT_GT(os.injected(), 0);
      }
      EXPECT_EQ(os.out, "");
    }
  }
}

}  // namespace
}  // namespace tarvelin::testing
