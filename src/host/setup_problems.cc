/*
 * Turns what a run read from its arguments, the network table and its settings into sentences for
 * the sysop. The functions return text and leave the output to their callers; an empty string or
 * list means nothing to report. settingsProblems does the largest part: it first judges the loaded
 * lines by their form and key, then the values of the keys that the run consults, and last what
 * concerns the section as a whole. Its sentences about single lines pass through one lambda, which
 * ends them with the settings in force as InForce words them.
 */
#include "host/setup_problems.h"

#include <cstdint>

#include "common/ascii.h"
#include "common/defaults.h"
#include "common/format.h"
#include "common/number.h"
#include "fileio/shared_file.h"
#include "ini/ini_line.h"

namespace tarvelin {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// `text` in double quotes, every byte outside printable ASCII shown as \xNN
// (a carriage return at the end of a line copied from DOS, a NUL).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // The cast keeps a byte such as 0xE9 from turning negative where char is signed, so that it
    // prints as \xE9 and not as a sign-extended number.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      out += format("\\x%02X", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The number a value spells as the sysop wrote it: the conversion's grammar
// (leading white space, a sign, digits up to the first non-digit), held wide
// enough to tell a number past 16 bits; `digits` tells whether it has any.
int64_t writtenNumber(std::string_view text, bool& digits) {
  size_t i = 0;
  while (i < text.size() && (isBlank(text[i]) || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' ||
                             text[i] == '\f'))
    ++i;
  bool negative = false;
  // The index moves past either sign, but a minus alone makes the number negative.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  digits = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    digits = true;
    // Digits past this bound are still consumed but no longer added. The value therefore stays
    // under about 1.1e13, which cannot overflow 64 bits and is still far too large to equal a
    // 16-bit reading.
    if (value < int64_t{1} << 40) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The settings' three keys, each also as KEY[NETWORK].
enum class Family { TrafficLog, DaysLogged, LockWait, None };

Family familyOf(std::string_view base) {
  if (equalsIgnoringCase(base, "TRAFFIC_LOG")) return Family::TrafficLog;
  if (equalsIgnoringCase(base, "DAYS_LOGGED")) return Family::DaysLogged;
  if (equalsIgnoringCase(base, "LOCK_WAIT")) return Family::LockWait;
  return Family::None;
}

// A key taken apart: the text before "[" and, for KEY[NAME], the name.
struct KeyParts {
  // Both views point into the key given to partsOf, so its text must outlive the parts.
  std::string_view base;
  bool bracketed = false;
  std::string_view network;
  bool wellFormed = true;  // no "[", or one "[" with the key ending in "]"
};

KeyParts partsOf(std::string_view key) {
  KeyParts parts;
  const size_t open = key.find('[');
  parts.base = key.substr(0, open);
  if (open == std::string_view::npos) return parts;
  parts.bracketed = true;
  // For DAYS_LOGGED[NET] the size is 16 and the bracket is at 11, so the name is the 16 - 11 - 2 =
  // 3 characters from 12 on. KEY[] passes with an empty name; KEY[NET without its end does not,
  // and its network stays empty.
  parts.wellFormed = key.size() >= open + 2 && key.back() == ']';
  if (parts.wellFormed) parts.network = key.substr(open + 1, key.size() - open - 2);
  return parts;
}

std::string plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The settings in force for the network, as the problems' texts end.
class InForce {
 public:
  InForce(const RunSettings& s, bool sectionRead, const std::string& name)
      : s_(s), sectionRead_(sectionRead), name_(name) {}

  std::string logging() const {
    // Without a key that set it, the origin depends on the section: one that was read simply lacks
    // the line, otherwise the default applies.
    std::string from = !s_.trafficLogKey.empty() ? "from " + s_.trafficLogKey
                       : sectionRead_            ? std::string("no TRAFFIC_LOG line")
                                                 : std::string("default");
    return std::string("traffic logging ") + (s_.trafficLog ? "on" : "off") + " for " + name_ + " (" + from + ")";
  }
  std::string days() const { return "DAYS_LOGGED " + daysInForceText(s_); }
  std::string wait() const {
    return "LOCK_WAIT " + std::to_string(s_.lockWaitSeconds) + " (" +
           (s_.lockWaitKey.empty() ? std::string("default") : "from " + s_.lockWaitKey) + ")";
  }
  // What a line of `family` bears on; for a line of no known key, logging
  // and, with it on, the days.
  std::string of(Family family) const {
    switch (family) {
      case Family::LockWait:
        return wait();
      case Family::DaysLogged:
        // With logging off the number of days has no effect, so the answer to a DAYS_LOGGED line
        // is that logging is off.
        return s_.trafficLog ? days() : logging();
      default:
        return s_.trafficLog ? logging() + ", " + days() : logging();
    }
  }

 private:
  // Settings and name are held by reference and must outlive this object.
  const RunSettings& s_;
  bool sectionRead_;
  const std::string& name_;
};

// What is wrong with a number that the run reads from `text`, as a 16-bit
// setting that counts from 1; empty when nothing is (0 is a setting's own
// way to fall back, and a number followed by words reads as that number).
std::string numberProblem(std::string_view value) {
  bool digits = false;
  const int64_t written = writtenNumber(value, digits);
  const int16_t read = toNumber16(value);
  // This test comes first because a text without digits is written as 0 and would otherwise pass
  // for a plain 0.
  if (!digits) return value.empty() ? "has no value and reads as 0" : "is not a number and reads as 0";
  // 40000 fits no int16_t, so the two readings differ and the sentence gives the one the run uses.
  // A value of -5 is the same in both and falls through to the next test.
  if (written != read) return "is out of range (1 to 32767) and reads as " + std::to_string(read);
  if (written < 0) return "is below 1";
  return {};
}

}  // namespace

std::string argumentProblem(const std::vector<std::string>& args) {
  if (args.empty()) return "no argument (the board runs \"tarvelin .N\")";
  if (args.size() > 1) {
    std::string list;
    for (const std::string& a : args) {
      if (!list.empty()) list += ' ';
      list += quoted(a);
    }
    return plural(static_cast<long long>(args.size()), "argument", "arguments") + " (" + list +
           "; the board runs \"tarvelin .N\", with one)";
  }
  const std::string& a = args[0];
  // The size test keeps substr(1) from throwing on an empty argument. An argument of one character
  // leaves no digits, so a lone full stop is not accepted below.
  const std::string_view digits = a.size() > 1 ? std::string_view(a).substr(1) : std::string_view();
  bool allDigits = !digits.empty();
  for (char c : digits) allDigits = allDigits && isDigit(c);
  const int number = readNetworkNumber(a);
  if (!a.empty() && a[0] == '.' && allDigits) {
    // The length of the digits counts, not their value: .0012 is accepted, while .12345 gets the
    // sentence about its first four digits.
    if (digits.size() <= 4) return {};
    return "the argument " + quoted(a) + " reads only its first four digits, as network " + std::to_string(number);
  }
  const char* options = !a.empty() && a[0] == '-' ? "; the only options are --help and --version" : "";
  return "the argument " + quoted(a) + " is not a full stop and digits (.N" + options + "), and reads as network " +
         std::to_string(number);
}

std::string networkTableReach(platform::Platform& os, const std::string& dataDirectory,
                              const std::vector<NetworkRecord>& networks) {
  // The name is appended as it is, so a directory that is not empty has to end in its separator.
  const std::string path = dataDirectory + "NETWORKS.DAT";
  if (!networks.empty()) {
    const long long n = static_cast<long long>(networks.size());
    // Numbers start at 0, so the last one is one less than the count: two networks are .0 to .1.
    return path + " holds " + plural(n, "network", "networks") +
           (n == 1 ? ", .0" : ", .0 to ." + std::to_string(n - 1));
  }
  // A file that cannot be opened (a pipe, a directory at its name) is one
  // that is not there, as the run reads the table.
  fileio::Stream in = fileio::openStream(os, path, "rb");
  if (!in) return path + " is missing or cannot be opened";
  // The file was opened just to tell a missing table from an empty one; nothing is read from it.
  fileio::closeStream(in);
  return path + " holds no network (no whole 100-byte record)";
}

std::string interpreterText(const std::string& interpreter, const std::string& problem) {
  // The carriage return is cut off and put into words, since it would be invisible in the message.
  // The test for an empty name must come first, as back() needs a character.
  if (!interpreter.empty() && interpreter.back() == '\r')
    return "its \"#!\" line names " + interpreter.substr(0, interpreter.size() - 1) +
           " followed by a carriage return, which " + problem +
           " (the script has DOS line ends: save it with LF line ends)";
  return "its \"#!\" line names " + interpreter + ", which " + problem;
}

std::string chmodAdvice(const std::string& path) {
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
  // ./run.sh becomes run.sh, and a/./b stays whole.
  return "chmod +x " + (path.rfind("./", 0) == 0 ? path.substr(2) : path);
}

std::string daysInForceText(const RunSettings& s) {
  const int kept = daysKept(s.daysLogged);
  if (s.daysLoggedKey.empty()) return std::to_string(kept) + " (default)";
  // When daysKept gives another number than the one set, the set one is not in force; the text
  // then calls the kept number the default and shows the rejected reading beside it.
  if (kept != s.daysLogged)
    return std::to_string(kept) + " (default; " + s.daysLoggedKey + " reads as " + std::to_string(s.daysLogged) + ")";
  return std::to_string(kept) + " (from " + s.daysLoggedKey + ")";
}

// The settings must come from this same section and network, or the sentences would name values
// that are not in force. Problems are listed by kind of check, not sorted by line number.
std::vector<std::string> settingsProblems(IniFile& ini, bool sectionRead, const std::string& networkName,
                                          const std::vector<NetworkRecord>& networks, const RunSettings& settings) {
  std::vector<std::string> problems;
  const IniFile::Survey& survey = ini.survey();
  const std::string file = ini.filePath();
  const InForce inForce(settings, sectionRead, networkName);
  // Becomes true once a sentence has stated whether logging is on, so that the closing remark
  // about a missing TRAFFIC_LOG line does not say it again.
  bool loggingSaid = false;
  auto add = [&](int line, std::string_view text, const std::string& problem, Family family) {
    std::string said = file + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + quoted(text) +
                       " " + problem + "; in force: " + inForce.of(family);
    // This condition mirrors InForce::of, which leaves logging out for LOCK_WAIT and, with logging
    // on, for DAYS_LOGGED. A change to one needs the same change in the other.
    loggingSaid = loggingSaid || (family != Family::LockWait && (family != Family::DaysLogged || !settings.trafficLog));
    problems.push_back(std::move(said));
  };
  auto lineOf = [&survey](int slot) {
    // A slot without a recorded line gives 0, for which add leaves out the line number.
    return static_cast<size_t>(slot) < survey.slotLines.size() ? survey.slotLines[static_cast<size_t>(slot)] : 0;
  };

  for (const auto& [line, text] : survey.lookalikeHeaders)
    add(line, text, "is not the header of [" + ini.sectionName() + "] (after its \"]\" only a \";\" comment may "
                    "follow, and it starts in the first column)", Family::None);

  for (int slot = 0; slot < ini.lineCount(); ++slot) {
    const std::string text = ini.lineAt(slot);
    const ini::LineKind kind = ini::classify(text);
    if (kind == ini::LineKind::Other) {
      // Empty lines and lines of spaces and tabs alone are passed over without a remark.
      bool spacing = true;
      for (char c : text) spacing = spacing && isBlank(c);
      if (!spacing) add(lineOf(slot), text, "is not a setting (it holds no \"=\")", Family::None);
      continue;
    }
    if (kind != ini::LineKind::Setting) continue;
    const std::string_view key = ini::settingKey(text);
    size_t start = 0;
    while (start < key.size() && isBlank(key[start])) ++start;
    const KeyParts parts = partsOf(key.substr(start));
    // The family is found with leading blanks already removed, so an indented LOCK_WAIT line is
    // reported with the lock wait in force. A key with a broken bracket counts as unknown,
    // whatever stands before the bracket.
    const Family family = parts.wellFormed ? familyOf(parts.base) : Family::None;
    if (start > 0) {
      add(lineOf(slot), text, "is not read: a key starts in the first column", family);
      continue;
    }
    if (family == Family::None) {
      add(lineOf(slot), text,
          "is not read: " + quoted(key) + " is no key of [" + ini.sectionName() +
              "] (TRAFFIC_LOG, DAYS_LOGGED and LOCK_WAIT, each also as KEY[NETWORK])",
          Family::None);
      continue;
    }
    if (parts.bracketed) {
      bool known = false;
      // The name may belong to a network other than the one running: a line meant for another
      // network is no problem.
      for (const NetworkRecord& n : networks) known = known || equalsIgnoringCase(parts.network, n.networkName);
      if (!known) {
        add(lineOf(slot), text, "is not read: " + quoted(parts.network) + " is no network of NETWORKS.DAT", family);
        continue;
      }
    }
    const int first = ini.findKey(key);
    if (first >= 0 && first != slot)
      add(lineOf(slot), text, "is not read: line " + std::to_string(lineOf(first)) + " sets " + std::string(key) +
                                  " before it", family);
  }

  // The values of the keys the run consults, as the settings rule takes
  // them: the network's own key first, the general one when that gives
  // nothing.
  const std::string name = upperAscii(networkName);
  auto consulted = [&](const std::string& key, Family family, bool number) {
    const int slot = ini.findKey(key);
    // A key that is absent is no problem here; its fallback is dealt with by the calls below.
    if (slot < 0) return;
    const std::string text = ini.lineAt(slot);
    const std::string_view value = ini::settingValue(text);
    if (number) {
      const std::string problem = numberProblem(value);
      if (!problem.empty()) add(lineOf(slot), text, problem, family);
    } else if (!ini::isTrueValue(value) && !ini::isFalseValue(value)) {
      add(lineOf(slot), text,
          value.empty() ? "has no value"
                        : "is neither yes nor no (a value that begins with Y, 1 or T turns logging on, N, 0 or F "
                          "off)",
          family);
    }
  };
  // The key that supplied the setting is checked, whether it is the network's own or the general
  // one.
  if (!settings.trafficLogKey.empty()) consulted(settings.trafficLogKey, Family::TrafficLog, false);
  if (settings.trafficLog) {
    const std::string own = "DAYS_LOGGED[" + name + "]";
    consulted(own, Family::DaysLogged, true);
    // The two fallbacks differ. An own DAYS_LOGGED of -5 is not 0, so the general line is not
    // consulted and its value not judged; an own LOCK_WAIT of -5 does lead on to the general one.
    if (toNumber16(ini.getValue(own)) == 0) consulted("DAYS_LOGGED", Family::DaysLogged, true);
  }
  const std::string ownWait = "LOCK_WAIT[" + name + "]";
  consulted(ownWait, Family::LockWait, true);
  if (toNumber16(ini.getValue(ownWait)) <= 0) consulted("LOCK_WAIT", Family::LockWait, true);

  for (int line : survey.repeatedHeaders)
    add(line, ini::headerLine(ini.sectionName()),
        "starts a second section of that name, whose lines are not read (the one read starts at line " +
            std::to_string(survey.headerLine) + ")",
        Family::None);
  if (survey.firstUnloadedLine > 0) {
    // This sentence quotes no line and so bypasses add, which is why loggingSaid has to be set by
    // hand: the text for Family::None names logging.
    problems.push_back(file + " line " + std::to_string(survey.firstUnloadedLine) + ": [" + ini.sectionName() +
                       "] holds more than 30 setting lines; this one and those after it are not read; in force: " +
                       inForce.of(Family::None));
    loggingSaid = true;
  }

  // Kept for last, since it depends on what the earlier checks have said. A section that was not
  // read gets no such remark.
  if (sectionRead && settings.trafficLogKey.empty() && !loggingSaid)
    problems.push_back(file + ": [" + ini.sectionName() + "] has no TRAFFIC_LOG line for " + networkName +
                       "; in force: traffic logging off; add TRAFFIC_LOG=Yes to log its traffic");
  return problems;
}

}  // namespace tarvelin
