// Many pending files, a third of them compressed: a whole tarvelin run
// (traffic logging off) over 2,000 and over 20,000 small packet files in a
// temporary host, in the same process. With the names resolved once per run
// the time grows with the number of files; the counter "ratio" is the time
// for 20,000 over the time for 2,000 (10 is linear). The compressed files
// are laid out again before each timed run, untimed.
#include <benchmark/benchmark.h>

#include "bench_host.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

using tarvelin::bench::put16;
using tarvelin::bench::put32;
void write(const std::string& path, const std::string& bytes) { tarvelin::bench::writeFile(path, bytes); }

// One small packet (main type 2, no destinations, a 10-byte body).
std::string packet() {
  std::string p;
  for (uint16_t v : {uint16_t{1}, uint16_t{0}, uint16_t{2}, uint16_t{0}, uint16_t{2}, uint16_t{0}, uint16_t{0}})
    put16(p, v);
  put32(p, 820000000u);
  put32(p, 10);
  put16(p, 0);
  return p + std::string(10, 'm');
}

// The container: its mark twice, no extra bytes, one stored block.
std::string compressed(const std::string& data) {
  std::string c;
  put16(c, 0xFFFE);
  put16(c, 0xFFFE);
  put16(c, 0);
  c.push_back('\0');
  put32(c, static_cast<uint32_t>(data.size()));
  return c + data;
}

struct Host {
  std::string root;
  int files;
  explicit Host(int count) : files(count) {
    root = tarvelin::bench::makeBenchHost("[Tarvelin]\r\nTRAFFIC_LOG=No\r\n", true);
    layOut();
  }
  ~Host() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void layOut() const {
    const std::string plain = packet();
    const std::string packed = compressed(plain);
    for (int i = 0; i < files; ++i)
      write(root + "NET/P" + std::to_string(i + 1) + ".NET", i % 3 == 0 ? packed : plain);
  }
};

double runOnce(const Host& host) {
  host.layOut();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    if (::chdir(host.root.c_str()) != 0) ::_exit(126);
    ::execl(TARVELIN_BINARY, TARVELIN_BINARY, ".0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("run failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PendingFiles20000Versus2000(benchmark::State& state) {
  static Host small(2000);
  static Host large(20000);
  double smallTotal = 0, largeTotal = 0;
  for (auto _ : state) {
    smallTotal += runOnce(small);
    double t = runOnce(large);
    largeTotal += t;
    state.SetIterationTime(t);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ms_2000"] = 1000 * smallTotal / n;
  state.counters["ms_20000"] = 1000 * largeTotal / n;
  state.counters["ratio"] = largeTotal / smallTotal;
}
BENCHMARK(BM_PendingFiles20000Versus2000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
