#include "verify/records_check.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "verify/record_reader.h"
#include "verify/square_order.h"

namespace ferolin::verify {

namespace {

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

// Bit v for each value v, looked up rather than shifted.
struct ValueBits {
  std::uint32_t bit[32] = {};
  constexpr ValueBits() {
    for (int v = 0; v < 32; ++v) bit[v] = std::uint32_t{1} << v;
  }
};
constexpr ValueBits kValueBits;

// Whether the cells hold 1 to 25 once and every line sums to 65; the common
// case, tested without building a text. The cells are 1..25 already.
inline bool IsMagic(const std::uint8_t* c) {
  std::uint32_t seen[5] = {};
#pragma GCC unroll 5
  for (int r = 0; r < 5; ++r)
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) seen[k] |= kValueBits.bit[c[5 * r + k]];
  bool ok = (seen[0] | seen[1] | seen[2] | seen[3] | seen[4]) == 0x3FFFFFEu;
#pragma GCC unroll 5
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

// The published numbers of order-5 magic squares counted once up to rotation
// and reflection, per center value: 275,305,224 in all (the types table of a
// whole run, README.md "Types and positions", gives the same figures). Centers
// v and 26 - v have as many. Among them 48,544 are associative (all with
// center 13), 3,600 pandiagonal (144 for every center) and 16 ultramagic (with
// center 13).
constexpr std::int64_t kCenterSquares[14] = {
    0,          4'365'792,  5'464'716,  7'659'936,  7'835'348,  9'727'224,  10'403'516,
    12'067'524, 12'448'644, 13'890'160, 13'376'136, 15'735'272, 15'138'472, 19'079'744,
};
constexpr std::int64_t kAssociativeOf13 = 48'544, kPandiagonalPerCenter = 144, kUltramagicOf13 = 16;

// Squares of any of `types` (every square for 0) in a whole center with "all".
std::int64_t TypeSquares(int center, unsigned types) {
  if (types == 0) return WholeCenterSquares(center);
  const std::int64_t associative = center == 13 ? kAssociativeOf13 : 0;
  const std::int64_t ultramagic = center == 13 ? kUltramagicOf13 : 0;
  const bool a = (types & kAssociative) != 0, p = (types & kPandiagonal) != 0;
  if (a && p) return associative + kPandiagonalPerCenter - ultramagic;
  if (a) return associative;  // ultramagic squares are associative
  if (p) return kPandiagonalPerCenter;
  return ultramagic;
}

// The same with "1/4", or -1 when not known. "1/4" writes the first three of
// the twelve diagonal passes; every square of the other nine is one of three
// images of a square of the first three, made by exchanging rows and columns 0
// and 4, or 0 and 1 and 3 and 4, or both: a quarter of every center's squares.
// Those exchanges keep a square associative, so a quarter of the associative
// ones too; they do not keep it pandiagonal, so how many pandiagonal or
// ultramagic squares a quarter holds is not known here.
std::int64_t QuarterTypeSquares(int center, unsigned types) {
  if (types == 0) return WholeCenterSquares(center) / 4;
  if ((types & kPandiagonal) == 0 && (types & kAssociative) != 0)
    return TypeSquares(center, types) / 4;
  return -1;
}

std::string Thousands(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "associative or pandiagonal" for type bits.
std::string EitherType(unsigned types) {
  std::string out;
  const char* names[3] = {"associative", "pandiagonal", "ultramagic"};
  for (int k = 0; k < 3; ++k)
    if (types & (1u << k)) {
      if (!out.empty()) out += " or ";
      out += names[k];
    }
  return out;
}

// What a square's types suggest of a file whose numbering skips.
std::string FilteredHint(const std::uint8_t* cells) {
  const unsigned types = TypesOf(cells);
  if (types == 0) return "";
  return "; the square is " + TypeNames(types) +
         ": a file written with --only keeps the whole run's numbering; check it with "
         "'ferolin-cli verify --only TYPES FILE'";
}

}  // namespace

std::string TypeNames(unsigned types) {
  std::string out;
  const char* names[3] = {"associative", "pandiagonal", "ultramagic"};
  for (int k = 0; k < 3; ++k)
    if (types & (1u << k)) {
      if (!out.empty()) out += ',';
      out += names[k];
    }
  return out;
}

std::int64_t WholeCenterSquares(int center) {
  if (center < 1 || center > 25) return 0;
  return kCenterSquares[center <= 13 ? center : 26 - center];
}

bool ParseOneRecord(const char* begin, const char* end, ParsedRecord& r) {
  if (end - begin < 2 || end - begin > 79) return false;
  char padded[80 + kRecordScanLimit] = {};
  std::memcpy(padded, begin, static_cast<std::size_t>(end - begin));
  Scanned scanned;
  const char* next = ScanRecord(padded, r.cells, r.count, scanned);
  return next == padded + (end - begin) && IsMagic(r.cells);
}

namespace {

std::atomic<RecordReading> gReading{RecordReading::Fastest};

detail::ReadBatchFn BatchReader() {
  static const detail::ReadBatchFn fastest = detail::BestReader();
  switch (gReading.load(std::memory_order_relaxed)) {
    case RecordReading::Bytewise:
      return nullptr;
    case RecordReading::Portable:
      return detail::PortableReader();
    case RecordReading::Fastest:
      break;
  }
  return fastest;
}

}  // namespace

void SetRecordReading(RecordReading how) { gReading.store(how, std::memory_order_relaxed); }

struct RecordsChecker::Lines : LineNumbers {};

RecordsChecker::RecordsChecker(OnCenter onCenter, unsigned onlyTypes)
    : onCenter_(std::move(onCenter)), onlyTypes_(onlyTypes), lines_(std::make_unique<Lines>()) {}

RecordsChecker::~RecordsChecker() = default;

const char* RecordsChecker::Check(const char* begin, const char* end, bool last) {
  const char* p = begin;
  ParsedRecord r;
  Scanned scanned;
  const detail::ReadBatchFn readBatch = BatchReader();
  detail::RecordBatch batch;
  while (p != end) {
    if (readBatch != nullptr) {
      const int n = readBatch(p, end, batch);
      for (int i = 0; i < n; ++i) {
        if (!Accept(batch.records[i], batch.lengths[i])) return nullptr;
        p += batch.lengths[i];
      }
      // A full batch: read on. Otherwise the next record (if any) is read byte by byte.
      if (n == detail::kBatchRecords) continue;
      if (p == end) break;
    }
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
    // A run with --only may find no square of its types; a file of every square is never empty.
    if (onlyTypes_ != 0) return p;
    Fail(1, 0, "the file is empty: it holds no records");
    return nullptr;
  }
  EndCenter();
  return p;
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
    if (center_ != 0) EndCenter();
    center_ = center;
    lines_->Make(center);
  }
  const auto count = [&] { return "count " + std::to_string(r.count); };
  if (onlyTypes_ == 0) {
    const std::uint64_t expected = static_cast<std::uint64_t>(centerRecords_) + 1;
    if (r.count != expected) {
      std::string what = count() + ", expected " + std::to_string(expected);
      if (expected == 1) what += " (the first square of center " + std::to_string(center) + ")";
      if (r.count > expected)
        what += ": the numbering skips " + std::to_string(r.count - expected) + " square" +
                (r.count - expected == 1 ? "" : "s") + FilteredHint(r.cells);
      return Fail(line, offset_, what);
    }
  } else {
    if (centerRecords_ > 0 && r.count <= lastCount_)
      return Fail(line, offset_,
                  count() + " after count " + std::to_string(lastCount_) +
                      " on the line before: the counts of a center ascend");
    if (r.count > WholeCenterSquares(center))
      return Fail(line, offset_,
                  count() + ": center " + std::to_string(center) + " has only " +
                      Thousands(WholeCenterSquares(center)) + " squares");
  }
  const Place place = PlaceOf(r.cells, *lines_);
  if (!place.InForm())
    return Fail(line, offset_,
                "the square is not in the form the search writes: it writes this square " +
                    std::string(Images::kNames[FormImage(r.cells, *lines_)]));
  if (centerRecords_ > 0 && place.key <= lastPlace_)
    return Fail(line, offset_,
                place.key == lastPlace_
                    ? "the square repeats the one on the line before"
                    : "out of the search's order: the square comes before the one on the line "
                      "before (squares exchanged, or one out of its place)");
  if (place.pass >= 3) {
    if (fileCount_ == Count::Quarter)
      return Fail(line, offset_,
                  "the square is of diagonal pass " + std::to_string(place.pass + 1) +
                      " of 12, which \"1/4\" does not search, but center " +
                      std::to_string(quarterCenter_) +
                      " is a whole center of \"1/4\": no run writes both");
    laterPass_ = true;
  }
  if (onlyTypes_ != 0 && (TypesOf(r.cells) & onlyTypes_) == 0) {
    std::string what = "the square is not " + EitherType(onlyTypes_);
    if (r.count == static_cast<std::uint64_t>(centerRecords_) + 1)
      what += " (and the numbering has no gap: a file of every square? check it without --only)";
    return Fail(line, offset_, what);
  }
  lastPlace_ = place.key;
  lastCount_ = r.count;
  ++centerRecords_;
  ++records_;
  offset_ += static_cast<std::int64_t>(length);
  return true;
}

void RecordsChecker::EndCenter() {
  CenterReport rep;
  rep.center = center_;
  rep.records = centerRecords_;
  rep.centerAll = WholeCenterSquares(center_);
  rep.centerQuarter = rep.centerAll / 4;
  rep.wholeAll = TypeSquares(center_, onlyTypes_);
  rep.wholeQuarter = QuarterTypeSquares(center_, onlyTypes_);
  if (laterPass_ || fileCount_ == Count::All)
    rep.count = Count::All;
  else if (fileCount_ == Count::Quarter)
    rep.count = Count::Quarter;
  if (rep.count != Count::Quarter && rep.records == rep.wholeAll) {
    rep.end = CenterEnd::Whole;
    rep.count = Count::All;
  } else if (rep.count != Count::All && rep.records == rep.wholeQuarter) {
    // With no square beyond the first three passes, a quarter's number of
    // distinct squares in the search's form is every square "1/4" writes.
    rep.end = CenterEnd::Whole;
    rep.count = Count::Quarter;
    if (fileCount_ == Count::Unknown) fileCount_ = Count::Quarter, quarterCenter_ = center_;
  } else if (rep.count != Count::All && rep.wholeQuarter < 0) {
    rep.end = CenterEnd::Unknown;
  } else {
    rep.end = CenterEnd::Incomplete;
  }
  if (laterPass_) fileCount_ = Count::All;
  onCenter_(rep);
  centerRecords_ = 0;
  lastCount_ = 0;
  lastPlace_ = 0;
  laterPass_ = false;
}

bool RecordsChecker::Fail(std::int64_t line, std::int64_t offset, std::string what) {
  fault_ = {line, offset, std::move(what)};
  return false;
}

}  // namespace ferolin::verify
