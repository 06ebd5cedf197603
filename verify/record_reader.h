// A fast reader of whole records, for the records checker: it takes a record
// only when every byte of it is of the right form (a count of 1 to 8 digits,
// 25 cells of 1 to 25, each field followed by one space, then CR LF), reading
// the record as a whole rather than byte by byte. Anything else it leaves to
// the checker's byte-by-byte scanner, which tells the fault (or takes the rare
// right record it does not, such as a count of 9 digits).
#pragma once

#include <cstddef>
#include <cstdint>

#include "verify/records_check.h"

namespace ferolin::verify::detail {

// Records read at once before the checker takes them in order.
inline constexpr int kBatchRecords = 64;

// The reader reads this many bytes from a record's start: a record is at most
// 79 bytes, so its LF is among them.
inline constexpr std::size_t kReaderWindow = 96;

struct RecordBatch {
  ParsedRecord records[kBatchRecords];
  std::uint8_t lengths[kBatchRecords];
};

// Reads records from `p` on while they are of the right form, at most
// kBatchRecords, and only those that start more than kReaderWindow -
// kRecordScanLimit bytes before `end`; returns how many. As for
// RecordsChecker::Check, the kRecordScanLimit bytes from `end` on must be
// readable and hold 0, so no record read runs past `end`.
using ReadBatchFn = int (*)(const char* p, const char* end, RecordBatch& batch);

// The portable reader, and the best one for this processor (AVX2 when it has
// it, otherwise the portable one).
ReadBatchFn PortableReader();
ReadBatchFn BestReader();

#if defined(__x86_64__)
// The reader compiled for AVX2 (and popcnt): only for a processor that has them.
int ReadBatchAvx2(const char* p, const char* end, RecordBatch& batch);
#endif

}  // namespace ferolin::verify::detail
