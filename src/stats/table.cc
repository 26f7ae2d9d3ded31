#include "stats/table.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "fileio/whole_file.h"

namespace tarvelin {

namespace {

// Records are read and written a piece of this many at a time: a large
// table is never held as a file image besides its records.
constexpr size_t kRecordsPerPiece = 2048;

template <typename Kind>
bool less(const typename Kind::Record& a, const typename Kind::Record& b) {
  return Kind::key(a) < Kind::key(b);
}

// A table's file image as pieces for writeOwnTemporary.
template <typename Record>
ContentPieces piecesOf(std::span<const Record> records) {
  return [records, next = size_t{0}](std::span<uint8_t> room) mutable {
    size_t n = std::min(records.size() - next, room.size() / Record::kSize);
    for (size_t i = 0; i < n; ++i) records[next + i].encode(room.subspan(i * Record::kSize));
    next += n;
    return static_cast<int64_t>(n * Record::kSize);
  };
}

// The records of a table file in turn, each checked to come after the one
// before in key order.
template <typename Kind>
class OrderedRecords {
 public:
  using Record = typename Kind::Record;
  OrderedRecords(platform::Platform& os, const std::string& path) : in_(os, path, &missing_) {}
  bool opened() const { return in_.ok(); }
  bool missing() const { return missing_; }
  // The next record into `r`: false at the end, or when the file is out of
  // order (inOrder false) or a read failed (failed true).
  bool next(Record& r) {
    if (at_ + Record::kSize > length_) {
      if (ended_) return false;
      int64_t got = in_.next(room_);
      if (got < 0) failed_ = true;
      if (got <= 0) {
        ended_ = true;
        return false;
      }
      // Every piece but the last fills the room with whole records; a
      // trailing partial record is left out.
      length_ = static_cast<size_t>(got);
      at_ = 0;
      if (length_ < Record::kSize) return false;
    }
    r = Record::decode(std::span<const uint8_t>(room_).subspan(at_));
    at_ += Record::kSize;
    if (any_ && !(last_ < Kind::key(r))) {
      inOrder_ = false;
      return false;
    }
    any_ = true;
    last_ = Kind::key(r);
    return true;
  }
  bool inOrder() const { return inOrder_; }
  bool failed() const { return failed_; }

 private:
  bool missing_ = false;
  PieceReader in_;
  std::array<uint8_t, Record::kSize * kRecordsPerPiece> room_;
  size_t at_ = 0, length_ = 0;
  bool ended_ = false, failed_ = false, inOrder_ = true, any_ = false;
  typename Kind::Key last_{};
};

// A table file's records merged with `adds` (in key order, keys unique), as
// the pieces of the new file.
template <typename Kind>
class MergedPieces {
 public:
  using Record = typename Kind::Record;
  MergedPieces(OrderedRecords<Kind>& file, std::span<const Record> adds) : file_(file), adds_(adds) {}
  int64_t operator()(std::span<uint8_t> room) {
    size_t n = 0;
    const size_t most = room.size() / Record::kSize;
    while (n < most) {
      if (!have_ && !ended_) {
        have_ = file_.next(current_);
        ended_ = !have_;
        if (file_.failed() || !file_.inOrder()) return -1;
      }
      const bool more = next_ < adds_.size();
      if (!have_ && !more) break;
      Record out;
      if (have_ && (!more || less<Kind>(current_, adds_[next_]))) {
        out = current_;
        have_ = false;
      } else if (have_ && Kind::key(current_) == Kind::key(adds_[next_])) {
        out = current_;
        Kind::addCounts(out, adds_[next_++]);
        have_ = false;
      } else {
        out = adds_[next_++];
      }
      out.encode(room.subspan(n * Record::kSize));
      ++n;
    }
    return static_cast<int64_t>(n * Record::kSize);
  }

 private:
  OrderedRecords<Kind>& file_;
  std::span<const Record> adds_;
  size_t next_ = 0;
  Record current_{};
  bool have_ = false, ended_ = false;
};

}  // namespace

template <typename Kind>
void Table<Kind>::sort() {
  index_.forget(std::span<const Record>(records_).first(indexed_));
  indexed_ = 0;
  next_ = 0;
  auto first = records_.begin();
  auto last = records_.end();
  auto run = std::is_sorted_until(first, last, less<Kind>);
  if (run == last) return;
  std::sort(run, last, less<Kind>);
  // The tail moves out (its own allocation, which a refusal ends like any
  // other) and the two are merged from the back into the whole range.
  std::vector<Record> tail(std::make_move_iterator(run), std::make_move_iterator(last));
  auto out = last;
  auto head = run;
  size_t t = tail.size();
  while (t > 0) {
    if (head != first && less<Kind>(tail[t - 1], *(head - 1))) {
      *--out = std::move(*--head);
    } else {
      *--out = std::move(tail[--t]);
    }
  }
}

template <typename Kind>
std::optional<Table<Kind>> Table<Kind>::load(platform::Platform& os, const std::string& path) {
  std::vector<Record> out;
  std::array<uint8_t, Record::kSize * kRecordsPerPiece> room;
  // Every piece but the last holds whole records; a trailing partial record
  // is left out.
  bool ok = readFileInPieces(
      os, path, room, [&](int64_t length) { out.reserve(static_cast<size_t>(length) / Record::kSize); },
      [&](std::span<const uint8_t> piece) {
        for (size_t at = 0; at + Record::kSize <= piece.size(); at += Record::kSize)
          out.push_back(Record::decode(piece.subspan(at)));
      });
  if (!ok) return std::nullopt;
  return Table(std::move(out));
}

template <typename Kind>
FileResult Table<Kind>::order(platform::Platform& os, const std::string& path) {
  OrderedRecords<Kind> records(os, path);
  if (!records.opened()) return records.missing() ? FileResult::Missing : FileResult::Unreadable;
  Record r;
  while (records.next(r)) {
  }
  if (records.failed()) return FileResult::Unreadable;
  return records.inOrder() ? FileResult::Done : FileResult::NotInOrder;
}

template <typename Kind>
bool Table<Kind>::stage(platform::Platform& os, const std::string& path) const {
  return writeOwnTemporary(os, path, piecesOf(std::span<const Record>(records_)));
}

template <typename Kind>
FileResult Table<Kind>::stageMerged(platform::Platform& os, const std::string& path) const {
  OrderedRecords<Kind> file(os, path);
  if (!file.opened() && !file.missing()) return FileResult::Unreadable;
  if (!file.opened()) return stage(os, path) ? FileResult::Done : FileResult::Failed;
  MergedPieces<Kind> merged(file, records_);
  if (!writeOwnTemporary(os, path, [&merged](std::span<uint8_t> room) { return merged(room); }))
    return file.failed() ? FileResult::Unreadable : !file.inOrder() ? FileResult::NotInOrder : FileResult::Failed;
  return FileResult::Done;  // the file is let go here, before anything is renamed over it
}

template class Table<SubType>;
template class Table<System>;

}  // namespace tarvelin
