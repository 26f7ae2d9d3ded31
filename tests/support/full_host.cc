/*
 * Lays out a host tree in a temporary directory and later judges what a run left of it. Chain
 * appends packets, deleted stretches and damage to one byte string, and notes the offset of each
 * place where a run may write. FullHost's constructor calls layOut, which builds the files from
 * such chains, then keeps a snapshot of the whole tree in original_. problems() reads the tree
 * again and compares it with that snapshot, passing packet files to packetFileProblem and
 * statistics files to checks of their form. restore() writes the snapshot back, so one layout can
 * serve several runs.
 */
#include "support/full_host.h"
#include "support/files.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>

#include "support/container_builder.h"
#include "support/traffic_builder.h"

namespace tarvelin::testing {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- trees

TreeImage readTree(const std::string& root) {
  TreeImage image;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      // The trailing slash marks a directory and keeps it in the image even when it holds nothing,
      // as NET2 does; writeTree recognises directories by that slash.
      image[rel + "/"] = "";
    } else if (e.is_regular_file()) {
      // A file that cannot be opened is recorded as empty, so a comparison shows it as changed
      // content and not as missing.
      image[rel] = readFileBytes(e.path().string()).value_or("");
    }
  }
  return image;
}

void writeTree(const std::string& root, const TreeImage& image) {
  // The root directory itself stays; its entries are removed first, so files a run added do not
  // outlive the restore.
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  for (const auto& [rel, bytes] : image) {
    fs::path p = fs::path(root) / rel;
    if (!rel.empty() && rel.back() == '/') {
      fs::create_directories(p);
      continue;
    }
    // An image may name a file without an entry for its directory, so the parent is made here as
    // well.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
  }
  // The stub hand-off program must stay runnable.
  if (image.count("NETWRK1.EXE")) ::chmod((fs::path(root) / "NETWRK1.EXE").c_str(), 0755);
}

// ---------------------------------------------------------------- chains

void Chain::add(const Pk& p) {
  // The unit and the live entry are recorded before the bytes are appended, because bytes.size()
  // is the new packet's offset only until then. A repeated type-20 packet gets both entries: it is
  // a live packet in which one small change is allowed.
  std::string b = packet(p);
  bool twenty = p.mainType == 20 && p.minorType == 0;
  if (twenty && seenTwenty_) units.push_back({bytes.size(), Unit::RepeatedTwenty});
  if (twenty) seenTwenty_ = true;
  live.push_back({bytes.size(), b.size()});
  bytes += b;
}

void Chain::addWithBody(const Pk& header, const std::string& body) {
  Pk p = header;
  p.body = body;
  add(p);
}

// Neither live nor units gets an entry, so packetFileProblem requires these bytes to stay exactly
// as they were.
void Chain::addDeleted(uint32_t length) {
  bytes += packet(deletedPacket(length)) + std::string(length, 'd');
}

// The covering header takes the first 24 bytes and the rest becomes its skipped length: 100 bytes
// of damage give 76, and 24 give 0. The check comes first because the subtraction is unsigned and
// would wrap for a shorter length.
void Chain::addDamage(uint32_t length) {
  if (length < kDamageMin) throw std::logic_error("damage shorter than a header");
  units.push_back({bytes.size(), Unit::Repair, length - 24});
  bytes += damage(length);
}

namespace {

// Compares 14 bytes before the time stamp and 6 after it, which with the 4 stamp bytes make up the
// 24-byte header. The caller must have checked that the file reaches at + 24.
bool isRepairHeader(const std::string& b, size_t at, uint32_t skipped) {
  std::string want = repairHeader(skipped, 0);
  // Everything but the time stamp (bytes 14 to 17), which is the run's clock.
  return b.compare(at, 14, want, 0, 14) == 0 && b.compare(at + 18, 6, want, 18, 6) == 0;
}

// Names the packet for a message, counting from 1. A packet covers its offset up to but not
// including offset + size; an offset in a deleted or damaged stretch falls in none.
std::string liveAt(const Chain& chain, uint64_t offset) {
  for (size_t i = 0; i < chain.live.size(); ++i) {
    const auto& l = chain.live[i];
    if (offset >= l.offset && offset < l.offset + l.size)
      return "live packet #" + std::to_string(i + 1) + " at " + std::to_string(l.offset);
  }
  return "no live packet";
}

}  // namespace

