// The search of one center value, step for step as the algorithm is defined:
// the line-triple walk, the three arrangement schedules with their row tests,
// and the completion. It is the reference that fixes which squares are found
// and in what order.
//
// OnSquare is called as onSquare(const LiteralState&) for every square, after
// FoundCount has been raised; all 25 Cells hold the square during the call.
// Poll is called as poll() once per admitted triple, before the triple is
// searched: the safe point. Returning true stops the search there.
#pragma once

#include <array>
#include <cstdint>

#include "engine/arrangement_schedules.h"
#include "engine/search_state.h"
#include "engine/search_types.h"

namespace ferolin {

// The search state with what only the literal walk uses.
struct LiteralState : SearchState {
  // Index 0 of each array is unused; PlaceAscending reads indices 1 to 4.
  std::int32_t DiagAValues[5], DiagBValues[5], MidColumnValues[5];  // values 1..4 (index 1..4)
  // LinesMask holds the values on both diagonals and the middle column; FreeMask holds every other
  // value up to MaxValue.
  ValueMask LinesMask, FreeMask;
  // FreeMin and FreeMin2 are the two smallest free values; FreeMax and FreeMax2 are the two
  // largest.
  std::int32_t FreeMin, FreeMin2, FreeMax, FreeMax2;
  // PairMin and PairMax bound any sum of two free values; TripleLow and TripleHigh bound three
  // filled cells of a row whose other two cells take free values.
  std::int32_t PairMin, PairMax, TripleLow, TripleHigh;
  std::int32_t MidColumnArrangement;
  std::int64_t CompletionRuns;  // arrangements handed to the completion (a statistic)
  // Completion scratch.
  std::int32_t MiddlePairSum;
  // Index into the tables' RowTuples for the middle row being tried.
  std::int32_t MidRowIndex;
  // PlacedMask adds the middle row's values to LinesMask; RingMask further adds the four values
  // chosen by OuterRowWalk.
  ValueMask PlacedMask, RingMask;
};

namespace literal {

// The rows' filled cells are columns 0, 2 and 4 in rows 0 and 4, and columns 1 to 3 in rows 1 and
// 3; any row other than 0, 1 or 3 is summed as row 4.
inline std::int32_t RowTriple(const std::int32_t* c, int row) {
  switch (row) {
    case 0:
      return c[0] + c[2] + c[4];
    case 1:
      return c[6] + c[7] + c[8];
    case 3:
      return c[16] + c[17] + c[18];
    default:
      return c[20] + c[22] + c[24];
  }
}

// A negative first slot marks a schedule step with no exchange.
inline void Exchange(std::int32_t* c, const std::array<int, 4>& slots, SlotExchange x) {
  if (x.a < 0) return;
  const std::int32_t t = c[slots[x.a]];
  c[slots[x.a]] = c[slots[x.b]];
  c[slots[x.b]] = t;
}

// Each schedule's exchanges step from one arrangement to the next, so the slots must start
// ascending; the loops in Arrange re-place values before each schedule for this reason.
inline void PlaceAscending(std::int32_t* c, const std::array<int, 4>& slots,
                           const std::int32_t* values) {
  for (int k = 0; k < 4; ++k) c[slots[k]] = values[k + 1];
}

template <class OnSquare>
inline void OuterColumnWalk(LiteralState& s, OnSquare& onSquare) {
  std::int32_t* c = s.Cells;
  const std::int32_t lo = s.FreeMin, hi = s.FreeMax;
  const ValueMask ring = s.RingMask;
  auto free = [&](std::int32_t v) { return v >= lo && v <= hi && !((ring >> v) & 1u); };
  // Cell 5 starts at the largest free value and falls by one per step. Each of the other three
  // cells follows from a line sum, so one rises and the next falls in turn, keeping all three
  // lines at MagicSum.
  c[5] = hi;                                       // Cell(1,0)
  c[15] = MagicSum - c[0] - c[5] - c[10] - c[20];  // Cell(3,0), column 0
  c[9] = MagicSum - c[5] - c[6] - c[7] - c[8];     // Cell(1,4), row 1
  c[19] = MagicSum - c[4] - c[9] - c[14] - c[24];  // Cell(3,4), column 4
  while (c[5] >= lo) {
    // A square is counted only when all four values are free, inside FreeMin..FreeMax, and
    // pairwise distinct.
    if (!((ring >> c[5]) & 1u) && free(c[15]) && free(c[9]) && free(c[19]) && c[15] != c[5] &&
        c[5] != c[9] && c[5] != c[19] && c[15] != c[9] && c[15] != c[19] && c[9] != c[19]) {
      ++s.FoundCount;
      onSquare(static_cast<const LiteralState&>(s));
    }
    --c[5], ++c[15], ++c[9], --c[19];
  }
}

template <class OnSquare>
inline void OuterRowWalk(LiteralState& s, OnSquare& onSquare) {
  std::int32_t* c = s.Cells;
  const std::int32_t lo = s.FreeMin, hi = s.FreeMax;
  const ValueMask placed = s.PlacedMask;
  auto free = [&](std::int32_t v) { return v >= lo && v <= hi && !((placed >> v) & 1u); };
  // Cell 1 rises from the smallest free value. Cells 3, 21 and 23 follow from row 0, column 1 and
  // row 4.
  c[1] = lo;                                         // Cell(0,1)
  c[3] = MagicSum - c[0] - c[1] - c[2] - c[4];       // Cell(0,3), row 0
  c[21] = MagicSum - c[1] - c[6] - c[11] - c[16];    // Cell(4,1), column 1
  c[23] = MagicSum - c[20] - c[21] - c[22] - c[24];  // Cell(4,3), row 4
  while (c[1] <= hi) {
    if (!((placed >> c[1]) & 1u) && free(c[3]) && free(c[21]) && free(c[23]) && c[3] != c[1] &&
        c[1] != c[21] && c[1] != c[23] && c[3] != c[21] && c[3] != c[23] && c[21] != c[23]) {
      // The four values are reserved, so the column walk cannot reuse them.
      s.RingMask = placed | Bit(c[1]) | Bit(c[3]) | Bit(c[21]) | Bit(c[23]);
      OuterColumnWalk(s, onSquare);
    }
    ++c[1], --c[3], --c[21], ++c[23];
  }
}

template <class OnSquare>
inline void Complete(LiteralState& s, OnSquare& onSquare) {
  std::int32_t* c = s.Cells;
  const LineTables& t = s.Tables;
  ++s.CompletionRuns;
  // The middle row's tuple must reach this sum. Its cells take free values, so any sum outside
  // PairMin..PairMax has no tuple.
  s.MiddlePairSum =
      MagicSum + c[0] + c[4] + c[20] + c[24] - c[6] - c[7] - c[8] - c[12] - c[16] - c[17] - c[18];
  if (s.MiddlePairSum < s.PairMin || s.MiddlePairSum > s.PairMax) return;
  const ValueMask cb = t.CenterBit;
  const ValueMask ma = t.CenterLineMask[s.DiagA], mb = t.CenterLineMask[s.DiagB],
                  mm = t.CenterLineMask[s.MidColumn];
  const std::int32_t last = t.PairRange[s.MiddlePairSum][1];
  for (s.MidRowIndex = t.PairRange[s.MiddlePairSum][0]; s.MidRowIndex <= last; ++s.MidRowIndex) {
    const ValueMask m = t.RowTupleMask[s.MidRowIndex];
    // The tuple may share only the center value with each of the three lines.
    if ((m & ma) != cb || (m & mb) != cb || (m & mm) != cb) continue;
    const std::int32_t* x = t.RowTuples[s.MidRowIndex];
    c[11] = x[1], c[13] = x[2], c[10] = x[3], c[14] = x[4];
    s.PlacedMask = m | s.LinesMask;
    OuterRowWalk(s, onSquare);
  }
}

template <class OnSquare>
inline void Arrange(LiteralState& s, std::int32_t diagonalPasses, OnSquare& onSquare) {
  std::int32_t* c = s.Cells;
  for (std::int32_t pa = 0; pa < diagonalPasses; ++pa) {
    Exchange(c, DiagASlotCells, DiagonalSchedule[pa]);
    PlaceAscending(c, DiagBSlotCells, s.DiagBValues);
    for (int pb = 0; pb < 12; ++pb) {
      Exchange(c, DiagBSlotCells, DiagonalSchedule[pb]);
      PlaceAscending(c, MidColumnSlotCells, s.MidColumnValues);
      for (s.MidColumnArrangement = 0; s.MidColumnArrangement < 24; ++s.MidColumnArrangement) {
        const MidColumnStep& step = MidColumnSchedule[s.MidColumnArrangement];
        Exchange(c, MidColumnSlotCells, step.exchange);
        bool pass = true;
        for (std::int8_t row : step.rows) {
          // A negative entry ends the step's list of rows to test.
          if (row < 0) break;
          const std::int32_t sum = RowTriple(c, row);
          // Example: if PairMax is 45, a row whose three filled cells sum below MagicSum − 45
          // cannot be finished with two free values.
          if (sum < s.TripleLow || sum > s.TripleHigh) {
            pass = false;
            break;
          }
        }
        if (pass) Complete(s, onSquare);
      }
    }
  }
}

inline void TripleStep(LiteralState& s) {
  const LineTables& t = s.Tables;
  for (int k = 1; k <= 4; ++k) s.MidColumnValues[k] = t.CenterLines[s.MidColumn][k];
  s.LinesMask =
      t.CenterLineMask[s.DiagA] | t.CenterLineMask[s.DiagB] | t.CenterLineMask[s.MidColumn];
  // Because LinesMask lies inside FullMask, XOR leaves exactly the values not on the three lines.
  s.FreeMask = s.LinesMask ^ FullMask;
  s.FreeMin = s.FreeMax = s.FreeMin2 = s.FreeMax2 = 0;
  ValueMask scan = s.FreeMask;
  for (std::int32_t v = 1; v <= MaxValue; ++v) {
    // Shifting before the test makes bit v the one checked at value v; bit 0 is skipped.
    scan >>= 1;
    if (!(scan & 1u)) continue;
    if (s.FreeMin == 0 && s.FreeMin2 == 0)
      s.FreeMin = v;
    else if (s.FreeMin != 0 && s.FreeMin2 == 0)
      s.FreeMin2 = v;
    // Example: for free values 2, 5, …, 21, 24, this gives FreeMin 2, FreeMin2 5, FreeMax2 21 and
    // FreeMax 24, so PairMin is 7 and PairMax is 45.
    s.FreeMax2 = s.FreeMax;
    s.FreeMax = v;
  }
  s.PairMin = s.FreeMin + s.FreeMin2;
  s.PairMax = s.FreeMax + s.FreeMax2;
  s.TripleLow = MagicSum - s.PairMax;
  s.TripleHigh = MagicSum - s.PairMin;
  PlaceAscending(s.Cells, DiagASlotCells, s.DiagAValues);
}

}  // namespace literal

// Searches the DiagA range of the prepared center value. FoundCount counts from 0.
template <class OnSquare, class Poll>
SearchOutcome LiteralSearch(LiteralState& s, DiagARange range, std::int32_t diagonalPasses,
                            OnSquare&& onSquare, Poll&& poll) {
  const LineTables& t = s.Tables;
  const ValueMask cb = t.CenterBit;
  // A bound of zero or less means the table's first or last center line.
  const std::int32_t first = range.first > 0 ? range.first : t.FirstCenterLine;
  const std::int32_t last = range.last > 0 ? range.last : t.LastCenterLine;
  SearchOutcome out;
  s.FoundCount = 0;
  for (s.DiagA = first; s.DiagA <= last; ++s.DiagA) {
    const ValueMask ma = t.CenterLineMask[s.DiagA];
    for (int k = 1; k <= 4; ++k) s.DiagAValues[k] = t.CenterLines[s.DiagA][k];
    // Only DiagB indices below DiagA are taken, so each pair of diagonals is tried once.
    for (s.DiagB = t.FirstCenterLine; s.DiagB < s.DiagA; ++s.DiagB) {
      const ValueMask mb = t.CenterLineMask[s.DiagB];
      // Two lines through the center may share only the center value.
      if ((ma & mb) != cb) continue;
      for (int k = 1; k <= 4; ++k) s.DiagBValues[k] = t.CenterLines[s.DiagB][k];
      for (s.MidColumn = t.LastCenterLine; s.MidColumn >= t.FirstCenterLine; --s.MidColumn) {
        const ValueMask mm = t.CenterLineMask[s.MidColumn];
        if ((ma & mm) != cb || (mb & mm) != cb) continue;
        // On a stop, the unsearched triple is stored in the outcome, and FoundCount keeps the
        // squares found so far.
        if (poll()) {
          out.stopped = true;
          out.diagA = s.DiagA, out.diagB = s.DiagB, out.midColumn = s.MidColumn;
          return out;
        }
        literal::TripleStep(s);
        literal::Arrange(s, diagonalPasses, onSquare);
        ++out.triples;
      }
    }
  }
  return out;
}

}  // namespace ferolin
