#include "verify/records_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <queue>
#include <utility>

namespace ferolin::verify {

namespace {

using Key = unsigned __int128;

// Bits of a key below the canonical form: the record's place in its center.
constexpr int kPlaceBits = 53;
constexpr Key kPlaceMask = (Key{1} << kPlaceBits) - 1;

// Keys sorted at once on the other thread: 16 MB, sorted in about 0.1 s.
constexpr std::size_t kRunKeys = std::size_t{1} << 20;

// The eight rotations and reflections of the 5x5 grid, as maps from a cell of
// the image to the cell of the square it is taken from (cells row by row).
struct Symmetries {
  std::array<std::array<std::uint8_t, 25>, 8> source{};
  constexpr Symmetries() {
    for (int t = 0; t < 8; ++t)
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
          int sr = r, sc = c;
          for (int k = 0; k < (t & 3); ++k) {
            const int nr = sc, nc = 4 - sr;  // a quarter turn
            sr = nr, sc = nc;
          }
          if (t & 4) std::swap(sr, sc);  // the reflection in the main diagonal
          source[t][5 * r + c] = static_cast<std::uint8_t>(5 * sr + sc);
        }
  }
};

// The canonical image of a square (whose 25 values are distinct) is the one
// with the least corner top left and, of the two images that put it there, the
// one whose cell right of that corner is less than the cell below it. It is
// determined by its 4x4 top-left block once every row and column sums to 65,
// and its center is the square's: the other 15 cells of that block, 5 bits
// each, identify the square up to rotation and reflection within a center.
struct CanonicalTables {
  // For each corner (top left, top right, bottom left, bottom right) the two
  // images that put it top left, and the source cells of their 15 block cells.
  std::uint8_t cells[4][2][15]{};
  std::uint8_t right[4]{}, below[4]{};  // of the first image: sources of cells 1 and 5
  constexpr CanonicalTables() {
    constexpr Symmetries s;
    constexpr int kBlock[15] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 13, 15, 16, 17, 18};
    constexpr int kCorners[4] = {0, 4, 20, 24};
    for (int k = 0; k < 4; ++k) {
      int found = 0;
      for (int t = 0; t < 8; ++t) {
        if (s.source[t][0] != kCorners[k]) continue;
        for (int i = 0; i < 15; ++i) cells[k][found][i] = s.source[t][kBlock[i]];
        if (found == 0) right[k] = s.source[t][1], below[k] = s.source[t][5];
        ++found;
      }
    }
  }
};
constexpr CanonicalTables kCanonical;

inline Key CanonicalForm(const std::uint8_t* sq) {
  int corner = 0;
  std::uint8_t least = sq[0];
  if (sq[4] < least) least = sq[4], corner = 1;
  if (sq[20] < least) least = sq[20], corner = 2;
  if (sq[24] < least) corner = 3;
  const int image = sq[kCanonical.right[corner]] < sq[kCanonical.below[corner]] ? 0 : 1;
  const std::uint8_t* src = kCanonical.cells[corner][image];
  std::uint64_t high = 0;
  for (int i = 0; i < 12; ++i) high = high << 5 | sq[src[i]];
  std::uint64_t low = 0;
  for (int i = 12; i < 15; ++i) low = low << 5 | sq[src[i]];
  return (Key{high} << 15 | low) << kPlaceBits;
}

enum class ScanFault {
  CountDigit,
  CountLength,
  CountSpace,
  CellDigit,
  CellRange,
  CellSpace,
  Cr,
  Lf
};

struct Scanned {
  const char* at = nullptr;  // the byte at fault
  ScanFault kind{};
  int cell = 0;  // 1-based, for the cell faults
};

