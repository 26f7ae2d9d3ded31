// Expansion of imploded streams: our decoder in both literal modes against
// libdynamite (binary mode only; it cannot decode coded literals), on 8 MiB
// inputs imploded with a 4096-byte window; and the whole expansion of a
// compressed packet file against decoding plus one write of the output, with
// the decoder on files in the expansion's pieces in between. Figures are MB/s
// of expanded output. Our decoder should reach at least eight times
// libdynamite's throughput.
//
// Before anything is timed every stream is decoded by both decoders and
// compared with its input; a mismatch ends the program with exit code 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libdynamite.h>
}

#include "dcl/explode.h"
#include "packets/packet_scope.h"
#include "packets/compressed.h"
#include "platform/posix_platform.h"
#include "implode/implode_encoder.h"

namespace {

using namespace tarvelin;

constexpr size_t kInputSize = 8u << 20;

// BBS-like text: sentences of words from a skewed vocabulary, lines wrapped
// at 72 columns with CR LF, and every few dozen lines a message header, often
// followed by the last lines of the message before quoted with "> ".
std::string makeText(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto skewed = [&](size_t n) {
    const double u = unit(rng);
    return static_cast<size_t>(u * u * u * static_cast<double>(n));
  };
  // Words of one to four syllables, the syllables themselves skewed, so that
  // word parts repeat the way they do in a natural language.
  const char* const onsets[] = {"", "b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t", "w",
                                "th", "st", "ch", "br", "tr", "sh", "pl", "gr", "wh"};
  const char* const vowels[] = {"e", "a", "o", "i", "u", "ea", "ou", "ai", "ee", "y"};
  const char* const codas[] = {"", "", "n", "r", "s", "t", "l", "d", "ng", "st", "nd", "ck", "m", "rt"};
  std::vector<std::string> syllables;
  for (const char* o : onsets)
    for (const char* v : vowels)
      for (const char* c : codas) syllables.push_back(std::string(o) + v + c);
  std::shuffle(syllables.begin(), syllables.end(), rng);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) w += syllables[skewed(syllables.size())];
    words.push_back(w);
  }
  std::string s;
  s.reserve(size + 4096);
  const auto header = [&] {
    std::string quote;
    if (s.size() > 600 && rng() % 3 != 0) {
      for (size_t at = s.find("\r\n", s.size() - 400); at != std::string::npos;) {
        const size_t eol = s.find("\r\n", at + 2);
        if (eol == std::string::npos) break;
        quote += "> " + s.substr(at + 2, eol - at - 2) + "\r\n";
        at = eol;
      }
      if (!quote.empty()) quote += "\r\n";
    }
    s += "From: SYSOP #" + std::to_string(rng() % 900 + 1) + " @" + std::to_string(rng() % 65000 + 2) +
         "\r\nSubject: " + words[rng() % 40] + " " + words[rng() % 400] + "\r\n\r\n" + quote;
  };
  header();
  size_t column = 0;
  bool capital = true;
  while (s.size() < size) {
    std::string w = words[skewed(words.size())];
    if (rng() % 50 == 0) w = std::to_string(rng() % 10000);
    if (capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    capital = false;
    const unsigned p = rng() % 16;
    if (p == 0) {
      w += ".";
      capital = true;
    } else if (p == 1) {
      w += ",";
    }
    if (column + w.size() + 1 > 72) {
      s += "\r\n";
      column = 0;
      if (rng() % 30 == 0) {
        s += "\r\n";
        header();
        if (!capital) w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
      }
    } else if (column > 0) {
      s += ' ';
      ++column;
    }
    s += w;
    column += w.size();
  }
  s.resize(size);
  return s;
}

// Blocks of text, noise, runs and fixed-size binary records.
std::string makeMixed(size_t size, uint32_t seed) {
  const std::string text = makeText(1u << 20, seed + 1);
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size + 8192);
  while (s.size() < size) {
    switch (rng() % 4) {
      case 0: {
        const size_t at = rng() % (text.size() - 4000);
        s += text.substr(at, 200 + rng() % 3000);
        break;
      }
      case 1:
        for (size_t n = 50 + rng() % 2000; n > 0; --n) s.push_back(static_cast<char>(rng()));
        break;
      case 2:
        s.append(1 + rng() % 700, static_cast<char>(rng()));
        break;
      default:
        for (int r = 0, n = 1 + static_cast<int>(rng() % 40); r < n; ++r) {
          std::string rec(64, '\0');
          for (int i = 0; i < 4; ++i) rec[static_cast<size_t>(i)] = static_cast<char>(rng() % 4);
          rec.replace(8, 10, "SYSTEM " + std::to_string(rng() % 100));
          rec[60] = static_cast<char>(r);
          s += rec;
        }
    }
  }
  s.resize(size);
  return s;
}

