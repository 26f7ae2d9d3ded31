// Lays out a sample host in a directory, for the demo: CONFIG.DAT,
// NETWORKS.DAT, a network directory with pending packet files, and a stub
// NETWRK1.EXE that prints its arguments and exits 0.
//
//   demo_host DIR
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/le.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& p, const std::string& text) {
  writeFile(p, std::vector<uint8_t>(text.begin(), text.end()));
}

struct Packet {
  uint16_t toSystem, fromSystem, mainType, minorType;
  std::vector<uint16_t> destinations;
  std::string body;
};

// One packet: its 24-byte header, its destination list and its body.
void appendPacket(std::vector<uint8_t>& file, const Packet& p, uint32_t timeStamp) {
  std::vector<uint8_t> h(24, 0);
  tarvelin::putU16(h, 0, p.toSystem);
  tarvelin::putU16(h, 2, 0);
  tarvelin::putU16(h, 4, p.fromSystem);
  tarvelin::putU16(h, 6, 0);
  tarvelin::putU16(h, 8, p.mainType);
  tarvelin::putU16(h, 10, p.minorType);
  tarvelin::putU16(h, 12, static_cast<uint16_t>(p.destinations.size()));
  tarvelin::putU32(h, 14, timeStamp);
  tarvelin::putU32(h, 18, static_cast<uint32_t>(p.body.size()));
  tarvelin::putU16(h, 22, 0);
  file.insert(file.end(), h.begin(), h.end());
  for (uint16_t d : p.destinations) {
    file.push_back(static_cast<uint8_t>(d));
    file.push_back(static_cast<uint8_t>(d >> 8));
  }
  file.insert(file.end(), p.body.begin(), p.body.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_host DIR\n");
    return 2;
  }
  fs::path root = argv[1];
  fs::create_directories(root);

  std::vector<uint8_t> config(5660, 0);
  tarvelin::putText(config, 204, 81, "DATA/");
  writeFile(root / "CONFIG.DAT", config);

  std::vector<uint8_t> networks(100, 0);
  tarvelin::putText(networks, 1, 16, "DemoNet");
  tarvelin::putText(networks, 17, 69, "DEMONET/");
  tarvelin::putU16(networks, 86, 1);
  writeFile(root / "DATA" / "NETWORKS.DAT", networks);

  const uint32_t stamp = 1798000000;
  std::vector<uint8_t> p1;
  appendPacket(p1, {0, 7, 3, 12, {1, 4, 9}, "A post of sub-type 12, for three systems."}, stamp);
  appendPacket(p1, {1, 7, 20, 0, {}, "A network update."}, stamp);
  appendPacket(p1, {4, 7, 26, 0, {}, std::string("GENERAL\0A post of a named sub-type.", 34)}, stamp);
  appendPacket(p1, {1, 7, 20, 0, {}, "The same network update, repeated."}, stamp);
  appendPacket(p1, {1, 7, 2, 0, {}, "E-mail."}, stamp);
  writeFile(root / "DEMONET" / "P1.NET", p1);

  std::vector<uint8_t> p2;
  appendPacket(p2, {0, 9, 5, 3, {1, 2}, "Another post."}, stamp);
  writeFile(root / "DEMONET" / "P2.NET", p2);

  writeText(root / "NETWRK1.EXE", "#!/bin/sh\necho \"NETWRK1.EXE ran with: $*\"\nexit 0\n");
  fs::permissions(root / "NETWRK1.EXE", fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
  std::printf("Sample host laid out in %s\n", root.string().c_str());
  return 0;
}
