#include "viewer/network_traffic.h"

#include <algorithm>
#include <map>
#include <optional>

#include "common/format.h"
#include "platform/names.h"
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

  // Reads the sub-type figures of a period: the table when it is usable,
  // else the report. True when one of them gave figures.
  bool readSubTypes(Period& p, const Key& key, const std::string& table, const std::string& report) {
    if (!table.empty()) {
      Problems local;
      std::optional<Table> t = loadTable(os_, t_.directory + table, {TableKind::SubType, TableScope::Daily}, local);
      if (t && t->records() > 0) {
        p.subTypes = subTypeRows(t->subTypes);
        takeTableProblems(local, table, key, TableKind::SubType);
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
    ParsedSubTypeReport parsed =
        parseSubTypeReport(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!parsed.recognised) {
      fault(kExitUnrecognised, report, t_.directory + report + ": not a sub-type report");
      return false;
    }
    p.subTypes = std::move(parsed.rows);
    p.sources.push_back(report);
    takeReportFaults(parsed.faults, report, key, TableKind::SubType);
    return true;
  }

  bool readSystems(Period& p, const Key& key, const std::string& table, const std::string& report) {
    if (!table.empty()) {
      Problems local;
      std::optional<Table> t = loadTable(os_, t_.directory + table, {TableKind::System, TableScope::Daily}, local);
      if (t && t->records() > 0) {
        p.systems = systemRows(t->systems);
        p.totals = systemTotals(t->systems);
        takeTableProblems(local, table, key, TableKind::System);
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
    ParsedSystemReport parsed =
        parseSystemReport(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (!parsed.recognised) {
      fault(kExitUnrecognised, report, t_.directory + report + ": not a system report");
      return false;
    }
    p.systems = std::move(parsed.rows);
    // A report's own totals are converted from the summed bytes, so they are
    // the better figures; rows added up stand in when they are lost.
    p.totals = parsed.totals ? *parsed.totals : sumRows(p.systems);
    p.sources.push_back(report);
    takeReportFaults(parsed.faults, report, key, TableKind::System);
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

void addSubTypes(std::vector<SubTypeRow>& into, const std::vector<SubTypeRow>& rows) {
  for (const auto& r : rows) {
    auto it = std::find_if(into.begin(), into.end(), [&](const SubTypeRow& x) { return x.name == r.name; });
    if (it == into.end()) {
      into.push_back(r);
    } else {
      it->msgs += r.msgs;
      it->dest = r.dest;
    }
  }
}

void addSystems(std::vector<SystemRow>& into, const std::vector<SystemRow>& rows) {
  for (const auto& r : rows) {
    auto it = std::find_if(into.begin(), into.end(), [&](const SystemRow& x) { return x.system == r.system; });
    if (it == into.end()) {
      into.push_back(r);
    } else {
      it->localPosts += r.localPosts;
      it->localKBytes += r.localKBytes;
      it->thruPosts += r.thruPosts;
      it->thruKBytes += r.thruKBytes;
    }
  }
}

void addTotals(SystemTotals& into, const SystemTotals& add) {
  into.localPosts += add.localPosts;
  into.localKBytes += add.localKBytes;
  into.thruPosts += add.thruPosts;
  into.thruKBytes += add.thruKBytes;
}

}  // namespace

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
    p.haveSubTypes = g.readSubTypes(p, key, f.subTable, f.subReport);
    p.haveSystems = g.readSystems(p, key, f.sysTable, f.sysReport);
    p.pending = std::any_of(p.sources.begin(), p.sources.end(), isTableName);
    if (p.haveSubTypes || p.haveSystems) traffic.days.push_back(std::move(p));
  }
  std::map<Key, Period> months;
  for (const auto& [key, f] : monthFiles) {
    Period p;
    std::tie(p.year, p.month, p.day) = key;
    p.haveSubTypes = g.readSubTypes(p, key, f.subTable, f.subReport);
    p.haveSystems = g.readSystems(p, key, f.sysTable, f.sysReport);
    if (p.haveSubTypes || p.haveSystems) months[key] = std::move(p);
  }
  // Days not rolled up yet belong to their month already.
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
    if (fromTable[0]) {
      addSubTypes(m.subTypes, day.subTypes);
      m.haveSubTypes = true;
    }
    if (fromTable[1]) {
      addSystems(m.systems, day.systems);
      addTotals(m.totals, day.totals);
      m.haveSystems = true;
    }
  }
  for (auto& [key, m] : months) traffic.months.push_back(std::move(m));

  // The busiest over everything on record: the months, or the days when no
  // month is on record at all.
  const std::vector<Period>& base = traffic.months.empty() ? traffic.days : traffic.months;
  for (const auto& p : base) {
    addSubTypes(traffic.subTypes, p.subTypes);
    addSystems(traffic.systems, p.systems);
    addTotals(traffic.overall, p.totals);
  }
  std::sort(traffic.subTypes.begin(), traffic.subTypes.end(), [](const SubTypeRow& a, const SubTypeRow& b) {
    return a.msgs != b.msgs ? a.msgs > b.msgs : a.name < b.name;
  });
  std::sort(traffic.systems.begin(), traffic.systems.end(), [](const SystemRow& a, const SystemRow& b) {
    uint64_t ta = a.localPosts + a.thruPosts, tb = b.localPosts + b.thruPosts;
    return ta != tb ? ta > tb : a.system < b.system;
  });
  for (auto& [name, fileNote] : g.notes()) traffic.files.push_back(fileNote);
  return traffic;
}

}  // namespace tarvelin::viewer
