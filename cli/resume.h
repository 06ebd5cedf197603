// Continuing an interrupted run in its own records file (--resume).
//
// FindResumePoint reads the file, without changing it, and decides where the
// run goes on. It reads every byte, in order, and keeps only records it has
// checked: each of the record form with a square of 1 to 25 that is magic,
// and each following the one before (the next square of its center, or
// square 1 of the next center), from square 1 of the run's first center and
// within the run's centers. The records kept end at the first line that is
// not such a record. What follows is the tail to cut (a torn record, the zero
// bytes a crash leaves, or anything without a whole record in it); a whole
// record after it (a hole or a damaged record inside the file) or a record
// out of order refuses the file, naming the line and its byte offset. The
// counts of the centers complete in the file come from the records read. The
// run then searches the interrupted center up to the last record's count
// without writing, and goes on only if the square it finds there is the
// file's (SameSquare); only then is the tail cut and the file continued.
//
// A file whose name ends in ".zst" is a zstd stream (cli/zstd_records.h): its
// frames are read from the start, each decompressed whole, and the records in
// them checked as above. The tail is what follows the last whole, sound frame
// (a torn frame after a crash or a full disk); the records kept must end
// where that frame ends. A sound frame after the tail refuses the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "worker/stats_tables.h"

namespace ferolin::cli {

struct ResumePoint {
  std::string refusal;  // not empty: the file is not this run's; it is left as it is (exit 2)
  // Not empty: the file cannot be used by this process: a place no output may
  // be, unreadable, unwritable, or a read failed (exit 1, as for a new run).
  std::string cannotWrite;

  bool exists = false;  // false: no file yet, the run starts it

  std::int64_t fileBytes = 0;
  std::int64_t keepBytes = 0;  // up to the end of the last whole record (compressed: frame)

  // A zstd stream: the decompressed bytes kept (keepBytes for a plain file),
  // and what the tail after the last whole frame is.
  bool compressed = false;
  std::int64_t keepPlainBytes = 0;
  std::string tailWhat;

  // The last whole record: its center, count, square and line. Count 0: the
  // file holds none (it is empty, or holds only a piece of the first record and
  // zero bytes), and the run starts from its first square after cutting it to 0.
  std::int32_t center = 0;
  std::int32_t count = 0;
  std::array<std::int32_t, 25> cells{};
  std::int64_t line = 0;

  // The result lines of the complete centers before `center`, from the file.
  std::vector<std::string> doneLines;

  // The first center to search.
  std::int32_t FirstCenter(std::int32_t from) const { return count > 0 ? center : from; }
};

// Looks at `path` for a run of centers from..to: the place by the rule every
// output follows (platform/output_place.h), then the file's records.
ResumePoint FindResumePoint(const std::string& path, std::int32_t from, std::int32_t to);

// The same on the file open (for reading) as `fd`, which `path` names in the
// messages; reads with pread, so the descriptor's offset is left as it is.
ResumePoint FindResumePoint(int fd, const std::string& path, std::int32_t from, std::int32_t to);

// The line said on stderr when the file is continued after cutting its tail;
// empty when nothing is cut.
std::string CutNotice(const std::string& path, const ResumePoint& point);

// Whether the run's square number `point.count` of `point.center` is the file's last.
bool SameSquare(const ResumePoint& point, const std::int32_t* cells);

// The refusal when the run's square there differs, or the center has fewer squares.
std::string NotThisRun(const std::string& path, const ResumePoint& point,
                       std::int32_t squaresFound);

// For --stats and --positions with --resume: counts the records the file keeps
// (its first point.keepBytes bytes) into `tables`, so the tables of the
// resumed run are those of a whole one. Every center before point.center is
// finished in `tables`; the records of point.center stay in tables.center(),
// where the search adds the squares after them. Returns an empty string or the
// reason it could not.
std::string CountKeptRecords(const std::string& path, const ResumePoint& point, RunTables& tables);
std::string CountKeptRecords(int fd, const std::string& path, const ResumePoint& point,
                               RunTables& tables);

// The result line of a center.
std::string ResultLine(std::int32_t center, std::int64_t squares);

}  // namespace ferolin::cli
