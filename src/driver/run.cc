#include "driver/run.h"

#include <algorithm>

#include "common/format.h"
#include "common/number.h"
#include "common/path.h"
#include "driver/host_config.h"
#include "driver/run_settings.h"
#include "fileio/run_lock.h"
#include "host/host_setup.h"
#include "host/setup_problems.h"
#include "core/alloc.h"
#include "core/version.h"
#include "host/sub_boards.h"
#include "host/system_directory.h"
#include "packets/analysis.h"
#include "packets/compressed.h"
#include "platform/names.h"
#include "stats/counted_files.h"
#include "stats/daily_tables.h"
#include "stats/file_names.h"
#include "stats/rollup.h"

namespace tarvelin {

const char* const kUsageText =
    "Usage: tarvelin .N\n"
    "\n"
    "Meters the message traffic of network N of the bulletin-board system whose main\n"
    "directory is the current directory, and always ends by handing off to the network\n"
    "processor: it runs NETWRK1.EXE .N and exits with its exit code. The board runs\n"
    "\"tarvelin .N\" in its main directory where it ran \"NETWRK1.EXE .N\".\n"
    "\n"
    "  --help     print this text and exit (nothing is read or handed off)\n"
    "  --version  print the version and exit (nothing is read or handed off)\n"
    "\n"
    "Any other argument is read as the network number. See tarvelin(1).\n";

namespace {

// Why a file in `path`'s directory could not be replaced, as far as the
// platform can tell it after the fact.
const char* replaceFailureReason(platform::Platform& os, const std::string& path) {
  std::string directory = path.substr(0, path.size() - baseName(path).size());
  switch (os.directoryAccess(directory)) {
    case platform::OpenStatus::NotFound:
      return "the network directory does not exist";
    case platform::OpenStatus::AccessDenied:
      return "the network directory cannot be read";
    default:
      break;
  }
  return os.directoryAccess(path) == platform::OpenStatus::NotFound
             ? "the directory or the file cannot be written (permission, a full disk or a read-only file system)"
             : "a directory stands in its place";
}

void reportUnsavedTable(RunContext& ctx, TableKind kind) {
  std::string path = dailyTableName(ctx.network->directory, kind, ctx.daily.month, ctx.daily.day);
  std::string shown = ctx.network->shownDirectory() + baseName(path);
  ctx.console.warn("could not write %s: %s; today's %s counts of this network are lost", shown.c_str(),
                   replaceFailureReason(ctx.os, path), kind == TableKind::SubType ? "sub-type" : "system");
}

// The saves of the normal end. A save refused memory ends the run as every
// refusal does, with the message and code 1; the clean-up on that path tries
// it once more. A table that was saved, or could not be written for another
// reason, is not written a second time.
// What the run counted, as the text saved with its tables; none when the run
// keeps no such record (it metered without the network's lock).
std::optional<std::string> countedStateOf(const RunContext& ctx) {
  if (!ctx.runLock) return std::nullopt;
  return encodeCountedFiles(ctx.counted.now);
}

void saveChangedTables(RunContext& ctx) {
  // Logging is on only for a selected network (readRunSettings).
  if (!ctx.trafficLog || !ctx.network) return;
  const std::optional<std::string> state = countedStateOf(ctx);
  DaySave saved = saveDayTables(ctx.daily, ctx.os, *ctx.network, ctx.daily.subTypes.dirty, ctx.daily.systems.dirty,
                                state ? &*state : nullptr);
  if (saved.refusedSize >= 0) throw OutOfMemory(saved.refusedSize);
  if (ctx.daily.subTypes.dirty && !saved.subTypes) reportUnsavedTable(ctx, TableKind::SubType);
  if (ctx.daily.systems.dirty && !saved.systems) reportUnsavedTable(ctx, TableKind::System);
  ctx.daily.subTypes.dirty = ctx.daily.systems.dirty = false;
}

}  // namespace

void releaseAll(RunContext& ctx) {
  // Traffic statistics: the changed daily tables are saved first, while the
  // network directory that names their files is still known.
  if (ctx.trafficLog && ctx.network) {
    std::optional<std::string> state;
    try {
      if (ctx.daily.subTypes.dirty || ctx.daily.systems.dirty) state = countedStateOf(ctx);
    } catch (const std::bad_alloc&) {
      // No memory for the record: the tables are saved each on its own.
    }
    saveDayTables(ctx.daily, ctx.os, *ctx.network, ctx.daily.subTypes.dirty, ctx.daily.systems.dirty,
                  state ? &*state : nullptr);
  }
  // The lock stays: it goes once the processor has taken the files this run
  // metered (Run::releaseLock), and the next run starts from the tables
  // saved here.
  ctx.daily = DailyTables{};
  ctx.networks.clear();
  ctx.networks.shrink_to_fit();
  ctx.network.reset();
  std::unordered_set<std::string>().swap(ctx.analysedNames);
  releaseHostData(ctx.hostData);
}

Outcome Run::execute(const std::vector<std::string>& args) {
  // The network's lock, once taken, is kept on every way out: the entry
  // carries the outcome out (the hand-off) and then lets it go.
  try {
    steps(args);
    saveChangedTables(ctx_);
  } catch (const RunEnd& end) {
    if (end.release()) releaseAll(ctx_);
    return end.handsOff() ? handingOff() : Outcome::exit(end.exitCode());
  } catch (const OutOfMemory& oom) {
    return outOfMemory(oom.size());
  } catch (const std::bad_alloc&) {
    return outOfMemory(0);
  }
  releaseAll(ctx_);
  return handingOff();
}

Outcome Run::handingOff() const { return Outcome::handOff(networkNumber_); }

Outcome Run::outOfMemory(long long size) {
  ctx_.console.printOutOfMemory(size);
  try {
    releaseAll(ctx_);
  } catch (const std::bad_alloc&) {
    // The clean-up could not finish its saves; the exit comes all the same.
  }
  return Outcome::exit(1);
}

void Run::steps(const std::vector<std::string>& args) {
  // Typed by a person in the board's directory: a pass over live mail would
  // be a surprise, so these two words read nothing and hand nothing off.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "--version")) {
    if (args[0] == "--help") {
      ctx_.console.write(kUsageText);
    } else {
      ctx_.console.print("tarvelin %s\n", kVersion);
    }
    throw RunEnd::exit(0, false);
  }
  loadHostConfig(ctx_);
  // An argument that is not the board's ".N" is handed on as the run reads
  // it, as ever, and the sysop is told what was read and done.
  const std::string misread = argumentProblem(args);
  if (args.size() != 1) {
    ctx_.console.warn("%s; nothing metered, .0 handed off", misread.c_str());
    throw RunEnd::handOff(false);
  }
  networkNumber_ = readNetworkNumber(args[0]);
  loadNetworkTable(ctx_);
  ctx_.select(networkNumber_);
  if (!ctx_.network) {
    // Every later step works in the selected network's directory: without a
    // network there is nothing to meter, and the host's processor still runs.
    ctx_.console.print("Network %d is not configured.\n", networkNumber_);
    const std::string reach = networkTableReach(ctx_.os, dataDirectoryOf(ctx_.config), ctx_.networks);
    if (misread.empty()) {
      ctx_.console.warn("the argument \"%s\" selects no network (%s); nothing metered, .%d handed off",
                        args[0].c_str(), reach.c_str(), networkNumber_);
    } else {
      ctx_.console.warn("%s, which selects no network (%s); nothing metered, .%d handed off", misread.c_str(),
                        reach.c_str(), networkNumber_);
    }
    return;
  }
  if (!misread.empty())
    ctx_.console.warn("%s; network %d (%s) metered, .%d handed off", misread.c_str(), networkNumber_,
                      ctx_.network->name.c_str(), networkNumber_);
  readLockWait(ctx_);
  takeNetworkLock();
  readRunSettings(ctx_);
  if (ctx_.trafficLog) {
    // Earlier days reported, merged into the month and deleted; then the
    // host's network data that classification needs.
    for (const std::string& path : rollUpTraffic(ctx_.os, *ctx_.network, ctx_.daysLogged)) {
      std::optional<StatsFileName> name = parseStatsFileName(baseName(path));
      bool monthReport = name && name->table.scope == TableScope::Monthly && name->type == StatsFileType::Report;
      // Every file of the roll-up lies in the network directory.
      std::string shown = ctx_.network->shownDirectory() + baseName(path);
      ctx_.console.warn("could not write %s: %s; %s", shown.c_str(), replaceFailureReason(ctx_.os, path),
                        monthReport ? "it is written again at the month's next roll-up"
                                    : "the day stays unmerged for a later run");
    }
    const std::string dataDirectory = ctx_.config.dataDirectory();
    loadSubBoards(ctx_.hostData, ctx_.os, ctx_.console, dataDirectory);
    buildMemberships(ctx_.hostData, ctx_.os, ctx_.console, ctx_.networks, dataDirectory);
    buildHostedIndex(ctx_.hostData);
    countCallOuts(ctx_.hostData, ctx_.os, ctx_.console, *ctx_.network);
  }
  ctx_.console.print("\nTarvelin v%s: Analyzing %s pending files...\n\n", kVersion,
             ctx_.network->name.c_str());
  analysePendingFiles();
}

