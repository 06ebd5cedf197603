// An independent check of a records file: it knows only the file's format, and
// shares no code with the search, its unit plan or the record formatter, so a
// fault in them cannot hide itself.
//
// A records file is a sequence of lines, each `<count>` and 25 cells, every
// field a decimal number without leading zeros followed by one space, then
// CR LF; no other byte. The checker asks of every record that:
//   - its bytes are exactly of that form (a count below 10^9, cells 1 to 25);
//   - its cells hold 1 to 25 once, and every row, column and main diagonal sums
//     to 65;
//   - its center (cell 13, field 14) is the one of the line before, or a
//     higher one (centers ascend), and its count is 1 for the first record of a
//     center and one more than the line before's otherwise;
//   - no earlier record of its center is the same square, or one of its
//     rotations or reflections.
// It stops at the first fault.
//
// The last test keeps 16 bytes per record of the center being read (a
// canonical form and the record's place) plus its length, one byte: the
// largest center, 13, has 19,079,744 squares, so the checker holds at most
// about 17 x 19,079,744 bytes = 324 MB, whatever the file's size. The keys are
// sorted in runs of about a million on another thread while the records are
// read, and the runs merged when the center ends: equal forms meet there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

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

class RecordsChecker {
 public:
  // Called once a center is complete and checked (its last record read and no
  // two of its squares equal up to rotation and reflection).
  using OnCenter = std::function<void(int center, std::int64_t squares)>;

  explicit RecordsChecker(OnCenter onCenter);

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
  bool Accept(const ParsedRecord& r, std::size_t length);
  bool EndCenter();
  bool FindRepeat(Fault& repeat);
  void SortRun(std::size_t end);  // sorts keys_ from the last run's end to `end`
  bool Fail(std::int64_t line, std::int64_t offset, std::string what);

  OnCenter onCenter_;
  std::int64_t records_ = 0;  // whole records checked
  std::int64_t offset_ = 0;   // file offset of the next record

  int center_ = 0;  // center of the records being read (0 before the first)
  std::int64_t centerFirstLine_ = 0;
  std::int64_t centerOffset_ = 0;
  // Per record of the current center: canonical form << 53 | place in the
  // center, and the record's length.
  std::vector<unsigned __int128> keys_;
  std::vector<std::uint8_t> lengths_;
  // Runs of keys_ sorted, or being sorted, on another thread while records are
  // read: each run ends at one of runEnds_; pending_ is the one being sorted.
  std::vector<std::size_t> runEnds_;
  std::future<void> pending_;

  Fault fault_;
};

}  // namespace ferolin::verify
