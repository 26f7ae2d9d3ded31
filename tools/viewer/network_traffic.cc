#include "viewer/network_traffic.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/ascii.h"
#include "common/format.h"
#include "common/le.h"
#include "common/path.h"
#include "host/host_setup.h"
#include "platform/names.h"
#include "host/host_records.h"
#include "viewer/input.h"
#include "viewer/tables.h"

namespace tarvelin::viewer {

namespace {

// Reports are a few lines per record; none is anywhere near this long.
constexpr uint64_t kReportFileLimit = 16u << 20;

// A table or report of the directory; temporary files and a merged day's
// marker are the meter's business.
std::optional<StatsFileName> tableOrReport(const std::string& bare) {
  std::optional<StatsFileName> name = parseStatsFileName(bare);
  if (!name || (name->type != StatsFileType::Table && name->type != StatsFileType::Report))
    return std::nullopt;
  return name;
}

// The name of the report that the roll-up writes for the table `bare`.
std::string reportOf(const std::string& bare) {
  std::optional<StatsFileName> name = parseStatsFileName(bare);
  name->type = StatsFileType::Report;
  return statsFileName("", *name);
}

bool isTableName(const std::string& bare) {
  std::optional<StatsFileName> name = parseStatsFileName(bare);
  return name && name->type == StatsFileType::Table;
}

// The files of one day or month: the table and the report of each kind.
struct PeriodFiles {
  std::string subTable, subReport, sysTable, sysReport;
};

using Key = std::tuple<int, int, int>;  // year, month, day

std::string kindText(TableKind kind) { return kind == TableKind::SubType ? "sub-types" : "systems"; }

std::string periodText(const Key& key) {
  auto [y, m, d] = key;
  return d ? format("day %04d-%02d-%02d", y, m, d) : format("month %04d-%02d", y, m);
}

// The memory of table images done with, by kind: a sub-type table is
// smaller than a system table of the same keys.
struct SpareImages {
  std::vector<std::vector<uint8_t>> subTypes, systems;
};

// The rows of one period as read: a table's image as it is, or the rows of
// a report (or of a month's tally). Of each kind one of the two.
struct Rows {
  std::vector<uint8_t> subImage;
  std::vector<SubTypeRow> subRows;
  std::vector<uint8_t> systemImage;
  std::vector<SystemRow> systemRows;

  size_t subTypeCount() const { return subImage.size() / SubTrafficRecord::kSize + subRows.size(); }
  void addSubTypesTo(SubTypeTally& subs) const {
    subs.addTable(subImage);
    subs.add(subRows);
  }
  void addSystemsTo(SystemTally& systems) const {
    systems.addTable(systemImage);
    systems.add(systemRows);
  }
  void addTo(SubTypeTally& subs, SystemTally& systems) const {
    addSubTypesTo(subs);
    addSystemsTo(systems);
  }
  PeriodRowsView view() const { return {subImage, subRows, systemImage, systemRows}; }
  // Into the period, as rows (release empties them).
  void keepIn(Period& p) {
    p.subTypes = subImage.empty() ? std::move(subRows) : subTypeRows(decodeSubTraffic(subImage));
    p.systems = systemImage.empty() ? std::move(systemRows) : viewer::systemRows(decodeSystemTraffic(systemImage));
  }
  // Empties the rows; the images' memory goes into `spare`, for the next
  // tables read of each kind (no new memory per file: rows html, htmlc).
  void release(SpareImages& spare) {
    if (subImage.capacity() > 0) spare.subTypes.push_back(std::move(subImage));
    if (systemImage.capacity() > 0) spare.systems.push_back(std::move(systemImage));
    *this = Rows{};
  }
};

// The totals of a system table image, as systemTotals gives them: every
// figure's bytes are known, so the sums are of posts and bytes and the
// kilobytes are those of the summed bytes.
SystemTotals imageTotals(std::span<const uint8_t> image) {
  SystemTotals t;
  for (size_t at = 0; at + SystemTrafficRecord::kSize <= image.size(); at += SystemTrafficRecord::kSize)
    t.addRecord(SystemTrafficRecord::decode(image.subspan(at)));
  return t;
}

// The posts of a sub-type table image, added up.
uint64_t imagePosts(std::span<const uint8_t> image) {
  uint64_t posts = 0;
  for (size_t at = 0; at + SubTrafficRecord::kSize <= image.size(); at += SubTrafficRecord::kSize)
    posts += getU16(image, at + 9);
  return posts;
}

class Gatherer {
 public:
  Gatherer(platform::Platform& os, NetworkTraffic& traffic, Problems& problems, SpareImages& spare)
      : os_(os), t_(traffic), problems_(&problems), spare_(spare) {}

