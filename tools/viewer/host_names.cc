/*
 * Works out which network of a host a directory belongs to and, from that, what a view can show
 * beside bare codes: board names, system names and the days of daily reports kept. readHostNames
 * and dailyRetention both begin with findHostNetwork and return an empty result when it finds
 * nothing. They then stand in the host's main directory until they return, because the host's
 * paths are relative to it, and read through QuietPlatform. The names collected in HostNames stay
 * DOS text; namesNote converts them to UTF-8 when it prints them.
 */
#include "viewer/host_names.h"

#include <algorithm>
#include <functional>

#include "common/defaults.h"
#include "common/format.h"
#include "common/path.h"
#include "core/console.h"
#include "core/outcome.h"
#include "host/host_data.h"
#include "host/host_setup.h"
#include "host/sub_boards.h"
#include "host/system_directory.h"
#include "ini/ini_file.h"
#include "platform/names.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

// The platform the host readers get: every call goes to the real one but
// the console's. The readers name a host file they cannot read on standard
// error, as a run must; to the viewer a name that cannot be read is only a
// code left as it is, so those lines go nowhere.
class QuietPlatform : public platform::Platform {
 public:
  // Holds a reference without owning it, so the real platform must outlive this wrapper.
  explicit QuietPlatform(platform::Platform& os) : os_(os) {}
  std::unique_ptr<platform::File> open(const std::string& path, const platform::OpenFlags& flags,
                                       platform::OpenStatus* status) override {
    return os_.open(path, flags, status);
  }
  bool exists(const std::string& path) override { return os_.exists(path); }
  bool remove(const std::string& path) override { return os_.remove(path); }
  bool rename(const std::string& from, const std::string& to) override { return os_.rename(from, to); }
  std::optional<platform::DateTime> lastWriteTime(const std::string& path) override {
    return os_.lastWriteTime(path);
  }
  std::string canonicalPath(const std::string& path) override { return os_.canonicalPath(path); }
  std::string pathOnDisk(const std::string& path) override { return os_.pathOnDisk(path); }
  std::string currentDirectory() override { return os_.currentDirectory(); }
  bool directoryWritable(const std::string& path) override { return os_.directoryWritable(path); }
  // Passed on like the file calls, so the real current directory changes and the reads that follow
  // resolve against it; InMainDirectory has to undo it.
  bool changeDirectory(const std::string& path) override { return os_.changeDirectory(path); }
  std::vector<std::string> findFiles(const std::string& pattern) override { return os_.findFiles(pattern); }
  std::vector<FoundFile> findFilesNotingLinks(const std::string& pattern) override {
    return os_.findFilesNotingLinks(pattern);
  }
  platform::OpenStatus directoryAccess(const std::string& path) override { return os_.directoryAccess(path); }
  std::unique_ptr<platform::HeldLock> tryLock(const std::string& path, platform::LockStatus* status) override {
    return os_.tryLock(path, status);
  }
  platform::LockStatus probeLock(const std::string& path) override { return os_.probeLock(path); }
  std::unique_ptr<platform::File> openTemporary() override { return os_.openTemporary(); }
  platform::DateTime now() override { return os_.now(); }
  int64_t epochNow() override { return os_.epochNow(); }
  int64_t toEpochSeconds(const platform::DateTime& local) override { return os_.toEpochSeconds(local); }
  platform::DateTime fromEpochSeconds(int64_t seconds) override { return os_.fromEpochSeconds(seconds); }
  void delay(int milliseconds) override { os_.delay(milliseconds); }
  void writeOut(std::string_view) override {}
  void flushOut() override {}
  void writeErr(std::string_view) override {}
  std::optional<std::string> environmentValue(const std::string& name) override {
    return os_.environmentValue(name);
  }
  platform::ChildPlan planChild(const std::string& program) override { return os_.planChild(program); }
  // The caller may pass no failure record, in which case the 255 is its sole sign that nothing
  // ran.
  int runChild(const std::string&, const std::vector<std::string>&, platform::ChildFailure* failure,
               const std::function<void()>&) override {
    // The viewer starts no program.
    if (failure) failure->failure = platform::StartFailure::Refused;
    return 255;
  }
  std::string errorText() override { return os_.errorText(); }

 private:
  platform::Platform& os_;
};

