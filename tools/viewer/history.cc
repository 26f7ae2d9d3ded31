/*
 * Follows chosen systems or sub-types of one network through its days and months, and renders the
 * history of one key as text, CSV or JSON. The figures come either from the rows already held in
 * NetworkTraffic, limited to a span of days, or from reading the source files behind each period
 * again. Both ways append a zeroed point to each history first and then fill in the last one, so
 * the histories of one kind stay parallel. A point holds the address of its Period, so the
 * NetworkTraffic must stay alive, with its days and months unmoved, for as long as the histories
 * are rendered. The renderers print the points they are given and apply no span themselves.
 */
#include "viewer/history.h"

#include <algorithm>
#include <bit>
#include <map>
#include <unordered_map>

#include "common/format.h"
#include "common/le.h"
#include "common/sub_type_name.h"
#include "stats/file_names.h"
#include "viewer/input.h"
#include "viewer/summaries.h"
#include "viewer/tables.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

// Both ends are inclusive, and an end that is not given leaves the span open on that side.
bool dayInSpan(const Period& p, const std::optional<DayKey>& from, const std::optional<DayKey>& to) {
  DayKey d{p.year, p.month, p.day};
  return (!from || !(d < *from)) && (!to || !(*to < d));
}

// A month counts as soon as it overlaps the span, so it is kept whole even when the span covers
// part of it: from 15 February still keeps February, as its last day is taken as 31. That day
// serves for months of any length, since it is only compared and never shown.
bool monthInSpan(const Period& p, const std::optional<DayKey>& from, const std::optional<DayKey>& to) {
  DayKey first{p.year, p.month, 1}, last{p.year, p.month, 31};
  return (!to || !(*to < first)) && (!from || !(last < *from));
}

// Walks the periods of the span that hold figures of the kind, oldest days
// first and then the months, adding a point to every history and handing
// each period to `fill`, which sets the points of the keys it holds.
template <class Fill>
std::vector<KeyHistory> walk(const NetworkTraffic& t, size_t keys, bool systems, const std::optional<DayKey>& from,
                             const std::optional<DayKey>& to, Fill fill) {
  std::vector<KeyHistory> out(keys);
  auto visit = [&](const Period& p, bool day) {
    // A period without figures of this kind gets no point at all, which keeps "not known" apart
    // from a point of zero posts.
    if (!(systems ? p.haveSystems : p.haveSubTypes)) return;
    if (!(day ? dayInSpan(p, from, to) : monthInSpan(p, from, to))) return;
    // The point goes into every history before `fill` runs, because `fill` reaches it with back().
    // A key without a row in this period keeps the zeros.
    for (KeyHistory& h : out) (day ? h.days : h.months).push_back(HistoryPoint{&p, {}, 0, 0});
    fill(p, day, out);
  };
  for (const auto& p : t.days) visit(p, true);
  for (const auto& p : t.months) visit(p, false);
  return out;
}

std::string u(uint64_t v) { return std::to_string(v); }

std::string periodText(const Period& p) {
  // A month is a Period whose day is 0.
  return p.day ? format("%04d-%02d-%02d", p.year, p.month, p.day) : format("%04d-%02d", p.year, p.month);
}

// True for the one month in which metering began, whose figures may lack its first days. Days are
// never marked, and nothing is when the beginning is unknown.
bool partialMonth(const Period& p, const std::optional<DayKey>& began) {
  return !p.day && began && began->year == p.year && began->month == p.month;
}

// A JSON string of plain ASCII, built by appending: GCC 12 (MinGW) warns
// falsely of overlapping copies in "\"" + std::string(...).
std::string quoted(std::string_view text) {
  std::string q = "\"";
  q += text;
  q += '"';
  return q;
}

// A sub-type comes back as its raw bytes; the text output converts them to UTF-8 itself.
std::string keyText(const HistoryKey& key) { return key.system ? std::to_string(key.number) : key.subType; }

std::string nameOf(const HistoryKey& key, const HostNames& names) {
  return key.system ? names.systemName(key.number) : names.subTypeName(key.subType);
}

}  // namespace

