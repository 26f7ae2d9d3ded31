/*
 * Turns the words of a command line into one run of the statistics viewer. runStats answers
 * requests for help or the version itself; otherwise the first word picks a command function,
 * which gets the remaining words as parseWords has sorted them by that command's own option table.
 * The command functions check their options, read through the platform object and collect what
 * goes wrong in a Problems list, whose worst entry becomes the exit code; check takes its code
 * from checkHost instead. Bad usage travels as a thrown UsageError up to runStats. CSV export
 * writes its lines while the directory is still being gathered, whereas top, history and JSON
 * export build their whole text before emit.
 */
#include "viewer/cli.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <map>
#include <optional>

#include "common/format.h"
#include "common/path.h"
#include "platform/names.h"
#include "stats/reports.h"
#include "viewer/text_escape.h"
#include "core/version.h"
#include "viewer/exit_codes.h"
#include "viewer/history.h"
#include "viewer/host_check.h"
#include "viewer/index_page.h"
#include "viewer/host_names.h"
#include "viewer/input.h"
#include "viewer/metrics.h"
#include "viewer/network_traffic.h"
#include "viewer/output_file.h"
#include "viewer/packet_listing.h"
#include "viewer/summaries.h"
#include "viewer/tables.h"
#include "viewer/traffic_page.h"

namespace tarvelin::viewer {

namespace {


// Thrown wherever the command line cannot be accepted and caught in runStats, which puts the
// program's name before the message and returns kExitUsage. It does not derive from
// std::exception, so a handler for that type would let it pass.
struct UsageError {
  std::string message;
};

// One option of a command: its long name, whether it takes a value, and the
// short letter it also answers to (0: none).
struct OptionSpec {
  // Written without dashes, and left empty for an option that has a letter alone. parseWords hands
  // this pointer on to getopt_long, so the text must live at least as long as the parse; the
  // tables in runStats use string literals.
  const char* name;
  bool valued;
  char letter = 0;
};

// The words of a command: its options (each with its value, when it takes
// one), keyed by the long name with its dashes, and its operands.
struct Words {
  // Kept in the order given, repeats included: has finds the first match and value takes the last.
  // An option without a value is stored with an empty string.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> operands;
};

// Parses the words after the command with glibc's getopt_long: long options
// may be abbreviated to any unambiguous prefix and given as --name=value or
// --name value, short ones as -oFILE or -o FILE, options and operands may
// come in any order, and "--" ends the options. A command's own table is
// all it takes, so a further command joins with a table of its own.
Words parseWords(const std::vector<std::string>& args, size_t from, const std::vector<OptionSpec>& specs) {
  // getopt_long takes the first entry for the program's name and starts reading at the second, so
  // a name has to stand before the words copied from position `from` on.
  std::vector<std::string> words{"tarvelin-stats"};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(from), args.end());
  // The pointers lead into the buffers of the strings in `words`, so `words` must neither grow nor
  // be changed from here on. getopt_long reorders the pointers in argv and leaves the strings
  // themselves where they are.
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // ':' first: a missing value answers ':' and nothing is printed by getopt.
  std::string shorts = ":";
  // A long option answers with 256 plus its place in specs, above any letter's code, so one
  // integer tells both forms apart. In the table for html, --output answers 256 and --date 257,
  // while -o answers the code of 'o', which is 111.
  std::vector<option> longs;
  for (size_t i = 0; i < specs.size(); ++i) {
    const OptionSpec& s = specs[i];
    if (s.letter) {
      shorts += s.letter;
      if (s.valued) shorts += ':';
    }
    if (s.name[0]) longs.push_back({s.name, s.valued ? required_argument : no_argument, nullptr,
                                    static_cast<int>(256 + i)});
  }
  // getopt_long has no length argument for this table; the entry of zeros is what ends its search.
  longs.push_back({nullptr, 0, nullptr, 0});
  // Built by appending: GCC 12 (MinGW) warns falsely of overlapping copies
  // in "--" + std::string(...).
  auto nameOf = [&](const OptionSpec& s) {
    std::string n = s.name[0] ? "--" : "-";
    if (s.name[0]) n += s.name;
    else n += s.letter;
    return n;
  };
  // getopt keeps its place in global variables (optind, optarg, optopt, opterr), so two parses
  // must not run at the same time in one process. Setting them here makes a second call of
  // parseWords independent of the first.
  Words w;
  opterr = 0;
  optind = 0;  // glibc: start afresh, as for a new command line
  int argc = static_cast<int>(words.size());
  for (;;) {
    int longIndex = -1;
    int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), &longIndex);
    if (c == -1) break;
    // getopt has already stepped past a long option when it reports it, so the word at fault is
    // the one before optind. For a short option the word may not be finished yet, which is why
    // those messages are built from optopt.
    const char* bad = argv[static_cast<size_t>(optind > 0 ? optind - 1 : 0)];
    if (c == '?') {
      if (optopt >= 256 || (optopt == 0 && std::string(bad).find('=') != std::string::npos)) {
        std::string text = bad;
        throw UsageError{text.substr(0, text.find('=')) + " takes no value"};
      }
      // For a letter that is not in the table optopt holds the letter itself. This names the right
      // one even inside a group such as -xyz, where the word as a whole would say too little.
      if (optopt != 0) throw UsageError{"unknown option -" + std::string(1, static_cast<char>(optopt))};
      std::string text = bad;
      // An abbreviation that fits several options ends here as well, because getopt reports it
      // with optopt 0 just like an unknown one. With the options of top, --d could be --days or
      // --date, hence the wording "unknown or ambiguous".
      throw UsageError{(text.rfind("--", 0) == 0 ? "unknown or ambiguous option " : "unknown option ") +
                       text.substr(0, text.find('='))};
    }
    if (c == ':') {
      // optopt is decoded the way an answer is: from 256 up it gives the place in specs, below
      // that it is a letter to look for. The spec found is needed for the long form, since the
      // word itself may be an abbreviation.
      const OptionSpec* spec = nullptr;
      for (const auto& s : specs)
        if ((optopt >= 256 && &s == &specs[static_cast<size_t>(optopt - 256)]) || (optopt < 256 && s.letter == optopt))
          spec = &s;
      // Named as it was given: -o for -o, --output for --output or --out.
      std::string given = optopt < 256 ? "-" + std::string(1, static_cast<char>(optopt)) : (spec ? nameOf(*spec) : bad);
      throw UsageError{given + " needs a value"};
    }
    // Both spellings of an option lead to the same spec here: 257 picks specs[1] by position, a
    // letter is searched for. Comparing addresses works because `s` is a reference into specs and
    // not a copy.
    const OptionSpec* spec = nullptr;
    for (const auto& s : specs)
      if ((c >= 256 && &s == &specs[static_cast<size_t>(c - 256)]) || (c < 256 && s.letter == c)) spec = &s;
    if (!spec) throw UsageError{"unknown option"};
    // Stored under the full long name whatever was typed, so -o x, --out x and --output=x all
    // become --output with the value x. The commands therefore need to ask for one spelling only.
    w.options.emplace_back(nameOf(*spec), spec->valued && optarg ? optarg : "");
  }
  // getopt_long has moved the operands behind the options in argv.
  for (int i = optind; i < argc; ++i) w.operands.push_back(argv[static_cast<size_t>(i)]);
  return w;
}

bool has(const Words& w, const std::string& name) {
  for (const auto& o : w.options) {
    if (o.first == name) return true;
  }
  return false;
}

// The last occurrence wins: after --date 2024-01-01 --date 2024-02-01 the result is the second
// date. An option that was given an empty value returns an empty string, which callers can tell
// from the nullopt of one that is absent.
std::optional<std::string> value(const Words& w, const std::string& name) {
  std::optional<std::string> v;
  for (const auto& o : w.options) {
    if (o.first == name) v = o.second;
  }
  return v;
}

// Copies the calendar day alone and leaves the other fields as a new DateTime has them. parseDate
// fills the same three fields, so a reference date has the same shape whether it comes from the
// clock or from --date.
platform::DateTime today(platform::Platform& os) {
  platform::DateTime now = os.now();
  platform::DateTime d;
  d.year = now.year;
  d.month = now.month;
  d.day = now.day;
  return d;
}

