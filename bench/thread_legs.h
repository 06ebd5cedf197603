// One fixed slice searched three ways: the literal reference on one thread, the
// program's searcher on one thread, and the program's searcher on every core.
// The searcher emits in the binding order (docs/design.md, glossary), so all
// three must give one signature.
#pragma once

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>

#include "bench/engine_legs.h"
#include "worker/center_search.h"

namespace ferolin::bench {

// Center 13's last DiagA units, where the triples are densest, with "1/4".
inline constexpr std::int32_t ThreadSliceCenter = 13;
// DiagA units 291 to 302 inclusive, 12 units, ending at the last unit of center 13.
inline constexpr DiagARange ThreadSliceRange{291, 302};
inline constexpr std::int32_t ThreadSlicePasses = QuarterPasses;

// One leg's figures. A signature of 0 marks a leg whose repeated runs disagreed.
struct ThreadLegResult {
  std::int64_t squares = 0;
  double seconds = 0;
  std::uint64_t signature = 0;
};

// Runs once, not repeated, with no triple limit (0). Its square count sizes the room the searcher
// legs reserve.
inline ThreadLegResult RunLiteralThreadSlice() {
  auto s = std::make_unique<LiteralState>();
  PrepareCenter(*s, ThreadSliceCenter);
  RecordSignature signature;
  const auto start = std::chrono::steady_clock::now();
  LiteralLeg::Run(*s, ThreadSliceRange, ThreadSlicePasses, 0, signature);
  ThreadLegResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.squares = s->FoundCount;
  r.signature = signature.Value();
  return r;
}

// Limits the searcher to the slice's range. The room for `expectedSquares` is reserved and touched
// before the clock starts. Only Run is timed; the records are formatted and hashed in Value
// afterwards.
inline ThreadLegResult RunSearcherThreadSlice(int threads, std::size_t expectedSquares) {
  CenterSearcher searcher(threads);
  searcher.SetDiagARange(ThreadSliceRange);
  RunControl control;
  CenterProgress progress;
  RecordSignature signature;
  signature.Reserve(expectedSquares);
  const auto start = std::chrono::steady_clock::now();
  // The callback gets each square's cells and its running number; `out.found` is the searcher's
  // own count.
  const CenterResult out = searcher.Run(
      ThreadSliceCenter, ThreadSlicePasses, control, progress,
      [&signature](const std::uint8_t* cells, std::int32_t n) { signature.Add(n, cells); });
  ThreadLegResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.squares = out.found;
  r.signature = signature.Value();
  return r;
}

// Prints the three legs with their ratios; false when they disagree.
inline bool ThreadSlice(int repeats) {
  // hardware_concurrency may return 0, so at least one thread is used.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::printf(
      "\nthread slice: center %d, DiagA %d..%d, passes %d; searcher legs: least time of %d runs\n",
      ThreadSliceCenter, ThreadSliceRange.first, ThreadSliceRange.last, ThreadSlicePasses, repeats);
  // Keeps the first run's squares and signature and the least time of `repeats` runs. A later
  // signature that differs sets the kept one to 0, so the agreement check below fails.
  auto best = [repeats](auto leg) {
    ThreadLegResult b = leg();
    for (int i = 1; i < repeats; ++i) {
      const ThreadLegResult r = leg();
      if (r.signature != b.signature) b.signature = 0;  // unsteady: reported as a mismatch
      if (r.seconds < b.seconds) b.seconds = r.seconds;
    }
    return b;
  };
  const ThreadLegResult literal = RunLiteralThreadSlice();
  // The literal walk's count is the room each searcher run reserves.
  const auto expected = static_cast<std::size_t>(literal.squares);
  const ThreadLegResult one = best([expected] { return RunSearcherThreadSlice(1, expected); });
  const ThreadLegResult all =
      best([cores, expected] { return RunSearcherThreadSlice(cores, expected); });
  auto row = [](const char* name, const ThreadLegResult& r) {
    std::printf("%-22s %10" PRId64 " squares %9.3f s %13.0f squares/s  %016" PRIx64 "\n", name,
                r.squares, r.seconds, r.seconds > 0 ? r.squares / r.seconds : 0.0, r.signature);
  };
  row("literal, 1 thread", literal);
  row("fast, 1 thread", one);
  char name[32];
  // "fast, %d threads" fits in 32 bytes for any int.
  std::snprintf(name, sizeof name, "fast, %d threads", cores);
  row(name, all);
  // Each ratio is how many times faster the second leg is than the first: literal 6 s and one
  // thread 2 s print 3.0.
  std::printf("fast 1 thread / literal: %.1f   fast %d threads / fast 1 thread: %.2f\n",
              one.seconds > 0 ? literal.seconds / one.seconds : 0.0, cores,
              all.seconds > 0 ? one.seconds / all.seconds : 0.0);
  // All three legs must give one signature and one square count.
  const bool agree = literal.signature == one.signature && one.signature == all.signature &&
                     literal.squares == one.squares && one.squares == all.squares;
  if (!agree) std::printf("MISMATCH: the legs disagree on the thread slice\n");
  return agree;
}

}  // namespace ferolin::bench