struct Stream {
  std::string original;
  std::string binary;  // imploded, raw literals, 4096-byte window
  std::string ascii;   // imploded, coded literals, 4096-byte window
  double implodeSeconds = 0;
};

// ---- the two decoders, memory to memory ---------------------------------

bool ourExplode(const std::string& stream, std::string& out) {
  out.clear();
  size_t pos = 0;
  const dcl::ExplodeResult r = dcl::explode(
      [&](uint8_t* buf, size_t size) {
        const size_t n = std::min(size, stream.size() - pos);
        std::memcpy(buf, stream.data() + pos, n);
        pos += n;
        return n;
      },
      [&](const uint8_t* buf, size_t size) {
        out.append(reinterpret_cast<const char*>(buf), size);
        return true;
      });
  return r == dcl::ExplodeResult::Ok;
}

// libdynamite pulls and pushes one byte per call, so its routines are kept
// as lean as they can be: a pointer bump for a single byte.
struct DynamiteCookie {
  const char* in;
  const char* inEnd;
  char* out;
  char* outEnd;
};

size_t dynamiteRead(void* buffer, size_t size, void* cookie) {
  auto* c = static_cast<DynamiteCookie*>(cookie);
  const size_t n = std::min(size, static_cast<size_t>(c->inEnd - c->in));
  if (n == 1) {
    *static_cast<char*>(buffer) = *c->in;
  } else {
    std::memcpy(buffer, c->in, n);
  }
  c->in += n;
  return n;
}

size_t dynamiteWrite(void* buffer, size_t size, void* cookie) {
  auto* c = static_cast<DynamiteCookie*>(cookie);
  if (size > static_cast<size_t>(c->outEnd - c->out)) return 0;
  if (size == 1) {
    *c->out = *static_cast<const char*>(buffer);
  } else {
    std::memcpy(c->out, buffer, size);
  }
  c->out += size;
  return size;
}

// Expands into `out`, which must be at least as long as the expansion; false
// on any error. `out` is cut to the expanded length.
bool dynamiteExplode(const std::string& stream, std::string& out, size_t capacity) {
  out.resize(capacity);
  DynamiteCookie cookie{stream.data(), stream.data() + stream.size(), out.data(), out.data() + out.size()};
  const bool ok = dynamite_explode(dynamiteRead, dynamiteWrite, &cookie) == DYNAMITE_SUCCESS;
  out.resize(static_cast<size_t>(cookie.out - out.data()));
  return ok;
}

// ---- the inputs, built and checked once ---------------------------------

std::vector<Stream>& streams() {
  static std::vector<Stream> all;
  return all;
}
const char* const kInputNames[] = {"text", "mixed"};

bool prepare() {
  auto& all = streams();
  for (const std::string& data : {makeText(kInputSize, 11), makeMixed(kInputSize, 12)}) {
    Stream s;
    s.original = data;
    const auto start = std::chrono::steady_clock::now();
    s.binary = imploder::implode(data, false, 6);
    s.ascii = imploder::implode(data, true, 6);
    s.implodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 2;
    all.push_back(std::move(s));
  }
  std::string out;
  for (size_t i = 0; i < all.size(); ++i) {
    const Stream& s = all[i];
    std::fprintf(stderr, "%s: %zu bytes, imploded to %zu (binary) and %zu (ascii) in %.2f s each\n",
                 kInputNames[i], s.original.size(), s.binary.size(), s.ascii.size(), s.implodeSeconds);
    if (!ourExplode(s.binary, out) || out != s.original) return false;
    if (!ourExplode(s.ascii, out) || out != s.original) return false;
    if (!dynamiteExplode(s.binary, out, s.original.size()) || out != s.original) return false;
  }
  // Smaller inputs in every dictionary size: libdynamite expands our
  // imploder's binary streams to the same bytes as our decoder does.
  const std::string samples[] = {"", "x", std::string(5000, 'a'), makeText(300000, 3), makeMixed(300000, 4)};
  for (const std::string& data : samples)
    for (int dict : {4, 5, 6}) {
      const std::string stream = imploder::implode(data, false, dict);
      std::string ours;
      if (!ourExplode(stream, ours) || ours != data) return false;
      if (!dynamiteExplode(stream, out, data.size()) || out != ours) return false;
    }
  return true;
}

// ---- decoding -------------------------------------------------------------