// A date of the command line: YYYY-MM-DD, or YYYY-MM for a whole month
// (its first day as a start, its last as an end).
DayKey parseDay(const std::string& option, const std::string& text, bool end) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The trailing %c is there to catch leftovers: 2024-05-01 fills three fields, 2024-05-01x fills
  // four and is refused. A month such as 2024-05 stops after two.
  int got = std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail);
  bool month = got == 2 && text.size() == 7;
  // The lengths must match as well as the fields, since sscanf also takes fewer digits than the
  // widths allow: 2024-5-1 fills three fields but has eight characters, not ten. Setting got to -1
  // sends such text to the common error below.
  if (!(got == 3 && text.size() == 10) && !month) got = -1;
  if (got < 0 || y < 1980 || y > 9999 || m < 1 || m > 12 || (!month && (d < 1 || d > 31)))
    throw UsageError{option + " wants a date as YYYY-MM-DD" + (option == "--date" ? "" : " or YYYY-MM") +
                     ", not " + text};
  if (month && option == "--date") throw UsageError{"--date wants a date as YYYY-MM-DD, not " + text};
  // As an end, 31 serves for every month, the shorter ones too: the value is compared with other
  // days and not looked up in a calendar. --to 2024-02 becomes 2024-02-31, which no day of
  // February passes.
  if (month) d = end ? 31 : 1;
  return {y, m, d};
}

platform::DateTime parseDate(const std::string& text) {
  DayKey k = parseDay("--date", text, false);
  platform::DateTime date;
  date.year = k.year;
  date.month = k.month;
  date.day = k.day;
  return date;
}

// A count of the command line, 1..limit.
size_t parseCount(const std::string& option, const std::string& text, size_t limit) {
  size_t n = 0;
  for (char c : text) {
    // Testing n before the next digit is added keeps the sum from overflowing, however long the
    // text is. With a limit of 65536, n is at most 65536 when it is multiplied, so it never gets
    // beyond 655369.
    if (c < '0' || c > '9' || n > limit) throw UsageError{option + " wants a whole number, not " + text};
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  // Catches what the loop lets through: empty text, which runs no round at all, zero, and a number
  // that passes the limit with its last digit, such as 65537 against 65536.
  if (text.empty() || n < 1 || n > limit)
    throw UsageError{option + " wants a number from 1 to " + std::to_string(limit) + ", not " + text};
  return n;
}

// Writes `text` to standard output; a failed write is the run's problem.
void emit(std::ostream& out, const std::string& text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }

// The common end of a command: it returns the exit code of the worst problem recorded, after
// printing them all. Commands that stop before they have any output print the problems themselves
// and do not come through here.
int finish(std::ostream& out, std::ostream& err, Problems& problems) {
  // A stream may hold text back and fail only when it is passed on. Flushing before the test lets
  // a full disk or a closed pipe show up in time to be listed and counted in the exit code.
  out.flush();
  if (!out) problems.add(kExitCannotWrite, "cannot write to standard output");
  problems.print(err);
  return problems.worst();
}

// The day or month that a table's name names, as of `reference`; empty when
// the name is not a statistics file's.
std::string periodOfName(const std::string& bare, const platform::DateTime& reference) {
  std::optional<StatsFileName> n = parseStatsFileName(bare);
  if (!n) return "";
  // The last two digits of a name mean different things: in SUBDmmdd they are the day, in SUBMmmyy
  // the year. A daily name therefore gets its whole year from the reference date, a monthly name
  // the century.
  if (n->table.scope == TableScope::Daily)
    return format("%04d-%02d-%02d", yearOfDailyName(n->month, n->dayOrYear, reference), n->month, n->dayOrYear);
  return format("%04d-%02d", yearOfMonthlyName(n->dayOrYear, reference), n->month);
}

// The name of the directory that holds `path`, as a network's name when no
// better one is known.
std::string directoryName(const std::string& path) {
  // Cuts the file's name off and keeps the separator, which the loop below then strips. From
  // nets/alpha/SUBD0314.DAT this leaves nets/alpha/, then nets/alpha, and the result is alpha. The
  // loop stops at one character, so a path at the root keeps its slash.
  std::string dir = path.substr(0, path.size() - tarvelin::baseName(path).size());
  while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
  std::string base = tarvelin::baseName(dir);
  // A bare file name leaves no directory text and ./NAME leaves a dot; neither is a network's
  // name, so both give an empty string.
  return base.empty() || base == "." ? "" : base;
}

// The host's names of a table's keys, after its report (host_names.h).
// Read once per directory.
std::string showNamesNote(platform::Platform& os, const Table& t, std::map<std::string, HostNames>& hosts) {
  // The key of the cache is the directory as it was written, with its separator, and empty for a
  // bare file name. Two spellings of one directory are read separately, which costs time but gives
  // the same names.
  std::string dir = t.path.substr(0, t.path.size() - tarvelin::baseName(t.path).size());
  auto found = hosts.find(dir);
  if (found == hosts.end()) found = hosts.emplace(dir, readHostNames(os, dir)).first;
  // Elements of a std::map stay where they are when others are added, so this reference remains
  // good while `hosts` grows. The note is then built from the keys that this table holds.
  const HostNames& names = found->second;
  if (names.empty()) return "";
  std::vector<std::string> subs;
  std::vector<uint16_t> systems;
  for (const auto& r : t.subTypes) subs.emplace_back(r.name.text());
  for (const auto& r : t.systems) systems.push_back(r.system);
  return namesNote(subs, systems, names);
}

// Works in two passes: the first loads the files and records a problem for each one turned away,
// going on with the next; the second prints the tables that were loaded in one of four layouts.
// One bad file therefore costs its own output and an exit code, not the others' output.
int commandShow(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  bool csv = has(w, "--csv"), json = has(w, "--json"), names = has(w, "--names");
  if (csv && json) throw UsageError{"show takes --csv or --json, not both"};
  if (w.operands.empty()) throw UsageError{"show needs at least one table file"};
  // Only the JSON layout uses this date, to put a year to the file names. A --date that cannot be
  // read is refused in every layout all the same.
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  Problems problems;
  std::vector<Table> tables;
  for (const auto& path : w.operands) {
    std::string bare = tarvelin::baseName(path);
    std::optional<TableName> kind = tableNameKind(bare);
    // A missing file is the first thing to say about it.
    OpenFailure failure;
    // Opened just to learn whether it can be; the file is closed again at once and loadTable is
    // given the path. Running this before the tests of the name means that a missing file with a
    // wrong name is reported as missing.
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
                                             "table (.DAT) beside it; export reads the reports of a whole "
                                             "network directory");
      continue;
    }
    std::optional<Table> t = loadTable(os, path, *kind, problems);
    if (t) tables.push_back(std::move(*t));
  }
  // Counts the files asked for and not the tables that loaded, so the layout depends on the
  // command line alone. With two files of which one is damaged beyond reading, the other still
  // gets its file column or heading.
  bool several = w.operands.size() > 1;
  std::map<std::string, HostNames> hosts;
  if (json) {
    std::string text = "[";
    for (size_t i = 0; i < tables.size(); ++i) {
      const Table& t = tables[i];
      text += (i ? ",\n" : "\n") +
              tableJson(t, directoryName(t.path), periodOfName(tarvelin::baseName(t.path), reference));
    }
    // The closing bracket goes on a line of its own after the rows; without tables the text is a
    // plain [] and still valid JSON.
    text += tables.empty() ? "]\n" : "\n]\n";
    emit(out, text);
  } else if (csv && several) {
    // One header for every file, each row begun with its file; tables of
    // both kinds share a header of both kinds' columns.
    bool subs = false, systems = false;
    // The conditional picks which of the two flags is set, so after the loop they say which kinds
    // occur. With no table loaded both stay false and neither layout below writes a header.
    for (const auto& t : tables) (t.name.kind == TableKind::SubType ? subs : systems) = true;
    std::string text;
    if (subs && systems) {
      text = "file,kind," + tableCsvHeader(TableKind::SubType) + "," + tableCsvHeader(TableKind::System) + "\r\n";
      for (const auto& t : tables) {
        bool sub = t.name.kind == TableKind::SubType;
        // Every line has to fill the shared header: file, kind, the sub-type columns, the system
        // columns. The commas after "system" stand for the sub-type columns. They are written out
        // here and do not follow tableCsvHeader, so a column added there needs a comma added here
        // and in the padding below.
        std::string rows = tableCsvRows(t, csvField(t.path) + (sub ? ",subtype," : ",system,,,,,"));
        if (sub) {
          // The system columns stay empty after a sub-type row.
          std::string padded;
          size_t at = 0;
          // Goes through the finished rows line by line and puts the empty columns before each
          // line's end. It depends on every row ending in CR LF: without one, find would return
          // npos and `at` would wrap around instead of moving on.
          while (at < rows.size()) {
            size_t end = rows.find("\r\n", at);
            padded += rows.substr(at, end - at) + ",,,,,,,,,,\r\n";
            at = end + 2;
          }
          rows = padded;
        }
        text += rows;
      }
    } else if (!tables.empty()) {
      // All tables loaded are of one kind here, so the first one's header fits them all.
      text = "file," + tableCsvHeader(tables[0].name.kind) + "\r\n";
      for (const auto& t : tables) text += tableCsvRows(t, csvField(t.path) + ",");
    }
    emit(out, text);
  } else {
    for (size_t i = 0; i < tables.size(); ++i) {
      const Table& t = tables[i];
      std::string text;
      // A blank line goes before every heading but the first. CSV never gets a heading, because
      // CSV of several files has been dealt with above and `several` is false when `csv` is true
      // here.
      if (several) text += std::string(i ? "\r\n" : "") + "==> " + t.path + " <==\r\n";
      if (csv) {
        text += tableCsv(t);
      } else if (t.records() > 0) {
        // A table without a whole record gets no report from the meter either.
        // The meter's report byte for byte; the host's names only when asked.
        text += tableReportText(t);
        if (names) text += showNamesNote(os, t, hosts);
      }
      emit(out, text);
    }
  }
  return finish(out, err, problems);
}