// In the host's main directory while it lives, as a run stands there, so
// that every path of the host's files is taken as the run takes it; back
// where it was afterwards.
class InMainDirectory {
 public:
  // An empty main directory means the current one already is it: that counts as entered, and the
  // destructor has nothing to undo.
  InMainDirectory(platform::Platform& os, const std::string& main) : os_(os) {
    if (main.empty()) {
      entered_ = true;
      return;
    }
    before_ = os.currentDirectory();
    // A current directory that cannot be named is a reason not to move at all, since there would
    // be no way back. moved_ is set apart from entered_ so that the destructor goes back only
    // after a real change.
    entered_ = !before_.empty() && os.changeDirectory(main);
    moved_ = entered_;
  }
  ~InMainDirectory() {
    // Being in the destructor, the way back is also taken on early returns and when a reader
    // throws.
    if (moved_) os_.changeDirectory(before_);
  }
  // A copy would change the directory back a second time, perhaps after someone else had moved on.
  InMainDirectory(const InMainDirectory&) = delete;
  InMainDirectory& operator=(const InMainDirectory&) = delete;
  bool entered() const { return entered_; }

 private:
  platform::Platform& os_;
  std::string before_;
  bool entered_ = false;
  bool moved_ = false;
};

// DOS text as a name: without the blanks at its ends.
std::string trimmed(std::string text) {
  // Narrows two indices and copies once. For "  AB " end falls from 5 to 4 and start rises to 2,
  // giving two characters from place 2; a text of blanks alone ends with both at 0 and gives an
  // empty string.
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  size_t start = 0;
  while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
  return text.substr(start, end - start);
}

}  // namespace

// Splits the directory into its parent and its last component, reads the parent as a host's main
// directory, then looks for a network record that resolves back to the same canonical path. The
// component's name serves only to find the parent; it is never compared with a network's name.
std::optional<NetworkOfDirectory> findHostNetwork(platform::Platform& os, const std::string& directory) {
  // Separators at the end are dropped so that baseName gives the last component, but a single
  // character is left alone, which keeps a root such as "/" intact.
  std::string dir = directory.empty() ? std::string(".") : directory;
  while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
  std::string base = tarvelin::baseName(dir);
  if (base.empty() || base == "." || base == "..") {
    // The current directory or one above it: by the name it has.
    dir = os.canonicalPath(dir);
    while (dir.size() > 1 && platform::isPathSeparator(dir.back())) dir.pop_back();
    base = tarvelin::baseName(dir);
    // Still no component of its own, as at a root: there is no directory above it that could be a
    // main directory.
    if (base.empty() || base == "." || base == "..") return std::nullopt;
  }
  NetworkOfDirectory host;
  // The separator stays on: "BBS/NET1" less the four characters of its base is "BBS/". A plain
  // "NET1" leaves an empty string, which stands for the current directory.
  host.mainDirectory = dir.substr(0, dir.size() - base.size());
  std::optional<ConfigRecord> config = readHostConfig(os, host.mainDirectory);
  if (!config) return std::nullopt;
  // Kept as seen from the main directory, for callers that enter it first. The table on the next
  // line is read before anyone has moved, so that call joins the main directory on.
  host.dataDirectory = dataDirectoryOf(*config);
  host.networks = readNetworkTable(os, dataDirectoryOf(*config, host.mainDirectory));
  const std::string here = os.canonicalPath(directory.empty() ? std::string(".") : directory);
  // Left empty, this would match a record whose canonical path is empty too.
  if (here.empty()) return std::nullopt;
  for (size_t i = 0; i < host.networks.size(); ++i) {
    std::optional<NetworkView> view = networkViewOf(host.networks, static_cast<int16_t>(i));
    // A record that gives no view is passed over but still counts in the index, so the later
    // networks keep their numbers.
    if (!view) continue;
    if (os.canonicalPath(hostPath(host.mainDirectory, view->directory)) == here) {
      host.view = *view;
      return host;
    }
  }
  return std::nullopt;
}

// The key must match exactly. The pointer leads into the map: adding other keys leaves it valid,
// adding the same key again changes what it points to, and it ends with this object.
const BoardName* HostNames::subType(std::string_view key) const {
  auto it = subTypes_.find(std::string(key));
  return it == subTypes_.end() ? nullptr : &it->second;
}

