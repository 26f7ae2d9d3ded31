// Lays out a sample host in a directory, for the demo: CONFIG.DAT,
// NETWORKS.DAT with two networks, the host's sub-boards, each network's
// system directory and call-out list, pending packet files (plain, with
// repeated network updates, damaged with a recovery log beside it, and
// compressed), yesterday's daily tables, and a stub NETWRK1.EXE that prints
// its arguments and exits 0.
//
//   demo_host DIR
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/le.h"
#include "implode/implode_encoder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void writeFile(const fs::path& p, const Bytes& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& p, const std::string& text) { writeFile(p, Bytes(text.begin(), text.end())); }

void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
void append(Bytes& to, const std::string& more) { to.insert(to.end(), more.begin(), more.end()); }

void putU16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void putU32(Bytes& b, uint32_t v) {
  putU16(b, static_cast<uint16_t>(v));
  putU16(b, static_cast<uint16_t>(v >> 16));
}

struct Packet {
  uint16_t toSystem, fromSystem, mainType, minorType;
  std::vector<uint16_t> destinations;
  std::string body;
};

// One packet: its 24-byte header, its destination list and its body.
Bytes packet(const Packet& p) {
  Bytes b;
  putU16(b, p.toSystem);
  putU16(b, 0);
  putU16(b, p.fromSystem);
  putU16(b, 0);
  putU16(b, p.mainType);
  putU16(b, p.minorType);
  putU16(b, static_cast<uint16_t>(p.destinations.size()));
  putU32(b, 1798000000);
  putU32(b, static_cast<uint32_t>(p.body.size()));
  putU16(b, 0);
  for (uint16_t d : p.destinations) putU16(b, d);
  append(b, p.body);
  return b;
}

Bytes record(size_t size) { return Bytes(size, 0); }

// A system directory record: its number, phone (bytes 2-14) and name (bytes
// 15-54), which the viewer shows beside the number, and its route.
Bytes systemRecord(uint16_t number, uint16_t nextHop, uint16_t hopCount, const std::string& phone = "",
                   const std::string& name = "") {
  Bytes r = record(68);
  tarvelin::putU16(r, 0, number);
  tarvelin::putText(r, 2, 13, phone);
  tarvelin::putText(r, 15, 40, name);
  tarvelin::putU16(r, 60, nextHop);
  tarvelin::putU16(r, 62, hopCount);
  return r;
}

Bytes networkRecord(const std::string& name, const std::string& dir, uint16_t own) {
  Bytes r = record(100);
  tarvelin::putText(r, 1, 16, name);
  tarvelin::putText(r, 17, 69, dir);
  tarvelin::putU16(r, 86, own);
  return r;
}

// A sub-board: its name (bytes 0-39) and flags.
Bytes subBoard(const std::string& name, uint8_t boardFlags) {
  Bytes r = record(63);
  tarvelin::putText(r, 0, 40, name);
  r[53] = boardFlags;
  return r;
}

Bytes subTraffic(const std::string& name, uint8_t dest, uint16_t count) {
  Bytes r = record(11);
  tarvelin::putText(r, 0, 8, name);
  r[8] = dest;
  tarvelin::putU16(r, 9, count);
  return r;
}

Bytes systemTraffic(uint16_t system, uint32_t lp, uint32_t lb, uint32_t tp, uint32_t tb) {
  Bytes r = record(18);
  tarvelin::putU16(r, 0, system);
  tarvelin::putU32(r, 2, lp);
  tarvelin::putU32(r, 6, lb);
  tarvelin::putU32(r, 10, tp);
  tarvelin::putU32(r, 14, tb);
  return r;
}

