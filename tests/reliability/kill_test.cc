// A kill at any moment: the built tarvelin is started on a host of several
// megabytes (plain, compressed, damaged and type-20-heavy packet files, and
// earlier days' tables for the roll-up) and killed with SIGKILL after a
// random delay, some hundreds of times within a bounded time. After each
// kill, and after the whole run that follows it, no live packet is lost or
// changed, no compressed file is missing or half-expanded, no table is cut
// short, nothing is left behind for good, and every day's counts are in
// the month's tables exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "support/full_host.h"

namespace tarvelin::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The whole test stops starting kills after this long.
constexpr auto kTimeBudget = std::chrono::seconds(40);
constexpr int kMaxKills = 400;
// On a slow or loaded machine (the sanitizer build under a parallel ctest)
// the kills may not have spread over enough of the run by the budget's end:
// they go on, up to this much longer, until they have.
constexpr auto kSpreadBudget = std::chrono::seconds(60);
constexpr size_t kPhasesWanted = 4;

// Starts tarvelin in the host as TempHost::run does, standard output
// thrown away, in a process group of its own: the kill takes the hand-off
// program with it when it is already running, so that nothing of a killed
// run writes into the host after the kill.
pid_t start(const TempHost& host) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (::chdir(host.root().c_str()) != 0) ::_exit(126);
    const char* env[] = {"PATH=/usr/bin:/bin", "TZ=UTC", nullptr};
    const char* argv[] = {TARVELIN_BINARY, ".0", nullptr};
    ::execve(TARVELIN_BINARY, const_cast<char* const*>(argv), const_cast<char* const*>(env));
    ::_exit(127);
  }
  return pid;
}

void sleepMicroseconds(long us) {
  struct timespec ts {};
  ts.tv_sec = us / 1000000;
  ts.tv_nsec = (us % 1000000) * 1000;
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

// How far the killed run got, judged by the files.
std::string reached(const FullHost& full) {
  const TempHost& h = full.host();
  const TreeImage& was = full.original();
  auto changed = [&](const std::string& rel) { return !h.exists(rel) || h.read(rel) != was.at(rel); };
  if (h.exists("NETWRK1.ARGS")) return "8 hand-off";
  if (changed("NET/" + full.todaySystemTable())) return "7 saves";
  if (changed("NET/P4.NET")) return "6 type-20 deletions";
  if (changed("NET/P3.NET")) return "5 repairs";
  if (changed("NET/P2.NET") || h.exists("NET/TEMP.NET")) return "4 expansion";
  size_t gone = 0;
  for (const std::string& t : full.earlierDayTables()) gone += h.exists("NET/" + t) ? 0 : 1;
  if (gone == full.earlierDayTables().size()) return "3 after the roll-up";
  if (gone > 0 || h.exists("NET/" + full.earlierDayTables().front().substr(0, 8) + ".DA$") == false)
    return "2 roll-up";
  return "1 start";
}

TEST(KillAtAnyMoment, EveryPromiseHoldsAfterEachKillAndTheRunAfterIt) {
  unsigned seed = 0x5EED2026;
  if (const char* s = std::getenv("TARVELIN_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 0));
  std::mt19937 rng(seed);

  // In memory where the machine has a place for it: a kill does not care
  // whether the data reached the disk, and the writes through to it would
  // take most of the time of a run.
  TempHost host("/dev/shm");
  FullHostOptions options;
  options.today = static_cast<int64_t>(std::time(nullptr));
  options.dateOf = utcDate;
  options.scale = 20;
  options.earlierDays = 5;
  FullHost full(host, options);
  const int layoutDay = utcDate(options.today).day;
  size_t packetBytes = 0;
  for (const auto& f : full.packetFiles()) packetBytes += f.original.size();
  ASSERT_GT(packetBytes, 3u << 20);

  // One whole run: it must keep every promise, and it sets the range of the
  // delays.
  auto t0 = Clock::now();
  RunResult whole = host.run({".0"});
  auto wholeTime = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
  ASSERT_EQ(whole.exitCode, 0) << whole.out;
  ASSERT_EQ(whole.handOffs, std::vector<std::string>{".0"});
  ASSERT_EQ(full.problems(After::CleanRun), "");
  // The month's tables and reports as one whole run leaves them.
  TreeImage months;
  for (const auto& [rel, bytes] : readTree(host.root()))
    if ((rel.rfind("NET/SUBM", 0) == 0 || rel.rfind("NET/CONM", 0) == 0) && rel.size() == 16 &&
        (rel.compare(12, 4, ".DAT") == 0 || rel.compare(12, 4, ".LOG") == 0))
      months[rel] = bytes;

  std::map<std::string, int> phases;
  // Kills that left a merged day's marker for the next run to settle.
  int marked = 0;
  int kills = 0;
  const auto deadline = Clock::now() + kTimeBudget;
  const auto spreadDeadline = deadline + kSpreadBudget;
  auto goOn = [&] {
    auto now = Clock::now();
    if (kills < kMaxKills && now < deadline) return true;
    return phases.size() < kPhasesWanted && now < spreadDeadline;
  };
  while (goOn()) {
    if (utcDate(static_cast<int64_t>(std::time(nullptr))).day != layoutDay) break;  // past midnight
    // Mostly anywhere in a whole run's time, now and then very early.
    long delay = rng() % 4 == 0 ? static_cast<long>(20.0 * std::pow(100.0, (rng() % 1000) / 1000.0))
                                : static_cast<long>(rng() % static_cast<unsigned long>(wholeTime * 11 / 10 + 1));
    full.restore();
    const std::string trace = "seed " + std::to_string(seed) + ", kill " + std::to_string(kills + 1) +
                              " after " + std::to_string(delay) + " us";
    SCOPED_TRACE(trace);
    pid_t pid = start(host);
    ASSERT_GT(pid, 0);
    ::setpgid(pid, pid);  // also here, so that the group exists before the kill
    sleepMicroseconds(delay);
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ++kills;
    ++phases[reached(full)];

    std::string problems = full.problems(After::Kill);
    EXPECT_EQ(problems, "") << "after the kill";
    for (const auto& [rel, bytes] : readTree(host.root())) {
      if (rel.size() == 16 && rel.compare(12, 4, ".DA%") == 0) {
        ++marked;
        break;
      }
    }

    RunResult after = host.run({".0"});
    EXPECT_EQ(after.exitCode, 0) << after.out;
    EXPECT_EQ(after.handOffs, std::vector<std::string>{".0"});
    std::string settled = full.problems(After::CleanRun);
    EXPECT_EQ(settled, "") << "after the run that followed the kill";
    // No day merged twice, none lost, and the month's reports show it.
    for (const auto& [rel, bytes] : months) {
      EXPECT_EQ(host.exists(rel) ? host.read(rel) : "<missing>", bytes)
          << rel << " differs from one whole run's after the run that followed the kill";
    }
    if (!problems.empty() || !settled.empty() || ::testing::Test::HasFailure()) break;
  }
  std::string spread;
  for (const auto& [phase, n] : phases) spread += " [" + phase.substr(2) + ": " + std::to_string(n) + "]";
  std::printf("[ reliability ] seed %u: %d kills over %zu bytes of packets, a whole run %ld us;%s; "
              "a merged day's marker left by %d\n",
              seed, kills, packetBytes, static_cast<long>(wholeTime), spread.c_str(), marked);
  EXPECT_GE(kills, 20);
  // The kills reached into the roll-up, the packet files and past them.
  EXPECT_GE(phases.size(), kPhasesWanted) << spread;
}

}  // namespace
}  // namespace tarvelin::testing