// The span of days that --from/--to, --days or --year name; either end open
// when not given.
struct Span {
  // Both ends belong to the span. An end without a value sets no bound, and with neither set the
  // span takes in everything.
  std::optional<DayKey> from, to;
  std::string text() const {
    auto day = [](const std::optional<DayKey>& d, const char* none) {
      return d ? format("%04d-%02d-%02d", d->year, d->month, d->day) : std::string(none);
    };
    if (!from && !to) return "everything on record";
    return day(from, "the first day on record") + " to " + day(to, "the last day on record");
  }
};

// Returns an open span when no option names one. The reference date matters for --days alone; the
// other forms give their dates in full.
Span parseSpan(const Words& w, const platform::DateTime& reference) {
  Span span;
  auto fromText = value(w, "--from"), toText = value(w, "--to"), days = value(w, "--days"),
       year = value(w, "--year");
  // --from and --to count as one form because they work together, while --days and --year each set
  // both ends and would overwrite them. Refusing the mixture keeps the result from depending on
  // the order of the steps below.
  int forms = (fromText || toText ? 1 : 0) + (days ? 1 : 0) + (year ? 1 : 0);
  if (forms > 1) throw UsageError{"--from/--to, --days and --year each name a span; give one of them"};
  if (fromText) span.from = parseDay("--from", *fromText, false);
  if (toText) span.to = parseDay("--to", *toText, true);
  if (span.from && span.to && *span.to < *span.from) throw UsageError{"--to lies before --from"};
  if (days) {
    // The last N days up to the reference date, that day included.
    size_t n = parseCount("--days", *days, 36600);
    int last = dayNumber(reference.year, reference.month, reference.day);
    // The reference day itself is one of the N, hence the + 1: --days 1 gives that single day. The
    // limit of 36600 days, about a hundred years, also bounds the walk below to some 1200 months.
    int first = last - static_cast<int>(n) + 1;
    DayKey start{reference.year, reference.month, reference.day};
    // Walk back by months to find the calendar day of `first`.
    while (dayNumber(start.year, start.month, 1) > first) {
      if (--start.month == 0) {
        start.month = 12;
        --start.year;
      }
    }
    // The distance from the first of the month, counted from 1. In the example above that is 1 +
    // 38 - 14 = 25, so the span starts on 25 February: five days of February and ten of March.
    // Until this line the day in `start` is only a leftover of the reference date.
    start.day = 1 + first - dayNumber(start.year, start.month, 1);
    span.from = start;
    span.to = DayKey{reference.year, reference.month, reference.day};
  }
  if (year) {
    // Adding a month and a day lets parseDay do the checking: its demand for ten characters admits
    // a year of four only, and its range from 1980 to 9999 applies too.
    DayKey y = parseDay("--year", *year + "-01-01", false);
    span.from = DayKey{y.year, 1, 1};
    span.to = DayKey{y.year, 12, 31};
  }
  return span;
}

// A day of 0 marks a period that is a whole month, here and in the other functions that test
// p.day.
std::string ymd(const Period& p) {
  return p.day ? format("%04d-%02d-%02d", p.year, p.month, p.day) : format("%04d-%02d", p.year, p.month);
}

// Whether a period lies in the span: a day inside it, a month with a day
// inside it.
bool periodInSpan(const Period& p, const Span& span) {
  // Treats a month as the range from its 1st to its 31st and then asks whether two ranges overlap.
  // A span from 2024-05-20 on keeps the month 2024-05, since the 31st is not before the 20th; one
  // that ends on 2024-04-30 drops it.
  DayKey first{p.year, p.month, p.day ? p.day : 1}, last{p.year, p.month, p.day ? p.day : 31};
  return (!span.to || !(*span.to < first)) && (!span.from || !(last < *span.from));
}

// An unknown figure becomes null, so that a reader of the JSON cannot take it for a measured zero.
std::string jsonNumber(bool known, uint64_t v) { return known ? std::to_string(v) : std::string("null"); }

// Export's CSV writes a few million figures; each line's are put into a
// small buffer of the line's own, digits and commas with no text built on
// the way, and go into the output in one piece (rows exportc, exportp).
// The most a line's figures take: a key, ten figures and their commas.
constexpr size_t kCsvFiguresMax = 12 * 21;

// The decimal digits of `v` at `at`; the end of them.
char* putNumber(char* at, uint64_t v) { return std::to_chars(at, at + 20, v).ptr; }

// Copies without a terminator and without any check of the space; the caller must have reserved
// it, as CsvExport does with room. Returning the end lets calls be nested, and in a nest the
// innermost text is written first.
char* putText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The figures of a system row or of a period's totals, as export's CSV
// has them.
char* putFiguresCsv(char* at, const SystemTotals& t) {
  // The order must follow the header in CsvExport::start. The total of posts is written twice
  // because it fills two columns: `posts`, which sub-type lines also use, and `total_posts`.
  for (uint64_t v : {t.totalPosts(), t.localPosts, t.localKBytes, t.thruPosts, t.thruKBytes, t.totalPosts()}) {
    at = putNumber(at, v);
    *at++ = ',';
  }
  at = putNumber(at, t.totalKBytes);
  // The commas are written even when the bytes are not known, so the three fields stay empty and
  // the columns after them keep their places.
  for (uint64_t v : {t.localBytes, t.thruBytes, t.localBytes + t.thruBytes}) {
    *at++ = ',';
    if (t.bytesKnown) at = putNumber(at, v);
  }
  return at;
}