std::string text(size_t n, const char* words) {
  std::string out, w = words;
  while (out.size() < n) out += w;
  out.resize(n);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_host DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  fs::create_directories(root);

  Bytes config = record(5660);
  tarvelin::putText(config, 204, 81, "DATA/");
  writeFile(root / "CONFIG.DAT", config);

  Bytes networks = networkRecord("DemoNet", "DEMONET/", 1);
  append(networks, networkRecord("FidoLink", "FIDO/", 20));
  writeFile(root / "DATA" / "NETWORKS.DAT", networks);

  // Two sub-boards: GENERAL is hosted here in DemoNet and counted; sub-type
  // 12 comes from system 2 in DemoNet and is carried in FidoLink too.
  Bytes subs = subBoard("General", 0);
  append(subs, subBoard("Software", 0));
  writeFile(root / "DATA" / "SUBS.DAT", subs);
  writeText(root / "DATA" / "SUBS.XTR",
            "!0\r\n@General discussion\r\n$DemoNet GENERAL 0 0\r\n"
            "!1\r\n@Software news\r\n$DemoNet 12 0 2\r\n$FidoLink 12 0 0\r\n");

  // DemoNet: this is system 1; 2 and 3 are direct neighbours, 7 and 9 lie
  // behind 2, 14 behind 3.
  Bytes dir = systemRecord(2, 2, 1, "555-0102", "Harbour Hub");
  append(dir, systemRecord(3, 3, 1, "555-0103", "Lighthouse BBS"));
  append(dir, systemRecord(7, 2, 2, "555-0107", "Northern Lights"));
  append(dir, systemRecord(9, 2, 3, "555-0109", "Riverside"));
  append(dir, systemRecord(14, 3, 2, "555-0114", "Old Mill BBS"));
  writeFile(root / "DEMONET" / "BBSDATA.NET", dir);
  writeText(root / "DEMONET" / "CALLOUT.NET", "@2 @3\r\n");

  // P1.NET: posts, e-mail, and a network update that arrived twice.
  Bytes p1;
  append(p1, packet({0, 2, 3, 12, {1, 7, 9}, text(900, "Release notes for the new mailer. ")}));
  append(p1, packet({1, 2, 20, 0, {}, "Network update: node list of today."}));
  append(p1, packet({1, 3, 26, 0, {}, std::string("GENERAL\0", 8) + text(400, "Hello from system 3. ")}));
  append(p1, packet({1, 2, 20, 0, {}, "Network update: node list of today."}));
  append(p1, packet({1, 2, 20, 1, {}, "Network update, minor type 1: kept."}));
  append(p1, packet({0, 2, 5, 12, {14}, text(2500, "A long thread about modems. ")}));
  append(p1, packet({1, 3, 2, 0, {}, "E-mail for the sysop."}));
  writeFile(root / "DEMONET" / "P1.NET", p1);

  // P2.NET: 60 bytes of line noise between two posts; P2.LOG already
  // exists, so the repair is logged in it.
  Bytes p2;
  append(p2, packet({0, 3, 3, 12, {1}, text(300, "Reply to the release notes. ")}));
  append(p2, Bytes(60, 0xEE));
  append(p2, packet({0, 3, 26, 0, {2}, std::string("GENERAL\0", 8) + text(250, "Passing through. ")}));
  writeFile(root / "DEMONET" / "P2.NET", p2);
  writeText(root / "DEMONET" / "P2.LOG", "Recovery log of P2.NET\r\n");

  // P3.NET: compressed, an imploded block between two stored ones.
  Bytes inner;
  append(inner, packet({0, 2, 3, 12, {1, 2}, text(3000, "Imploded traffic compresses well. ")}));
  append(inner, packet({1, 2, 26, 0, {}, std::string("GENERAL\0", 8) + text(1200, "More mail. ")}));
  Bytes head = packet({1, 2, 2, 0, {}, "Stored e-mail before the imploded block."});
  Bytes tail = packet({0, 3, 5, 7, {9}, text(200, "Stored post after it. ")});
  std::string imploded = tarvelin::imploder::implode(
      std::string_view(reinterpret_cast<const char*>(inner.data()), inner.size()), false, 6);
  Bytes p3;
  putU16(p3, 0xFFFE);
  putU16(p3, 0xFFFE);
  putU16(p3, 0);
  p3.push_back(0);
  putU32(p3, static_cast<uint32_t>(head.size()));
  append(p3, head);
  p3.push_back(1);
  putU32(p3, static_cast<uint32_t>(imploded.size()));
  append(p3, imploded);
  p3.push_back(0);
  putU32(p3, static_cast<uint32_t>(tail.size()));
  append(p3, tail);
  writeFile(root / "DEMONET" / "P3.NET", p3);

  // Yesterday's daily tables, as an earlier run left them: the roll-up of
  // this run reports them and merges them into the month's tables.
  std::time_t yesterday = std::time(nullptr) - 86400;
  std::tm t{};
  localtime_r(&yesterday, &t);
  char day[32];
  std::snprintf(day, sizeof day, "%02d%02d", t.tm_mon + 1, t.tm_mday);
  Bytes subd = subTraffic("12", 1, 14);
  append(subd, subTraffic("3", 2, 5));
  append(subd, subTraffic("GENERAL", 1, 9));
  writeFile(root / "DEMONET" / (std::string("SUBD") + day + ".DAT"), subd);
  Bytes cond = systemTraffic(1, 23, 51200, 0, 0);
  append(cond, systemTraffic(2, 6, 9000, 11, 30000));
  append(cond, systemTraffic(3, 4, 2048, 3, 7000));
  writeFile(root / "DEMONET" / (std::string("COND") + day + ".DAT"), cond);

  // FidoLink: this is system 20, system 21 its only neighbour.
  writeFile(root / "FIDO" / "BBSDATA.NET", systemRecord(21, 21, 1, "555-0121", "Fido Gate"));
  writeText(root / "FIDO" / "CALLOUT.NET", "@21\r\n");
  Bytes f1;
  append(f1, packet({0, 21, 3, 12, {20}, text(700, "Echoed news. ")}));
  append(f1, packet({21, 20, 3, 12, {}, text(150, "Going out. ")}));
  writeFile(root / "FIDO" / "P1.NET", f1);

  writeText(root / "NETWRK1.EXE", "#!/bin/sh\necho \"NETWRK1.EXE ran with: $*\"\nexit 0\n");
  fs::permissions(root / "NETWRK1.EXE", fs::perms::owner_all | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
  std::printf("Sample host laid out in %s\n", root.string().c_str());
  return 0;
}
