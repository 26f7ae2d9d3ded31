#include "viewer/network_traffic.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "common/ascii.h"
#include "common/format.h"
#include "common/path.h"
#include "common/short_key.h"
#include "platform/names.h"
#include "run/host_records.h"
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

class Gatherer {
 public:
  Gatherer(platform::Platform& os, NetworkTraffic& traffic, Problems& problems)
      : os_(os), t_(traffic), problems_(problems) {}

  void note(const std::string& name, std::string use, bool problem = false) {
    notes_[name] = FileNote{name, std::move(use), problem};
  }

  // A problem of one file: into the problem list and into the file's note.
  void fault(ExitCode code, const std::string& name, const std::string& message) {
    problems_.add(code, message);
    std::string prefix = t_.directory + name + ": ";
    std::string reason = message.starts_with(prefix) ? message.substr(prefix.size()) : message;
    note(name, "left out: " + reason, true);
  }

  // Reads one kind of figures of a period: the table when it is usable,
  // else the report. True when one of them gave figures.
  bool readFigures(Period& p, const Key& key, TableKind kind, const std::string& table,
                   const std::string& report) {
    bool sub = kind == TableKind::SubType;
    if (!table.empty()) {
      Problems local;
      std::optional<Table> t = loadTable(os_, t_.directory + table, {kind, TableScope::Daily}, local);
      if (t && t->records() > 0) {
        if (sub) {
          p.subTypes = subTypeRows(t->subTypes);
        } else {
          p.systems = systemRows(t->systems);
          p.totals = systemTotals(t->systems);
        }
        takeTableProblems(local, table, key, kind);
        p.sources.push_back(table);
        if (!report.empty()) note(report, "not needed: the table " + table + " is still there");
        return true;
      }
      copyProblems(local, table);
    }
    if (report.empty()) return false;
    OpenFailure failure;
    auto text = readWholeFile(os_, t_.directory + report, kReportFileLimit, failure);
    if (!text) {
      fault(failure.code, report, failure.message);
      return false;
    }
    std::string_view content(reinterpret_cast<const char*>(text->data()), text->size());
    bool recognised;
    std::vector<std::string> faults;
    if (sub) {
      ParsedSubTypeReport parsed = parseSubTypeReport(content);
      recognised = parsed.recognised;
      p.subTypes = std::move(parsed.rows);
      faults = std::move(parsed.faults);
    } else {
      ParsedSystemReport parsed = parseSystemReport(content);
      recognised = parsed.recognised;
      p.systems = std::move(parsed.rows);
      // A report's own totals are converted from the summed bytes, so they
      // are the better figures; rows added up stand in when they are lost.
      p.totals = parsed.totals ? *parsed.totals : sumRows(p.systems);
      faults = std::move(parsed.faults);
    }
    if (!recognised) {
      fault(kExitUnrecognised, report,
            t_.directory + report + (sub ? ": not a sub-type report" : ": not a system report"));
      return false;
    }
    p.sources.push_back(report);
    takeReportFaults(faults, report, key, kind);
    return true;
  }

  std::map<std::string, FileNote>& notes() { return notes_; }

 private:
  void copyProblems(const Problems& local, const std::string& name) {
    for (const auto& item : local.items()) fault(item.code, name, item.message);
  }

  void takeTableProblems(const Problems& local, const std::string& name, const Key& key, TableKind kind) {
    std::string use = periodText(key) + ", " + kindText(kind);
    bool problem = false;
    for (const auto& item : local.items()) {
      problems_.add(item.code, item.message);
      problem = true;
    }
    note(name, problem ? use + " (damaged; read as far as it goes)" : use, problem);
  }

  void takeReportFaults(const std::vector<std::string>& faults, const std::string& name, const Key& key,
                        TableKind kind) {
    std::string use = periodText(key) + ", " + kindText(kind);
    for (const auto& f : faults) problems_.add(kExitDamaged, t_.directory + name + ": " + f);
    if (faults.empty()) {
      note(name, use);
    } else {
      note(name, use + format(" (damaged: %zu line%s left out)", faults.size(), faults.size() == 1 ? "" : "s"),
           true);
    }
  }

  platform::Platform& os_;
  NetworkTraffic& t_;
  Problems& problems_;
  std::map<std::string, FileNote> notes_;
};

// The network's name from the host's own files: the network directory
// normally lies in the host's main directory, whose CONFIG.DAT names the
// data directory that holds NETWORKS.DAT. The record whose directory ends
// in the same name (letter case aside) names the network. None when any of
// it is missing; the page and the exports then use the directory's name.
std::optional<std::string> networkNameOf(platform::Platform& os, const std::string& directory) {
  std::string dir = directory;
  while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
  std::string base = tarvelin::baseName(dir);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::string host = dir.substr(0, dir.size() - base.size());
  OpenFailure failure;
  auto config = readWholeFile(os, host + "CONFIG.DAT", 1u << 20, failure);
  if (!config || config->size() < ConfigRecord::kSize) return std::nullopt;
  ConfigRecord record;
  std::copy_n(config->begin(), ConfigRecord::kSize, record.bytes.begin());
  std::string data = record.dataDirectory();
  for (char& c : data) if (c == '\\') c = '/';
  if (!data.empty() && data.back() != '/') data += '/';
  if (data.empty() || !platform::isAbsolutePath(data)) data = host + data;
  auto networks = readWholeFile(os, data + "NETWORKS.DAT", 1u << 20, failure);
  if (!networks) return std::nullopt;
  for (size_t at = 0; at + NetworkRecord::kSize <= networks->size(); at += NetworkRecord::kSize) {
    NetworkRecord n = NetworkRecord::decode(std::span<const uint8_t>(networks->data() + at, NetworkRecord::kSize));
    std::string nd = n.networkDirectory;
    for (char& c : nd) if (c == '\\') c = '/';
    while (nd.size() > 1 && platform::isPathSeparator(nd.back())) nd.pop_back();
    if (!n.networkName.empty() && equalsIgnoringCase(tarvelin::baseName(nd), base)) return n.networkName;
  }
  return std::nullopt;
}

}  // namespace