// Reads one record at `p`. Returns the byte after its LF, or nullptr with
// `fault` set. Reads the bytes in order and never more than kRecordScanLimit.
inline const char* ScanRecord(const char* p, std::uint8_t* cells, std::uint32_t& count,
                              Scanned& fault) {
  const auto* q = reinterpret_cast<const unsigned char*>(p);
  const auto at = [&](const unsigned char* b) { return reinterpret_cast<const char*>(b); };
  unsigned d = q[0] - unsigned{'1'};
  if (d > 8) {
    fault = {p, ScanFault::CountDigit, 0};
    return nullptr;
  }
  std::uint32_t n = d + 1;
  int i = 1;
  for (;; ++i) {
    const unsigned e = q[i] - unsigned{'0'};
    if (e > 9) break;
    if (i == 9) {
      fault = {p + i, ScanFault::CountLength, 0};
      return nullptr;
    }
    n = n * 10 + e;
  }
  if (q[i] != ' ') {
    fault = {p + i, ScanFault::CountSpace, 0};
    return nullptr;
  }
  q += i + 1;
  for (int k = 0; k < 25; ++k) {
    const unsigned a = q[0] - unsigned{'1'};
    if (a > 8) {
      fault = {at(q), ScanFault::CellDigit, k + 1};
      return nullptr;
    }
    const unsigned b = q[1] - unsigned{'0'};
    if (b <= 9) {
      const unsigned v = (a + 1) * 10 + b;
      if (v > 25) {
        fault = {at(q), ScanFault::CellRange, k + 1};
        return nullptr;
      }
      if (q[2] != ' ') {
        fault = {at(q + 2), ScanFault::CellSpace, k + 1};
        return nullptr;
      }
      cells[k] = static_cast<std::uint8_t>(v);
      q += 3;
    } else {
      if (q[1] != ' ') {
        fault = {at(q + 1), ScanFault::CellSpace, k + 1};
        return nullptr;
      }
      cells[k] = static_cast<std::uint8_t>(a + 1);
      q += 2;
    }
  }
  if (q[0] != '\r') {
    fault = {at(q), ScanFault::Cr, 0};
    return nullptr;
  }
  if (q[1] != '\n') {
    fault = {at(q + 1), ScanFault::Lf, 0};
    return nullptr;
  }
  count = n;
  return at(q + 2);
}

std::string ByteText(unsigned char b) {
  char buf[32];
  if (b == ' ') return "a space";
  if (b == '\r') return "CR";
  if (b == '\n') return "LF";
  if (b == 0) return "a zero byte";
  if (b > 0x20 && b < 0x7f)
    std::snprintf(buf, sizeof buf, "'%c'", b);
  else
    std::snprintf(buf, sizeof buf, "byte 0x%02X", b);
  return buf;
}

std::string Describe(const Scanned& f) {
  const auto b = static_cast<unsigned char>(*f.at);
  const std::string found = ByteText(b);
  const std::string cell = "cell " + std::to_string(f.cell);
  switch (f.kind) {
    case ScanFault::CountDigit:
      if (b == '0') return "the count begins with 0 (a leading zero, or a count of 0)";
      return "expected the count (a digit 1-9), found " + found;
    case ScanFault::CountLength:
      return "the count has more than 9 digits";
    case ScanFault::CountSpace:
      return "expected one space after the count, found " + found;
    case ScanFault::CellDigit:
      if (b == '0') return cell + " begins with 0 (a leading zero, or a cell of 0)";
      return "expected " + cell + " (a digit 1-9), found " + found;
    case ScanFault::CellRange:
      return cell + " is " + std::string(f.at, 2) + ", outside 1 to 25";
    case ScanFault::CellSpace:
      return "expected one space after " + cell + ", found " + found;
    case ScanFault::Cr:
      return "expected CR after cell 25, found " + found;
    case ScanFault::Lf:
      return "expected LF after CR, found " + found;
  }
  return "unreadable record";
}