  void note(const std::string& name, std::string use, bool problem = false) {
    notes_[name] = FileNote{name, std::move(use), problem};
  }

  // A problem of one file: into the problem list and into the file's note.
  void fault(ExitCode code, const std::string& name, const std::string& message) {
    problems_->add(code, message);
    std::string prefix = t_.directory + name + ": ";
    std::string reason = message.starts_with(prefix) ? message.substr(prefix.size()) : message;
    note(name, "left out: " + reason, true);
  }

  // Reads one kind of figures of a period: the table when it is usable,
  // else the report. True when one of them gave figures.
  //
  // A meter's roll-up may run while the directory is read: a file listed
  // may be gone by its open. A table that is gone was rolled up (its report
  // written first, then the table taken away), so the period is read from
  // that report, listed or not, as a listing made a moment later would have
  // found it; a report that is gone was pruned. Either is passed over as a
  // file that was never there: no problem and no note of it.
  bool readFigures(Period& p, Rows& rows, const Key& key, TableKind kind, const std::string& table,
                   std::string report) {
    bool sub = kind == TableKind::SubType;
    if (!table.empty()) {
      Problems local;
      bool gone = false;
      std::vector<uint8_t> storage;
      std::vector<std::vector<uint8_t>>& spare = sub ? spare_.subTypes : spare_.systems;
      if (!spare.empty()) {
        storage = std::move(spare.back());
        spare.pop_back();
      }
      std::optional<TableImage> t =
          loadTableImage(os_, t_.directory + table, {kind, TableScope::Daily}, local, &gone, std::move(storage));
      if (t && t->records() > 0) {
        if (!t->ascending) t_.unorderedTables.insert(table);
        if (sub) {
          p.subTypeCount = t->records();
          p.subTypePosts = imagePosts(t->bytes);
          rows.subImage = std::move(t->bytes);
        } else {
          p.totals = imageTotals(t->bytes);
          rows.systemImage = std::move(t->bytes);
        }
        takeTableProblems(local, table, key, kind);
        p.sources.push_back(table);
        if (!report.empty()) note(report, "not needed: the table " + table + " is still there");
        return true;
      }
      copyProblems(local, table);
      if (gone && report.empty()) report = reportOf(table);
    }
    if (report.empty()) return false;
    OpenFailure failure;
    auto text = readBoundedFile(os_, t_.directory + report, kReportFileLimit, failure);
    if (!text) {
      if (!failure.missing) fault(failure.code, report, failure.message);
      return false;
    }
    std::string_view content(reinterpret_cast<const char*>(text->data()), text->size());
    bool recognised;
    std::vector<std::string> faults;
    if (sub) {
      ParsedSubTypeReport parsed = parseSubTypeReport(content);
      recognised = parsed.recognised;
      rows.subRows = std::move(parsed.rows);
      p.subTypeCount = rows.subRows.size();
      faults = std::move(parsed.faults);
    } else {
      ParsedSystemReport parsed = parseSystemReport(content);
      recognised = parsed.recognised;
      rows.systemRows = std::move(parsed.rows);
      // A report's own totals are converted from the summed bytes, so they
      // are the better figures; rows added up stand in when they are lost.
      p.totals = parsed.totals ? *parsed.totals : sumRows(rows.systemRows);
      faults = std::move(parsed.faults);
    }
    if (!recognised) {
      fault(kExitUnrecognised, report,
            t_.directory + report + (sub ? ": not a sub-type report" : ": not a system report"));
      return false;
    }
    if (sub) {
      p.subTypePosts = 0;
      for (const SubTypeRow& r : rows.subRows) p.subTypePosts += r.msgs;
    }
    p.sources.push_back(report);
    takeReportFaults(faults, report, key, kind);
    return true;
  }

  std::map<std::string, FileNote>& notes() { return notes_; }