// Both tallies gather the rows under an ordered index (a map keyed by name
// or system number): n rows added in all take O(n log n), not the O(n^2) of
// a search per row. The latest row's dest wins, as in the meter's own merge.
void SubTypeTally::add(const std::vector<SubTypeRow>& rows) {
  for (const auto& r : rows) {
    size_t at;
    bool added;
    if (r.name.size() <= kShortKeyMax) {
      auto [it, fresh] = shortIndex_.try_emplace(shortTextKey(r.name), rows_.size());
      at = it->second;
      added = fresh;
    } else {
      auto [it, fresh] = longIndex_.try_emplace(r.name, rows_.size());
      at = it->second;
      added = fresh;
    }
    if (added) {
      rows_.push_back(r);
    } else {
      rows_[at].msgs += r.msgs;
      rows_[at].dest = r.dest;
    }
  }
}

void SystemTally::add(const std::vector<SystemRow>& rows) {
  if (index_.empty()) index_.assign(65536, -1);
  for (const auto& r : rows) {
    int32_t& at = index_[r.system];
    if (at < 0) {
      at = static_cast<int32_t>(rows_.size());
      rows_.push_back(r);
    } else {
      rows_[static_cast<size_t>(at)].add(r);
    }
  }
}

// Busiest first; ties by key.
void sortBusiest(std::vector<SubTypeRow>& subs, std::vector<SystemRow>& systems) {
  std::sort(subs.begin(), subs.end(), [](const SubTypeRow& a, const SubTypeRow& b) {
    return a.msgs != b.msgs ? a.msgs > b.msgs : a.name < b.name;
  });
  std::sort(systems.begin(), systems.end(), [](const SystemRow& a, const SystemRow& b) {
    uint64_t ta = a.totalPosts(), tb = b.totalPosts();
    return ta != tb ? ta > tb : a.system < b.system;
  });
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
                             const platform::DateTime& reference, Problems& problems) {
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
  Gatherer g(os, traffic, problems);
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

  for (const auto& [key, f] : dayFiles) {
    Period p;
    std::tie(p.year, p.month, p.day) = key;
    p.haveSubTypes = g.readFigures(p, key, TableKind::SubType, f.subTable, f.subReport);
    p.haveSystems = g.readFigures(p, key, TableKind::System, f.sysTable, f.sysReport);
    p.pending = std::any_of(p.sources.begin(), p.sources.end(), isTableName);
    if (p.haveSubTypes || p.haveSystems) traffic.days.push_back(std::move(p));
  }
  std::map<Key, Period> months;
  for (const auto& [key, f] : monthFiles) {
    Period p;
    std::tie(p.year, p.month, p.day) = key;
    p.haveSubTypes = g.readFigures(p, key, TableKind::SubType, f.subTable, f.subReport);
    p.haveSystems = g.readFigures(p, key, TableKind::System, f.sysTable, f.sysReport);
    if (p.haveSubTypes || p.haveSystems) months[key] = std::move(p);
  }
  // Days not rolled up yet belong to their month already. One tally per
  // month takes their rows, so that adding them up stays O(n log n).
  std::map<Key, std::pair<SubTypeTally, SystemTally>> tallies;
  for (const auto& day : traffic.days) {
    if (!day.pending) continue;
    Key key{day.year, day.month, 0};
    Period& m = months[key];
    std::tie(m.year, m.month, m.day) = key;
    m.pending = true;
    bool fromTable[2] = {false, false};
    for (const auto& s : day.sources) {
      if (!isTableName(s)) continue;
      fromTable[tableNameKind(s)->kind == TableKind::SubType ? 0 : 1] = true;
      m.sources.push_back(s);
    }
    auto [it, fresh] = tallies.try_emplace(key);
    if (fresh) {
      it->second.first.add(m.subTypes);
      it->second.second.add(m.systems);
    }
    if (fromTable[0]) {
      it->second.first.add(day.subTypes);
      m.haveSubTypes = true;
    }
    if (fromTable[1]) {
      it->second.second.add(day.systems);
      m.totals.add(day.totals);
      m.haveSystems = true;
    }
  }
  for (auto& [key, tally] : tallies) {
    months[key].subTypes = tally.first.take();
    months[key].systems = tally.second.take();
  }
  for (auto& [key, m] : months) traffic.months.push_back(std::move(m));


  // The page's busiest: over every month on record (its pending days
  // included), or over the days when no month is on record at all.
  const std::vector<Period>& base = traffic.months.empty() ? traffic.days : traffic.months;
  SubTypeTally subs;
  SystemTally systems;
  for (const auto& p : base) {
    subs.add(p.subTypes);
    systems.add(p.systems);
    traffic.overall.add(p.totals);
  }
  traffic.subTypes = subs.take();
  traffic.systems = systems.take();
  sortBusiest(traffic.subTypes, traffic.systems);
  for (auto& [name, fileNote] : g.notes()) traffic.files.push_back(fileNote);
  return traffic;
}

}  // namespace tarvelin::viewer
