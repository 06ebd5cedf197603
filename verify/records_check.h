// An independent check of a records file: it knows the file's format, the form
// and the order in which the search writes squares, and the published counts;
// it shares no code with the search, its unit plan or the record formatter, so
// a fault in them cannot hide itself.
//
// A records file is a sequence of lines, each `<count>` and 25 cells, every
// field a decimal number without leading zeros followed by one space, then
// CR LF; no other byte. The checker asks of every record that:
//   - its bytes are exactly of that form (a count below 10^9, cells 1 to 25);
//   - its cells hold 1 to 25 once, and every row, column and main diagonal sums
//     to 65;
//   - its center (cell 13, field 14) is the one of the line before, or a
//     higher one (centers ascend), and its count is 1 for the first record of a
//     center and one more than the line before's otherwise (with a type filter:
//     the counts of the whole run, ascending, at most the center's total);
//   - the square is in the one of its eight rotations and reflections that the
//     search writes (square_order.h), and with "1/4" in one of the first three
//     diagonal passes;
//   - its place in the search's order comes strictly after the place of the
//     record before it in the same center (so no square is repeated, in any of
//     its forms, and none is out of place);
//   - with a type filter, the square is of one of the types.
// It stops at the first fault. When a center ends, it tells whether the center
// is whole: its records number the center's published total (or a quarter of
// it with "1/4"). Since every record is a distinct square of the center in the
// search's form and order, a whole center is then exactly what a run writes.
//
// Memory: a few hundred bytes of state and a 35 KB table of the current
// center's lines, whatever the file's size; nothing per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ferolin::verify {

// A record is at most 79 bytes; the scanner reads at most this many bytes of a
// record before it has either finished it or found a fault.
inline constexpr std::size_t kRecordScanLimit = 88;

struct Fault {
  std::int64_t line = 0;    // 1-based line of the faulty record
  std::int64_t offset = 0;  // 0-based byte offset in the file (see Check)
  std::string what;
};

struct ParsedRecord {
  std::uint32_t count = 0;
  std::uint8_t cells[25] = {};
};

// Whether [begin, end) is exactly one record of the right form whose square
// holds 1 to 25 once, with every line summing to 65; fills `r` if so.
bool ParseOneRecord(const char* begin, const char* end, ParsedRecord& r);

// How the checker reads records: byte by byte only, or whole records at once
// (in portable code, or the fastest way this processor has: AVX2 when it has
// it) with any record not of the right form left to the byte-by-byte reading,
// which tells its fault. The same records pass and the same faults are told
// either way; Fastest unless set.
enum class RecordReading { Bytewise, Portable, Fastest };

// For every checker's Check from now on, in any thread.
void SetRecordReading(RecordReading how);

// Type bits of a square, as --only names them.
inline constexpr unsigned kAssociative = 1, kPandiagonal = 2, kUltramagic = 4;

// "associative,pandiagonal" for type bits.
std::string TypeNames(unsigned types);

// Which search a file (or a center of it) comes from.
enum class Count { Unknown, All, Quarter };

// How a center of the file ended.
enum class CenterEnd {
  Whole,       // every square of the center (of the types checked) is there
  Incomplete,  // fewer than a whole center holds
  Unknown,     // right as far as it goes; whether it is whole cannot be told
};

struct CenterReport {
  int center = 0;
  std::int64_t records = 0;  // records of the center in the file
  CenterEnd end = CenterEnd::Whole;
  Count count = Count::Unknown;  // the search the center was written by, as far as it shows
  // Squares (of the types checked) in a whole center with "all" and with
  // "1/4"; -1 when not known.
  std::int64_t wholeAll = 0, wholeQuarter = 0;
  // Squares of the whole center with each count, whatever the types checked.
  std::int64_t centerAll = 0, centerQuarter = 0;
};

// The published number of squares with a center (1..25), once up to rotation
// and reflection: with "all", and the quarter of it that "1/4" writes.
std::int64_t WholeCenterSquares(int center);

class RecordsChecker {
 public:
  using OnCenter = std::function<void(const CenterReport&)>;

  // `onlyTypes`: the file was written with --only of these types (0: every
  // square). onCenter is told each center once its end has been read.
  explicit RecordsChecker(OnCenter onCenter, unsigned onlyTypes = 0);
  ~RecordsChecker();
  RecordsChecker(const RecordsChecker&) = delete;
  RecordsChecker& operator=(const RecordsChecker&) = delete;

  // Checks the whole records in [begin, end), the next bytes of the file.
  // The kRecordScanLimit bytes from `end` on must be readable and hold 0 (no
  // record holds a 0 byte, so the scanner stops there). When `last` is false,
  // returns where the first incomplete record starts: the caller passes those
  // bytes again in front of the next ones. When `last` is true (the file ends
  // at `end`), checks the end of the file too. Returns nullptr at the first
  // fault; fault() then says what it is.
  const char* Check(const char* begin, const char* end, bool last);

  const Fault& fault() const { return fault_; }
  std::int64_t records() const { return records_; }

 private:
  struct Lines;
  bool Accept(const ParsedRecord& r, std::size_t length);
  void EndCenter();
  bool Fail(std::int64_t line, std::int64_t offset, std::string what);

  OnCenter onCenter_;
  unsigned onlyTypes_;
  std::unique_ptr<Lines> lines_;  // the current center's line numbers
  std::int64_t records_ = 0;      // whole records checked
  std::int64_t offset_ = 0;       // file offset of the next record

  Count fileCount_ = Count::Unknown;  // the search the file shows it comes from
  int quarterCenter_ = 0;             // a center whole with "1/4", which set fileCount_

  int center_ = 0;  // center of the records being read (0 before the first)
  std::int64_t centerRecords_ = 0;
  std::uint32_t lastCount_ = 0;
  std::uint64_t lastPlace_ = 0;  // order key of the center's last record
  bool laterPass_ = false;       // a record of the center lies beyond the first three passes

  Fault fault_;
};

}  // namespace ferolin::verify