const SystemEntry* HostNames::system(uint16_t number) const {
  auto it = systems_.find(number);
  return it == systems_.end() ? nullptr : &it->second;
}

std::string HostNames::subTypeName(std::string_view key) const {
  const BoardName* b = subType(key);
  return b ? b->shown() : std::string();
}

// A name from the directory goes before "this system". Number 0 is excluded because ownSystem_ is
// 0 while the host is unknown, and system 0 would otherwise pass for the own one.
std::string HostNames::systemName(uint16_t number) const {
  if (const SystemEntry* e = system(number)) return e->name;
  return number != 0 && number == ownSystem_ ? std::string("this system") : std::string();
}

// A board with neither name nor description is refused, so whatever subType finds has a text to
// show.
void HostNames::addSubType(std::string key, BoardName board) {
  if (board.shown().empty()) return;
  subTypes_.insert_or_assign(std::move(key), std::move(board));
}

// Replaces an earlier entry of the same number; readHostNames relies on this when a routed record
// follows an unrouted one.
void HostNames::addSystem(uint16_t number, SystemEntry entry) {
  if (entry.name.empty()) return;
  systems_.insert_or_assign(number, std::move(entry));
}

HostNames readHostNames(platform::Platform& realOs, const std::string& directory) {
  HostNames names;
  std::optional<NetworkOfDirectory> host = findHostNetwork(realOs, directory);
  if (!host) return names;
  // Must be declared before inMain, whose destructor still calls it to change back.
  QuietPlatform os(realOs);
  Console console(os);
  InMainDirectory inMain(os, host->mainDirectory);
  if (!inMain.entered()) return names;
  // Set before any table is read, so the own system can be named even when the host's files give
  // nothing.
  names.setOwnSystem(host->view.ownSystemNumber);
  const int16_t network = host->view.index;

  // The sub-boards and their memberships, as a run with logging on builds
  // them; without SUBS.DAT a run ends, and the viewer names no sub-type.
  HostData data;
  if (os.exists(host->dataDirectory + "SUBS.DAT")) {
    try {
      loadSubBoards(data, os, console, host->dataDirectory);
      buildMemberships(data, os, console, host->networks, host->dataDirectory);
    } catch (const RunEnd&) {
      // The load may have stopped halfway; the partial tables are dropped whole, and the system
      // directory is still read below.
      data = HostData{};
    }
  }
  // Per sub-type of the network: the first membership hosted here, else
  // the first of all, in the host's table order.
  std::unordered_map<std::string, std::pair<const SubNetEntry*, bool>> chosen;
  // chosen keeps pointers into data.memberships, so data must not change until the names have been
  // copied out. Of three memberships for one type, the first hosted elsewhere and the next two
  // here, the first is taken, the second replaces it and the third changes nothing.
  for (const SubNetEntry& e : data.memberships) {
    if (e.networkIndex != network || e.typeName.empty()) continue;
    bool here = e.hostSystem == 0;
    auto [it, fresh] = chosen.try_emplace(e.typeName, &e, here);
    if (!fresh && here && !it->second.second) it->second = {&e, true};
  }
  for (const auto& [key, pick] : chosen) {
    const SubNetEntry& e = *pick.first;
    BoardName board;
    board.subBoard = e.subBoard;
    board.hostedHere = pick.second;
    // Both tables are checked against the membership's place, as they may differ in length. A
    // place beyond both leaves the texts empty, and addSubType then drops the board.
    if (e.subBoard < data.subBoards.size()) board.name = trimmed(data.subBoards[e.subBoard].name());
    if (e.subBoard < data.subExtras.size()) board.description = trimmed(data.subExtras[e.subBoard].description);
    names.addSubType(key, std::move(board));
  }

  // The system directory, read as the run's first lookup reads it.
  SystemDirectory dir;
  loadSystemDirectory(dir, os, console, host->view);
  // Has a place for every 16-bit number, so a system number indexes it without a range check.
  std::vector<int8_t> taken(65536, 0);  // 1: an unrouted record taken, 2: a routed one
  for (size_t i = 0; i < dir.records.size(); ++i) {
    const SystemRecord& r = dir.records[i];
    const bool routed = r.nextHop != SystemRecord::kNoRoute;
    int8_t& was = taken[r.systemNumber];
    // A routed record is final, an unrouted one gives way only to a routed one. For unrouted A and
    // B followed by routed C and D, all of one number, A is taken, B skipped, C replaces A and D
    // is skipped.
    if (was == 2 || (was == 1 && !routed)) continue;
    SystemEntry entry;
    entry.name = trimmed(SystemRecord::nameOf(dir.recordBytes(i)));
    entry.phone = trimmed(SystemRecord::phoneOf(dir.recordBytes(i)));
    entry.hops = r.hopCount;
    // Holds kNoRoute when the record has no route, so routed has to be tested before this is used
    // as a system number.
    entry.via = r.nextHop;
    entry.routed = routed;
    // Has to come before the mark is set: a record without a name then does not block a later one
    // of the same number, nor displace a name already taken.
    if (entry.name.empty()) continue;
    was = routed ? 2 : 1;
    names.addSystem(r.systemNumber, std::move(entry));
  }
  return names;
}