std::vector<KeyHistory> systemHistories(const NetworkTraffic& t, const std::vector<uint16_t>& systems,
                                        std::optional<DayKey> from, std::optional<DayKey> to) {
  std::unordered_map<uint16_t, size_t> index;
  // emplace keeps the first place of a number given twice, so the later history has points but
  // only zeros in them.
  for (size_t i = 0; i < systems.size(); ++i) index.emplace(systems[i], i);
  return walk(t, systems.size(), true, from, to, [&](const Period& p, bool day, std::vector<KeyHistory>& out) {
    for (const SystemRow& r : p.systems) {
      auto it = index.find(r.system);
      if (it == index.end()) continue;
      HistoryPoint& point = (day ? out[it->second].days : out[it->second].months).back();
      // Several rows of one system in a period add up. The posts are taken anew from the sum, not
      // added, or earlier rows would count twice.
      point.figures.add(r);
      point.posts = point.figures.totalPosts();
    }
  });
}

std::vector<KeyHistory> subTypeHistories(const NetworkTraffic& t, const std::vector<std::string>& subTypes,
                                         std::optional<DayKey> from, std::optional<DayKey> to) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < subTypes.size(); ++i) index.emplace(subTypes[i], i);
  return walk(t, subTypes.size(), false, from, to, [&](const Period& p, bool day, std::vector<KeyHistory>& out) {
    for (const SubTypeRow& r : p.subTypes) {
      auto it = index.find(r.name);
      if (it == index.end()) continue;
      HistoryPoint& point = (day ? out[it->second].days : out[it->second].months).back();
      // Posts of repeated rows add up, while the destination is that of the last row.
      point.posts += r.msgs;
      point.dest = r.dest;
    }
  });
}

