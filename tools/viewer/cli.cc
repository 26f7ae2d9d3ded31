#include "viewer/cli.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/path.h"
#include "run/version.h"
#include "viewer/exit_codes.h"
#include "viewer/host_check.h"
#include "viewer/input.h"
#include "viewer/network_traffic.h"
#include "viewer/packet_listing.h"
#include "viewer/tables.h"
#include "viewer/traffic_page.h"

namespace tarvelin::viewer {

namespace {


struct UsageError {
  std::string message;
};

// The words of a command: its options (each with its value, when it takes
// one) and its operands. "--" ends the options.
struct Words {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
};

Words splitWords(const std::vector<std::string>& args, size_t from,
                 const std::vector<std::string>& flags, const std::vector<std::string>& valued) {
  Words w;
  bool optionsEnd = false;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      w.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    std::string name = a, value;
    size_t eq = a.find('=');
    if (a.starts_with("--") && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      if (eq != std::string::npos && a.starts_with("--")) throw UsageError{name + " takes no value"};
      w.options.emplace_back(name, "");
    } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
      if (eq == std::string::npos || !a.starts_with("--")) {
        if (i + 1 >= args.size()) throw UsageError{name + " needs a value"};
        value = args[++i];
      }
      w.options.emplace_back(name, value);
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  return w;
}

bool has(const Words& w, const std::string& name) {
  for (const auto& o : w.options) {
    if (o.first == name) return true;
  }
  return false;
}

std::optional<std::string> value(const Words& w, const std::string& name) {
  std::optional<std::string> v;
  for (const auto& o : w.options) {
    if (o.first == name) v = o.second;
  }
  return v;
}

platform::DateTime today(platform::Platform& os) {
  platform::DateTime now = os.now();
  platform::DateTime d;
  d.year = now.year;
  d.month = now.month;
  d.day = now.day;
  return d;
}

platform::DateTime parseDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1980 || y > 9999 || m < 1 ||
      m > 12 || d < 1 || d > 31 || text.size() != 10)
    throw UsageError{"--date wants a date as YYYY-MM-DD, not " + text};
  platform::DateTime date;
  date.year = y;
  date.month = m;
  date.day = d;
  return date;
}

// Writes `text` to standard output; a failed write is the run's problem.
void emit(std::ostream& out, const std::string& text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

int finish(std::ostream& out, std::ostream& err, Problems& problems) {
  out.flush();
  if (!out) problems.add(kExitCannotWrite, "cannot write to standard output");
  problems.print(err);
  return problems.worst();
}

int commandShow(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  bool csv = has(w, "--csv"), json = has(w, "--json");
  if (csv && json) throw UsageError{"show takes --csv or --json, not both"};
  if (w.operands.empty()) throw UsageError{"show needs at least one table file"};
  Problems problems;
  std::vector<Table> tables;
  for (const auto& path : w.operands) {
    std::string bare = tarvelin::baseName(path);
    std::optional<TableName> kind = tableNameKind(bare);
    // A missing file is the first thing to say about it.
    OpenFailure failure;
    if (!FileSource::open(os, path, failure)) {
      problems.add(failure.code, failure.message);
      continue;
    }
    if (!kind) {
      problems.add(kExitUnrecognised, path + ": not a table name; the name of a table begins with SUBD, "
                                             "SUBM, COND or CONM");
      continue;
    }
    if (hasReportExtension(bare)) {
      problems.add(kExitUnrecognised, path + ": a report, which is plain text already; show reads the "
                                             "table (.DAT) beside it");
      continue;
    }
    std::optional<Table> t = loadTable(os, path, *kind, problems);
    if (t) tables.push_back(std::move(*t));
  }
  bool several = w.operands.size() > 1;
  if (json) {
    std::string text = "[";
    for (size_t i = 0; i < tables.size(); ++i) text += (i ? ",\n" : "\n") + tableJson(tables[i]);
    text += tables.empty() ? "]\n" : "\n]\n";
    emit(out, text);
  } else {
    for (size_t i = 0; i < tables.size(); ++i) {
      const Table& t = tables[i];
      std::string text;
      if (several) text += std::string(i ? "\r\n" : "") + "==> " + t.path + " <==\r\n";
      if (csv) {
        text += tableCsv(t);
      } else if (t.records() > 0) {
        // A table without a whole record gets no report from the meter either.
        text += tableReportText(t);
      }
      emit(out, text);
    }
  }
  return finish(out, err, problems);
}

int commandPackets(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  if (w.operands.size() != 1) throw UsageError{"packets takes one packet file"};
  PacketListOptions options;
  options.stopAtInvalid = has(w, "--stop");
  options.expand = has(w, "--expand");
  Problems problems;
  const std::string& path = w.operands[0];
  OpenFailure failure;
  auto file = FileSource::open(os, path, failure);
  if (!file) {
    problems.add(failure.code, failure.message);
  } else {
    listPacketFile(*file, path, options, out, problems);
    if (file->readFailed()) problems.add(kExitUnreadable, path + ": read error");
  }
  return finish(out, err, problems);
}

// Writes `text` as the whole content of a new file `path`: true when every
// byte is written and the file closed without an error.
bool writeNewFile(platform::Platform& os, const std::string& path, const std::string& text) {
  platform::OpenFlags flags;
  flags.access = platform::Access::WriteOnly;
  flags.create = true;
  flags.truncate = true;
  std::unique_ptr<platform::File> file = os.open(path, flags, nullptr);
  if (!file) return false;
  bool ok = file->write(text.data(), text.size()) == static_cast<int64_t>(text.size());
  return file->close() && ok;
}

int commandHtml(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  if (w.operands.size() != 1) throw UsageError{"html takes one network directory"};
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  PageOptions options;
  if (auto t = value(w, "--title")) options.title = *t;
  Problems problems;
  NetworkTraffic traffic = gatherTraffic(os, w.operands[0], reference, problems);
  if (!traffic.directoryRead) {
    // The directory itself could not be read: no page.
    problems.print(err);
    return problems.worst();
  }
  std::string page = trafficPageHtml(traffic, options);
  std::optional<std::string> target = value(w, "-o");
  if (!target || *target == "-") {
    emit(out, page);
    return finish(out, err, problems);
  }
  // Written beside the target and renamed over it, so that a browser never
  // shows half a page.
  std::string temp = *target + ".tmp";
  if (!writeNewFile(os, temp, page) || !os.rename(temp, *target)) {
    os.remove(temp);
    problems.add(kExitCannotWrite, *target + ": cannot write the page");
  }
  return finish(out, err, problems);
}

}  // namespace

