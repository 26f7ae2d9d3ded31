// The analysis pass at full size: a pending packet file of 256 MiB (about
// 300,000 packets, bodies of 50 to 1,500 bytes, 0 to 12 destinations) in a
// temporary host, analysed by the whole tarvelin run with traffic logging
// off and standard output on /dev/null, against reading the same file once
// with cat. Both run in every iteration, page cache warm, so the ratio is
// taken under the same conditions. Counters: the wall time of each, their
// ratio, and the run's peak resident memory.
#include <benchmark/benchmark.h>

#include "bench_host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFileBytes = uint64_t{256} << 20;

using tarvelin::bench::put16;
using tarvelin::bench::put32;

struct Host {
  std::string root;
  std::string packetFile;
  uint64_t packets = 0;

  // With logging on, every post is classified against a directory of 9000
  // systems and counted into the day's tables.
  explicit Host(bool logging) {
    root = tarvelin::bench::makeBenchHost(std::string("[Tarvelin]\r\nTRAFFIC_LOG=") + (logging ? "Yes" : "No") + "\r\n",
                                          false);
    if (logging) {
      std::string directory;
      for (uint16_t system = 1; system <= 9000; ++system) {
        std::string r(68, '\0');
        put16At(r, 0, system);
        put16At(r, 60, static_cast<uint16_t>(system % 10 == 0 ? system : 10 + system % 7));
        put16At(r, 62, static_cast<uint16_t>(system % 10 == 0 ? 1 : 2));
        directory += r;
      }
      write(root + "NET/BBSDATA.NET", directory);
      write(root + "NET/CALLOUT.NET", "@10 @11 @12 @13 @14 @15 @16\r\n");
    }
    ::chmod((root + "NETWRK1.EXE").c_str(), 0755);
    packetFile = root + "NET/P1.NET";
    writePackets();
    // Let the file reach the disk first, so that its writeback does not run
    // during the timed reads.
    ::sync();
  }
  ~Host() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void put16At(std::string& r, size_t at, uint16_t v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>(v >> 8);
  }

  static void write(const std::string& path, const std::string& bytes) { tarvelin::bench::writeFile(path, bytes); }

  void writePackets() {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> body(50, 1500), dests(0, 12), kind(0, 99), sys(1, 9000);
    std::ofstream out(packetFile, std::ios::binary | std::ios::trunc);
    std::string chunk;
    std::string filler(1500, 'm');
    uint64_t written = 0;
    bool type20 = false;
    while (true) {
      int k = kind(rng);
      uint16_t mainType = k < 40 ? 26 : k < 70 ? 3 : k < 80 ? 5 : k < 85 ? 20 : 2;
      uint16_t minorType = static_cast<uint16_t>(mainType == 20 ? (type20 ? 1 : 0) : kind(rng));
      if (mainType == 20) type20 = true;
      uint16_t count = static_cast<uint16_t>(dests(rng));
      uint32_t length = static_cast<uint32_t>(body(rng));
      uint64_t span = 24 + 2 * count + length;
      if (written + span > kFileBytes) break;
      chunk.clear();
      put16(chunk, count ? 0 : static_cast<uint16_t>(sys(rng)));
      put16(chunk, 0);
      put16(chunk, static_cast<uint16_t>(sys(rng)));
      put16(chunk, 0);
      put16(chunk, mainType);
      put16(chunk, minorType);
      put16(chunk, count);
      put32(chunk, 820000000u);
      put32(chunk, length);
      put16(chunk, 0);
      for (int i = 0; i < count; ++i) put16(chunk, static_cast<uint16_t>(sys(rng)));
      if (mainType == 26) {
        chunk += "GENERAL";
        chunk.append(filler, 0, length - 7);
      } else {
        chunk.append(filler, 0, length);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      written += span;
      ++packets;
    }
  }
};

struct ChildRun {
  double seconds = 0;
  long maxRssKiB = 0;
};

ChildRun runChild(const std::string& dir, const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ChildRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child failed");
  return r;
}

void runVersusCat(benchmark::State& state, Host& host) {
  // Warm the page cache and let the first run make its one-time changes.
  runChild(host.root, {"cat", host.packetFile});
  runChild(host.root, {TARVELIN_BINARY, ".0"});
  double catTotal = 0, runTotal = 0;
  long peakKiB = 0;
  for (auto _ : state) {
    ChildRun c = runChild(host.root, {"cat", host.packetFile});
    ChildRun t = runChild(host.root, {TARVELIN_BINARY, ".0"});
    catTotal += c.seconds;
    runTotal += t.seconds;
    peakKiB = std::max(peakKiB, t.maxRssKiB);
    state.SetIterationTime(t.seconds);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["packets"] = static_cast<double>(host.packets);
  state.counters["cat_ms"] = 1000 * catTotal / n;
  state.counters["tarvelin_ms"] = 1000 * runTotal / n;
  state.counters["ratio"] = runTotal / catTotal;
  state.counters["peak_rss_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}
void BM_AnalysisRunVersusCat(benchmark::State& state) {
  static Host host(false);
  runVersusCat(state, host);
}
BENCHMARK(BM_AnalysisRunVersusCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_AnalysisRunWithLoggingVersusCat(benchmark::State& state) {
  static Host host(true);
  runVersusCat(state, host);
}
BENCHMARK(BM_AnalysisRunWithLoggingVersusCat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
