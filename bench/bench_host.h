// What the whole-run benchmarks share: a temporary host for network 0
// ("BENCHNET" in NET/, own system 1, data directory DATA/ with an empty
// SUBS.DAT) with the given KOVA.INI and a NETWRK1.EXE that exits 0, and the
// little-endian pieces the benchmarks build their packets from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace tarvelin::bench {

inline void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

inline void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v));
  put16(s, static_cast<uint16_t>(v >> 16));
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lays the host out in a new temporary directory and gives its root (ending
// in '/'). `runnableProcessor` makes NETWRK1.EXE executable, so that the
// timed run includes the hand-off; without it the run ends at the failed
// start, as the packet walk's benchmark measures.
inline std::string makeBenchHost(const std::string& kovaIni, bool runnableProcessor) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "tarvelin-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  std::string root = tmpl + "/";
  fs::create_directories(root + "DATA");
  fs::create_directories(root + "NET");
  std::string config(5660, '\0');
  std::memcpy(config.data() + 204, "DATA/", 5);
  writeFile(root + "CONFIG.DAT", config);
  std::string net(100, '\0');
  std::memcpy(net.data() + 1, "BENCHNET", 8);
  std::memcpy(net.data() + 17, "NET/", 4);
  net[86] = 1;
  writeFile(root + "DATA/NETWORKS.DAT", net);
  writeFile(root + "NETWRK1.EXE", "#!/bin/sh\nexit 0\n");
  if (runnableProcessor) ::chmod((root + "NETWRK1.EXE").c_str(), 0755);
  writeFile(root + "KOVA.INI", kovaIni);
  writeFile(root + "DATA/SUBS.DAT", "");
  return root;
}

}  // namespace tarvelin::bench