  // Where the problems go from now on (a file read ahead of its turn keeps
  // them aside); the place they went before.
  Problems* divert(Problems* to) { return std::exchange(problems_, to); }

 private:
  void copyProblems(const Problems& local, const std::string& name) {
    for (const auto& item : local.items()) fault(item.code, name, item.message);
  }

  void takeTableProblems(const Problems& local, const std::string& name, const Key& key, TableKind kind) {
    std::string use = periodText(key) + ", " + kindText(kind);
    bool problem = false;
    for (const auto& item : local.items()) {
      problems_->add(item.code, item.message);
      problem = true;
    }
    note(name, problem ? use + " (damaged; read as far as it goes)" : use, problem);
  }

  void takeReportFaults(const std::vector<std::string>& faults, const std::string& name, const Key& key,
                        TableKind kind) {
    std::string use = periodText(key) + ", " + kindText(kind);
    for (const auto& f : faults) problems_->add(kExitDamaged, t_.directory + name + ": " + f);
    if (faults.empty()) {
      note(name, use);
    } else {
      note(name, use + format(" (damaged: %zu line%s left out)", faults.size(), faults.size() == 1 ? "" : "s"),
           true);
    }
  }

  platform::Platform& os_;
  NetworkTraffic& t_;
  Problems* problems_;
  SpareImages& spare_;
  std::map<std::string, FileNote> notes_;
};

// The network's name from the host's own files, read by the meter's own
// rules (host/host_setup.h): the network directory normally lies in the
// host's main directory, whose CONFIG.DAT names the data directory that
// holds NETWORKS.DAT, each path taken from the main directory as a run there
// takes it. The first record whose directory leads, as a run in the main
// directory would find it, to this directory names the network. None when
// any of it is missing, or no record leads here; the page and the exports
// then use the directory's name.
std::optional<std::string> networkNameOf(platform::Platform& os, const std::string& directory) {
  std::string dir = directory;
  while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
  std::string base = tarvelin::baseName(dir);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  const std::string host = dir.substr(0, dir.size() - base.size());
  std::optional<ConfigRecord> config = readHostConfig(os, host);
  if (!config) return std::nullopt;
  const std::vector<NetworkRecord> networks = readNetworkTable(os, dataDirectoryOf(*config, host));
  if (networks.empty()) return std::nullopt;
  const std::string here = os.canonicalPath(directory);
  if (here.empty()) return std::nullopt;
  for (size_t i = 0; i < networks.size(); ++i) {
    std::optional<NetworkView> view = networkViewOf(networks, static_cast<int16_t>(i));
    if (!view || view->name.empty()) continue;
    if (os.canonicalPath(hostPath(host, view->directory)) == here) return view->name;
  }
  return std::nullopt;
}

}  // namespace

void SubTypeTally::grow() {
  slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i] == kNoWord) continue;
    size_t at = static_cast<size_t>((words_[i] * 0x9E3779B97F4A7C15u) >> 32) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