void Run::takeNetworkLock() {
  // One meter per network at a time: a second run, on this node or another,
  // waits for the first to finish (its processor included) and starts from
  // the tables it saved. One that waited in vain hands the mail on
  // unmetered rather than hold it up, and so does one that finds something
  // at the lock's name that no run can hold: metering without the lock
  // would count the files of a run beside it twice. A directory where no
  // file can be made is metered as before: no table can be saved there, so
  // no run's counts are kept, let alone counted twice.
  const std::string path = ctx_.network->directory + fileio::kRunLockName;
  fileio::RunLock taken = fileio::takeRunLock(ctx_.os, path, ctx_.lockWaitSeconds * 1000);
  switch (taken.result) {
    case fileio::LockResult::Taken:
      ctx_.runLock = std::move(taken.lock);
      // Under the lock, the network's record of what was counted is this
      // run's to keep and to set aside at the hand-off.
      countedDirectory_ = ctx_.network->directory;
      return;
    case fileio::LockResult::NoFileHere:
      return;
    case fileio::LockResult::TimedOut:
      ctx_.console.warn("network %s is being metered by another run; handing off without metering",
                        ctx_.network->name.c_str());
      throw RunEnd::handOff(true);
    case fileio::LockResult::Unusable:
      ctx_.console.warn("%s; handing off without metering",
                        fileio::unusableLockText(path, taken.status, taken.reason).c_str());
      throw RunEnd::handOff(true);
  }
}