// Whether the cells hold 1 to 25 once and every line sums to 65; the common
// case, tested without building a text. The cells are 1..25 already.
inline bool IsMagic(const std::uint8_t* c) {
  std::uint32_t seen = 0;
  for (int i = 0; i < 25; ++i) seen |= std::uint32_t{1} << c[i];
  bool ok = seen == 0x3FFFFFEu;
  for (int r = 0; r < 5; ++r) {
    ok &= c[5 * r] + c[5 * r + 1] + c[5 * r + 2] + c[5 * r + 3] + c[5 * r + 4] == 65;
    ok &= c[r] + c[r + 5] + c[r + 10] + c[r + 15] + c[r + 20] == 65;
  }
  ok &= c[0] + c[6] + c[12] + c[18] + c[24] == 65;
  ok &= c[4] + c[8] + c[12] + c[16] + c[20] == 65;
  return ok;
}

// Empty when the cells hold 1 to 25 once and every line sums to 65, otherwise
// the first thing wrong.
std::string SquareFault(const std::uint8_t* c) {
  std::uint32_t seen = 0;
  for (int i = 0; i < 25; ++i) {
    const std::uint32_t bit = std::uint32_t{1} << c[i];
    if (seen & bit) return "the value " + std::to_string(c[i]) + " appears twice";
    seen |= bit;
  }
  int d1 = 0, d2 = 0;
  for (int r = 0; r < 5; ++r) {
    int row = 0, column = 0;
    for (int k = 0; k < 5; ++k) row += c[5 * r + k], column += c[5 * k + r];
    if (row != 65) return "row " + std::to_string(r + 1) + " sums to " + std::to_string(row);
    if (column != 65)
      return "column " + std::to_string(r + 1) + " sums to " + std::to_string(column);
    d1 += c[6 * r], d2 += c[4 * r + 4];
  }
  if (d1 != 65) return "the diagonal from top left sums to " + std::to_string(d1);
  if (d2 != 65) return "the diagonal from top right sums to " + std::to_string(d2);
  return {};
}

}  // namespace

bool ParseOneRecord(const char* begin, const char* end, ParsedRecord& r) {
  if (end - begin < 2 || end - begin > 79) return false;
  char padded[80 + kRecordScanLimit] = {};
  std::memcpy(padded, begin, static_cast<std::size_t>(end - begin));
  Scanned scanned;
  const char* next = ScanRecord(padded, r.cells, r.count, scanned);
  return next == padded + (end - begin) && IsMagic(r.cells);
}

RecordsChecker::RecordsChecker(OnCenter onCenter) : onCenter_(std::move(onCenter)) {
  // Address space only: the pages are touched as records arrive, so memory in
  // use follows the largest center read.
  keys_.reserve(std::size_t{1} << 25);
  lengths_.reserve(std::size_t{1} << 25);
}

const char* RecordsChecker::Check(const char* begin, const char* end, bool last) {
  const char* p = begin;
  ParsedRecord r;
  Scanned scanned;
  while (p != end) {
    const char* next = ScanRecord(p, r.cells, r.count, scanned);
    if (next == nullptr) {
      if (scanned.at >= end) {
        if (!last) return p;
        Fail(records_ + 1, offset_,
             "torn last record: the file ends " + std::to_string(end - p) +
                 " bytes into it, without its CR LF");
        return nullptr;
      }
      Fail(records_ + 1, offset_ + (scanned.at - p), Describe(scanned));
      return nullptr;
    }
    if (!Accept(r, static_cast<std::size_t>(next - p))) return nullptr;
    p = next;
  }
  if (!last) return p;
  if (records_ == 0) {
    Fail(1, 0, "the file is empty: it holds no records");
    return nullptr;
  }
  return EndCenter() ? p : nullptr;
}

