// Google Benchmark timings of counting one square's types and positions, over
// 4096 real squares of center 13 (held as the int32 cells the callbacks get).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/search.h"
#include "worker/square_stats.h"

namespace ferolin {
namespace {

// Builds the squares once, on first call, by searching center 13 over DiagA units 136 to 159 with
// the first 3 passes and copying each square's byte cells into int32 cells. The poll stops the
// search once 4096 are kept, but squares reached before the poll is next asked are still pushed,
// so resize trims the list back to exactly 4096.
const std::vector<std::array<std::int32_t, 25>>& Squares() {
  static const std::vector<std::array<std::int32_t, 25>> squares = [] {
    std::vector<std::array<std::int32_t, 25>> out;
    auto s = std::make_unique<SearchState>();
    PrepareCenter(*s, 13);
    Search(
        *s, DiagARange{136, 159}, QuarterPasses,
        [&](const std::uint8_t* cells, std::int32_t) {
          std::array<std::int32_t, 25> q;
          for (int k = 0; k < 25; ++k) q[k] = cells[k];
          out.push_back(q);
        },
        [&] { return out.size() >= 4096; });
    out.resize(4096);
    return out;
  }();
  return squares;
}

void BM_SquareTypes(benchmark::State& state) {
  const auto& squares = Squares();
  std::size_t i = 0;
  unsigned sum = 0;
  for (auto _ : state) {
    // `i++ & 4095` cycles through the 4096 squares with no bounds check: i = 4097 picks square 1.
    // Adding into `sum` keeps every result in use.
    sum += SquareTypes(squares[i++ & 4095].data());
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquareTypes);

void BM_SquareStatsAdd(benchmark::State& state) {
  const auto& squares = Squares();
  auto stats = std::make_unique<SquareStats>();
  std::size_t i = 0;
  for (auto _ : state) {
    // Passing Add's result to DoNotOptimize keeps the call from being dropped.
    benchmark::DoNotOptimize(stats->Add(squares[i++ & 4095].data()));
  }
  // Reading the totals after the loop makes the counted values used.
  benchmark::DoNotOptimize(stats->Types());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquareStatsAdd);

// Items are squares met by the quarter search: each stands for four.
void BM_SquareStatsAddWithImages(benchmark::State& state) {
  const auto& squares = Squares();
  auto stats = std::make_unique<SquareStats>();
  std::size_t i = 0;
  for (auto _ : state) {
    stats->AddWithImages(squares[i++ & 4095].data());
    // ClobberMemory makes every store into `stats` count as observed, so each AddWithImages call
    // is kept.
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(stats->Types());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SquareStatsAddWithImages);

}  // namespace
}  // namespace ferolin
