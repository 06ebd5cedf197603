// The engines the benchmark compares, behind one shape: Run searches `range` of
// the prepared center and stops after `tripleLimit` admitted triples (0 = none),
// feeding every square to `signature`; Statistic is the engine's own count.
#pragma once

#include <cstdint>

#include "bench/record_signature.h"
#include "engine/search.h"
#include "engine/search_state.h"
#include "tests/reference/literal_search.h"

namespace ferolin::bench {

struct LegResult {
  std::int64_t squares = 0;
  std::int64_t statistic = 0;
  std::int64_t triples = 0;
  double seconds = 0;
};

// A poll that stops after `tripleLimit` triples (0: never).
struct TripleLimit {
  std::int64_t limit, polls = 0;
  bool operator()() { return limit > 0 && ++polls > limit; }
};

// The step-by-step walk of tests/reference.
struct LiteralLeg {
  using State = LiteralState;
  static constexpr const char* Name = "literal";
  static SearchOutcome Run(State& s, DiagARange range, std::int32_t passes,
                           std::int64_t tripleLimit, RecordSignature& signature) {
    return LiteralSearch(
        s, range, passes, [&](const State& x) { signature.Add(x.FoundCount, x.Cells); },
        TripleLimit{tripleLimit});
  }
  static std::int64_t Statistic(const State& s) { return s.CompletionRuns; }
  static constexpr const char* StatisticName = "completion runs";
};

// The program's engine searching every pass instead of deriving passes 3 to 11.
struct WalkLeg {
  using State = SearchState;
  static constexpr const char* Name = "walk";
  static SearchOutcome Run(State& s, DiagARange range, std::int32_t passes,
                           std::int64_t tripleLimit, RecordSignature& signature) {
    return Search<LaterPasses::Searched>(
        s, range, passes,
        [&](const std::uint8_t* cells, std::int32_t n) { signature.Add(n, cells); },
        TripleLimit{tripleLimit});
  }
  static std::int64_t Statistic(const State& s) { return s.Stats.PairedArrangements; }
  static constexpr const char* StatisticName = "paired arrangements";
};

// The program's engine (engine/search.h).
struct FastLeg {
  using State = SearchState;
  static constexpr const char* Name = "fast";
  static SearchOutcome Run(State& s, DiagARange range, std::int32_t passes,
                           std::int64_t tripleLimit, RecordSignature& signature) {
    return Search(
        s, range, passes,
        [&](const std::uint8_t* cells, std::int32_t n) { signature.Add(n, cells); },
        TripleLimit{tripleLimit});
  }
  static std::int64_t Statistic(const State& s) { return s.Stats.PairedArrangements; }
  static constexpr const char* StatisticName = "paired arrangements";
};

}  // namespace ferolin::bench