std::string helpText() {
  return R"(Usage: tarvelin-stats COMMAND [OPTION]... ARGUMENT...

Looks at the traffic statistics and the packet files of a network that the
Tarvelin meter watches. It only reads: no file is ever opened for writing,
except the page that html -o names.

Commands:
  show [--csv | --json] FILE...
      Print each statistics table (SUBDmmdd.DAT, CONDmmdd.DAT, SUBMmmyy.DAT,
      CONMmmyy.DAT; the kind is taken from the first four letters of the
      name, in any letter case) as the report the meter writes beside it
      (the .LOG text, byte for byte, lines ending in CR LF). --csv gives one
      CSV block per table, --json one JSON array of all tables.
  packets [--stop] [--expand] FILE
      List a packet file (P*.NET): every header's offset, validity (and the
      rules it breaks), main and minor type, sender, length, destinations and
      the sub-type text of posts, walking the chain as the meter's first pass
      does. After an invalid header the listing goes on where the meter's
      recovery would: at the next valid header found by the same search, the
      damaged bytes counted as one deleted packet. --stop ends the listing at
      the first invalid header instead. A compressed file is listed by its
      container blocks (offset, method, length, expanded length); --expand
      also lists the packets of its expanded content, expanded in memory.
  check [BBSDIR] .N
      Read what "tarvelin .N" would read in BBSDIR (default: the current
      directory), change nothing, and say what the run would do: the data
      directory and network chosen, which KOVA.INI and the settings in force,
      whether the directories are writable, the host files, which
      NETWRK1.EXE would run and whether it can be started, the pending packet
      files. Exit 0 when the run would hand off and keep its statistics; 10
      when it would meter nothing or lose its tables; 11 when it would end
      without the hand-off (SUBS.DAT missing with logging on); 12 when
      NETWRK1.EXE could not be started.
  html NETDIR [-o FILE] [--date YYYY-MM-DD] [--title TEXT]
      Write one self-contained HTML page (inline SVG charts, no scripts, no
      external files) of the network's traffic: per day from the kept daily
      reports and the tables not rolled up yet, per month from the monthly
      tables and reports, local against through, and the busiest systems and
      sub-types. Without -o (or with -o -) the page goes to standard output.
      --date sets the date the file names are read against (default today):
      daily names carry no year, monthly names two digits.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit

Exit codes (with several problems, the highest that applies):
  0  everything was read and shown
  1  internal error (out of memory)
  2  bad command line
  3  a file is damaged (partial record, duplicate key, invalid packet header,
     packet cut short, broken container, unreadable report line); what could
     be read was shown
  4  a file is not of the kind asked for (not a table name, not a report)
  5  a file or directory is missing or cannot be read
  6  the output cannot be written
Every problem is named on standard error, one line each.
)";
}

int runStats(platform::Platform& os, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  try {
    for (const auto& a : args) {
      if (a == "--") break;
      if (a == "-h" || a == "--help") {
        emit(out, helpText());
        out.flush();
        return out ? kExitOk : kExitCannotWrite;
      }
    }
    if (!args.empty() && args[0] == "--version") {
      emit(out, std::string("tarvelin-stats ") + kVersion + "\n");
      out.flush();
      return out ? kExitOk : kExitCannotWrite;
    }
    if (args.empty()) throw UsageError{"no command given"};
    const std::string& command = args[0];
    if (command == "show") return commandShow(os, splitWords(args, 1, {"--csv", "--json"}, {}), out, err);
    if (command == "packets")
      return commandPackets(os, splitWords(args, 1, {"--stop", "--expand"}, {}), out, err);
    if (command == "check") {
      Words w = splitWords(args, 1, {}, {});
      if (w.operands.empty() || w.operands.size() > 2) throw UsageError{"check wants [BBSDIR] .N"};
      std::string dir = w.operands.size() == 2 ? w.operands[0] : std::string();
      int code = checkHost(os, dir, w.operands.back(), out, err);
      out.flush();
      return code;
    }
    if (command == "html")
      return commandHtml(os, splitWords(args, 1, {}, {"-o", "--date", "--title"}), out, err);
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    err << "tarvelin-stats: " << e.message << "\nTry 'tarvelin-stats --help'.\n";
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    err << "tarvelin-stats: out of memory\n";
    return kExitInternal;
  }
}

}  // namespace tarvelin::viewer