// Gives the members alone, without braces and without a comma at the end, so that callers can put
// them in an object of their own or between other members. The casts are needed because uint64_t
// is not unsigned long long on every platform, and %llu expects exactly that.
std::string figuresJson(const SystemTotals& t) {
  return format("\"posts\": %llu, \"local_posts\": %llu, \"local_kbytes\": %llu, \"thru_posts\": %llu, "
                "\"thru_kbytes\": %llu, \"total_posts\": %llu, \"total_kbytes\": %llu, ",
                static_cast<unsigned long long>(t.totalPosts()), static_cast<unsigned long long>(t.localPosts),
                static_cast<unsigned long long>(t.localKBytes), static_cast<unsigned long long>(t.thruPosts),
                static_cast<unsigned long long>(t.thruKBytes), static_cast<unsigned long long>(t.totalPosts()),
                static_cast<unsigned long long>(t.totalKBytes)) +
         "\"local_bytes\": " + jsonNumber(t.bytesKnown, t.localBytes) +
         ", \"thru_bytes\": " + jsonNumber(t.bytesKnown, t.thruBytes) +
         ", \"total_bytes\": " + jsonNumber(t.bytesKnown, t.localBytes + t.thruBytes);
}

// A part of an empty whole is shown as 0.0, which avoids a division by zero. Otherwise it is the
// percentage with one decimal: 1 of 3 gives 33.3.
std::string shareText(uint64_t part, uint64_t whole) {
  return whole ? format("%.1f", 100.0 * static_cast<double>(part) / static_cast<double>(whole)) : std::string("0.0");
}

// Gathers a network directory for export and top; none when the directory
// itself cannot be read (the reason is in `problems`).
std::optional<NetworkTraffic> gatherFor(platform::Platform& os, const Words& w, const char* command,
                                        platform::DateTime& reference, Problems& problems) {
  if (w.operands.size() != 1) throw UsageError{std::string(command) + " takes one network directory"};
  // Set before anything is read, so the caller has a usable reference date even when nullopt comes
  // back. The callers rely on this: they parse the span first and look at the result afterwards.
  reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  NetworkTraffic traffic = gatherTraffic(os, w.operands[0], reference, problems);
  if (!traffic.directoryRead) return std::nullopt;
  return traffic;
}

std::string nameJson(const std::string& name) { return name.empty() ? std::string("null") : jsonString(name); }

// What the host holds of every key that the periods name, once each:
// {"subtypes": {key: board}, "systems": {number: entry}}.
std::string exportNamesJson(const std::vector<const Period*>& periods, const HostNames& names) {
  // The maps hold one entry per key and sort them, so the output does not depend on the order of
  // the periods. The values point into `names`, which outlives them here. Keys for which the host
  // has no entry are left out.
  std::map<std::string, const BoardName*> subs;
  std::map<uint16_t, const SystemEntry*> systems;
  for (const Period* p : periods) {
    for (const auto& r : p->subTypes)
      if (const BoardName* b = names.subType(r.name)) subs.emplace(r.name, b);
    for (const auto& r : p->systems)
      if (const SystemEntry* e = names.system(r.system)) systems.emplace(r.system, e);
  }
  std::string text = "{\"subtypes\": {";
  bool first = true;
  for (const auto& [key, board] : subs) {
    text += (first ? "" : ", ") + jsonString(key) + ": " + boardJson(*board);
    first = false;
  }
  text += "}, \"systems\": {";
  first = true;
  for (const auto& [number, entry] : systems) {
    // The system number is put in quotes because the member names of a JSON object must be
    // strings.
    text += (first ? "\"" : ", \"") + std::to_string(number) + "\": " + systemEntryJson(*entry);
    first = false;
  }
  return text + "}}";
}

// Export's CSV, written as the periods are gathered: no period's rows are
// held, and the lines go into a block of their own that is written out when
// it is full (rows exportc, exportf). The lines are those of every period
// in the span, days oldest first and then months; the header comes first,
// lines or none.
class CsvExport {
 public:
  // Keeps references to the stream, the names and the span, so all three must outlive the object.
  // at_ starts from block_.data(), which depends on block_ being declared before it; a copy of the
  // object would go on pointing into the first one's block.
  CsvExport(std::ostream& out, const HostNames& names, const Span& span)
      : out_(out), names_(names), span_(span), block_(kBlock), at_(block_.data()) {}

  // Called once for each period while the directory is being gathered. Everything taken from
  // `rows` is written into the block before it returns, so nothing here refers to the rows
  // afterwards.
  void period(const NetworkTraffic& t, const Period& p, const PeriodRowsView& rows) {
    if (!periodInSpan(p, span_)) return;
    start();
    // Built once per period, since these fields are the same on all its lines. It ends in a comma,
    // so each line can go straight on with its kind.
    lead_ = csvField(t.network) + "," + ymd(p) + "," + (p.day ? "day" : "month") + ",";
    pending_ = p.pending ? "yes" : "no";
    // The rows may come as raw records, as decoded rows or both, so the two forms are gone through
    // in turn, for systems as well. The condition asks for a whole record: bytes left over at the
    // end of an image are not decoded.
    for (size_t at = 0; at + SubTrafficRecord::kSize <= rows.subTypeImage.size(); at += SubTrafficRecord::kSize) {
      const SubTrafficRecord r = SubTrafficRecord::decode(rows.subTypeImage.subspan(at));
      // A destination outside 1 to 3 in the raw record is turned into 0 before destText sees it.
      subTypeLine(r.name.text(), r.count, r.dest >= 1 && r.dest <= 3 ? r.dest : uint8_t{0});
    }
    for (const SubTypeRow& r : rows.subTypeRows) subTypeLine(r.name, r.msgs, r.dest);
    for (size_t at = 0; at + SystemTrafficRecord::kSize <= rows.systemImage.size(); at += SystemTrafficRecord::kSize) {
      const SystemTrafficRecord r = SystemTrafficRecord::decode(rows.systemImage.subspan(at));
      systemLine(r.system, recordFigures(r));
    }
    for (const SystemRow& r : rows.systemRows) systemLine(r.system, r);
    if (p.haveSystems) {
      char* at = putText(room(lead_.size() + kCsvFiguresMax), lead_);
      // The totals have no key and no destination, so those two fields are left empty before the
      // figures, and so is the name at the end of the line.
      at = putFiguresCsv(putText(at, "totals,,,"), p.totals);
      at = putText(putText(at, ","), pending_);
      at_ = putText(at, ",\r\n");
    }
  }

  // The header, when no period came, and the lines not written yet.
  void end() {
    start();
    flush();
  }

 private:
  static constexpr size_t kBlock = 1u << 18;

  // Writes the header once, whichever call comes first. A period inside the span triggers it, or
  // else end() does, so an export without lines still has its header.
  void start() {
    if (started_) return;
    started_ = true;
    // The header takes 163 bytes, within the 256 asked for. putText does not check, so a longer
    // header may need a larger figure here. The column order is repeated by hand in subTypeLine,
    // systemLine and the totals line, which must change with it.
    at_ = putText(room(256), "network,period,scope,kind,key,dest,posts,local_posts,local_kbytes,thru_posts,"
                             "thru_kbytes,total_posts,total_kbytes,local_bytes,thru_bytes,total_bytes,pending,"
                             "name\r\n");
  }
  // A failed write is not reported here; it stays in the state of the stream, where finish finds
  // it after the last block.
  void flush() {
    out_.write(block_.data(), at_ - block_.data());
    at_ = block_.data();
  }
  // Where a line of at most `n` bytes more than the fields the export puts
  // itself goes: the block is written out first when it has less room.
  char* room(size_t n) {
    // The pointer returned is good for one line: the caller writes from there and stores the end
    // in at_, and that store is what makes the line part of the block. Asking again before the
    // store would hand out the same place.
    n += 32;  // the pending field, the commas and the line's end
    // For example, with 144 bytes left in the block and a line of up to 200, the need is 232, so
    // the lines so far are written out and the new one starts at the front.
    if (static_cast<size_t>(block_.data() + block_.size() - at_) < n) flush();
    // A single line longer than the whole block makes the block grow, and it keeps that size. By
    // now the block has been flushed, so no lines are lost, but resize may move the buffer and at_
    // must be set anew.
    if (block_.size() < n) {
      block_.resize(n);
      at_ = block_.data();
    }
    return at_;
  }
  void subTypeLine(std::string_view name, uint64_t posts, uint8_t dest) {
    // Looked up before room is called, because the space to reserve depends on the length of the
    // name. kCsvFieldMax stands for the field as written, where quoting can make it longer than
    // the text.
    const std::string shown = names_.subTypeName(name);
    char* at = putText(room(lead_.size() + kCsvFieldMax(name) + kCsvFieldMax(shown) + kCsvFiguresMax), lead_);
    at = putCsvField(putText(at, "subtype,"), name);
    at = putText(putText(at, ","), destText(dest));
    // Sub-types have a count of posts and nothing else; the commas leave the nine columns from
    // local_posts to total_bytes empty, so that `pending` and `name` line up with those of the
    // system lines.
    at = putText(putNumber(putText(at, ","), posts), ",,,,,,,,,,");
    at = putCsvField(putText(putText(at, pending_), ","), shown);
    at_ = putText(at, "\r\n");
  }
  // Besides the lead and the name, a line takes at most 7 bytes for the kind, 5 for the number, 2
  // commas, 209 for ten figures with nine commas between them, 5 for `pending` with its commas and
  // 2 for the line's end: 230 in all. The reserve is 252 and the 32 that room adds.
  void systemLine(uint16_t system, const SystemTotals& figures) {
    const std::string shown = names_.systemName(system);
    char* at = putText(room(lead_.size() + kCsvFieldMax(shown) + kCsvFiguresMax), lead_);
    at = putFiguresCsv(putText(putNumber(putText(at, "system,"), system), ",,"), figures);
    at = putCsvField(putText(putText(putText(at, ","), pending_), ","), shown);
    at_ = putText(at, "\r\n");
  }

