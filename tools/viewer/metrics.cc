/*
 * Turns the gathered traffic of a host's networks into Prometheus text. hostMetrics finds the
 * networks, gathers each one's traffic and has networkFigures cut it down to a small value record;
 * metricsText then prints the records family by family, through one Exposition that collects the
 * text. Gathering comes first for all networks because the output is grouped by family, not by
 * network, so no line can be written until every network's figures are there.
 */
#include "viewer/metrics.h"

#include <algorithm>

#include "common/format.h"
#include "stats/file_names.h"
#include "viewer/text_escape.h"

namespace tarvelin::viewer {

namespace {

std::string number(uint64_t v) { return std::to_string(v); }

// The labels every series of a network begins with.
std::string networkLabels(const HostNetwork& n) {
  // The number keeps the series of two networks of the same name apart. No comma ends the list, so
  // callers add further labels with a leading one.
  return "network=\"" + labelValue(n.name) + "\",number=\"" + std::to_string(n.number) + "\"";
}

// The families one after another, each with its help and type before its
// first sample; a family without a sample is left out.
class Exposition {
 public:
  // Runs `samples` before it returns, so a lambda that captures the caller's locals by reference
  // is fine here.
  template <typename Samples>
  void family(const char* name, const char* type, const char* help, Samples samples) {
    name_ = name;
    // Assigned, not appended: a head still waiting from a family that gave no sample is
    // overwritten here and never reaches the text.
    head_ = std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    samples();
  }
  void sample(const std::string& labels, const std::string& value) {
    // Only the first sample of a family finds a head to write; for the later ones it is already
    // empty.
    text_ += head_;
    head_.clear();
    // With the labels network="Demo",number="0" and the value 12, the family
    // tarvelin_statistics_files gives: tarvelin_statistics_files{network="Demo",number="0"} 12
    text_ += name_ + "{" + labels + "} " + value + "\n";
  }
  // Moves the text out, so it is the last call made on an Exposition.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::string name_;
  std::string head_;  // the current family's, until its first sample
};

}  // namespace

// Escapes after the conversion to UTF-8. That is sound byte by byte, since every byte of a
// multi-byte UTF-8 character is 0x80 or above and cannot be mistaken for one of the three escaped
// characters. The name A"B comes out as A\"B.
std::string labelValue(std::string_view bytes) {
  std::string out;
  for (char c : bytesToUtf8(bytes)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

NetworkFigures networkFigures(platform::Platform& os, const HostNetwork& network, const NetworkTraffic& traffic,
                              size_t systems, size_t subTypes) {
  // For a directory that could not be read, the traffic has no days, months or files, so the
  // figures keep their defaults and directoryRead tells that apart from a quiet network.
  NetworkFigures f;
  f.network = network;
  f.directoryRead = traffic.directoryRead;
  f.statisticsFiles = traffic.files.size();
  f.anyFigures = !traffic.days.empty() || !traffic.months.empty();
  f.overall = traffic.overall;
  f.daysKept = traffic.days.size();
  f.monthsOnRecord = traffic.months.size();
  const platform::DateTime& ref = traffic.reference;
  // The gathering keeps one period per date, so at most one day matches; without one, today's
  // figures stay as constructed. The month below works the same way.
  for (const Period& d : traffic.days) {
    if (d.year == ref.year && d.month == ref.month && d.day == ref.day) f.today = d.totals;
  }
  for (const Period& m : traffic.months) {
    if (m.year == ref.year && m.month == ref.month) f.month = m.totals;
  }
  // The tables the gathering found, whether it read them or a same-named
  // report: the meter writes its tables, so the newest of them tells when
  // it last counted or rolled up.
  for (const FileNote& file : traffic.files) {
    if (!tableNameKind(file.name) || hasReportExtension(file.name)) continue;
    // The directory and the name are simply joined: gatherTraffic leaves the directory empty or
    // ending in a separator. A table for which the platform gives no time is passed over.
    std::optional<int64_t> written = os.lastWriteSeconds(traffic.directory + file.name);
    if (written && (!f.lastTableWrite || *written > *f.lastTableWrite)) f.lastTableWrite = written;
  }
  // The rows come busiest first from gatherTraffic, so the front of the list is the part to keep.
  // The smaller of the two counts bounds the copy: 10 asked for of 3 present keeps 3, and 0 keeps
  // none.
  f.systems.assign(traffic.systems.begin(), traffic.systems.begin() + static_cast<std::ptrdiff_t>(
                                                                           std::min(systems, traffic.systems.size())));
  f.subTypes.assign(traffic.subTypes.begin(),
                    traffic.subTypes.begin() + static_cast<std::ptrdiff_t>(std::min(subTypes, traffic.subTypes.size())));
  return f;
}

std::string metricsText(const std::vector<NetworkFigures>& networks) {
  Exposition e;
  // The networks whose directories could be read: only they have figures.
  std::vector<const NetworkFigures*> read;
  // Holds pointers into `networks`, which is not changed while they are in use.
  for (const auto& n : networks)
    if (n.directoryRead) read.push_back(&n);
  struct Split {
    const char* name;
    const char* type;
    const char* help;
    // Which of the three totals a family prints; `posts` then picks its post counts or its
    // kilobytes, so one loop serves all six families.
    SystemTotals NetworkFigures::*figures;
    bool posts;
  };
  const Split splits[] = {
      {"tarvelin_posts_total", "counter",
       "Posts the meter counted over every month on record, local (this system a destination) or through.",
       &NetworkFigures::overall, true},
      {"tarvelin_kbytes_total", "counter",
       "Kilobytes of the posts over every month on record, local or through, as the meter's reports give them "
       "(bytes added up, then rounded up to whole kilobytes).",
       &NetworkFigures::overall, false},
      {"tarvelin_today_posts", "gauge", "Posts counted today, local or through.", &NetworkFigures::today, true},
      {"tarvelin_today_kbytes", "gauge", "Kilobytes of the posts counted today, local or through.",
       &NetworkFigures::today, false},
      {"tarvelin_month_posts", "gauge", "Posts counted this month, local or through.", &NetworkFigures::month, true},
      {"tarvelin_month_kbytes", "gauge", "Kilobytes of the posts counted this month, local or through.",
       &NetworkFigures::month, false},
  };
  for (const Split& s : splits) {
    e.family(s.name, s.type, s.help, [&] {
      for (const NetworkFigures* n : read) {
        // The dot binds tighter than ->*, so this is n->*(s.figures): the totals of this network
        // that the split names.
        const SystemTotals& t = n->*s.figures;
        std::string labels = networkLabels(n->network);
        e.sample(labels + ",direction=\"local\"", number(s.posts ? t.localPosts : t.localKBytes));
        e.sample(labels + ",direction=\"through\"", number(s.posts ? t.thruPosts : t.thruKBytes));
      }
    });
  }
  e.family("tarvelin_last_table_write_time_seconds", "gauge",
           "When the newest statistics table of the network was last written, in seconds since 1970.", [&] {
             // A network without a table gets no sample, rather than a 0 that would read as a
             // write in 1970.
             for (const NetworkFigures* n : read)
               if (n->lastTableWrite) e.sample(networkLabels(n->network), std::to_string(*n->lastTableWrite));
           });
  e.family("tarvelin_statistics_files", "gauge", "Statistics tables and reports in the network's directory.", [&] {
    for (const NetworkFigures* n : read) e.sample(networkLabels(n->network), number(n->statisticsFiles));
  });
  e.family("tarvelin_directory_readable", "gauge",
           "1 when the network's directory could be read, 0 when it is missing or cannot be listed.", [&] {
             // Goes over `networks`, not `read`: the unreadable ones are just those that must show
             // up here with 0.
             for (const auto& n : networks) e.sample(networkLabels(n.network), n.directoryRead ? "1" : "0");
           });
  // Two passes over the same rows, because the samples of one family must stand together; writing
  // posts and kilobytes in one pass would mix the two.
  for (bool posts : {true, false}) {
    e.family(posts ? "tarvelin_system_posts_total" : "tarvelin_system_kbytes_total", "counter",
             posts ? "Posts of one of the network's busiest systems over every month on record, local or through."
                   : "Kilobytes of one of the network's busiest systems over every month on record, local or "
                     "through.",
             [&] {
               for (const NetworkFigures* n : read) {
                 for (const SystemRow& r : n->systems) {
                   std::string labels =
                       networkLabels(n->network) + ",system=\"" + std::to_string(unsigned{r.system}) + "\"";
                   e.sample(labels + ",direction=\"local\"", number(posts ? r.localPosts : r.localKBytes));
                   e.sample(labels + ",direction=\"through\"", number(posts ? r.thruPosts : r.thruKBytes));
                 }
               }
             });
  }
  e.family("tarvelin_sub_type_posts_total", "counter",
           "Posts of one of the network's busiest sub-types over every month on record.", [&] {
             // Sub-type names come from the tables' own bytes, so they go through labelValue as
             // the network names do. When no rows were asked for, the whole family drops out.
             for (const NetworkFigures* n : read)
               for (const SubTypeRow& r : n->subTypes)
                 e.sample(networkLabels(n->network) + ",sub_type=\"" + labelValue(r.name) + "\"", number(r.msgs));
           });
  return e.take();
}

std::optional<std::string> hostMetrics(platform::Platform& os, const std::string& mainDirectory,
                                       const platform::DateTime& reference, size_t systems, size_t subTypes,
                                       Problems& problems) {
  HostNetworks host = hostNetworks(os, mainDirectory, problems);
  // No value means the host could not be read; a host that was read but has no networks gives an
  // empty text instead.
  if (!host.read) return std::nullopt;
  std::vector<NetworkFigures> figures;
  for (const HostNetwork& n : host.networks) {
    // Drop spares keeping the rows of each day and month: the totals and the busiest lists over
    // the whole record are all that networkFigures uses. The traffic goes at the end of each turn,
    // so only one network's is held at a time.
    NetworkTraffic traffic = gatherTraffic(os, n.directory, reference, problems, PeriodRows::Drop);
    figures.push_back(networkFigures(os, n, traffic, systems, subTypes));
  }
  return metricsText(figures);
}

}  // namespace tarvelin::viewer