// Walks the chain's units in file order with `pos` as the end of what has been checked. Bytes
// between units must equal the chain's, and a unit may hold its old bytes or its finished change.
// This relies on units being in ascending order without overlap, which Chain ensures by only
// appending.
std::string packetFileProblem(const PacketFileLayout& layout, const std::string& now, After after) {
  const std::string where = layout.name + ": ";
  // A compressed file is judged against two contents: the container as laid out, accepted unless a
  // whole run has ended, or the complete expansion, which is checked further down like a plain
  // file.
  if (layout.compressed && now == layout.original) {
    if (after == After::CleanRun) return where + "still compressed after a whole run";
    return "";
  }
  const std::string& base = layout.chain.bytes;
  // The allowed changes are made in place and keep the length. Equal sizes also keep the offsets
  // below valid in both strings.
  if (now.size() != base.size()) {
    std::string what = layout.compressed ? "neither the container nor its expansion"
                                         : "its length changed";
    return where + what + " (" + std::to_string(now.size()) + " bytes, expected " +
           std::to_string(base.size()) + ")";
  }
  size_t pos = 0;
  auto same = [&](size_t from, size_t to) -> std::string {
    // Two units that touch leave an empty stretch between them, which has nothing to compare.
    if (to <= from) return "";
    if (now.compare(from, to - from, base, from, to - from) == 0) return "";
    size_t at = from;
    while (at < to && now[at] == base[at]) ++at;
    return where + "byte " + std::to_string(at) + " changed (" + liveAt(layout.chain, at) + ")";
  };
  for (const Chain::Unit& u : layout.chain.units) {
    // For a repeated type-20 packet only the two bytes at offset 8 may change, for a repair the
    // whole 24-byte header. With a unit at 1000, the first allows 1008 and 1009 and resumes the
    // exact comparison at 1010; the second allows 1000 to 1023 and resumes at 1024.
    size_t from = u.kind == Chain::Unit::RepeatedTwenty ? u.offset + 8 : u.offset;
    size_t size = u.kind == Chain::Unit::RepeatedTwenty ? 2 : 24;
    if (std::string p = same(pos, from); !p.empty()) return p;
    bool untouched = now.compare(from, size, base, from, size) == 0;
    bool done = u.kind == Chain::Unit::RepeatedTwenty ? now.compare(from, 2, "\xFF\xFF", 2) == 0
                                                      : isRepairHeader(now, from, u.skipped);
    // Bytes that match neither the old nor the finished state mean that a write landed in part,
    // which is reported whatever `after` is.
    if (!untouched && !done) {
      return where + (u.kind == Chain::Unit::RepeatedTwenty ? "repeated type-20 packet at "
                                                            : "damaged stretch at ") +
             std::to_string(u.offset) + " holds a half-made change";
    }
    if (after == After::CleanRun && !done) {
      return where + (u.kind == Chain::Unit::RepeatedTwenty ? "repeated type-20 packet at "
                                                            : "damaged stretch at ") +
             std::to_string(u.offset) + " left as it was by a whole run";
    }
    pos = from + size;
  }
  // The stretch behind the last unit; for a chain without units this compares the whole file.
  return same(pos, base.size());
}

// ---------------------------------------------------------------- layout