  std::ostream& out_;
  const HostNames& names_;
  const Span& span_;
  bool started_ = false;
  std::vector<char> block_;
  // Must be reset whenever block_ is resized, as room does. The bytes from the start of the block
  // up to here are what the next flush writes.
  char* at_;            // the end of the lines in the block
  std::string lead_;    // the fields before the kind: network, period, scope
  // A view is enough because it is only ever set to string literals, which last for the whole run.
  std::string_view pending_ = "no";
};

int commandExportCsv(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  if (w.operands.size() != 1) throw UsageError{"export takes one network directory"};
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  // The span and the names are settled before the directory is gathered, because the first lines
  // are written during the gathering. A span that cannot be accepted is thus refused before any
  // output.
  const Span span = parseSpan(w, reference);
  const HostNames names = readHostNames(os, w.operands[0]);
  CsvExport csv(out, names, span);
  Problems problems;
  // The rows of a period reach the callback and are not kept in the result, so memory does not
  // grow with the length of the history. `traffic` is needed afterwards only to tell whether the
  // directory was read.
  NetworkTraffic traffic = gatherTraffic(
      os, w.operands[0], reference, problems, PeriodRows::Drop,
      [&](const NetworkTraffic& t, const Period& p, const PeriodRowsView& rows) { csv.period(t, p, rows); });
  // Leaves before end(), which would otherwise write a header for a directory that gave nothing.
  if (!traffic.directoryRead) {
    problems.print(err);
    return problems.worst();
  }
  csv.end();
  return finish(out, err, problems);
}

int commandExport(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  bool json = has(w, "--json");
  if (json && has(w, "--csv")) throw UsageError{"export takes --csv or --json, not both"};
  // CSV is the layout when neither option is given. It takes a path of its own because the JSON
  // document lists all periods before the records, so the traffic has to be held in memory until
  // both lists are written.
  if (!json) return commandExportCsv(os, w, out, err);
  platform::DateTime reference;
  Problems problems;
  std::optional<NetworkTraffic> traffic = gatherFor(os, w, "export", reference, problems);
  // Parsed before the result is looked at, so a wrong span is reported as bad usage even when the
  // directory could not be read either.
  Span span = parseSpan(w, reference);
  if (!traffic) {
    problems.print(err);
    return problems.worst();
  }
  std::vector<const Period*> periods;
  // Days come first and months after them, in the order that NetworkTraffic holds them. The
  // pointers lead into `traffic`, which must not be changed while they are in use.
  for (const auto* list : {&traffic->days, &traffic->months})
    for (const auto& p : *list)
      if (periodInSpan(p, span)) periods.push_back(&p);
  const HostNames names = readHostNames(os, w.operands[0]);
  std::string text = "{\"schema_version\": " + std::to_string(kJsonSchemaVersion) +
                     ", \"network\": " + jsonString(traffic->network) +
                     ", \"directory\": " + jsonString(traffic->directory) +
                     format(", \"reference_date\": \"%04d-%02d-%02d\"", reference.year, reference.month,
                            reference.day) +
                     ", \"counts\": {" + postsBasisJson() + "}, \"own_system\": " +
                     (names.ownSystem() ? std::to_string(names.ownSystem()) : std::string("null")) +
                     ", \"names\": " + exportNamesJson(periods, names) + ", \"periods\": [";
  // The month metering began in, when the days kept show it, is partial.
  const std::optional<DayKey> began = meteringBegan(*traffic);
  bool first = true;
  for (const Period* p : periods) {
    text += first ? "\n  " : ",\n  ";
    first = false;
    std::string sources;
    for (const auto& s : p->sources) sources += (sources.empty() ? "" : ", ") + jsonString(s);
    text += "{\"period\": \"" + ymd(*p) + "\", \"scope\": \"" + (p->day ? "day" : "month") +
            "\", \"pending\": " + (p->pending ? "true" : "false") + ", \"partial\": " +
            (!p->day && began && began->year == p->year && began->month == p->month ? "true" : "false") +
            ", \"sources\": [" + sources +
            "], \"totals\": " + (p->haveSystems ? "{" + figuresJson(p->totals) + "}" : std::string("null")) + "}";
  }
  text += first ? "], \"records\": [" : "\n], \"records\": [";
  // The records of all periods form one flat array, so the flag for the comma is reset once here
  // and not for each period. `lead` repeats period and scope in every record to tie it to its
  // entry in the list above.
  first = true;
  for (const Period* p : periods) {
    std::string lead = "{\"period\": \"" + ymd(*p) + "\", \"scope\": \"" + (p->day ? "day" : "month") + "\", ";
    for (const auto& r : p->subTypes) {
      text += first ? "\n  " : ",\n  ";
      first = false;
      text += lead + "\"kind\": \"subtype\", \"key\": " + jsonString(r.name) + ", \"dest\": \"" +
              std::string(destText(r.dest)) + "\", \"posts\": " + std::to_string(r.msgs) +
              ", \"name\": " + nameJson(names.subTypeName(r.name)) + "}";
    }
    for (const auto& r : p->systems) {
      text += first ? "\n  " : ",\n  ";
      first = false;
      text += lead + "\"kind\": \"system\", \"key\": \"" + std::to_string(r.system) + "\", " + figuresJson(r) +
              ", \"name\": " + nameJson(names.systemName(r.system)) + "}";
    }
  }
  text += first ? "]}\n" : "\n]}\n";
  emit(out, text);
  return finish(out, err, problems);
}

