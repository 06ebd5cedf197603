// The per-center line tables: every 4-value completion of a line through the
// center (CenterLines), every ordered middle-row tuple (RowTuples), and the
// stretch of RowTuples for each inner pair sum (PairRange). Index 0 is never
// filled; an empty range is first = last = 0. The entry order is binding: it
// fixes the order in which squares are found.
#pragma once

#include <cstdint>

#include "engine/square_model.h"

namespace ferolin {

inline constexpr int CenterLinesCapacity = 302;
inline constexpr int RowTuplesCapacity = 7248;
inline constexpr int MaxPairSum = 49;

struct LineTables {
  std::int32_t CenterValue;
  ValueMask CenterBit;
  std::int32_t EntryCount;  // scratch of the build

  std::int32_t CenterLines[CenterLinesCapacity + 1][5];
  ValueMask CenterLineMask[CenterLinesCapacity + 1];
  std::int32_t FirstCenterLine;
  std::int32_t LastCenterLine;

  std::int32_t RowTuples[RowTuplesCapacity + 1][5];
  ValueMask RowTupleMask[RowTuplesCapacity + 1];
  std::int32_t PairRange[MaxPairSum + 1][2];  // [sum][0] = first, [sum][1] = last

  // The CenterLines index of the line whose three smallest values other than
  // the center are w1 < w2 < w3: LineByLowValues[w1][w2][w3], 0 for none.
  std::int16_t LineByLowValues[MaxValue + 1][MaxValue + 1][MaxValue + 1];
};

// The CenterLines index of the line through the center holding the four values
// of `values` (a mask of four values other than the center).
inline std::int32_t LineOfValues(const LineTables& t, ValueMask values) {
  const std::int32_t w1 = __builtin_ctz(values);
  values &= values - 1;
  const std::int32_t w2 = __builtin_ctz(values);
  values &= values - 1;
  return t.LineByLowValues[w1][w2][__builtin_ctz(values)];
}

// Calls f(w1, w2, w3, w4) for every line through `center` (its other four
// values, ascending) in the order of CenterLines.
template <class F>
void ForEachCenterLine(std::int32_t center, F&& f) {
  // Ascending w1 < w2 < w3 < w4 in lexicographic order; the same entries as the
  // 25^4 scan with its tests, without examining the impossible combinations.
  for (std::int32_t w1 = 1; w1 <= MaxValue; ++w1) {
    if (w1 == center) continue;
    for (std::int32_t w2 = w1 + 1; w2 <= MaxValue; ++w2) {
      if (w2 == center) continue;
      for (std::int32_t w3 = w2 + 1; w3 <= MaxValue; ++w3) {
        if (w3 == center) continue;
        const std::int32_t w4 = MagicSum - center - w1 - w2 - w3;
        if (w4 <= w3 || w4 > MaxValue || w4 == center) continue;
        f(w1, w2, w3, w4);
      }
    }
  }
}

// Rebuilds all three tables for `center` (1..25) over whatever an earlier
// center left. `t` must have been created zeroed.
void PrepareLineTables(LineTables& t, std::int32_t center);

}  // namespace ferolin