template <class NewRow>
SubTypeRow& SubTypeTally::rowOf(uint64_t word, std::string_view text, NewRow newRow, bool& appended) {
  appended = false;
  if (next_ < rows_.size() && word != kNoWord && words_[next_] == word) return rows_[next_++];
  size_t position = rows_.size();
  if (word == kNoWord) {
    auto it = others_.find(text);
    if (it != others_.end()) {
      next_ = it->second + 1;
      return rows_[it->second];
    }
    others_.emplace(std::string(text), position);
  } else {
    if (2 * (rows_.size() + 1) > slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((word * 0x9E3779B97F4A7C15u) >> 32) & mask;
    while (slots_[at] != 0 && words_[slots_[at] - 1] != word) at = (at + 1) & mask;
    if (slots_[at] != 0) {
      next_ = slots_[at];
      return rows_[slots_[at] - 1];
    }
    slots_[at] = static_cast<uint32_t>(position + 1);
  }
  rows_.push_back(newRow());
  words_.push_back(word);
  next_ = position + 1;
  appended = true;
  return rows_.back();
}

void SubTypeTally::add(const std::vector<SubTypeRow>& rows) {
  for (const SubTypeRow& r : rows) {
    const SubTypeName name(r.name);
    const uint64_t word = name.text() == r.name ? name.word() : kNoWord;
    bool appended;
    SubTypeRow& into = rowOf(word, r.name, [&] { return r; }, appended);
    if (appended) continue;
    into.msgs += r.msgs;
    into.dest = r.dest;
  }
}

void SubTypeTally::addTable(std::span<const uint8_t> image) {
  // As the rows subTypeRows makes of the records, a record at a time. The
  // first table's records are about the keys of all.
  if (rows_.empty()) {
    rows_.reserve(image.size() / SubTrafficRecord::kSize);
    words_.reserve(image.size() / SubTrafficRecord::kSize);
  }
  for (size_t at = 0; at + SubTrafficRecord::kSize <= image.size(); at += SubTrafficRecord::kSize) {
    const SubTrafficRecord r = SubTrafficRecord::decode(image.subspan(at));
    const uint8_t dest = r.dest >= 1 && r.dest <= 3 ? r.dest : uint8_t{0};
    bool appended;
    SubTypeRow& into = rowOf(r.name.word(), {}, [&] { return SubTypeRow{std::string(r.name.text()), r.count, dest}; },
                             appended);
    if (appended) continue;
    into.msgs += r.count;
    into.dest = dest;
  }
}

std::vector<SubTypeRow> SubTypeTally::take() {
  std::vector<SubTypeRow> out = std::move(rows_);
  *this = SubTypeTally{};
  return out;
}

void SystemTally::add(const std::vector<SystemRow>& rows) {
  if (at_.empty()) at_.assign(65536, -1);
  for (const SystemRow& r : rows) {
    int32_t& at = at_[r.system];
    if (at < 0) {
      at = static_cast<int32_t>(rows_.size());
      rows_.push_back(r);
      stale_.push_back(0);
    } else {
      settle(static_cast<size_t>(at));
      rows_[static_cast<size_t>(at)].add(r);
    }
  }
}

void SystemTally::addTable(std::span<const uint8_t> image) {
  // As the rows systemRows makes of the records, a record at a time.
  if (at_.empty()) at_.assign(65536, -1);
  if (rows_.empty()) {
    rows_.reserve(image.size() / SystemTrafficRecord::kSize);
    stale_.reserve(image.size() / SystemTrafficRecord::kSize);
  }
  for (size_t at = 0; at + SystemTrafficRecord::kSize <= image.size(); at += SystemTrafficRecord::kSize) {
    const SystemTrafficRecord r = SystemTrafficRecord::decode(image.subspan(at));
    int32_t& slot = at_[r.system];
    if (slot < 0) {
      slot = static_cast<int32_t>(rows_.size());
      SystemRow row;
      row.system = r.system;
      row.addRecord(r);  // recordFigures(r)
      rows_.push_back(row);
      stale_.push_back(0);
      continue;
    }
    SystemRow& into = rows_[static_cast<size_t>(slot)];
    if (into.bytesKnown) {
      // add(recordFigures(r)), the kilobytes converted once at the end.
      into.addRecordBytes(r);
      stale_[static_cast<size_t>(slot)] = 1;
    } else {
      into.add(recordFigures(r));
    }
  }
}

std::vector<SystemRow> SystemTally::take() {
  for (size_t at = 0; at < rows_.size(); ++at) settle(at);
  std::vector<SystemRow> out = std::move(rows_);
  *this = SystemTally{};
  return out;
}

// Puts the rows in the order of `order` (row i becomes the row at
// order[i].at) in place, a cycle at a time: no second list of rows.
template <class Row, class Order>
void permute(std::vector<Row>& rows, const std::vector<Order>& order) {
  std::vector<bool> placed(rows.size(), false);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (placed[i]) continue;
    Row first = std::move(rows[i]);
    size_t j = i;
    while (true) {
      placed[j] = true;
      size_t from = order[j].at;
      if (from == i) {
        rows[j] = std::move(first);
        break;
      }
      rows[j] = std::move(rows[from]);
      j = from;
    }
  }
}