int commandTop(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  bool csv = has(w, "--csv"), json = has(w, "--json");
  if (csv && json) throw UsageError{"top takes --csv or --json, not both"};
  std::string by = value(w, "--by").value_or("posts");
  if (by != "posts" && by != "kbytes") throw UsageError{"--by takes posts or kbytes, not " + by};
  size_t limit = 10;
  if (auto l = value(w, "--limit")) limit = parseCount("--limit", *l, 65536);
  platform::DateTime reference;
  Problems problems;
  std::optional<NetworkTraffic> traffic = gatherFor(os, w, "top", reference, problems);
  Span span = parseSpan(w, reference);
  if (!traffic) {
    problems.print(err);
    return problems.worst();
  }
  // Two summaries of the same span are made: `sum` has the ranked rows and the totals they are
  // measured against, `summary` the headline figures for summaryJson and summaryText.
  Summary sum = summarize(*traffic, span.from, span.to);
  // Ranking by posts takes the order as summarize returns it. Only the systems are sorted again,
  // as sub-types have no kilobytes; they are ranked by posts whatever --by says.
  if (by == "kbytes") {
    // A total order (ties by system), so a plain sort is stable enough.
    std::sort(sum.systems.begin(), sum.systems.end(), [](const SystemRow& a, const SystemRow& b) {
      return a.totalKBytes != b.totalKBytes ? a.totalKBytes > b.totalKBytes : a.system < b.system;
    });
  }
  // The limit cuts down the rows that are shown, not the totals: shares are worked out against the
  // whole span, so those of a shortened list add up to less than 100.
  size_t systems = std::min(limit, sum.systems.size()), subs = std::min(limit, sum.subTypes.size());
  uint64_t allPosts = sum.totals.totalPosts(), allKBytes = sum.totals.totalKBytes;
  const HostNames names = readHostNames(os, w.operands[0]);
  const TrafficSummary summary = summarizeSpan(*traffic, span.from, span.to);
  std::string text;
  if (csv) {
    text = "rank,kind,key,posts,local_posts,thru_posts,kbytes,share,name\r\n";
    for (size_t i = 0; i < systems; ++i) {
      const SystemRow& r = sum.systems[i];
      text += format("%zu,system,%u,%llu,%llu,%llu,%llu,", i + 1, unsigned{r.system},
                     static_cast<unsigned long long>(r.totalPosts()), static_cast<unsigned long long>(r.localPosts),
                     static_cast<unsigned long long>(r.thruPosts), static_cast<unsigned long long>(r.totalKBytes)) +
              (by == "kbytes" ? shareText(r.totalKBytes, allKBytes) : shareText(r.totalPosts(), allPosts)) + "," +
              csvField(names.systemName(r.system)) + "\r\n";
    }
    for (size_t i = 0; i < subs; ++i) {
      const SubTypeRow& r = sum.subTypes[i];
      // The empty fields are local_posts, thru_posts and kbytes, which a sub-type does not have.
      // Its share is taken of subTypePosts and not of the system charges, where one post counts
      // once for each system it is charged to.
      text += format("%zu,subtype,", i + 1) + csvField(r.name) + "," + std::to_string(r.msgs) + ",,,," +
              shareText(r.msgs, sum.subTypePosts) + "," + csvField(names.subTypeName(r.name)) + "\r\n";
    }
  } else if (json) {
    text = "{\"schema_version\": " + std::to_string(kJsonSchemaVersion) +
           ", \"network\": " + jsonString(traffic->network) +
           ", \"from\": " + (span.from ? format("\"%04d-%02d-%02d\"", span.from->year, span.from->month, span.from->day) : std::string("null")) +
           ", \"to\": " + (span.to ? format("\"%04d-%02d-%02d\"", span.to->year, span.to->month, span.to->day) : std::string("null")) +
           ", \"by\": \"" + by + "\", \"periods\": " + std::to_string(sum.periods.size()) +
           ", \"counts\": {" + postsBasisJson() + "}, \"totals\": {" + figuresJson(sum.totals) +
           ", \"subtype_posts\": " + std::to_string(sum.subTypePosts) + "}, \"summary\": " + summaryJson(summary) +
           ", \"systems\": [";
    for (size_t i = 0; i < systems; ++i) {
      const SystemRow& r = sum.systems[i];
      text += std::string(i ? ",\n  " : "\n  ") + format("{\"rank\": %zu, \"system\": %u, ", i + 1, unsigned{r.system}) +
              figuresJson(r) + ", \"share\": " +
              (by == "kbytes" ? shareText(r.totalKBytes, allKBytes) : shareText(r.totalPosts(), allPosts)) +
              ", \"name\": " + nameJson(names.systemName(r.system)) + "}";
    }
    text += systems ? "\n], \"subtypes\": [" : "], \"subtypes\": [";
    for (size_t i = 0; i < subs; ++i) {
      const SubTypeRow& r = sum.subTypes[i];
      text += std::string(i ? ",\n  " : "\n  ") + format("{\"rank\": %zu, \"subtype\": ", i + 1) +
              jsonString(r.name) + ", \"dest\": \"" + std::string(destText(r.dest)) +
              "\", \"posts\": " + std::to_string(r.msgs) + ", \"share\": " + shareText(r.msgs, sum.subTypePosts) +
              ", \"name\": " + nameJson(names.subTypeName(r.name)) + "}";
    }
    text += subs ? "\n]}\n" : "]}\n";
  } else {
    text = "Busiest of " + traffic->network + ", " + span.text() + format(" (%zu period%s)", sum.periods.size(),
                                                                          sum.periods.size() == 1 ? "" : "s") + "\n";
    text += format("System charges %llu (local %llu, through %llu), KBytes %llu: ",
                   static_cast<unsigned long long>(allPosts), static_cast<unsigned long long>(sum.totals.localPosts),
                   static_cast<unsigned long long>(sum.totals.thruPosts), static_cast<unsigned long long>(allKBytes)) +
            "one for each system a post is charged to\n" +
            format("Sub-type posts %llu: each post counted once, under its sub-type\n\n",
                   static_cast<unsigned long long>(sum.subTypePosts));
    text += summaryText(summary) + "\n";
    // A name column only where the host names a row: a name, or nothing
    // after the share.
    auto named = [](const std::string& name) { return name.empty() ? std::string() : "  " + bytesToUtf8(name); };
    bool systemNames = false, subTypeNames = false;
    // Looks only at the rows that will be printed, so a name further down the ranking does not
    // bring up a column that would be empty.
    for (size_t i = 0; i < systems; ++i) systemNames = systemNames || !names.systemName(sum.systems[i].system).empty();
    for (size_t i = 0; i < subs; ++i) subTypeNames = subTypeNames || !names.subTypeName(sum.subTypes[i].name).empty();
    text += "Systems by " + by + "\nRank  System   Posts    Local    Through  KBytes   Share" +
            (systemNames ? "   Name" : "") + "\n";
    for (size_t i = 0; i < systems; ++i) {
      const SystemRow& r = sum.systems[i];
      text += format("%4zu  %-7u  %-7llu  %-7llu  %-7llu  %-7llu  %5s%%", i + 1, unsigned{r.system},
                     static_cast<unsigned long long>(r.totalPosts()), static_cast<unsigned long long>(r.localPosts),
                     static_cast<unsigned long long>(r.thruPosts), static_cast<unsigned long long>(r.totalKBytes),
                     (by == "kbytes" ? shareText(r.totalKBytes, allKBytes) : shareText(r.totalPosts(), allPosts)).c_str()) +
              named(names.systemName(r.system)) + "\n";
    }
    if (!systems) text += "(none)\n";
    text += std::string("\nSub-types by posts\nRank  SubType  Posts    Dest   Share") + (subTypeNames ? "   Board" : "") + "\n";
    for (size_t i = 0; i < subs; ++i) {
      const SubTypeRow& r = sum.subTypes[i];
      // Padded by characters: a byte of the name is one character.
      std::string name = bytesToUtf8(r.name) + std::string(r.name.size() < 7 ? 7 - r.name.size() : 0, ' ');
      // The name comes already padded and goes through a plain %s, because a width in printf
      // counts bytes, and a character outside ASCII takes more than one in UTF-8. A name of three
      // bytes gets four blanks.
      text += format("%4zu  %s  %-7llu  %-5s  %5s%%", i + 1, name.c_str(),
                     static_cast<unsigned long long>(r.msgs), std::string(destText(r.dest)).c_str(),
                     shareText(r.msgs, sum.subTypePosts).c_str()) +
              named(names.subTypeName(r.name)) + "\n";
    }
    if (!subs) text += "(none)\n";
  }
  emit(out, text);
  return finish(out, err, problems);
}