namespace {

// A 63-byte record, zero except for a name at the start, the flags at byte 53 and the net type in
// the last two bytes. The replacements have the same length as what they replace, so the record
// keeps its size.
std::string subBoardRecord(uint16_t netType, uint8_t boardFlags = 0) {
  std::string r(63, '\0');
  std::memcpy(r.data(), "Sub-board", 9);
  r[53] = static_cast<char>(boardFlags);
  r.replace(61, 2, u16le(netType));
  return r;
}

std::string namedSystemRecord(uint16_t number, uint16_t nextHop, uint16_t hopCount) {
  std::string r(68, '\0');
  r.replace(0, 2, u16le(number));
  r.replace(2, 10, "System....");
  r.replace(60, 2, u16le(nextHop));
  r.replace(62, 2, u16le(hopCount));
  return r;
}

// The name holds month and day but no year, so 22 December gives SUBD1222 in any year; layOut uses
// this to place a report from an earlier year under a current name.
std::string dayName(const char* prefix, const platform::DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%02d%02d", prefix, d.month, d.day);
  return buf;
}

std::string monthName(const char* prefix, int month, int year) {
  char buf[32];
  // The remainder of a negative year is negative in C++, so 100 is added before the second
  // remainder to keep two digits. December 2026 gives SUBM1226.DAT.
  std::snprintf(buf, sizeof buf, "%s%02d%02d.DAT", prefix, month, ((year % 100) + 100) % 100);
  return buf;
}

// Text for bodies: readable, and never mistaken for anything else.
std::string bodyText(std::mt19937& rng, size_t n) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog and ";
  std::string s;
  s.reserve(n);
  size_t at = rng() % (sizeof kWords - 1);
  while (s.size() < n) {
    s += kWords[at];
    at = (at + 1) % (sizeof kWords - 1);
  }
  return s;
}

// One packet of a mixed stream, chosen by `i`: posts of every kind and
// class, mail, and type-20 packets.
Pk mixedPacket(std::mt19937& rng, int i, size_t maxBody) {
  // Drawn before the switch, and so also for kinds that do not use it. Moving the draw would shift
  // the generator and change the packets that follow. With maxBody 3000 the length runs from 40 to
  // 3039.
  size_t n = 40 + rng() % maxBody;
  Pk p;
  p.fromSystem = static_cast<uint16_t>(2 + rng() % 5);
  p.timeStamp = 820000000 + static_cast<uint32_t>(i);
  switch (i % 9) {
    case 0:  // a post for this system alone, sub-type 1 (hosted here)
      p.mainType = 3, p.minorType = 1, p.toSystem = 1;
      p.body = bodyText(rng, n);
      break;
    case 1:  // a post with a list: a neighbour, one beyond it, one beyond another
      p.mainType = 5, p.minorType = 7, p.toSystem = 0, p.destinations = {2, 3, 4};
      p.body = bodyText(rng, n);
      break;
    case 2:  // a named sub-type, for this system and an unknown one
      p.mainType = 26, p.toSystem = 0, p.destinations = {1, 9};
      // The explicit length 5 keeps the zero byte that ends the name; built from the literal
      // alone, the string would stop before it.
      p.body = std::string("NEWS\0", 5) + bodyText(rng, n);
      break;
    case 3:  // through traffic to a system two hops away
      p.mainType = 3, p.minorType = 12, p.toSystem = 3;
      p.body = bodyText(rng, n);
      break;
    case 4:  // a named sub-type for a system nobody knows
      p.mainType = 26, p.toSystem = 9;
      p.body = std::string("TECH\0", 5) + bodyText(rng, n);
      break;
    case 5:  // mail
      p.mainType = 2, p.toSystem = 1;
      p.body = bodyText(rng, n);
      break;
    case 6:  // the packet that must not be repeated
      p.mainType = 20, p.minorType = 0, p.toSystem = 1;
      p.body = bodyText(rng, 30);
      break;
    case 7:  // a type 20 of another minor type, which may be repeated
      p.mainType = 20, p.minorType = 1, p.toSystem = 1;
      break;
    default:  // a post not counted by sub-type: sub-type 5 hosted here, flag 0x10
      p.mainType = 3, p.minorType = 5, p.toSystem = 1;
      p.body = bodyText(rng, n);
      break;
  }
  return p;
}