// Sorts `items` by the number `key` gives each, smallest first, keeping
// the order of equal keys: a pass per byte of the keys, none for a byte
// that all of them share. The busiest lists are sorted so (row htmlc): the
// comparisons of std::sort over 10k rows of figures mispredict, and it took
// about a millisecond a list.
template <class T, class Key>
void sortByKey(std::vector<T>& items, Key key) {
  std::vector<T> sorted(items.size());
  for (int shift = 0; shift < 64; shift += 8) {
    size_t at[257] = {};  // where each byte's items go, from at[byte + 1] on
    for (const T& t : items) ++at[((key(t) >> shift) & 0xFF) + 1];
    if (std::find(at + 1, at + 257, items.size()) != at + 257) continue;
    for (size_t b = 1; b < 257; ++b) at[b] += at[b - 1];
    for (const T& t : items) sorted[at[(key(t) >> shift) & 0xFF]++] = t;
    items.swap(sorted);
  }
}

// Busiest first; ties by key. Each list is sorted by a small key of its
// own and then put in its order: rows are 40 to 80 bytes to move about.
void sortBusiest(std::vector<SubTypeRow>& subs, std::vector<SystemRow>& systems) {
  // A name of at most 7 bytes, none of them zero, orders as its bytes read
  // as one big-endian number, zeros after them: a shorter name that begins
  // a longer one comes first, as std::string orders them.
  struct SubOrder {
    uint64_t msgs;
    uint64_t name;  // the big-endian number, when `word`
    uint32_t at;
    bool word;
  };
  std::vector<SubOrder> subOrder(subs.size());
  for (size_t i = 0; i < subs.size(); ++i) {
    const std::string& n = subs[i].name;
    bool word = n.size() <= SubTypeName::kMax && n.find('\0') == std::string::npos;
    uint64_t number = 0;
    if (word)
      for (size_t k = 0; k < 8; ++k) number = number << 8 | (k < n.size() ? static_cast<uint8_t>(n[k]) : 0u);
    subOrder[i] = SubOrder{subs[i].msgs, number, static_cast<uint32_t>(i), word};
  }
  if (std::all_of(subOrder.begin(), subOrder.end(), [](const SubOrder& o) { return o.word; })) {
    // By name, then by posts, most first: the names stay in order within.
    sortByKey(subOrder, [](const SubOrder& o) { return o.name; });
    sortByKey(subOrder, [](const SubOrder& o) { return ~o.msgs; });
  } else {
    std::sort(subOrder.begin(), subOrder.end(), [&](const SubOrder& a, const SubOrder& b) {
      if (a.msgs != b.msgs) return a.msgs > b.msgs;
      return a.word && b.word ? a.name < b.name : subs[a.at].name < subs[b.at].name;
    });
  }
  permute(subs, subOrder);
  struct Order {
    uint64_t posts;
    uint32_t system, at;
  };
  std::vector<Order> order(systems.size());
  for (size_t i = 0; i < systems.size(); ++i)
    order[i] = Order{systems[i].totalPosts(), systems[i].system, static_cast<uint32_t>(i)};
  sortByKey(order, [](const Order& o) { return uint64_t{o.system}; });
  sortByKey(order, [](const Order& o) { return ~o.posts; });
  permute(systems, order);
}

int dayNumber(int year, int month, int day) {
  // Days since 1 March of year 0 (proleptic Gregorian), for spans of days.
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  return 365 * year + year / 4 - year / 100 + year / 400 + (153 * (month - 3) + 2) / 5 + day - 1;
}

Summary summarize(const NetworkTraffic& traffic, std::optional<DayKey> from, std::optional<DayKey> to) {
  auto inside = [&](const DayKey& d) { return (!from || !(d < *from)) && (!to || !(*to < d)); };
  Summary s;
  SubTypeTally subTally;
  SystemTally systemTally;
  std::set<std::pair<int, int>> monthsTaken;
  auto take = [&](const Period& p) {
    subTally.add(p.subTypes);
    systemTally.add(p.systems);
    s.totals.add(p.totals);
    s.periods.push_back(&p);
  };
  // A month wholly inside the span counts by its own table or report (its
  // pending days are in it already); of any other month, and of a month
  // made of pending days alone, the days inside the span count.
  for (const auto& m : traffic.months) {
    DayKey first{m.year, m.month, 1}, last{m.year, m.month, 31};
    bool ownFile = std::any_of(m.sources.begin(), m.sources.end(), [](const std::string& src) {
      std::optional<StatsFileName> n = parseStatsFileName(src);
      return n && n->table.scope == TableScope::Monthly;
    });
    if (ownFile && inside(first) && inside(last)) {
      take(m);
      monthsTaken.insert({m.year, m.month});
    }
  }
  for (const auto& d : traffic.days) {
    if (inside(DayKey{d.year, d.month, d.day}) && !monthsTaken.count({d.year, d.month})) take(d);
  }
  std::vector<SubTypeRow> subs = subTally.take();
  std::vector<SystemRow> systems = systemTally.take();
  sortBusiest(subs, systems);
  s.subTypes = std::move(subs);
  s.systems = std::move(systems);
  for (const auto& r : s.subTypes) s.subTypePosts += r.msgs;
  return s;
}

