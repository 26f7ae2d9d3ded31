// Classification-shaped directory lookups: 200 posts of 1,000 destinations
// each, every destination looked up with findSystem, isKnownSystem and
// systemIndex, against a directory of 1,000 and one of 32,000 systems. The
// lookups are indexed by system number, so the larger directory should cost
// about what the smaller does (at most 1.5 times as much).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/le.h"
#include "host/host_data.h"
#include "host/system_directory.h"
#include "platform/posix_platform.h"
#include "core/network_view.h"
#include "support/system_lookup.h"

namespace {

using namespace tarvelin;
using tarvelin::testing::findSystem;

constexpr int kPosts = 200;
constexpr int kDestinations = 1000;

struct Host {
  std::string root;  // ends in "/"
  std::vector<uint16_t> numbers;
  std::vector<std::vector<uint16_t>> posts;
  std::vector<uint8_t> image;
};

// A BBSDATA.NET of `systems` distinct systems in random order, one in fifty
// preceded by a record of the same number without a route, and the posts'
// destinations: nine in ten are systems of the directory, the rest any
// number.
Host makeHost(int systems) {
  Host h;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelin-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  h.root = tmpl + "/";
  std::mt19937 rng(12345);
  std::vector<uint16_t> all;
  for (uint32_t n = 2; n < 65535; ++n) all.push_back(static_cast<uint16_t>(n));
  std::shuffle(all.begin(), all.end(), rng);
  h.numbers.assign(all.begin(), all.begin() + systems);
  auto record = [&](uint16_t number, uint16_t nextHop, uint16_t hops) {
    size_t at = h.image.size();
    h.image.resize(at + SystemRecord::kSize);
    std::span<uint8_t> r(h.image.data() + at, SystemRecord::kSize);
    putU16(r, 0, number);
    putU16(r, 60, nextHop);
    putU16(r, 62, hops);
  };
  for (size_t i = 0; i < h.numbers.size(); ++i) {
    if (i % 50 == 0) record(h.numbers[i], SystemRecord::kNoRoute, 1);
    record(h.numbers[i], static_cast<uint16_t>(h.numbers[i % 16]), static_cast<uint16_t>(1 + i % 5));
  }
  std::ofstream(h.root + "BBSDATA.NET", std::ios::binary)
      .write(reinterpret_cast<const char*>(h.image.data()), static_cast<std::streamsize>(h.image.size()));
  std::uniform_int_distribution<size_t> pick(0, h.numbers.size() - 1);
  std::uniform_int_distribution<uint32_t> any(0, 65535);
  std::uniform_int_distribution<int> tenth(0, 9);
  for (int p = 0; p < kPosts; ++p) {
    std::vector<uint16_t> list(kDestinations);
    for (auto& d : list) d = tenth(rng) == 0 ? static_cast<uint16_t>(any(rng)) : h.numbers[pick(rng)];
    h.posts.push_back(std::move(list));
  }
  return h;
}

// The position a linear scan of the image gives: the first routed record.
int32_t scan(const std::vector<uint8_t>& image, uint16_t number) {
  for (size_t at = 0; at + SystemRecord::kSize <= image.size(); at += SystemRecord::kSize)
    if (getU16(image, at) == number && getU16(image, at + 60) != SystemRecord::kNoRoute)
      return static_cast<int32_t>(at / SystemRecord::kSize);
  return -1;
}

void BM_ClassificationLookups(benchmark::State& state) {
  Host h = makeHost(static_cast<int>(state.range(0)));
  platform::PosixPlatform os;
  Console console(os);
  SystemDirectory dir;
  NetworkView net{0, "BENCH", h.root, 1, {}};
  // The indexed answers are the linear scan's.
  for (uint16_t d : h.posts[0])
    if (systemIndex(dir, os, console, net, d) != scan(h.image, d)) {
      state.SkipWithError("lookup differs from the linear scan");
      return;
    }
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const auto& post : h.posts) {
      for (uint16_t d : post) {
        if (const SystemRecord* r = findSystem(dir, os, console, net, d)) sum += r->hopCount == 1 ? r->systemNumber : r->nextHop;
        sum += isKnownSystem(dir, os, console, net, d);
        sum += static_cast<uint64_t>(systemIndex(dir, os, console, net, d) + 1);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPosts * kDestinations);
  releaseSystemDirectory(dir);
  std::filesystem::remove_all(h.root);
}

BENCHMARK(BM_ClassificationLookups)->Arg(1000)->Arg(32000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