const char* const kKovaIni =
    "; KOVA.INI of the test host\r\n"
    "[Kova]\r\n"
    "NODES=4\r\n"
    "\r\n"
    "[Tarvelin]\r\n"
    "TRAFFIC_LOG                 =Yes\r\n"
    "DAYS_LOGGED                 =3\r\n"
    "\r\n"
    "[Other]\r\n"
    "KEY=value\r\n";

// Block !2 names NEWS, which mixedPacket uses in case 2, while the TECH of case 4 appears nowhere
// here. Block !3, the fourth, names sub-type 5, and the fourth record of SUBS.DAT is the one with
// flag 0x10, so the order of blocks and records must stay in step.
const char* const kSubsXtr =
    "!0\r\n"
    "@General talk\r\n"
    "#1\r\n"
    "$TESTNET 1 0 0 0\r\n"
    "$OTHER 1 0 3 0\r\n"
    "!1\r\n"
    "@Hosted elsewhere\r\n"
    "$TESTNET 7 0 2 0\r\n"
    "!2\r\n"
    "$TESTNET NEWS 0 0 0\r\n"
    "!3\r\n"
    "$TESTNET 5 0 0 0\r\n"
    "!4\r\n"
    "$NOWHERE 8 0 0 0\r\n";

}  // namespace

platform::DateTime utcDate(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm out {};
  gmtime_r(&t, &out);
  platform::DateTime d;
  // struct tm counts years from 1900 and months from 0. The default `today`, 1798000000, comes out
  // as 23 December 2026, 04:26:40.
  d.year = out.tm_year + 1900;
  d.month = out.tm_mon + 1;
  d.day = out.tm_mday;
  d.hour = out.tm_hour;
  d.minute = out.tm_min;
  d.second = out.tm_sec;
  d.weekday = out.tm_wday;
  return d;
}

// Keeps a reference to `host`, which must therefore outlive this object. The snapshot is taken
// only after the layout is complete, since files missing from it would later be reported as
// written by the run.
FullHost::FullHost(TempHost& host, const FullHostOptions& options) : host_(host) {
  layOut(options);
  original_ = readTree(host_.root());
  for (const auto& [rel, when] : modified_) host_.setModified(rel, when);
}

void FullHost::restore() const {
  writeTree(host_.root(), original_);
  // Rewriting the files gives them the current time, so the set times have to be applied again
  // after writeTree.
  for (const auto& [rel, when] : modified_) host_.setModified(rel, when);
}