bool RecordsChecker::Accept(const ParsedRecord& r, std::size_t length) {
  const std::int64_t line = records_ + 1;
  if (!IsMagic(r.cells)) return Fail(line, offset_, SquareFault(r.cells));
  const int center = r.cells[12];
  if (center < center_)
    return Fail(line, offset_,
                "center " + std::to_string(center) + " follows center " + std::to_string(center_) +
                    ": centers must ascend");
  if (center != center_) {
    if (center_ != 0 && !EndCenter()) return false;
    center_ = center;
    centerFirstLine_ = line;
    centerOffset_ = offset_;
  }
  const std::uint64_t expected = keys_.size() + 1;
  if (r.count != expected) {
    std::string what =
        "count " + std::to_string(r.count) + ", expected " + std::to_string(expected);
    if (expected == 1) what += " (the first square of center " + std::to_string(center) + ")";
    return Fail(line, offset_, what);
  }
  if (keys_.size() == keys_.capacity() && pending_.valid()) pending_.get();  // it may move
  keys_.push_back(CanonicalForm(r.cells) | Key{keys_.size()});
  if (keys_.size() - (runEnds_.empty() ? 0 : runEnds_.back()) == kRunKeys) SortRun(keys_.size());
  lengths_.push_back(static_cast<std::uint8_t>(length));
  ++records_;
  offset_ += static_cast<std::int64_t>(length);
  return true;
}

bool RecordsChecker::EndCenter() {
  Fault repeat;
  if (FindRepeat(repeat)) {
    fault_ = repeat;
    return false;
  }
  onCenter_(center_, static_cast<std::int64_t>(keys_.size()));
  keys_.clear();
  lengths_.clear();
  runEnds_.clear();
  return true;
}

void RecordsChecker::SortRun(std::size_t end) {
  if (pending_.valid()) pending_.get();
  const std::size_t begin = runEnds_.empty() ? 0 : runEnds_.back();
  runEnds_.push_back(end);
  Key* keys = keys_.data();
  pending_ =
      std::async(std::launch::async, [keys, begin, end] { std::sort(keys + begin, keys + end); });
}

// Equal canonical forms meet, the earlier record first, when the sorted runs
// are merged. The fault is the earliest record that repeats an earlier one.
bool RecordsChecker::FindRepeat(Fault& repeat) {
  if (keys_.size() > (runEnds_.empty() ? 0 : runEnds_.back())) SortRun(keys_.size());
  if (pending_.valid()) pending_.get();
  std::uint64_t first = 0, later = UINT64_MAX;
  Key form = ~Key{0};
  std::uint64_t formFirst = 0;
  const auto take = [&](Key k) {
    const auto place = static_cast<std::uint64_t>(k & kPlaceMask);
    if ((k >> kPlaceBits) != form) {
      form = k >> kPlaceBits;
      formFirst = place;
    } else if (place < later) {
      later = place;
      first = formFirst;
    }
  };
  if (runEnds_.size() <= 1) {
    for (const Key k : keys_) take(k);
  } else {
    // A heap of the runs' heads, least first.
    struct Head {
      Key key;
      std::size_t at, end;  // the key's index, and its run's end
      bool operator>(const Head& o) const { return key > o.key; }
    };
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    std::size_t begin = 0;
    for (const std::size_t end : runEnds_) {
      if (begin < end) heads.push({keys_[begin], begin, end});
      begin = end;
    }
    while (!heads.empty()) {
      Head h = heads.top();
      heads.pop();
      take(h.key);
      if (++h.at < h.end) {
        h.key = keys_[h.at];
        heads.push(h);
      }
    }
  }
  if (later == UINT64_MAX) return false;
  std::int64_t offset = centerOffset_;
  for (std::uint64_t i = 0; i < later; ++i) offset += lengths_[i];
  repeat.line = centerFirstLine_ + static_cast<std::int64_t>(later);
  repeat.offset = offset;
  repeat.what = "the square is the one at line " +
                std::to_string(centerFirstLine_ + static_cast<std::int64_t>(first)) +
                ", or a rotation or reflection of it";
  return true;
}

// A fault at `line`: an earlier record of the center that repeats another comes
// first, so the center's records so far are searched for one before it is told.
bool RecordsChecker::Fail(std::int64_t line, std::int64_t offset, std::string what) {
  if (!keys_.empty() && FindRepeat(fault_)) return false;
  fault_ = {line, offset, std::move(what)};
  return false;
}

}  // namespace ferolin::verify