int commandHistory(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  bool csv = has(w, "--csv"), json = has(w, "--json");
  if (csv && json) throw UsageError{"history takes --csv or --json, not both"};
  std::optional<std::string> system = value(w, "--system"), subType = value(w, "--sub-type");
  // The two are equal when both options are given and when neither is, so one comparison refuses
  // both cases.
  if (system.has_value() == subType.has_value())
    throw UsageError{"history takes --system N or --sub-type NAME: one of the two"};
  HistoryKey key;
  if (system) {
    // A system's number, as the reports print it or with the "@" of a
    // destination.
    std::string digits = !system->empty() && (*system)[0] == '@' ? system->substr(1) : *system;
    // Has its own loop instead of parseCount because 0 is accepted here. As there, n is tested
    // before it is multiplied and cannot overflow: it stays below 655360. "@12" and "12" both give
    // 12, and a lone "@" fails the test for empty digits.
    uint32_t n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9' || n > 65535) throw UsageError{"--system wants a system number, not " + *system};
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (digits.empty() || n > 65535) throw UsageError{"--system wants a number from 0 to 65535, not " + *system};
    key.number = static_cast<uint16_t>(n);
  } else {
    // The branch for a system leaves this flag as HistoryKey sets it up; only a sub-type has to
    // clear it. Further down it decides which histories are looked up.
    key.system = false;
    if (subType->empty()) throw UsageError{"--sub-type wants a sub-type's name"};
  }
  platform::DateTime reference;
  Problems problems;
  std::optional<NetworkTraffic> traffic = gatherFor(os, w, "history", reference, problems);
  Span span = parseSpan(w, reference);
  if (!traffic) {
    problems.print(err);
    return problems.worst();
  }
  // Has to wait until the traffic is gathered, since the key is worked out from the text given and
  // the traffic on record.
  if (!key.system) key.subType = subTypeKeyOf(*traffic, *subType);
  const HostNames names = readHostNames(os, w.operands[0]);
  // Both functions take a list of keys and are asked for a single one; front() relies on getting
  // an entry back for it, even if the key has no traffic in the span.
  KeyHistory history = key.system ? systemHistories(*traffic, {key.number}, span.from, span.to).front()
                                  : subTypeHistories(*traffic, {key.subType}, span.from, span.to).front();
  std::string text = json  ? historyJson(*traffic, key, history, names, span.from, span.to)
                     : csv ? historyCsv(*traffic, key, history, names)
                           : historyText(*traffic, key, history, names, span.text());
  emit(out, text);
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
    // Asked after the listing, because a read can fail halfway. What was listed up to that point
    // has already gone to `out`, and the failure adds a message and an exit code to it.
    if (file->readFailed())
      problems.add(kExitUnreadable, path + ": read error" + (file->readError().empty() ? "" : ": " + file->readError()));
  }
  return finish(out, err, problems);
}

// html --all [BBSDIR] -o DIR: every network of the host, and their index.
int commandHtmlAll(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  if (w.operands.size() > 1) throw UsageError{"html --all takes at most one host directory"};
  // The output is several files, so standard output is no choice here: a missing -o, an empty one
  // and "-" are all refused as bad usage, before anything is read.
  std::optional<std::string> target = value(w, "--output");
  if (!target || *target == "-" || target->empty())
    throw UsageError{"html --all writes a page per network and an index: name their directory with -o DIR"};
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  Problems problems;
  // Checked first so that a wrong directory is reported once, before any network is gathered. The
  // directory is not created here.
  if (os.directoryAccess(*target) != platform::OpenStatus::Ok) {
    problems.add(kExitCannotWrite, *target + ": not a directory that can be read; html --all writes its pages "
                                             "into a directory that exists");
  } else {
    writeHostPages(os, w.operands.empty() ? std::string() : w.operands[0], *target, reference,
                   value(w, "--title").value_or(""), problems);
  }
  return finish(out, err, problems);
}

// metrics [BBSDIR]: the Prometheus exposition of every network of the host.
int commandMetrics(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  if (w.operands.size() > 1) throw UsageError{"metrics takes at most one host directory"};
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  // Zero means that no series for single systems or sub-types are asked for. parseCount refuses a
  // 0 on the command line, so leaving the option out is the way to get none.
  size_t systems = 0, subTypes = 0;
  if (auto n = value(w, "--top-systems")) systems = parseCount("--top-systems", *n, 65536);
  if (auto n = value(w, "--top-sub-types")) subTypes = parseCount("--top-sub-types", *n, 65536);
  Problems problems;
  std::optional<std::string> text =
      hostMetrics(os, w.operands.empty() ? std::string() : w.operands[0], reference, systems, subTypes, problems);
  if (!text) {
    problems.print(err);
    return problems.worst();
  }
  std::optional<std::string> target = value(w, "--output");
  if (!target || *target == "-") {
    emit(out, *text);
    return finish(out, err, problems);
  }
  std::string why;
  // Goes through replaceFile so that a collector reading the target does not meet a half-written
  // one. `why` may come back empty, in which case the message goes without a reason.
  if (!replaceFile(os, *target, *text, why))
    problems.add(kExitCannotWrite, *target + ": cannot write the metrics" + (why.empty() ? "" : ": " + why));
  return finish(out, err, problems);
}

int commandHtml(platform::Platform& os, const Words& w, std::ostream& out, std::ostream& err) {
  // Comes before the count of operands because the two forms differ in it: --all may go without a
  // directory, a single page needs exactly one.
  if (has(w, "--all")) return commandHtmlAll(os, w, out, err);
  if (w.operands.size() != 1) throw UsageError{"html takes one network directory"};
  platform::DateTime reference = today(os);
  if (auto d = value(w, "--date")) reference = parseDate(*d);
  PageOptions options;
  if (auto t = value(w, "--title")) options.title = *t;
  Problems problems;
  // The page shows no period's rows, only their sums and the busiest; the
  // busiest rows' histories are read for them alone (pageHostOf).
  NetworkTraffic traffic = gatherTraffic(os, w.operands[0], reference, problems, PeriodRows::Drop);
  if (!traffic.directoryRead) {
    // The directory itself could not be read: no page.
    problems.print(err);
    return problems.worst();
  }
  // The directory was read but gave no period. The message tells two cases apart: no files of the
  // right names at all, or files that were found and yielded nothing. An existing page at the
  // target stays untouched.
  if (traffic.days.empty() && traffic.months.empty()) {
    // Nothing to draw: no page, and the reason.
    problems.add(kExitUnreadable, w.operands[0] + (traffic.files.empty()
                                                       ? ": no traffic tables or reports (SUBD, COND, SUBM, CONM) in "
                                                         "the directory; no page written"
                                                       : ": none of its traffic tables or reports could be read; no "
                                                         "page written"));
    problems.print(err);
    return problems.worst();
  }
  // options.host is a plain pointer to this object, so it has to stay alive until trafficPageHtml
  // has returned.
  const PageHost host = pageHostOf(os, traffic, options.busiest);
  options.host = &host;
  std::string page = trafficPageHtml(traffic, options);
  std::optional<std::string> target = value(w, "--output");
  if (!target || *target == "-") {
    emit(out, page);
    return finish(out, err, problems);
  }
  // Written beside the target and renamed over it, so that a browser never
  // shows half a page.
  std::string temp = *target + ".tmp";
  // The rename is tried only when the write has succeeded, so an earlier page at the target
  // survives a failed write. The temporary name is made by adding to the target's, which keeps
  // both in one directory, where a rename can replace the file in one step.
  if (!writeNewFile(os, temp, page) || !os.rename(temp, *target)) {
    // Fetched before the temporary file is removed, since the removal is another call to the
    // system and could replace the text of the error that matters.
    std::string why = os.errorText();
    os.remove(temp);
    problems.add(kExitCannotWrite, *target + ": cannot write the page" + (why.empty() ? "" : ": " + why));
  }
  return finish(out, err, problems);
}

}  // namespace

