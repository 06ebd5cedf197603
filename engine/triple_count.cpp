/*
 * Fills a TripleCounts for the whole center from one CountPairTriples walk over all its DiagA
 * lines.
 */
#include "engine/triple_count.h"

namespace ferolin {

void CountTriples(const LineTables& t, TripleCounts& out) {
  // Zeroed first because the callback only adds to these.
  out.diagonalPairs = 0;
  for (auto& n : out.perDiagA) n = 0;
  out.total = CountPairTriples(t, t.FirstCenterLine, t.LastCenterLine,
                               [&out](std::int32_t a, std::int32_t, std::int32_t n) {
                                 ++out.diagonalPairs;
                                 out.perDiagA[a] += n;
                               });
}

}  // namespace ferolin