void FullHost::layOut(const FullHostOptions& o) {
  auto dateOf = o.dateOf ? o.dateOf : utcDate;
  TempHost& h = host_;
  h.writeConfig("DATA/");
  h.writeNetworks("DATA/", {{"TESTNET", "NET/", 1}, {"OTHER", "NET2/", 7}});
  h.writeStub(0);
  h.write("TARVELIN.EXE", "MZ not really a program");
  h.write("KOVA.INI", kKovaIni);
  h.makeDir("NET2");

  std::string subs;
  subs += subBoardRecord(1);
  subs += subBoardRecord(7);
  subs += subBoardRecord(0);
  subs += subBoardRecord(5, 0x10);
  subs += subBoardRecord(8);
  subs += subBoardRecord(0);
  h.write("DATA/SUBS.DAT", subs);
  h.write("DATA/SUBS.XTR", kSubsXtr);

  // The directory: neighbours 2 and 5, 3 behind 2, 4 behind 5, 6 without a
  // route, and enough others that it is read in more than one block.
  std::string systems = namedSystemRecord(2, 2, 1) + namedSystemRecord(3, 2, 2) + namedSystemRecord(4, 5, 3) +
                        namedSystemRecord(5, 5, 1) + namedSystemRecord(6, 0xFFFF, 2);
  for (uint16_t s = 100; s < 400; ++s) systems += namedSystemRecord(s, 5, 4);
  h.write("NET/BBSDATA.NET", systems);
  h.write("NET/CALLOUT.NET", "@2\r\n@5\r\n");

  // The seed is fixed and the standard defines the sequence of mt19937, so each layout of the same
  // scale has the same packets. One generator serves all the files in turn: an extra draw for P1
  // changes the files after it.
  std::mt19937 rng(20261222);
  const int count = 40 * o.scale;

  // P1: a plain file of every kind of packet.
  PacketFileLayout p1{"P1.NET", "", {}, false};
  for (int i = 0; i < count; ++i) {
    p1.chain.add(mixedPacket(rng, i, 3000));
    if (i % 13 == 12) p1.chain.addDeleted(static_cast<uint32_t>(rng() % 200));
  }
  p1.original = p1.chain.bytes;

  // P2: compressed. Stored blocks around one imploded block that holds the
  // body of a post, and a repeated type-20 packet in the expansion.
  PacketFileLayout p2{"P2.NET", "", {}, true};
  for (int i = 0; i < count / 2; ++i) p2.chain.add(mixedPacket(rng, i, 3000));
  Pk big;
  big.mainType = 5;
  big.minorType = 7;
  big.toSystem = 0;
  big.destinations = {2, 5};
  const std::string text = implodeFixture("text.bin");
  // Must be taken before the packet is added: the body begins after the 24-byte header and two
  // bytes for each destination, here 28 bytes past the current end.
  const size_t bodyStart = p2.chain.bytes.size() + 24 + 2 * big.destinations.size();
  p2.chain.addWithBody(big, text);
  const size_t bodyEnd = p2.chain.bytes.size();
  for (int i = count / 2; i < count; ++i) p2.chain.add(mixedPacket(rng, i, 3000));
  // The three parts must expand to exactly p2.chain.bytes, so the imploded fixture has to hold the
  // same text as text.bin. The header and destination list of the big packet go into the first
  // stored part.
  p2.original = container("TARV", storedBlocks(p2.chain.bytes.substr(0, bodyStart)) +
                          implodedBlock(implodeFixture("text.ascii.small.imp")) +
                          storedBlocks(p2.chain.bytes.substr(bodyEnd)));

  // P3: damaged stretches of several lengths, the last one ending the file;
  // its recovery log is already there.
  PacketFileLayout p3{"P3.NET", "", {}, false};
  const uint32_t damages[] = {24, 100, 777, 4096, 30000};
  for (int i = 0; i < count; ++i) {
    // At scale 1, `i` reaches 5, 15, 25 and 35, which pick 24, 100, 777 and 4096; the 30000 comes
    // in from scale 2 on, at i = 45.
    if (i % 10 == 5) p3.chain.addDamage(damages[(i / 10) % 5]);
    p3.chain.add(mixedPacket(rng, i, 3000));
  }
  p3.chain.addDamage(200);
  p3.original = p3.chain.bytes;

  // P4: many repeated type-20 packets.
  PacketFileLayout p4{"P4.NET", "", {}, false};
  for (int i = 0; i < count; ++i) {
    // Index 6 selects the type-20, minor-0 case. The first such packet is the original and the
    // later ones are repeats, including those the mixed stream adds: at scale 1 that makes 39 + 4
    // = 43 units.
    Pk t = mixedPacket(rng, 6, 100);
    t.timeStamp += static_cast<uint32_t>(i);
    p4.chain.add(t);
    p4.chain.add(mixedPacket(rng, i, 1500));
  }
  p4.original = p4.chain.bytes;

  // P5: empty.
  PacketFileLayout p5{"P5.NET", "", {}, false};

  for (PacketFileLayout* f : {&p1, &p2, &p3, &p4, &p5}) {
    h.write("NET/" + f->name, f->original);
    packetFiles_.push_back(*f);
  }
  h.write("NET/P3.LOG", "#an earlier recovery\r\n! Recovered net packet by skipping 3 bytes.\r\n");

  // Statistics: earlier days, today's tables of an earlier run, the month's
  // tables, another month's, an old report and a leftover temporary file.
  const platform::DateTime today = dateOf(o.today);
  for (int k = 1; k <= o.earlierDays; ++k) {
    platform::DateTime d = dateOf(o.today - int64_t{86400} * k);
    std::string sub = dayName("SUBD", d) + ".DAT";
    std::string con = dayName("COND", d) + ".DAT";
    h.write("NET/" + sub, subRec("1", 1, static_cast<uint16_t>(k)) + subRec("7", 2, 3) +
                              subRec("NEWS", 3, static_cast<uint16_t>(10 + k)));
    if (k == 2) {
      h.write("NET/" + con, "");  // nothing to count: deleted without a report
    } else {
      h.write("NET/" + con, sysRec(1, 5, 5000, 0, 0) + sysRec(2, 1, 100, 2, 200) +
                                sysRec(static_cast<uint16_t>(100 + k), 0, 0, 1, 10));
    }
    earlierTables_.push_back(sub);
    earlierTables_.push_back(con);
    if (k == 1) {
      // A report of the same day of a year long past, dated so.
      h.write("NET/" + dayName("SUBD", d) + ".LOG", "an old report\r\n");
      // Only noted here; the constructor applies the time once the snapshot is taken, and
      // restore() applies it again.
      modified_["NET/" + dayName("SUBD", d) + ".LOG"] = o.today - int64_t{86400} * 400;
      h.write("NET/" + dayName("SUBD", d) + ".DA$", "left over by a run that was stopped");
    }
  }
  todaySub_ = dayName("SUBD", today) + ".DAT";
  todaySys_ = dayName("COND", today) + ".DAT";
  h.write("NET/" + todaySub_, subRec("1", 1, 4) + subRec("OLD", 2, 9));
  h.write("NET/" + todaySys_, sysRec(1, 2, 300, 0, 0) + sysRec(5, 0, 0, 4, 400));
  h.write("NET/" + monthName("SUBM", today.month, today.year), subRec("1", 1, 40) + subRec("9", 2, 1));
  h.write("NET/" + monthName("CONM", today.month, today.year), sysRec(2, 9, 900, 9, 900));
  // Three months back, wrapping past January: December gives September of the same year, February
  // gives November, and since 11 > 2 the year below drops by one.
  int oldMonth = today.month > 3 ? today.month - 3 : today.month + 9;
  h.write("NET/" + monthName("SUBM", oldMonth, today.year - (oldMonth > today.month ? 1 : 0)),
          subRec("2", 1, 2));
  platform::DateTime old = dateOf(o.today - int64_t{86400} * 20);
  h.write("NET/" + dayName("COND", old) + ".LOG", "a report of long ago\r\n");
}