NetworkTraffic gatherTraffic(platform::Platform& os, const std::string& directory,
                             const platform::DateTime& reference, Problems& problems, PeriodRows keep,
                             const PeriodVisitor& visit) {
  NetworkTraffic traffic;
  traffic.directory =
      directory.empty() || platform::isPathSeparator(directory.back()) ? directory : directory + "/";
  traffic.reference = reference;

  platform::OpenStatus access = os.directoryAccess(traffic.directory.empty() ? "." : traffic.directory);
  if (access == platform::OpenStatus::NotFound) {
    problems.add(kExitUnreadable, directory + (os.exists(directory) ? ": not a directory" : ": no such directory"));
    return traffic;
  }
  if (access != platform::OpenStatus::Ok) {
    problems.add(kExitUnreadable, directory + ": cannot read the directory: " +
                                      (access == platform::OpenStatus::AccessDenied ? "Permission denied"
                                                                                    : "it cannot be listed"));
    return traffic;
  }
  // The plain files only, in byte order; directories and dot-files are
  // left out, as none of them is a statistics file.
  std::vector<std::string> names = os.findFiles(traffic.directory + "*");
  traffic.directoryRead = true;
  if (std::optional<std::string> name = networkNameOf(os, traffic.directory)) {
    traffic.network = *name;
  } else {
    std::string dir = traffic.directory;
    while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
    std::string base = tarvelin::baseName(dir);
    traffic.network = base.empty() || base == "." ? "this network" : base;
  }

  std::map<Key, PeriodFiles> dayFiles, monthFiles;
  SpareImages spare;
  Gatherer g(os, traffic, problems, spare);
  for (const auto& name : names) {
    std::optional<StatsFileName> n = tableOrReport(name);
    if (!n) continue;
    bool daily = n->table.scope == TableScope::Daily;
    Key key = daily ? Key{yearOfDailyName(n->month, n->dayOrYear, reference), n->month, n->dayOrYear}
                    : Key{yearOfMonthlyName(n->dayOrYear, reference), n->month, 0};
    bool table = n->type == StatsFileType::Table;
    PeriodFiles& f = (daily ? dayFiles : monthFiles)[key];
    std::string& slot = n->table.kind == TableKind::SubType ? (table ? f.subTable : f.subReport)
                                                             : (table ? f.sysTable : f.sysReport);
    if (slot.empty()) {
      slot = name;
    } else {
      g.note(name, "not read: " + slot + " is the same file name in other letter case");
    }
  }

  // Days not rolled up yet belong to their month already: such a month is
  // its own table's or report's rows and then theirs, in a tally of its own;
  // a month with none keeps its rows as read. The months such days may join
  // (of a day with a table file) are read ahead, their problems kept aside
  // until their turn, so that every day is summed where it is read and none
  // is held. The problems come as from reading every day, then every month.
  struct Month {
    Period period;
    Rows rows;
    Problems problems;  // of a month read ahead
    bool read = false;
    bool tallied = false;  // days not rolled up yet joined it
    SubTypeTally subs;
    SystemTally systems;
  };
  std::map<Key, Month> months;
  auto readMonth = [&](const Key& key, Month& month) {
    const PeriodFiles& f = monthFiles.at(key);
    Period& m = month.period;
    std::tie(m.year, m.month, m.day) = key;
    m.haveSubTypes = g.readFigures(m, month.rows, key, TableKind::SubType, f.subTable, f.subReport);
    m.haveSystems = g.readFigures(m, month.rows, key, TableKind::System, f.sysTable, f.sysReport);
    if (!m.haveSubTypes && !m.haveSystems) {
      m = Period{};
      month.rows = Rows{};
    }
    month.read = true;
  };
  for (const auto& [key, f] : dayFiles) {
    Key month{std::get<0>(key), std::get<1>(key), 0};
    if ((f.subTable.empty() && f.sysTable.empty()) || !monthFiles.count(month) || months.count(month)) continue;
    Month& ahead = months[month];
    Problems* before = g.divert(&ahead.problems);
    readMonth(month, ahead);
    g.divert(before);
  }

  // The page's busiest: over every month on record (its pending days
  // included), or over the days when no month is on record at all. The
  // days are summed for it until a month is sure to be on record.
  SubTypeTally subs;
  SystemTally systems;
  bool monthOnRecord = false, daysSummed = false;
  for (const auto& entry : months) {
    const Period& m = entry.second.period;
    monthOnRecord = monthOnRecord || m.haveSubTypes || m.haveSystems;
  }
  for (const auto& [key, f] : dayFiles) {
    Period p;
    Rows rows;
    std::tie(p.year, p.month, p.day) = key;
    p.haveSubTypes = g.readFigures(p, rows, key, TableKind::SubType, f.subTable, f.subReport);
    p.haveSystems = g.readFigures(p, rows, key, TableKind::System, f.sysTable, f.sysReport);
    p.pending = std::any_of(p.sources.begin(), p.sources.end(), isTableName);
    if (!p.haveSubTypes && !p.haveSystems) continue;
    if (p.pending) {
      Key monthKey{p.year, p.month, 0};
      Month& month = months[monthKey];
      Period& m = month.period;
      std::tie(m.year, m.month, m.day) = monthKey;
      m.pending = true;
      if (!month.tallied) {
        month.tallied = true;
        month.rows.addTo(month.subs, month.systems);
        month.rows.release(spare);
      }
      bool fromTable[2] = {false, false};
      for (const auto& s : p.sources) {
        if (!isTableName(s)) continue;
        fromTable[tableNameKind(s)->kind == TableKind::SubType ? 0 : 1] = true;
        m.sources.push_back(s);
      }
      if (fromTable[0]) {
        rows.addSubTypesTo(month.subs);
        m.subTypePosts += p.subTypePosts;
        m.haveSubTypes = true;
      }
      if (fromTable[1]) {
        rows.addSystemsTo(month.systems);
        m.totals.add(p.totals);
        m.haveSystems = true;
      }
      monthOnRecord = true;
    }
    if (!monthOnRecord) {
      rows.addTo(subs, systems);
      traffic.overall.add(p.totals);
      daysSummed = true;
    }
    if (visit) visit(traffic, p, rows.view());
    if (keep == PeriodRows::Keep) rows.keepIn(p);
    rows.release(spare);
    traffic.days.push_back(std::move(p));
  }

  for (const auto& entry : monthFiles) months.try_emplace(entry.first);
  for (auto& [key, month] : months) {
    if (month.read) {
      for (const auto& item : month.problems.items()) problems.add(item.code, item.message);
    } else if (monthFiles.count(key)) {
      readMonth(key, month);
    }
    Period& m = month.period;
    if (month.tallied) {
      month.rows.subRows = month.subs.take();
      month.rows.systemRows = month.systems.take();
    } else if (!m.haveSubTypes && !m.haveSystems) {
      continue;
    }
    if (daysSummed) {
      // A month is on record after all: the days' sums give way to it.
      subs = SubTypeTally{};
      systems = SystemTally{};
      traffic.overall = SystemTotals{};
      daysSummed = false;
    }
    m.subTypeCount = month.rows.subTypeCount();
    month.rows.addTo(subs, systems);
    traffic.overall.add(m.totals);
    if (visit) visit(traffic, m, month.rows.view());
    if (keep == PeriodRows::Keep) month.rows.keepIn(m);
    month.rows.release(spare);
    traffic.months.push_back(std::move(m));
  }
  traffic.subTypes = subs.take();
  traffic.systems = systems.take();
  sortBusiest(traffic.subTypes, traffic.systems);
  for (auto& [name, fileNote] : g.notes()) traffic.files.push_back(fileNote);
  return traffic;
}

}  // namespace tarvelin::viewer
