#include "worker/unit_plan.h"

#include <algorithm>

#include "engine/triple_count.h"

namespace ferolin {

std::int64_t PlanUnits(const LineTables& t, std::int32_t firstDiagA, std::int32_t lastDiagA,
                       int threads, std::vector<SearchUnit>& units) {
  units.clear();
  if (firstDiagA > lastDiagA) return 0;
  const std::int32_t lines = t.LastCenterLine + 1;
  // triples[(a - firstDiagA) * lines + b]: the admitted triples of DiagA a and DiagB b.
  std::vector<std::int32_t> triples(static_cast<std::size_t>(lastDiagA - firstDiagA + 1) * lines);
  std::vector<std::int64_t> perDiagA(static_cast<std::size_t>(lastDiagA - firstDiagA + 1));
  const std::int64_t total = CountPairTriples(
      t, firstDiagA, lastDiagA, [&](std::int32_t a, std::int32_t b, std::int32_t n) {
        triples[static_cast<std::size_t>(a - firstDiagA) * lines + b] = n;
        perDiagA[a - firstDiagA] += n;
      });

  const std::int64_t parts = std::int64_t{std::max(threads, 1)} * UnitCutsPerThread;
  const std::int64_t cut = std::max<std::int64_t>(1, (total + parts - 1) / parts);
  for (std::int32_t a = firstDiagA; a <= lastDiagA; ++a) {
    const std::int64_t count = perDiagA[a - firstDiagA];
    if (count <= cut) {
      units.push_back({a, 0, 0});
      continue;
    }
    // Piece k ends at the first DiagB where the triples so far reach
    // (k + 1) / pieces of the DiagA's; the last piece takes the rest.
    const std::int64_t pieces = (count + cut - 1) / cut;
    const std::int32_t* row = &triples[static_cast<std::size_t>(a - firstDiagA) * lines];
    std::int64_t done = 0, k = 0;
    std::int32_t start = 0;
    for (std::int32_t b = t.FirstCenterLine; b < a; ++b) {
      done += row[b];
      if (done < count && done * pieces >= (k + 1) * count) {
        units.push_back({a, start, b});
        start = b + 1;
        while (done * pieces >= (k + 1) * count) ++k;
      }
    }
    units.push_back({a, start, 0});
  }
  return cut;
}

}  // namespace ferolin
