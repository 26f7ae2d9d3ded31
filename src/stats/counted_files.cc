#include "stats/counted_files.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/format.h"
#include "stats/file_names.h"

namespace tarvelin {

namespace {

constexpr const char* kStateName = "TARVELIN.CNT";

// A decimal or hexadecimal field of a line; false when it is not one.
bool readNumber(std::string_view text, int base, uint64_t& out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// The line's first three fields, split at single spaces, and the rest of
// it (a name may hold spaces).
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t space = line.find(' ', at);
    if (space == std::string_view::npos) return {};
    out.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  out.push_back(line.substr(at));
  return out;
}

}  // namespace

std::string countedStateName(const std::string& directory) { return directory + kStateName; }
std::string countedStateTemporary(const std::string& directory) {
  return temporaryName(countedStateName(directory));
}

std::string encodeCountedFiles(std::span<const CountedFile> files) {
  std::string text;
  for (const CountedFile& f : files) {
    text += format("%llu %llu %016llX %s\r\n", static_cast<unsigned long long>(f.length),
                   static_cast<unsigned long long>(f.offset), static_cast<unsigned long long>(f.digest),
                   f.name.c_str());
  }
  return text;
}

std::vector<CountedFile> decodeCountedFiles(std::string_view text) {
  std::vector<CountedFile> files;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) break;  // a line cut short is no line
    std::vector<std::string_view> f = fields(text.substr(at, end - at));
    at = end + 2;
    CountedFile file;
    if (f.size() != 4 || f[3].empty() || f[2].size() != 16 || !readNumber(f[0], 10, file.length) ||
        !readNumber(f[1], 10, file.offset) || !readNumber(f[2], 16, file.digest) || file.offset > file.length)
      continue;
    file.name = std::string(f[3]);
    files.push_back(std::move(file));
  }
  return files;
}

std::unique_ptr<platform::File> openOwnFile(platform::Platform& os, const std::string& path) {
  platform::OpenFlags flags;
  flags.asSpelled = true;  // made under that name only; usually missing
  return os.open(path, flags, nullptr);
}

std::vector<CountedFile> loadCountedFiles(platform::Platform& os, const std::string& directory) {
  std::unique_ptr<platform::File> file = openOwnFile(os, countedStateName(directory));
  if (!file || !file->isPlainFile()) return {};
  const int64_t size = file->size();
  if (size <= 0 || size > (int64_t{1} << 30)) return {};
  std::string text(static_cast<size_t>(size), '\0');
  if (file->readAt(0, text.data(), text.size()) != size) return {};
  return decodeCountedFiles(text);
}

namespace {
// Eight bytes at `p` as one little-endian word.
inline uint64_t wordAt(const uint8_t* p) {
  uint64_t w = 0;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The last `n` bytes (fewer than eight) at `p` as one, the rest zero.
inline uint64_t tailAt(const uint8_t* p, size_t n) {
  uint64_t w = 0;
  for (size_t k = 0; k < n; ++k) w |= uint64_t{p[k]} << (8 * k);
  return w;
}
}  // namespace

void CountDigest::add(std::span<const uint8_t> bytes) {
  // Eight bytes at a time: every header, list and name of a file goes
  // through here while it is counted.
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) mix(wordAt(p));
  mix(tailAt(p, n) ^ (uint64_t{bytes.size() & 0xFF} << 56));
}

void dropCountedFiles(platform::Platform& os, const std::string& directory) {
  os.remove(countedStateName(directory));
}

}  // namespace tarvelin
