// Counts the admitted line triples without arranging them: cheap (well under a
// second per center), and the measure of progress through a center's search.
// CountPairTriples is the one count; the others are made from it.
#pragma once

#include <cstdint>

#include "engine/line_tables.h"

namespace ferolin {

// Calls onPair(diagA, diagB, triples) for every admitted (DiagA, DiagB) pair of
// DiagA firstDiagA..lastDiagA (CenterLines indices of `t`; an empty range has
// none), in the walk's order, with the number of its admitted triples (the
// MidColumn lines that share only the center with both); returns their sum.
template <class OnPair>
std::int64_t CountPairTriples(const LineTables& t, std::int32_t firstDiagA, std::int32_t lastDiagA,
                              OnPair&& onPair) {
  const ValueMask cb = t.CenterBit;
  std::int64_t total = 0;
  for (std::int32_t a = firstDiagA; a <= lastDiagA && a > 0; ++a) {
    const ValueMask ma = t.CenterLineMask[a];
    for (std::int32_t b = t.FirstCenterLine; b < a; ++b) {
      const ValueMask mb = t.CenterLineMask[b];
      if ((ma & mb) != cb) continue;
      std::int32_t n = 0;
      for (std::int32_t m = t.FirstCenterLine; m <= t.LastCenterLine; ++m) {
        const ValueMask mm = t.CenterLineMask[m];
        n += (ma & mm) == cb && (mb & mm) == cb;
      }
      onPair(a, b, n);
      total += n;
    }
  }
  return total;
}

// The admitted triples of DiagA firstDiagA..lastDiagA.
inline std::int64_t CountRangeTriples(const LineTables& t, std::int32_t firstDiagA,
                                      std::int32_t lastDiagA) {
  return CountPairTriples(t, firstDiagA, lastDiagA,
                          [](std::int32_t, std::int32_t, std::int32_t) {});
}

struct TripleCounts {
  std::int64_t total;
  std::int64_t diagonalPairs;
  std::int64_t perDiagA[CenterLinesCapacity + 1];  // triples with that DiagA
};

// The whole center's counts.
void CountTriples(const LineTables& t, TripleCounts& out);

}  // namespace ferolin
