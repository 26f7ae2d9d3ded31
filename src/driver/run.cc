#include "driver/run.h"

#include <algorithm>

#include "common/format.h"
#include "common/number.h"
#include "driver/host_config.h"
#include "driver/run_settings.h"
#include "fileio/run_lock.h"
#include "run/alloc.h"
#include "run/version.h"
#include "hostdata/sub_boards.h"
#include "hostdata/system_directory.h"
#include "packets/analysis.h"
#include "packets/compressed.h"
#include "stats/daily_tables.h"
#include "stats/rollup.h"

namespace tarvelin {

int16_t readNetworkNumber(const std::string& argument) {
  std::string digits = argument.size() > 1 ? argument.substr(1, 4) : std::string();
  return toNumber16(digits);
}

namespace {

// The saves of the normal end. A save refused memory ends the run as every
// refusal does, with the message and code 1; the clean-up on that path tries
// it once more. A table that was saved, or could not be written for another
// reason, is not written a second time.
void saveChangedTables(RunContext& ctx) {
  if (!ctx.trafficLog) return;
  long refused = -1;
  if (ctx.daily.subTypesDirty) {
    saveSubTypeTable(ctx.daily, ctx.os, ctx.network, &refused);
    if (refused < 0) ctx.daily.subTypesDirty = false;
  }
  if (refused < 0 && ctx.daily.systemsDirty) {
    saveSystemTable(ctx.daily, ctx.os, ctx.network, &refused);
    if (refused < 0) ctx.daily.systemsDirty = false;
  }
  if (refused >= 0) throw OutOfMemory(refused);
}

}  // namespace

void releaseAll(RunContext& ctx) {
  // Traffic statistics: the changed daily tables are saved first, while the
  // network directory that names their files is still known.
  if (ctx.trafficLog) {
    if (ctx.daily.subTypesDirty) saveSubTypeTable(ctx.daily, ctx.os, ctx.network);
    if (ctx.daily.systemsDirty) saveSystemTable(ctx.daily, ctx.os, ctx.network);
  }
  // The lock goes once the tables are on disk: the next run of the network
  // starts from them.
  ctx.runLock.reset();
  ctx.daily = DailyTables{};
  ctx.networks.clear();
  ctx.networks.shrink_to_fit();
  ctx.select(-1);
  ctx.analysedNames.clear();
  ctx.analysedNames.shrink_to_fit();
  releaseHostData(ctx.hostData);
}

Outcome Run::execute(const std::vector<std::string>& args) {
  // Every way out lets the network's lock go before the hand-off, also the
  // ends that do not run releaseAll.
  struct LockRelease {
    RunContext& ctx;
    ~LockRelease() { ctx.runLock.reset(); }
  } lockRelease{ctx_};
  try {
    steps(args);
    saveChangedTables(ctx_);
  } catch (const RunEnd& end) {
    if (end.release()) releaseAll(ctx_);
    return end.outcome(ctx_.networkNumber);
  } catch (const OutOfMemory& oom) {
    return outOfMemory(oom.size());
  } catch (const std::bad_alloc&) {
    return outOfMemory(0);
  }
  releaseAll(ctx_);
  return Outcome::handOff(ctx_.networkNumber);
}

Outcome Run::outOfMemory(long size) {
  ctx_.console.printOutOfMemory(size);
  try {
    releaseAll(ctx_);
  } catch (const std::bad_alloc&) {
    // The clean-up could not finish its saves; the exit comes all the same.
  }
  return Outcome::exit(1);
}

void Run::steps(const std::vector<std::string>& args) {
  loadHostConfig(ctx_);
  if (args.size() != 1) throw RunEnd::handOff(false);
  ctx_.networkNumber = readNetworkNumber(args[0]);
  loadNetworkTable(ctx_);
  selectNetwork(ctx_, ctx_.networkNumber);
  if (!ctx_.network.selected()) {
    // Every later step works in the selected network's directory: without a
    // network there is nothing to meter, and the host's processor still runs.
    ctx_.console.print("Network %d is not configured.\n", ctx_.networkNumber);
    return;
  }
  takeNetworkLock();
  readRunSettings(ctx_);
  if (ctx_.trafficLog) {
    // Earlier days reported, merged into the month and deleted; then the
    // host's network data that classification needs.
    rollUpTraffic(ctx_.os, ctx_.network, ctx_.daysLogged);
    const std::string dataDirectory = ctx_.config.dataDirectory();
    loadSubBoards(ctx_.hostData, ctx_.os, ctx_.console, dataDirectory);
    buildMemberships(ctx_.hostData, ctx_.os, ctx_.console, ctx_.networks, dataDirectory);
    buildHostedIndex(ctx_.hostData);
    countCallOuts(ctx_.hostData, ctx_.os, ctx_.network);
  }
  ctx_.console.print("\nTarvelin v%s: Analyzing %s pending files...\n\n", kVersion,
             ctx_.network.name.c_str());
  analysePendingFiles();
}

void Run::takeNetworkLock() {
  // One meter per network at a time: a second run, on this node or another,
  // waits for the first to finish and starts from the tables it saved. One
  // that waited in vain hands the mail on unmetered rather than hold it up.
  fileio::RunLock taken = fileio::takeRunLock(ctx_.os, ctx_.network.directory + kRunLockName);
  if (taken.result == fileio::LockResult::TimedOut) {
    ctx_.console.error("Network %s is being metered by another run; handing off without metering.\n",
                       ctx_.network.name.c_str());
    throw RunEnd::handOff(true);
  }
  ctx_.runLock = std::move(taken.lock);
}

void Run::analysePendingFiles() {
  std::string pattern = ctx_.network.directory + "P*.NET";
  ctx_.analysedNames.clear();
  ctx_.analysedNames.reserve(RunContext::kMaxAnalysedNames);
  // The packet files are walked in the selected network; with traffic
  // logging on their posts are counted into the host data and daily tables.
  const PacketScope scope{ctx_.os, ctx_.console, ctx_.network};
  TrafficCounter counter{ctx_.hostData, ctx_.daily, ctx_.os, ctx_.network};
  TrafficCounter* counting = ctx_.trafficLog ? &counter : nullptr;
  removeExpansionLeftovers(scope);
  // A packet file that is a link to a file outside the network directory is
  // not ours to repair or expand: its target could be any file of the host.
  const std::string home = ctx_.os.canonicalPath(ctx_.network.directory);
  auto leadsOutside = [&](const std::string& name) {
    if (home.empty()) return false;
    std::string target = ctx_.os.canonicalPath(ctx_.network.directory + name);
    size_t slash = target.rfind('/');
    return target.empty() || slash == std::string::npos || target.compare(0, slash, home) != 0 ||
           slash != home.size();
  };
  for (const std::string& name : ctx_.os.findFiles(pattern)) {
    auto& kept = ctx_.analysedNames;
    if (std::find(kept.begin(), kept.end(), name) != kept.end()) continue;
    if (leadsOutside(name)) {
      ctx_.console.error("%s%s is a link to a file outside the network directory; passed over.\n",
                         ctx_.network.directory.c_str(), name.c_str());
      continue;
    }
    analyzePacketFile(scope, counting, name);
    if (kept.size() < RunContext::kMaxAnalysedNames) kept.push_back(name);
  }
}

int handOff(platform::Platform& os, int16_t networkNumber) {
  std::string argument = format(".%d", networkNumber);
  return os.runChild("NETWRK1.EXE", {"NETWRK1.EXE", argument});
}

int finish(platform::Platform& os, const Outcome& outcome) {
  if (outcome.kind == Outcome::Kind::Exit) {
    os.flushOut();
    return outcome.exitCode;
  }
  return handOff(os, outcome.networkNumber);
}

}  // namespace tarvelin