// ---------------------------------------------------------------- checks

namespace {

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool endsWith(const std::string& s, const std::string& p) {
  // The size test comes first because the unsigned subtraction would wrap for a string shorter
  // than the suffix.
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}
bool isDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "NET/SUBD1222.DAT" -> kind 'S' or 'C', and the extension; none for other names.
struct StatsName {
  bool ok = false;
  char kind = 0;     // 'S' sub-types, 'C' systems
  std::string ext;   // ".DAT", ".LOG", ".DA$", ".LO$", ".DA%" (a merged day's marker)
};

StatsName statsName(const std::string& rel) {
  StatsName n;
  // The 16 characters are "NET/", a four-letter prefix, four digits and a four-character
  // extension. A rejected name may still come back with `ext` filled in, so callers must test `ok`
  // first.
  if (!startsWith(rel, "NET/") || rel.size() != 16) return n;
  std::string bare = rel.substr(4);
  std::string prefix = bare.substr(0, 4);
  if (prefix != "SUBD" && prefix != "SUBM" && prefix != "COND" && prefix != "CONM") return n;
  if (!isDigits(bare.substr(4, 4))) return n;
  n.ext = bare.substr(8);
  if (n.ext != ".DAT" && n.ext != ".LOG" && n.ext != ".DA$" && n.ext != ".LO$" && n.ext != ".DA%" &&
      n.ext != ".DA!")
    return n;
  n.kind = prefix[0];
  n.ok = true;
  return n;
}

// Checks form, not counts. Records are 11 bytes for sub-types and 18 for systems, and an empty
// table passes as zero records.
std::string tableProblem(const std::string& rel, char kind, const std::string& bytes) {
  size_t size = kind == 'S' ? 11 : 18;
  if (bytes.size() % size != 0)
    return rel + ": " + std::to_string(bytes.size()) + " bytes, not whole records";
  if (kind == 'S') {
    for (size_t at = 0; at < bytes.size(); at += size) {
      // The zero must lie in the record's first 8 bytes. When none is found, find returns npos,
      // which is larger than any offset and so fails the same test.
      if (bytes.find('\0', at) >= at + 8) return rel + ": a name without its zero byte";
    }
  }
  return "";
}

std::string reportProblem(const std::string& rel, char kind, const std::string& text) {
  const std::string head = kind == 'S' ? "SubType  Msgs   Dest\r\n-------  -----  -----\r\n"
                                       : "        Local   Local   Thru    Thru    Total   Total\r\n";
  if (!startsWith(text, head)) return rel + ": not a whole report (its head is missing)";
  if (!endsWith(text, "\r\n")) return rel + ": not a whole report (its last line is cut)";
  if (kind == 'C' && text.rfind("Total KBytes: ") == std::string::npos)
    return rel + ": not a whole report (its totals are missing)";
  return "";
}

}  // namespace