// Printed as it stands. Nothing ties it to the option tables in runStats or to the limits in the
// command functions, so a change there has to be carried over by hand. Being a raw string, it must
// not contain a closing parenthesis followed directly by a quotation mark.
std::string helpText() {
  return R"(Usage: tarvelin-stats COMMAND [OPTION]... ARGUMENT...

Looks at the traffic statistics and the packet files of a network that the
Tarvelin meter watches. It only reads: no file is ever opened for writing,
except the page that html -o names (the pages, with --all) and the file
that metrics -o names.

Commands:
  show [--csv | --json | --names] [--date YYYY-MM-DD] FILE...
      Print each statistics table (SUBDmmdd.DAT, CONDmmdd.DAT, SUBMmmyy.DAT,
      CONMmmyy.DAT; the kind is taken from the first four letters of the
      name, in any letter case) as the report the meter writes beside it
      (the .LOG text, byte for byte, lines ending in CR LF). --csv gives one
      CSV block per table; of several tables, one header with a file column
      first. --json gives one JSON array of all tables, each with its
      network, its day or month (the year as of --date) and kilobytes.
      After the report, a note of the names the host gives the table's
      keys (boards from SUBS.DAT and SUBS.XTR, systems from BBSDATA.NET),
      when it gives any; the report's lines stay the meter's.
  export NETDIR [--csv | --json] [SPAN] [--date YYYY-MM-DD]
      The whole history of a network directory, as one CSV (one header:
      network, period, scope, kind, key, dest and every figure, kilobytes
      and bytes included) or one JSON document (schema version, network,
      periods, records): every day from its table or, once rolled up, its
      report, and every month from its table or report; each key with the
      host's name for it.
  top NETDIR [--by posts|kbytes] [--limit N] [SPAN] [--csv | --json]
      The busiest systems and sub-types of a span of days (default: all on
      record), with each one's share and name, and the span's summary:
      daily average, busiest day, month to date with an estimate for the
      whole month, and the change against the same span before. -n N is
      --limit N (default 10).
  history NETDIR --system N | --sub-type NAME [SPAN] [--csv | --json]
      One system's posts and kilobytes (a sub-type's posts) per day and
      per month on record.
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
      files. Exit 0 when the run would hand off and keep its statistics; 9
      when a KOVA.INI line is not read as written (another setting is in
      force: each such line is named with it); 10 when it would meter nothing
      or lose its tables; 11 when it would end without the hand-off (SUBS.DAT
      missing with logging on); 12 when NETWRK1.EXE could not be started; 13
      when the argument is not .N and the run would meter and hand off
      another network, or none.
  html NETDIR [-o FILE] [--date YYYY-MM-DD] [--title TEXT]
      Write one self-contained HTML page (inline SVG charts, no scripts, no
      external files) of the network's traffic: posts and kilobytes per day
      from the kept daily reports and the tables not rolled up yet, per
      month from the monthly tables and reports, local against through, and
      the busiest systems and sub-types, each unfolding its history; when
      it was made, over which span, how long days are kept (DAYS_LOGGED)
      and the summary of the days kept; light or dark as the reader's
      browser prefers. Without -o (or with -o -) the page goes to standard
      output. A directory without tables or reports gets no page (code 5).
  html --all [BBSDIR] -o DIR [--date YYYY-MM-DD] [--title TEXT]
      Every network of the host in BBSDIR (default: the current directory),
      as its CONFIG.DAT and NETWORKS.DAT name them: into the directory DIR,
      each network's page as html makes it (N-NAME.html) and index.html,
      with each network's headline figures and posts per day, linked to its
      page; a network without tables or reports is listed as such.
  metrics [BBSDIR] [-o FILE] [--top-systems N] [--top-sub-types N]
          [--date YYYY-MM-DD]
      The figures of every network of the host for Prometheus, in its text
      exposition format (0.0.4): posts and kilobytes over every month on
      record (counters), today's and this month's (gauges), local and
      through, and when the newest table was written. --top-systems and
      --top-sub-types add series for the N busiest systems and sub-types of
      each network (none without them). -o writes FILE beside its name and
      renames it over it, as node_exporter's textfile collector wants.

  SPAN is --from DATE and/or --to DATE (YYYY-MM-DD, or YYYY-MM for a whole
  month), --days N (the last N days up to --date) or --year YYYY. A month
  wholly inside the span counts by its own table or report, any other by
  its days. --date sets the date the file names are read against (default
  today): daily names carry no year, monthly names two digits. Kilobytes
  are the meter's: bytes added up, then rounded up to whole kilobytes;
  where only a report is left, its kilobytes. Posts of systems are system
  charges, one for each system a post is charged to; posts of sub-types
  count each post once.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
Long options may be shortened to any unambiguous beginning (--js for
--json) and take their value as --name=VALUE or --name VALUE; short ones as
-oFILE or -o FILE.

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

// Takes the words without the program's name, so args[0] is the command. Problems of usage and
// lack of memory are turned into messages and exit codes here; other exceptions pass on to the
// caller.
int runStats(platform::Platform& os, const std::vector<std::string>& args, std::ostream& out,
             std::ostream& err) {
  try {
    // Looks through all words before any command is chosen, so that show --help works although no
    // option table contains help. The comparison is with the whole word: abbreviations are not
    // recognised here, and "--" ends the search so that operands after it are left alone.
    for (const auto& a : args) {
      if (a == "--") break;
      if (a == "-h" || a == "--help") {
        emit(out, helpText());
        // The flush has to come before the stream is tested, or a failure to write buffered text
        // would go unnoticed and the run would return success.
        out.flush();
        return out ? kExitOk : kExitCannotWrite;
      }
    }
    // Recognised as the first word only; after a command it goes to that command's parser, whose
    // table does not list it.
    if (!args.empty() && args[0] == "--version") {
      emit(out, std::string("tarvelin-stats ") + kVersion + "\n");
      out.flush();
      return out ? kExitOk : kExitCannotWrite;
    }
    if (args.empty()) throw UsageError{"no command given"};
    const std::string& command = args[0];
    // Shared by export, top and history. The last two copy it and add options of their own, so a
    // span option added here reaches all three, and parseSpan must then handle it.
    const std::vector<OptionSpec> spanOptions{{"from", true}, {"to", true}, {"days", true}, {"year", true},
                                              {"date", true}, {"csv", false}, {"json", false}};
    if (command == "show")
      return commandShow(os, parseWords(args, 1, {{"csv", false}, {"json", false}, {"names", false}, {"date", true}}), out, err);
    if (command == "packets")
      return commandPackets(os, parseWords(args, 1, {{"stop", false}, {"expand", false}}), out, err);
    if (command == "check") {
      // The empty table means that any option is refused. The network is always the last operand,
      // so with one operand the host directory is passed as an empty string.
      Words w = parseWords(args, 1, {});
      if (w.operands.empty() || w.operands.size() > 2) throw UsageError{"check wants [BBSDIR] .N"};
      std::string dir = w.operands.size() == 2 ? w.operands[0] : std::string();
      // The code goes back as checkHost gives it. The flush follows without a test, so unlike with
      // finish a failed write does not change the code.
      int code = checkHost(os, dir, w.operands.back(), out, err);
      out.flush();
      return code;
    }
    if (command == "html")
      return commandHtml(os, parseWords(args, 1, {{"output", true, 'o'}, {"date", true}, {"title", true}, {"all", false}}),
                         out, err);
    if (command == "metrics")
      return commandMetrics(os, parseWords(args, 1, {{"output", true, 'o'}, {"date", true}, {"top-systems", true},
                                                     {"top-sub-types", true}}),
                            out, err);
    if (command == "export") return commandExport(os, parseWords(args, 1, spanOptions), out, err);
    if (command == "history") {
      std::vector<OptionSpec> options = spanOptions;
      options.push_back({"system", true});
      options.push_back({"sub-type", true});
      return commandHistory(os, parseWords(args, 1, options), out, err);
    }
    if (command == "top") {
      std::vector<OptionSpec> options = spanOptions;
      options.push_back({"by", true});
      options.push_back({"limit", true, 'n'});
      return commandTop(os, parseWords(args, 1, options), out, err);
    }
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& e) {
    // A UsageError can also come after a directory has been gathered, for instance from a wrong
    // span in top. The problems collected until then are not printed, and the usage message stands
    // alone.
    err << "tarvelin-stats: " << e.message << "\nTry 'tarvelin-stats --help'.\n";
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // Writes a fixed text instead of building a string, since that could need memory again. Output
    // sent before the failure is not taken back.
    err << "tarvelin-stats: out of memory\n";
    return kExitInternal;
  }
}

}  // namespace tarvelin::viewer
