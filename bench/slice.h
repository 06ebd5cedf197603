// The benchmark's fixed slice: centers 1, 13 and 25, the first 400 admitted
// triples of each, with 3 and then 12 diagonal passes. The signature of its
// record stream is recorded in README.md; tests/signature checks it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "bench/engine_legs.h"

namespace ferolin::bench {

inline constexpr std::int32_t SliceCenters[] = {1, 13, 25};
inline constexpr std::int32_t SlicePasses[] = {QuarterPasses, AllPasses};
inline constexpr std::int64_t SliceTriples = 400;

// Searches the slice with one engine, feeding every square to `signature`.
template <class Leg>
LegResult RunSlice(RecordSignature& signature) {
  LegResult r;
  auto s = std::make_unique<typename Leg::State>();
  for (std::int32_t passes : SlicePasses) {
    for (std::int32_t center : SliceCenters) {
      PrepareCenter(*s, center);
      const std::int64_t before = Leg::Statistic(*s);
      const auto start = std::chrono::steady_clock::now();
      const SearchOutcome out = Leg::Run(*s, {}, passes, SliceTriples, signature);
      r.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      r.squares += s->FoundCount;
      r.statistic += Leg::Statistic(*s) - before;
      r.triples += out.triples;
    }
  }
  return r;
}

}  // namespace ferolin::bench
