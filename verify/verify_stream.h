// Checks a whole records file read from a descriptor: one thread reads blocks
// while the calling thread checks the one before, so the check keeps up with
// the disk (or with a decompressor writing into a pipe). Each read takes what
// the input has at the time, so a fault is found as soon as its line arrives,
// also from a pipe that hands over a little at a time.
//
// A zstd stream (a file or a pipe whose first bytes are a zstd frame's magic
// number) is decompressed and its records checked as a plain file's; every
// frame's checksum (when it has one) and its end are checked too. A fault in
// the records is told at its place in the decompressed records, unless the
// frame that holds it is damaged: then the damaged frame is told. A file's
// frames that give their content size and fit a block are read whole and
// decompressed straight into blocks of their own by two more threads, two
// frames at a time beside the check (a whole run's file: 21 GB of records
// from 5.2 GB); a pipe, and a file from its first frame that does not, is
// decompressed as a stream on the reading thread, so that from a pipe each
// record is checked as soon as it arrives.
//
// Memory: three blocks of `blockBytes` (8 MB each by default: 24 MB of address
// space, of which only what the input fills is touched) and the checker's
// fixed state; nothing grows with the file. A zstd stream adds libzstd's
// decompression state (about 100 KB and the frames' window) and a 1 MiB input
// buffer; a file read frame by frame instead adds two more blocks, each block
// an input buffer of `blockBytes`, and a read buffer of `blockBytes` + 4 MiB
// (about 70 MB of address space by default, touched as far as the frames fill it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "verify/records_check.h"

namespace ferolin::verify {

struct StreamResult {
  bool ok = false;          // every record whole and right, read to the end
  Fault fault;              // the first fault, when the records are at fault
  std::string readError;    // the system's reason, when reading failed
  std::string memoryError;  // what could not be had: memory, a descriptor or a thread
  std::int64_t records = 0;
  std::int64_t bytes = 0;  // read and checked (decompressed bytes for a zstd stream)
  bool compressed = false;  // the input was a zstd stream
  // Not empty: a zstd frame is damaged, or the stream ends inside one (torn);
  // frameOffset is where that frame starts in the compressed input. The
  // records before it were checked and are right.
  std::string frameError;
  std::int64_t frameOffset = 0;
  std::int64_t framePlainStart = 0;  // where its records begin in the decompressed bytes
  bool tornFrame = false;  // the input ends inside the frame
};

inline constexpr std::size_t kDefaultBlockBytes = std::size_t{8} << 20;

// Reads `fd` to its end and checks it; onCenter gets each center in file order
// once its end is read. `blockBytes` is the most each read takes (at least
// kRecordScanLimit); `onlyTypes` as for RecordsChecker.
StreamResult VerifyStream(int fd, RecordsChecker::OnCenter onCenter,
                          std::size_t blockBytes = kDefaultBlockBytes, unsigned onlyTypes = 0);

}  // namespace ferolin::verify
