// A whole host for the reliability tests: every file a run with traffic
// logging on reads (KOVA.INI, SUBS.DAT and SUBS.XTR, BBSDATA.NET and
// CALLOUT.NET), pending packet files of every kind (plain, compressed,
// damaged with a recovery log, carrying repeated type-20 packets), and
// earlier days' tables for the roll-up. Beside the layout it keeps what the
// run promises about each file, and checks a host tree against it: no live
// packet lost or changed, no compressed file half-expanded, no table cut
// short, no host file written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/packet_builder.h"
#include "support/temp_host.h"

namespace tarvelin::testing {

// The regular files of a directory tree: path relative to the root, bytes.
using TreeImage = std::map<std::string, std::string>;
TreeImage readTree(const std::string& root);
// Makes the tree under `root` hold exactly `image` (other files removed).
void writeTree(const std::string& root, const TreeImage& image);

// A packet file's chain as the test built it.
class Chain {
 public:
  static constexpr uint32_t kDamageMin = 24;
  // A live packet. A type-20/minor-0 packet after the first one of the chain
  // is a repeated one, which the run turns into a deleted packet.
  void add(const Pk& p);
  // A packet already deleted, with a body of `length` bytes.
  void addDeleted(uint32_t length);
  // `length` (at least 24) bytes in which no valid header begins: the run
  // covers them with a deleted packet skipping `length` - 24 bytes.
  void addDamage(uint32_t length);
  // Appends a packet whose body is given elsewhere (an imploded block):
  // the header and destination list here, the body's size only.
  void addWithBody(const Pk& header, const std::string& body);

  struct Unit {
    uint64_t offset;
    enum Kind { RepeatedTwenty, Repair } kind;
    uint32_t skipped = 0;  // Repair: the length of the deleted packet
  };
  struct Live {
    uint64_t offset;
    uint64_t size;
  };

  std::string bytes;
  std::vector<Live> live;
  // The in-place writes the run makes: each lands whole or not at all.
  std::vector<Unit> units;

 private:
  bool seenTwenty_ = false;
};

// The moment a host tree is checked at.
enum class After {
  Kill,      // a run killed at any moment: TEMP.NET, temporary files, the run lock's
             // file and a merged day's marker (SUBD0314.DA%) may be left
  Refusal,   // a run ended by refused memory: nothing but a merged day's marker may be
             // left, writes may be partial
  CleanRun,  // a whole run: nothing left, every repair and deletion made, the roll-up done
};

struct PacketFileLayout {
  std::string name;      // bare, as in NET/
  std::string original;  // as laid out
  Chain chain;           // the chain the walk meets: the expansion of a compressed file
  bool compressed = false;
};

// What is wrong with `now` as the content of a packet file; empty when
// nothing is. Each in-place write of a run has landed whole or not at all,
// and after a whole run every one has.
std::string packetFileProblem(const PacketFileLayout& layout, const std::string& now, After after);

struct FullHostOptions {
  int64_t today = 1798000000;  // seconds since 1970: the day the run counts in
  // The date of a moment as the run sees it (local time in-process, UTC for
  // the binary, which TempHost::run starts with TZ=UTC).
  std::function<platform::DateTime(int64_t)> dateOf;
  int scale = 1;         // packet files grow with it
  int earlierDays = 3;   // daily tables of earlier days for the roll-up
};

class FullHost {
 public:
  FullHost(TempHost& host, const FullHostOptions& options);

  // The tree as laid out.
  const TreeImage& original() const { return original_; }
  const std::vector<PacketFileLayout>& packetFiles() const { return packetFiles_; }
  const TempHost& host() const { return host_; }

  // Puts the laid-out tree back.
  void restore() const;

  // Every broken promise of the tree under the root, one per line; empty
  // when there is none.
  std::string problems(After after) const;
  // The tree under the root with the time stamps of repairs blanked (they
  // are the clock of the run) and the recovery log left out (its lines carry
  // the date of TARVELIN.EXE, which each restore writes anew): two runs that
  // did the same work compare equal.
  TreeImage comparableTree() const;
  // Only the packet files' part of that.
  std::string packetProblems(After after) const;

  // Names of tables in NET/ that the roll-up works on: earlier days' daily
  // tables (which it deletes once merged) and today's.
  std::vector<std::string> earlierDayTables() const { return earlierTables_; }
  std::string todaySubTypeTable() const { return todaySub_; }
  std::string todaySystemTable() const { return todaySys_; }

 private:
  void layOut(const FullHostOptions& options);

  TempHost& host_;
  TreeImage original_;
  std::vector<PacketFileLayout> packetFiles_;
  // Files whose last-write time the layout sets (seconds since 1970).
  std::map<std::string, int64_t> modified_;
  std::vector<std::string> earlierTables_;
  std::string todaySub_, todaySys_;
};

// The date of `seconds` in UTC.
platform::DateTime utcDate(int64_t seconds);

}  // namespace tarvelin::testing