void Run::releaseLock() { ctx_.runLock.reset(); }

void Run::analysePendingFiles() {
  ctx_.analysedNames.clear();
  ctx_.analysedNames.reserve(RunContext::kMaxAnalysedNames);
  // The packet files are walked in the selected network; with traffic
  // logging on their posts are counted into the host data and daily tables.
  const PacketScope scope{ctx_.os, ctx_.console, *ctx_.network};
  TrafficCounter counter{ctx_.hostData, ctx_.daily, ctx_.os, ctx_.console, *ctx_.network};
  TrafficCounter* counting = ctx_.trafficLog ? &counter : nullptr;
  if (counting && !countedDirectory_.empty()) {
    // What runs whose processor never started counted of the files still
    // pending: only what is new in them is counted now.
    for (CountedFile& f : loadCountedFiles(ctx_.os, countedDirectory_)) {
      std::string name = f.name;
      ctx_.counted.before.insert_or_assign(std::move(name), std::move(f));
    }
    counter.counted = &ctx_.counted;
  }
  // One listing serves the leftovers of an expansion (TEMP.NET) and the
  // packet files (P*.NET).
  const std::vector<platform::Platform::FoundFile> listed = listNetworkFiles(ctx_.os, ctx_.network->directory);
  removeExpansionLeftovers(scope, listed);
  // A packet file that is a link to a file outside the network directory is
  // not ours to repair or expand: its target could be any file of the host.
  // A link within the directory is opened at the file it leads to. The
  // opens never follow a link, so a name that becomes one after this look
  // is refused rather than written through.
  auto& kept = ctx_.analysedNames;
  forEachPendingFile(
      ctx_.os, ctx_.network->directory, listed, [&kept](const std::string& name) { return kept.contains(name); },
      [&](const std::string& name, const std::optional<std::string>& target) {
        if (!target) {
          ctx_.console.warn("%s%s is a link to a file outside the network directory; passed over",
                            ctx_.network->shownDirectory().c_str(), name.c_str());
          return;
        }
        analyzePacketFile(scope, counting, name, *target);
        if (kept.size() < RunContext::kMaxAnalysedNames) kept.insert(name);
      });
}

