// The whole state of the search of one center value: the line tables, the
// working square, the current triple and the squares of the current pair of
// diagonal lines. One block of fixed-size fields, created zeroed (value-
// initialise it); the search allocates nothing.
#pragma once

#include <cstdint>

#include "engine/line_tables.h"
#include "engine/square_model.h"

namespace ferolin {

// The most squares the first three diagonal passes find for one (DiagA, DiagB)
// pair. Measured over all 25 centers: 4,082 (center 13, DiagA 240, DiagB 109);
// tests/slow checks the measure. Twice that leaves room.
inline constexpr int PairQuarterCapacity = 8192;

// What the search measures about itself, kept apart from the state it works
// in: read by the benchmark and the tests, never by the search.
struct SearchStats {
  // Arrangements the search hands to its completion, over every search call.
  std::int64_t PairedArrangements;
  // The most squares of one pair's first three passes in the last search call.
  std::int32_t LargestPairQuarter;
};

struct SearchState {
  std::int32_t CenterValue;
  std::int32_t FoundCount;  // squares found by the current search call
  std::int32_t Cells[25];

  LineTables Tables;

  // Current triple of CenterLines indices, and the schedule steps of the square
  // in Cells: diagonal pass, DiagB step, MidColumn step.
  std::int32_t DiagA, DiagB, MidColumn;
  std::int32_t Pass, DiagBStep, MidColumnStep;

  // Fast walk scratch, valid for the current triple: CornerReach[a][b] once bit b
  // of CornerReachKnown[a] is set (made when first asked).
  std::uint64_t CornerReach[64][64];
  std::uint64_t CornerReachKnown[64];

  // The squares of the first three passes of the current pair, 25 bytes each,
  // and the order keys of them and their images (engine/search.h).
  std::int32_t QuarterCount;
  std::uint8_t Quarter[PairQuarterCapacity][25];
  std::uint64_t Keys[4 * PairQuarterCapacity];

  // For making the squares of this center from those of its twin 26 - center
  // (engine/twin_search.h): TwinLine[i] is the twin's CenterLines index of the
  // complement of line i. Set by PrepareTwinLines.
  std::int16_t TwinLine[CenterLinesCapacity + 1];

  SearchStats Stats;
};

// Sets the center cell and rebuilds the tables for `center` (1..25).
inline void PrepareCenter(SearchState& s, std::int32_t center) {
  s.CenterValue = center;
  s.Cells[12] = center;
  PrepareLineTables(s.Tables, center);
}

}  // namespace ferolin
