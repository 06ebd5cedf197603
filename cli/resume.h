// Continuing an interrupted run in its own records file (--resume).
//
// FindResumePoint reads the file, without changing it, and decides where the
// run goes on: after its last whole record (a torn or garbage tail, such as a
// partial record or the zero bytes a crash can leave, is to be cut), with the
// counts of the centers already complete taken from the file itself (their
// boundaries found by binary search over byte offsets), not searched again.
// It refuses a file that cannot be a prefix of this run's stream: one that
// does not begin with square 1 of the run's first center, whose centers do not
// follow one another from there, whose last record is of a center outside the
// run, or where a center's records do not span the bytes their count gives
// (a record's length follows from its count: its cells always take 66 bytes). The run then searches
// the interrupted center up to the last record's count without writing, and goes on only if the
// square it finds there is the file's (SameSquare); only then is the tail cut and the file
// continued.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "worker/stats_tables.h"

namespace ferolin::cli {

struct ResumePoint {
  std::string refusal;      // not empty: the file is not this run's; it is left as it is
  std::string cannotWrite;  // not empty: the file may not be written by this process

  bool exists = false;  // false: no file yet, the run starts it
  // The file holds no whole record (empty, or only a piece of the first record
  // and zero bytes): the run starts from its first square, after cutting to 0.
  bool fromStart = false;

  std::int64_t fileBytes = 0;
  std::int64_t keepBytes = 0;  // up to the end of the last whole record

  // The last whole record: its center, count, square and line.
  std::int32_t center = 0;
  std::int32_t count = 0;
  std::array<std::int32_t, 25> cells{};
  std::int64_t line = 0;

  // The result lines of the complete centers before `center`, from the file.
  std::vector<std::string> doneLines;

  // The first center to search, and the squares of `c` already in the file.
  std::int32_t FirstCenter(std::int32_t from) const { return count > 0 ? center : from; }
  std::int32_t SquaresKept(std::int32_t c) const { return c == center ? count : 0; }
};

// Looks at the file open as `fd` (named `path` in messages; opened and locked
// by the run, so nothing else changes it meanwhile) for a run of centers
// from..to. Only reads it.
ResumePoint FindResumePoint(int fd, const std::string& path, std::int32_t from, std::int32_t to);

// The same for the file at `path`, opened for reading here (no lock).
ResumePoint FindResumePoint(const std::string& path, std::int32_t from, std::int32_t to);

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
// The file is read through `fd` (named `path` in messages) from its start.
std::string CountKeptRecords(int fd, const std::string& path, const ResumePoint& point,
                             RunTables& tables);

// The result line of a center.
std::string ResultLine(std::int32_t center, std::int64_t squares);

}  // namespace ferolin::cli