std::string FullHost::packetProblems(After after) const {
  std::string out;
  for (const PacketFileLayout& f : packetFiles_) {
    std::string rel = "NET/" + f.name;
    if (!host_.exists(rel)) {
      out += rel + ": missing\n";
      continue;
    }
    if (std::string p = packetFileProblem(f, host_.read(rel), after); !p.empty()) out += p + "\n";
  }
  return out;
}

TreeImage FullHost::comparableTree() const {
  TreeImage t = readTree(host_.root());
  t.erase("NET/P3.LOG");
  for (const PacketFileLayout& f : packetFiles_) {
    auto at = t.find("NET/" + f.name);
    // Offsets in units belong to the expanded chain, so a file of another length, such as a
    // container still compressed, is left as it is. Four bytes are replaced by four zeros, which
    // keeps later offsets right.
    if (at == t.end() || at->second.size() != f.chain.bytes.size()) continue;
    for (const Chain::Unit& u : f.chain.units)
      if (u.kind == Chain::Unit::Repair) at->second.replace(u.offset + 14, 4, 4, '\0');
  }
  return t;
}

// Works in two passes: the first goes over the laid-out files to find what is missing or changed,
// the second over files that are new. Packet files are left to packetProblems in the first pass.
std::string FullHost::problems(After after) const {
  TreeImage now = readTree(host_.root());
  std::string out = packetProblems(after);
  auto isPacketFile = [&](const std::string& rel) {
    return std::any_of(packetFiles_.begin(), packetFiles_.end(),
                       [&](const PacketFileLayout& f) { return rel == "NET/" + f.name; });
  };
  for (const auto& [rel, bytes] : original_) {
    if (isPacketFile(rel)) continue;
    auto at = now.find(rel);
    StatsName n = statsName(rel);
    if (n.ok) {
      // The roll-up deletes what it has merged, reported or pruned.
      if (at == now.end()) continue;
      // Unchanged files must be accepted before their form is checked, because a laid-out report
      // such as "an old report" has no proper head and would fail reportProblem. The temporary
      // file laid out beforehand is the exception: a whole run has to remove it.
      if (at->second == bytes && !(after == After::CleanRun && (n.ext == ".DA$" || n.ext == ".LO$")))
        continue;
      if (n.ext == ".DA$" || n.ext == ".LO$") {
        if (after != After::Kill) out += rel + ": a temporary file left behind\n";
      } else if (n.ext == ".DAT") {
        if (std::string p = tableProblem(rel, n.kind, at->second); !p.empty()) out += p + "\n";
      } else if (std::string p = reportProblem(rel, n.kind, at->second); !p.empty()) {
        out += p + "\n";
      }
      continue;
    }
    if (at == now.end()) {
      out += rel + ": missing\n";
    } else if (rel == "NET/P3.LOG") {
      // The recovery log may grow, but what it held at the start must still be its beginning.
      if (!startsWith(at->second, bytes)) out += rel + ": its earlier lines changed\n";
    } else if (at->second != bytes) {
      out += rel + ": changed, and the run must not write it\n";
    }
  }
  for (const auto& [rel, bytes] : now) {
    if (original_.count(rel)) continue;
    StatsName n = statsName(rel);
    if (rel == "NETWRK1.ARGS") continue;
    if (rel == "NET/TEMP.NET") {
      if (after != After::Kill) out += rel + ": left behind\n";
    } else if (rel == "NET/TARVELIN.CNT") {
      // What the run counted, kept while no processor has started (a run
      // in process, a kill): lines of four fields, each ending in CR LF.
      if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0))
        out += rel + ": a record of counted files cut short\n";
    } else if (rel == "NET/TARVELIN.CN$") {
      // The record being written.
      if (after != After::Kill) out += rel + ": left behind\n";
    } else if (rel == "NET/TARVELIN.LCK") {
      // The network's run lock: deleted when the run lets it go; a run that
      // is killed leaves the file (not the lock), which the next run takes.
      if (after != After::Kill) out += rel + ": the run lock left behind\n";
    } else if (n.ok && (n.ext == ".DA$" || n.ext == ".LO$")) {
      if (after != After::Kill) out += rel + ": a temporary file left behind\n";
    } else if (n.ok && n.ext == ".DA%") {
      // A day merged into its month, whose marker the next roll-up settles:
      // the daily table itself, renamed whole.
      if (after == After::CleanRun) out += rel + ": a merged day's marker left behind\n";
      if (std::string p = tableProblem(rel, n.kind, bytes); !p.empty()) out += p + "\n";
    } else if (n.ok && n.ext == ".DA!" && (rel.compare(4, 4, "SUBD") == 0 || rel.compare(4, 4, "COND") == 0)) {
      // A day's table written whole for the run's save, which the next
      // roll-up puts in place (the save was committed) or removes.
      if (after != After::Kill) out += rel + ": a paired table left behind\n";
      if (std::string p = tableProblem(rel, n.kind, bytes); !p.empty()) out += p + "\n";
    } else if (n.ok && n.ext == ".DAT") {
      if (std::string p = tableProblem(rel, n.kind, bytes); !p.empty()) out += p + "\n";
    } else if (n.ok && n.ext == ".LOG") {
      if (std::string p = reportProblem(rel, n.kind, bytes); !p.empty()) out += p + "\n";
    } else {
      // Also reached by a new directory, whose key ends in a slash, and by a monthly name with
      // extension .DA!, since that form is accepted for daily tables only.
      out += rel + ": a file the run has no business writing\n";
    }
  }
  // The first pass accepts a statistics table that is gone as well as one left unchanged, so
  // whether the roll-up really happened has to be asked here: earlier days' tables must be gone
  // and today's two must exist.
  if (after == After::CleanRun) {
    for (const std::string& t : earlierTables_) {
      if (now.count("NET/" + t)) out += "NET/" + t + ": an earlier day not rolled up by a whole run\n";
    }
    for (const std::string& t : {todaySub_, todaySys_}) {
      if (!now.count("NET/" + t)) out += "NET/" + t + ": today's table missing after a whole run\n";
    }
  }
  return out;
}

}  // namespace tarvelin::testing
