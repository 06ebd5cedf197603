// Compares the engines on a fixed slice (centers 1, 13 and 25, the first 400
// admitted triples of each, with 3 and then 12 diagonal passes) and prints a
// table with the signature of the slice's record stream, which must agree.
// Then one slice three ways: the literal walk, the program's searcher on one
// thread and on every core (bench/thread_legs.h).
// `--full CENTER PASSES` times a whole center with the program's engine;
// `--compare CENTER PASSES [RUNS]` times it and the walk of every pass (the
// engine searching passes 3 to 11 instead of deriving them) by turns, RUNS
// times each, and prints the medians of their thread CPU times; `--literal CENTER PASSES` times the
// program's engine and the literal walk once each; `--stats CENTER ROUNDS`
// times a whole center with and without counting types and positions
// (bench/stats_legs.h).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/engine_legs.h"
#include "bench/slice.h"
#include "bench/stats_legs.h"
#include "bench/thread_legs.h"

namespace ferolin::bench {
namespace {

constexpr int SliceRepeats = 3;  // each leg runs this often; the least time counts

using Clock = std::chrono::steady_clock;

// CPU time of the calling thread, in seconds: steadier than the wall clock on
// a machine shared with other work.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

template <class Leg>
void PrintRow(const LegResult& r, std::uint64_t signature) {
  std::printf("%-8s %10" PRId64 " %10" PRId64 " %14" PRId64 " %-20s %9.3f %13.0f  %016" PRIx64 "\n",
              Leg::Name, r.triples, r.squares, r.statistic, Leg::StatisticName, r.seconds,
              r.seconds > 0 ? r.squares / r.seconds : 0.0, signature);
}

// Runs the slice SliceRepeats times; the time is the least, the other figures
// (and the signature) must be the same every time.
template <class Leg>
bool RunSliceRepeated(LegResult& best, std::uint64_t& signature) {
  for (int r = 0; r < SliceRepeats; ++r) {
    RecordSignature sig;
    const LegResult run = RunSlice<Leg>(sig);
    if (r == 0) {
      best = run, signature = sig.Value();
      continue;
    }
    if (sig.Value() != signature || run.squares != best.squares) return false;
    if (run.seconds < best.seconds) best.seconds = run.seconds;
  }
  return true;
}

int Slice() {
  std::printf("slice: centers 1, 13, 25; first %" PRId64
              " triples each; passes 3, then 12; least time of %d runs\n",
              SliceTriples, SliceRepeats);
  std::printf("%-8s %10s %10s %14s %-20s %9s %13s  %s\n", "engine", "triples", "squares",
              "statistic", "", "seconds", "squares/s", "signature");
  LegResult literal, walk, fast;
  std::uint64_t literalSignature = 0, walkSignature = 0, fastSignature = 0;
  const bool literalSteady = RunSliceRepeated<LiteralLeg>(literal, literalSignature);
  PrintRow<LiteralLeg>(literal, literalSignature);
  const bool walkSteady = RunSliceRepeated<WalkLeg>(walk, walkSignature);
  PrintRow<WalkLeg>(walk, walkSignature);
  const bool fastSteady = RunSliceRepeated<FastLeg>(fast, fastSignature);
  PrintRow<FastLeg>(fast, fastSignature);
  std::printf("fast/literal speed ratio: %.1f   fast/walk: %.2f\n",
              fast.seconds > 0 ? literal.seconds / fast.seconds : 0.0,
              fast.seconds > 0 ? walk.seconds / fast.seconds : 0.0);
  if (!literalSteady || !walkSteady || !fastSteady) {
    std::printf("MISMATCH: an engine gave different results on repeated runs\n");
    return 1;
  }
  if (literalSignature != fastSignature || literal.squares != fast.squares ||
      walkSignature != fastSignature || walk.squares != fast.squares) {
    std::printf("MISMATCH: the engines disagree on the slice\n");
    return 1;
  }
  std::printf("signature %016" PRIx64 " (all engines)\n", fastSignature);
  return 0;
}

struct WholeCenter {
  double cpuSeconds = 0, wallSeconds = 0;
  std::int32_t squares = 0;
  std::int64_t triples = 0;
  std::uint64_t signature = 0;
};

// One whole center with one engine on this thread; the signature is made after
// the timed search. `expected` squares are made room for before it.
template <class Leg>
WholeCenter TimeCenter(std::int32_t center, std::int32_t passes, std::size_t expected) {
  auto s = std::make_unique<typename Leg::State>();
  PrepareCenter(*s, center);
  RecordSignature sig;
  sig.Reserve(expected);
  WholeCenter w;
  const double cpu = ThreadSeconds();
  const auto start = Clock::now();
  const SearchOutcome out = Leg::Run(*s, {}, passes, 0, sig);
  w.wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  w.cpuSeconds = ThreadSeconds() - cpu;
  w.squares = s->FoundCount;
  w.triples = out.triples;
  w.signature = sig.Value();
  return w;
}

template <class Leg>
void PrintCenter(const WholeCenter& w, std::int32_t center, std::int32_t passes) {
  std::printf("%-8s center %d, passes %d: %" PRId64
              " triples, %d squares, %.2f s CPU (%.2f s wall), %.0f squares/s, signature "
              "%016" PRIx64 "\n",
              Leg::Name, center, passes, w.triples, w.squares, w.cpuSeconds, w.wallSeconds,
              w.cpuSeconds > 0 ? w.squares / w.cpuSeconds : 0.0, w.signature);
  std::fflush(stdout);
}

int Full(std::int32_t center, std::int32_t passes) {
  PrintCenter<FastLeg>(TimeCenter<FastLeg>(center, passes, 0), center, passes);
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The program's engine and its walk of every pass over one whole center, by turns.
int Compare(std::int32_t center, std::int32_t passes, int runs) {
  std::vector<double> fast, walk;
  std::uint64_t signature = 0;
  // An untimed count first, so that every timed leg stores its squares into
  // room made ahead.
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, center);
  CountSquares(*s, {}, passes, [] { return false; });
  const std::int32_t squares = s->FoundCount;
  bool agree = true;
  for (int r = 0; r < runs; ++r) {
    const WholeCenter f = TimeCenter<FastLeg>(center, passes, squares);
    PrintCenter<FastLeg>(f, center, passes);
    const WholeCenter w = TimeCenter<WalkLeg>(center, passes, f.squares);
    PrintCenter<WalkLeg>(w, center, passes);
    if (r == 0) signature = f.signature;
    agree = agree && f.signature == signature && w.signature == signature && f.squares == squares &&
            w.squares == squares;
    fast.push_back(f.cpuSeconds), walk.push_back(w.cpuSeconds);
  }
  const double f = Median(fast), w = Median(walk);
  std::printf("medians of %d runs, CPU: fast %.2f s, walk %.2f s, walk/fast %.2f\n", runs, f, w,
              f > 0 ? w / f : 0.0);
  if (!agree) std::printf("MISMATCH: the engines disagree on the center\n");
  return agree ? 0 : 1;
}

// The program's engine and the literal walk over one whole center (minutes).
int Literal(std::int32_t center, std::int32_t passes) {
  const WholeCenter f = TimeCenter<FastLeg>(center, passes, 0);
  PrintCenter<FastLeg>(f, center, passes);
  const WholeCenter l = TimeCenter<LiteralLeg>(center, passes, f.squares);
  PrintCenter<LiteralLeg>(l, center, passes);
  std::printf("fast/literal speed ratio: %.1f\n",
              f.cpuSeconds > 0 ? l.cpuSeconds / f.cpuSeconds : 0.0);
  if (f.signature != l.signature || f.squares != l.squares) {
    std::printf("MISMATCH: the engines disagree on the center\n");
    return 1;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: ferolin-bench [--full CENTER PASSES | --compare CENTER PASSES [RUNS] | "
               "--literal CENTER PASSES | --stats CENTER ROUNDS]\n");
  return 2;
}

}  // namespace
}  // namespace ferolin::bench

int main(int argc, char** argv) {
  using namespace ferolin::bench;
  if (argc == 1) {
    const int slice = Slice();
    const bool threadsAgree = ThreadSlice(3);
    return slice != 0 ? slice : (threadsAgree ? 0 : 1);
  }
  if (argc == 4 && std::strcmp(argv[1], "--stats") == 0) {
    const int center = std::atoi(argv[2]), rounds = std::atoi(argv[3]);
    if (center < 1 || center > 25 || rounds < 1) return Usage();
    return StatsCompare(center, rounds);
  }
  if (argc < 4) return Usage();
  const int center = std::atoi(argv[2]), passes = std::atoi(argv[3]);
  if (center < 1 || center > 25 || passes < 1 || passes > 12) return Usage();
  if (argc == 4 && std::strcmp(argv[1], "--full") == 0) return Full(center, passes);
  if (argc == 4 && std::strcmp(argv[1], "--literal") == 0) return Literal(center, passes);
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--compare") == 0) {
    const int runs = argc == 5 ? std::atoi(argv[4]) : 3;
    if (runs < 1) return Usage();
    return Compare(center, passes, runs);
  }
  return Usage();
}
