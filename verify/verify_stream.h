// Checks a whole records file read from a descriptor: one thread reads large
// blocks while the calling thread checks the one before, so the check keeps up
// with the disk (or with a decompressor writing into a pipe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "verify/records_check.h"

namespace ferolin::verify {

struct StreamResult {
  bool ok = false;        // every record whole and right, the file not empty
  Fault fault;            // the first fault, when the records are at fault
  std::string readError;  // the system's reason, when reading failed
  std::int64_t records = 0;
  std::int64_t bytes = 0;  // read and checked
};

inline constexpr std::size_t kDefaultBlockBytes = std::size_t{8} << 20;

// Reads `fd` to its end and checks it; onCenter gets each complete center in
// file order. `blockBytes` is the size of each read (at least kRecordScanLimit).
StreamResult VerifyStream(int fd, RecordsChecker::OnCenter onCenter,
                          std::size_t blockBytes = kDefaultBlockBytes);

}  // namespace ferolin::verify