void reportStartFailure(Console& console, const platform::ChildFailure& failure) {
  using platform::StartFailure;
  const char* path = failure.path.c_str();
  switch (failure.failure) {
    case StartFailure::None:
      return;
    case StartFailure::NotFound:
      if (failure.notExecutable.empty()) {
        console.warn("cannot start NETWRK1.EXE: no executable file of that name (any case) in the "
                     "current directory or on PATH; put the network processor there; mail not handed off");
      } else if (failure.notExecutableKind == platform::ProgramKind::DosExecutable) {
        console.warn("cannot start NETWRK1.EXE: no executable file of that name (any case) in the "
                     "current directory or on PATH; %s is a DOS or Windows program (\"MZ\") that may not be "
                     "executed: set TARVELIN_DOS_RUNNER, which runs it whatever its mode, or %s and register the "
                     "format with binfmt_misc; mail not handed off",
                     failure.notExecutable.c_str(), chmodAdvice(failure.notExecutable).c_str());
      } else {
        console.warn("cannot start NETWRK1.EXE: no executable file of that name (any case) in the "
                     "current directory or on PATH; %s is there but not executable: %s; mail not handed off",
                     failure.notExecutable.c_str(), chmodAdvice(failure.notExecutable).c_str());
      }
      return;
    case StartFailure::DosWithoutRunner:
      console.warn("cannot start %s: a DOS or Windows program (\"MZ\") that this system does not run "
                   "by itself; set TARVELIN_DOS_RUNNER to a command that runs it, or register the format "
                   "with binfmt_misc (see " TARVELIN_README ", \"Deploying\"); mail not handed off", path);
      return;
    case StartFailure::RunnerNotStarted:
      console.warn("cannot start the DOS runner %s named by TARVELIN_DOS_RUNNER: %s; set it to a "
                   "command on PATH (see " TARVELIN_README ", \"Deploying\"); mail not handed off",
                   path, failure.reason.c_str());
      return;
    case StartFailure::Refused:
      if (!failure.interpreterProblem.empty()) {
        console.warn("cannot start %s: %s; make it a program this system can run: %s; mail not handed off", path,
                     failure.reason.c_str(),
                     interpreterText(failure.interpreter, failure.interpreterProblem).c_str());
        return;
      }
      console.warn("cannot start %s: %s; make it a program this system can run; mail not handed off",
                   path, failure.reason.c_str());
      return;
  }
}

int handOff(platform::Platform& os, int16_t networkNumber, const std::function<void()>& started) {
  std::string argument = format(".%d", networkNumber);
  platform::ChildFailure failure;
  int code = os.runChild("NETWRK1.EXE", {"NETWRK1.EXE", argument}, &failure, started);
  Console console(os);
  reportStartFailure(console, failure);
  return code;
}

int finish(platform::Platform& os, const Outcome& outcome, const std::function<void()>& started) {
  if (outcome.kind == Outcome::Kind::Exit) {
    os.flushOut();
    return outcome.exitCode;
  }
  return handOff(os, outcome.networkNumber, started);
}

void Run::processorStarted() {
  if (!countedDirectory_.empty()) dropCountedFiles(ctx_.os, countedDirectory_);
}

}  // namespace tarvelin