void BM_Explode(benchmark::State& state, bool ascii) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  const std::string& stream = ascii ? s.ascii : s.binary;
  std::string out;
  out.reserve(s.original.size());
  for (auto _ : state) {
    if (!ourExplode(stream, out)) state.SkipWithError("decoder failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.original.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

void BM_ExplodeBinary(benchmark::State& state) { BM_Explode(state, false); }
void BM_ExplodeAscii(benchmark::State& state) { BM_Explode(state, true); }

void BM_DynamiteBinary(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  std::string out;
  for (auto _ : state) {
    if (!dynamiteExplode(s.binary, out, s.original.size())) state.SkipWithError("libdynamite failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.original.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

BENCHMARK(BM_ExplodeBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExplodeAscii)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamiteBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- the whole expansion of a compressed packet file --------------------

// The real platform with the progress display discarded.
class QuietPlatform : public platform::PosixPlatform {
 public:
  void writeOut(std::string_view) override {}
  void flushOut() override {}
};

struct ExpansionHost {
  ExpansionHost() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvelin-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root = tmpl + "/";
  }
  ~ExpansionHost() { std::filesystem::remove_all(root); }
  // Writes a file and syncs it, so that none of its data is left for the
  // timed part to flush.
  void put(const std::string& name, const std::string& bytes) const {
    const int fd = ::open((root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
      std::abort();
    ::close(fd);
  }
  std::string get(const std::string& name) const {
    std::ifstream in(root + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string root;  // ends in "/"
};

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return s;
}

// A compressed packet file of one imploded block.
std::string containerOf(const std::string& stream) {
  return le(0xFFFE, 2) + le(0xFFFE, 2) + le(0, 2) + "\x01" + le(static_cast<uint32_t>(stream.size()), 4) + stream;
}

// expandCompressedFile on a fresh copy of the container each time: reads in
// 2048-byte pieces, writes TEMP.NET in 4096-byte pieces, syncs it and renames
// it over the container.
void BM_ExpandFile(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  const std::string file = containerOf(s.binary);
  ExpansionHost host;
  QuietPlatform os;
  Console console(os);
  NetworkView network;
  network.index = 0;
  network.name = "BENCH";
  network.directory = host.root;
  const PacketScope scope{os, console, network};
  const std::string path = host.root + "P1.NET";
  for (auto _ : state) {
    state.PauseTiming();
    host.put("P1.NET", file);
    state.ResumeTiming();
    if (!expandCompressedFile(scope, path)) state.SkipWithError("expansion failed");
  }
  if (host.get("P1.NET") != s.original) state.SkipWithError("expanded file differs from the input");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.original.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

// The floor under the expansion: the stream decoded from memory into memory,
// then the output written to a file in one call, synced and closed.
void BM_DecodeThenWrite(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  ExpansionHost host;
  const std::string path = host.root + "OUT.NET";
  std::string out;
  out.reserve(s.original.size());
  for (auto _ : state) {
    if (!ourExplode(s.binary, out)) state.SkipWithError("decoder failed");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()) || ::fsync(fd) != 0)
      state.SkipWithError("write failed");
    if (fd >= 0) ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.original.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

// Between the two: the decoder on the files themselves, with the expansion's
// pattern of system calls (a pread per 2048 stream bytes, a write per 4096
// output bytes, then a sync) and nothing else, which tells the cost of the
// piecewise input and output from that of the expansion's own work.
void BM_DecodePiecewise(benchmark::State& state) {
  const Stream& s = streams()[static_cast<size_t>(state.range(0))];
  ExpansionHost host;
  host.put("IN.IMP", s.binary);
  const std::string inPath = host.root + "IN.IMP";
  const std::string outPath = host.root + "OUT.NET";
  for (auto _ : state) {
    const int in = ::open(inPath.c_str(), O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    off_t at = 0;
    const dcl::ExplodeResult r = dcl::explode(
        [&](uint8_t* buf, size_t size) {
          const ssize_t got = ::pread(in, buf, size, at);
          if (got <= 0) return size_t{0};
          at += got;
          return static_cast<size_t>(got);
        },
        [&](const uint8_t* buf, size_t size) { return ::write(out, buf, size) == static_cast<ssize_t>(size); });
    if (r != dcl::ExplodeResult::Ok || ::fsync(out) != 0) state.SkipWithError("piecewise decode failed");
    ::close(out);
    ::close(in);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.original.size()));
  state.SetLabel(kInputNames[state.range(0)]);
}

BENCHMARK(BM_ExpandFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePiecewise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeThenWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepare()) {
    std::fprintf(stderr, "a stream does not expand to its input\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