DailyRetention dailyRetention(platform::Platform& realOs, const std::string& directory) {
  DailyRetention retention;
  std::optional<NetworkOfDirectory> host = findHostNetwork(realOs, directory);
  if (!host) return retention;
  QuietPlatform os(realOs);
  InMainDirectory inMain(os, host->mainDirectory);
  if (!inMain.entered()) return retention;
  IniFile ini(os);
  // The bare file name is found because inMain stands in the main directory. A result of 0 leaves
  // the retention unknown, a negative one means the defaults apply, and a positive one goes on to
  // the settings.
  int read = ini.readSection("KOVA.INI", "Tarvelin");
  if (read == 0) return retention;
  retention.known = true;
  if (read < 0) {
    // A run creates the file or appends the section with the defaults.
    retention.logging = true;
    retention.days = kDefaultDaysLogged;
    return retention;
  }
  RunSettings settings = settingsOf(ini, host->view.name);
  retention.logging = settings.trafficLog;
  // With logging off the days are 0 whatever the setting says, though the key is still reported.
  retention.days = settings.trafficLog ? settings.daysLogged : 0;
  retention.key = settings.daysLoggedKey;
  return retention;
}

namespace {
// An empty text becomes null, so a reader of the JSON can tell that the host gives none.
std::string textOrNull(const std::string& text) { return text.empty() ? std::string("null") : jsonString(text); }
}  // namespace

std::string boardJson(const BoardName& b) {
  return "{\"name\": " + textOrNull(b.name) + ", \"description\": " + textOrNull(b.description) +
         ", \"sub_board\": " + std::to_string(b.subBoard) + ", \"hosted_here\": " + (b.hostedHere ? "true" : "false") +
         "}";
}

// Without a route "via" is null, because the number held then names no neighbour; the hop count is
// written either way.
std::string systemEntryJson(const SystemEntry& e) {
  return "{\"name\": " + textOrNull(e.name) + ", \"phone\": " + textOrNull(e.phone) + ", \"routed\": " +
         (e.routed ? "true" : "false") + ", \"hops\": " + std::to_string(e.hops) + ", \"via\": " +
         (e.routed ? std::to_string(e.via) : std::string("null")) + "}";
}

// Keeps the caller's order, sub-types first, and leaves out codes without a name. The heading is
// added last, so that no names means no note at all rather than a heading alone.
std::string namesNote(const std::vector<std::string>& subTypeKeys, const std::vector<uint16_t>& systems,
                      const HostNames& names) {
  std::string lines;
  for (const std::string& key : subTypeKeys) {
    std::string name = names.subTypeName(key);
    if (!name.empty()) lines += format("%-8s ", bytesToUtf8(key).c_str()) + bytesToUtf8(name) + "\r\n";
  }
  for (uint16_t s : systems) {
    std::string name = names.systemName(s);
    // Formatted twice so that the padding covers the "@" as well: system 5 becomes "@5" filled to
    // eight characters, then a blank, and the name starts in the tenth column.
    if (!name.empty()) lines += format("%-8s ", format("@%u", unsigned{s}).c_str()) + bytesToUtf8(name) + "\r\n";
  }
  if (lines.empty()) return "";
  return "\r\nNames from the host (SUBS.DAT, SUBS.XTR, BBSDATA.NET; not part of the report):\r\n" + lines;
}

}  // namespace tarvelin::viewer