namespace {

// The sub-types followed, found by the word of their name (SubTypeName):
// a few keys, looked up for every record of every table image. A name no
// table record can hold (more than 7 bytes, or a zero byte) has no word.
class FollowedNames {
 public:
  // An open-addressing table, grown before anything is put in it, so no entry ever has to move. It
  // doubles from 64 slots until it has at least four per name: 17 names need 68 and get 128. The
  // shift keeps as many top bits as index the slots, 58 for 64 slots and 57 for 128, and must
  // follow any change of size.
  explicit FollowedNames(const std::vector<std::string>& names) {
    while (slots_.size() < 4 * names.size()) slots_.resize(2 * slots_.size(), Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    for (size_t i = 0; i < names.size(); ++i) {
      SubTypeName n(names[i]);
      // A name that does not survive the round trip through the record form is left out, as its
      // word could match a different name.
      if (n.text() != names[i]) continue;
      Slot& s = slots_[slot(n.word())];
      // Only a free slot is written, so a repeated name keeps its first place.
      if (s.at < 0) s = Slot{n.word(), static_cast<int32_t>(i)};
    }
  }
  // The place of the name among those given, or -1.
  int32_t find(uint64_t word) const { return slots_[slot(word)].at; }

 private:
  struct Slot {
    uint64_t word = 0;
    int32_t at = -1;  // -1: free
  };
  // A power of two of slots, at most a quarter full.
  size_t slot(uint64_t word) const {
    // Starts at the slot given by the top bits of the product and steps on, wrapping at the end,
    // to the slot with this word or to a free one. The search ends because at least three quarters
    // of the slots are free.
    const size_t mask = slots_.size() - 1;
    size_t at = static_cast<size_t>((word * 0x9E3779B97F4A7C15u) >> shift_);
    while (slots_[at].at >= 0 && slots_[at].word != word) at = (at + 1) & mask;
    return at;
  }
  std::vector<Slot> slots_ = std::vector<Slot>(64);
  int shift_ = 58;
};

// The first of the `n` places for which `before` is false, when it is
// true of every place before that one and false of every place after.
template <class Before>
size_t firstNotBefore(size_t n, Before before) {
  // The answer always lies from lo to lo + n. With n = 5 and `before` true of places 0 to 2: place
  // 2 is true, so lo = 3 and n = 2; place 4 is false, so n = 1; place 3 is false, so n = 0 and the
  // result is 3. When `before` is true everywhere the result is the full count, which is no valid
  // place, so callers must check it.
  size_t lo = 0;
  while (n > 0) {
    const size_t half = n / 2;
    if (before(lo + half)) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

}  // namespace

// Fills the histories of all the keys given in one pass over the periods, with no limit to a span.
// The histories come back in the order of `systems` and `subTypes`. A source that cannot be read
// is passed over and adds nothing to the points.
PeriodDetails readPeriodDetails(platform::Platform& os, const NetworkTraffic& t, const std::vector<uint16_t>& systems,
                                const std::vector<std::string>& subTypes) {
  PeriodDetails details;
  // The place of each system followed by its number, -1 for none.
  std::vector<int32_t> systemIndex(65536, -1);
  // Runs backwards so that the first place of a number given twice is written last and stays.
  for (size_t i = systems.size(); i > 0; --i) systemIndex[systems[i - 1]] = static_cast<int32_t>(i - 1);
  // Keyed by views of the names given, so that no name is built per row
  // (a report's rows); a table's records go by the names' words.
  std::unordered_map<std::string_view, size_t> subIndex;
  for (size_t i = 0; i < subTypes.size(); ++i) subIndex.emplace(subTypes[i], i);
  const FollowedNames followed(subTypes);
  // The keys followed that a record can hold, each once: a name with its
  // first place among those given, the systems in their first order.
  std::vector<std::pair<SubTypeName, int32_t>> followedNames;
  for (size_t i = 0; i < subTypes.size(); ++i) {
    const SubTypeName name(subTypes[i]);
    // Such a name is not looked for in tables, but it keeps its history and can still be matched
    // in a report through subIndex.
    if (name.text() != subTypes[i]) continue;
    if (std::none_of(followedNames.begin(), followedNames.end(), [&](const auto& f) { return f.first == name; }))
      followedNames.emplace_back(name, static_cast<int32_t>(i));
  }
  // A number listed twice here would be hit twice in an ascending table, and its record would then
  // be added to the same point both times.
  std::vector<uint16_t> followedSystems;
  for (uint16_t system : systems)
    if (std::find(followedSystems.begin(), followedSystems.end(), system) == followedSystems.end())
      followedSystems.push_back(system);
  details.systems.resize(systems.size());
  details.subTypes.resize(subTypes.size());
  // Reports are a few lines per record; tables are checked for their size
  // by the gathering already.
  constexpr uint64_t kFileLimit = 16u << 20;
  // A buffer per kind of file: one that grows is zeroed where it grows.
  std::vector<uint8_t> buffers[2];
  // What a table gives the keys followed: the records of those keys.
  struct TableHits {
    std::vector<SystemRow> systems;
    struct Sub {
      // Already the place in details.subTypes, whereas a system's hit carries its number and goes
      // through systemIndex when it is added.
      size_t at;  // among the sub-types followed
      uint16_t count;
      uint8_t dest;
    };
    std::vector<Sub> subTypes;
  };
  // The span begins at the record and may run on past it to the end of the image.
  auto systemHit = [&](std::span<const uint8_t> record, TableHits& hits) {
    SystemTrafficRecord r = SystemTrafficRecord::decode(record);
    SystemRow row;
    static_cast<SystemTotals&>(row) = recordFigures(r);
    row.system = r.system;
    hits.systems.push_back(row);
  };
  // After the name field, byte 8 holds the destination and the 16-bit count starts at byte 9. A
  // destination outside 1 to 3 is stored as 0.
  auto subHit = [](const uint8_t* record, int32_t at, TableHits& hits) {
    const uint8_t dest = record[8];
    hits.subTypes.push_back({static_cast<size_t>(at), getU16(std::span(record, SubTrafficRecord::kSize), 9),
                             dest >= 1 && dest <= 3 ? dest : uint8_t{0}});
  };
  // Picks the records of the followed keys out of one table image. `ascending` must be true only
  // of a table whose keys rise without repeats, since the halving would miss records in any other.
  // For 1000 records it takes at most 10 comparisons per key to find the place.
  auto tableHits = [&](std::span<const uint8_t> image, bool sub, bool ascending) {
    TableHits hits;
    if (ascending) {
      // Each key at most once, in order: each key followed is looked up by
      // halving, not every record compared with the keys (row htmlc).
      if (sub) {
        // The division drops an incomplete record at the end of the image.
        const size_t n = image.size() / SubTrafficRecord::kSize;
        for (const auto& [name, at] : followedNames) {
          size_t i = firstNotBefore(n, [&](size_t k) {
            return SubTypeName::ofField(image.data() + k * SubTrafficRecord::kSize) < name;
          });
          const uint8_t* record = image.data() + i * SubTrafficRecord::kSize;
          // i equals n when every name in the table comes before this one. The pointer then stands
          // past the last whole record, so i < n must be tested before anything is read through
          // it.
          if (i < n && SubTypeName::ofField(record) == name) subHit(record, at, hits);
        }
      } else {
        const size_t n = image.size() / SystemTrafficRecord::kSize;
        for (uint16_t system : followedSystems) {
          size_t i =
              firstNotBefore(n, [&](size_t k) { return getU16(image, k * SystemTrafficRecord::kSize) < system; });
          if (i < n && getU16(image, i * SystemTrafficRecord::kSize) == system)
            systemHit(image.subspan(i * SystemTrafficRecord::kSize), hits);
        }
      }
      return hits;
    }
    // A damaged table: every record, in the file's order.
    if (sub) {
      // Stops at the last whole record. A key that occurs several times gives a hit each time, and
      // the hits add up in the period's point.
      for (size_t at = 0; at + SubTrafficRecord::kSize <= image.size(); at += SubTrafficRecord::kSize) {
        int32_t i = followed.find(SubTypeName::ofField(image.data() + at).word());
        if (i >= 0) subHit(image.data() + at, i, hits);
      }
    } else {
      for (size_t at = 0; at + SystemTrafficRecord::kSize <= image.size(); at += SystemTrafficRecord::kSize)
        if (systemIndex[getU16(image, at)] >= 0) systemHit(image.subspan(at), hits);
    }
    return hits;
  };
  std::map<std::string, TableHits> tablesRead;  // by bare name
  // Adds the points of one period to the histories and then fills them from each of its sources.
  auto visit = [&](const Period& p, bool day) {
    if (p.haveSystems)
      for (KeyHistory& h : details.systems) (day ? h.days : h.months).push_back(HistoryPoint{&p, {}, 0, 0});
    if (p.haveSubTypes)
      for (KeyHistory& h : details.subTypes) (day ? h.days : h.months).push_back(HistoryPoint{&p, {}, 0, 0});
    // Keyed by the address of the Period, like the points, and set even for a period without
    // sub-type figures.
    details.subTypePosts[&p] = p.subTypePosts;
    auto systemPoint = [&](size_t i) -> HistoryPoint& {
      return (day ? details.systems[i].days : details.systems[i].months).back();
    };
    auto subTypePoint = [&](size_t i) -> HistoryPoint& {
      return (day ? details.subTypes[i].days : details.subTypes[i].months).back();
    };
    auto system = [&](const SystemRow& r) {
      int32_t i = systemIndex[r.system];
      if (i < 0) return;
      HistoryPoint& point = systemPoint(static_cast<size_t>(i));
      point.figures.add(r);
      point.posts = point.figures.totalPosts();
    };
    auto subType = [&](size_t i, uint64_t msgs, uint8_t dest) {
      HistoryPoint& point = subTypePoint(i);
      point.posts += msgs;
      // The last source or row added decides the destination shown for the period.
      point.dest = dest;
    };
    for (const std::string& source : p.sources) {
      std::optional<StatsFileName> name = parseStatsFileName(source);
      if (!name) continue;
      const bool sub = name->table.kind == TableKind::SubType;
      // Without figures of this kind no point was appended above, so back() would reach the point
      // of an earlier period or an empty vector.
      if ((sub && !p.haveSubTypes) || (!sub && !p.haveSystems)) continue;
      if (name->type == StatsFileType::Table) {
        // A day's table not rolled up yet is among its month's sources
        // too: what it gives the keys followed is taken from it once.
        auto it = tablesRead.find(source);
        if (it == tablesRead.end()) {
          OpenFailure failure;
          std::vector<uint8_t>& buffer = buffers[sub];
          // A table that fails to open is not remembered, so it is tried again when another period
          // names it.
          if (!readBoundedFileInto(os, t.directory + source, kFileLimit, failure, buffer)) continue;
          // The hits are copies, so they outlast the buffer, which the next file of the same kind
          // overwrites. Only tables not listed as unordered are searched by halving.
          it = tablesRead.emplace(source, tableHits(buffer, sub, !t.unorderedTables.count(source))).first;
        }
        const TableHits& hits = it->second;
        for (const SystemRow& r : hits.systems) system(r);
        for (const TableHits::Sub& h : hits.subTypes) subType(h.at, h.count, h.dest);
        continue;
      }
      OpenFailure failure;
      std::vector<uint8_t>& buffer = buffers[sub];
      if (!readBoundedFileInto(os, t.directory + source, kFileLimit, failure, buffer)) continue;
      // A view of the shared buffer, so the report has to be parsed before the next file of its
      // kind is read.
      std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
      if (sub) {
        // Reports are matched by the full name, so a name too long for a table record is found
        // here too.
        for (const SubTypeRow& r : parseSubTypeReport(text).rows)
          if (auto it = subIndex.find(r.name); it != subIndex.end()) subType(it->second, r.msgs, r.dest);
      } else {
        for (const SystemRow& r : parseSystemReport(text).rows) system(r);
      }
    }
  };
  for (const auto& p : t.days) visit(p, true);
  for (const auto& p : t.months) visit(p, false);
  return details;
}

// Turns what the user typed into the key as the files hold it: a name matches by its raw bytes or
// by its UTF-8 form, and the raw bytes are returned. Days are searched before months and the first
// match wins. Text that matches nothing is returned unchanged, so the result is not proof that the
// sub-type exists.
std::string subTypeKeyOf(const NetworkTraffic& t, const std::string& text) {
  auto find = [&](const std::vector<Period>& periods) -> std::optional<std::string> {
    for (const auto& p : periods)
      for (const auto& r : p.subTypes)
        if (r.name == text || bytesToUtf8(r.name) == text) return r.name;
    return std::nullopt;
  };
  if (std::optional<std::string> k = find(t.days)) return *k;
  if (std::optional<std::string> k = find(t.months)) return *k;
  return text;
}

// `h` must be the history of `key`, since the kind of the key decides which fields of the points
// are read. `span` is printed as given.
std::string historyText(const NetworkTraffic& t, const HistoryKey& key, const KeyHistory& h, const HostNames& names,
                        const std::string& span) {
  std::string name = nameOf(key, names);
  std::string text = "History of " + std::string(key.system ? "system " : "sub-type ") + bytesToUtf8(keyText(key)) +
                     (name.empty() ? "" : " (" + bytesToUtf8(name) + ")") + " in " + t.network + ", " + span + "\n";
  if (key.system) {
    // A system without a directory entry simply gets no such line. A routed one reads, for
    // example, "1 hop, via @1" or "2 hops, via @1".
    if (const SystemEntry* e = names.system(key.number)) {
      text += "Directory: " + (e->phone.empty() ? std::string() : bytesToUtf8(e->phone) + ", ") +
              (e->routed ? format("%u hop%s, via @%u", unsigned{e->hops}, e->hops == 1 ? "" : "s", unsigned{e->via})
                         : std::string("no route")) +
              "\n";
    }
    text += std::string("Posts are ") + kChargesBasis + ".\n";
  } else {
    text += std::string("Posts are ") + kSubTypePostsBasis + "; the sub-type tables hold no kilobytes.\n";
  }
  std::optional<DayKey> began = meteringBegan(t);
  bool pending = false;
  auto table = [&](const std::vector<HistoryPoint>& points, bool days) {
    text += std::string("\nPer ") + (days ? "day" : "month") + "\n";
    if (key.system)
      text += std::string(days ? "Day          " : "Month        ") + "Posts    Local    Through  KBytes   Local KB Thru KB\n";
    else
      text += std::string(days ? "Day          " : "Month        ") + "Posts    Dest\n";
    for (const HistoryPoint& pt : points) {
      const Period& p = *pt.period;
      // Gathered over both tables, so that the footnote on the star appears once, after the
      // months.
      pending = pending || p.pending;
      // A pending day such as "2024-05-01 *" is exactly 12 characters, the width of the first
      // column below.
      std::string when = periodText(p) + (p.pending ? " *" : "");
      std::string note = partialMonth(p, began) ? "  partial: metering began " + dayText(*began) : "";
      if (key.system) {
        const SystemTotals& f = pt.figures;
        text += format("%-12s %-7llu  %-7llu  %-7llu  %-7llu  %-7llu  %llu", when.c_str(),
                       static_cast<unsigned long long>(f.totalPosts()), static_cast<unsigned long long>(f.localPosts),
                       static_cast<unsigned long long>(f.thruPosts), static_cast<unsigned long long>(f.totalKBytes),
                       static_cast<unsigned long long>(f.localKBytes), static_cast<unsigned long long>(f.thruKBytes)) +
                note + "\n";
      } else {
        // With no posts the destination has no meaning, so a dash stands for it. The temporary
        // string lives until the whole expression ends, after format has used its characters.
        text += format("%-12s %-7llu  %s", when.c_str(), static_cast<unsigned long long>(pt.posts),
                       pt.posts ? std::string(destText(pt.dest)).c_str() : "-") +
                note + "\n";
      }
    }
    if (points.empty()) text += "(none on record)\n";
  };
  table(h.days, true);
  table(h.months, false);
  if (pending) text += "\n* not rolled up yet: from the day's tables (a month: with such days)\n";
  return text;
}

std::string historyCsv(const NetworkTraffic& t, const HistoryKey& key, const KeyHistory& h, const HostNames& names) {
  // Both kinds share these 15 columns, so a change to the header has to be matched in both
  // branches below.
  std::string text = "network,kind,key,name,scope,period,posts,local_posts,thru_posts,kbytes,local_kbytes,thru_kbytes,"
                     "dest,pending,partial\r\n";
  std::optional<DayKey> began = meteringBegan(t);
  // The first four columns are the same in each row and are escaped once.
  std::string lead = csvField(t.network) + "," + (key.system ? "system," : "subtype,") + csvField(keyText(key)) + "," +
                     csvField(nameOf(key, names)) + ",";
  for (const auto* points : {&h.days, &h.months}) {
    for (const HistoryPoint& pt : *points) {
      const Period& p = *pt.period;
      text += lead + (p.day ? "day," : "month,") + periodText(p) + ",";
      if (key.system) {
        const SystemTotals& f = pt.figures;
        // The final two commas end thru_kbytes and leave dest empty, as a system has none.
        text += u(f.totalPosts()) + "," + u(f.localPosts) + "," + u(f.thruPosts) + "," + u(f.totalKBytes) + "," +
                u(f.localKBytes) + "," + u(f.thruKBytes) + ",,";
      } else {
        // The six commas after posts leave the five columns from local_posts to thru_kbytes empty,
        // and dest follows.
        text += u(pt.posts) + ",,,,,," + (pt.posts ? std::string(destText(pt.dest)) : std::string()) + ",";
      }
      text += std::string(p.pending ? "yes" : "no") + "," + (partialMonth(p, began) ? "yes" : "no") + "\r\n";
    }
  }
  return text;
}

// `from` and `to` are only reported, as null when open; the points in `h` must already be limited
// to them.
std::string historyJson(const NetworkTraffic& t, const HistoryKey& key, const KeyHistory& h, const HostNames& names,
                        std::optional<DayKey> from, std::optional<DayKey> to) {
  std::string name = nameOf(key, names);
  std::string text = "{\"schema_version\": " + std::to_string(kJsonSchemaVersion) +
                     ", \"network\": " + jsonString(t.network) + ", \"kind\": \"" + (key.system ? "system" : "subtype") +
                     "\", \"key\": " + jsonString(keyText(key)) + ", \"name\": " +
                     (name.empty() ? std::string("null") : jsonString(name)) + ", \"counts\": {" + postsBasisJson() +
                     "}, \"from\": " + (from ? quoted(dayText(*from)) : std::string("null")) +
                     ", \"to\": " + (to ? quoted(dayText(*to)) : std::string("null"));
  std::optional<DayKey> began = meteringBegan(t);
  auto list = [&](const char* what, const std::vector<HistoryPoint>& points) {
    // Each list writes its own leading comma, so it can only follow an earlier member of the
    // object.
    text += std::string(", \"") + what + "\": [";
    bool first = true;
    for (const HistoryPoint& pt : points) {
      const Period& p = *pt.period;
      text += first ? "\n  " : ",\n  ";
      first = false;
      text += "{\"period\": \"" + periodText(p) + "\", \"pending\": " + (p.pending ? "true" : "false");
      // Days have no "partial" member at all, unlike the CSV, which says "no" for them.
      if (!p.day) text += std::string(", \"partial\": ") + (partialMonth(p, began) ? "true" : "false");
      if (key.system) {
        const SystemTotals& f = pt.figures;
        text += ", \"posts\": " + u(f.totalPosts()) + ", \"local_posts\": " + u(f.localPosts) +
                ", \"thru_posts\": " + u(f.thruPosts) + ", \"kbytes\": " + u(f.totalKBytes) +
                ", \"local_kbytes\": " + u(f.localKBytes) + ", \"thru_kbytes\": " + u(f.thruKBytes) + "}";
      } else {
        // Without posts the destination is null, matching the dash of the text and the empty field
        // of the CSV.
        text += ", \"posts\": " + u(pt.posts) + ", \"dest\": " +
                (pt.posts ? quoted(destText(pt.dest)) : std::string("null")) + "}";
      }
    }
    // `first` is still true when there were no points, which gives "[]" on one line; otherwise the
    // bracket closes on its own line.
    text += first ? "]" : "\n]";
  };
  list("days", h.days);
  list("months", h.months);
  text += "}\n";
  return text;
}

}  // namespace tarvelin::viewer
