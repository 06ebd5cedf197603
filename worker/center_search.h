// Searches one center value for a run: prepares the tables, counts the triples
// for progress, runs the engine with the run's pause/stop control, and hands
// every square to the caller in the binding order (docs/design.md, glossary),
// numbered from 1.
//
// With one thread the search runs on the calling thread. With more, a pool of
// that many search threads searches the units (whole DiagA values, the larger
// ones cut by DiagB: see unit_plan.h) and the calling thread emits the finished
// units in the binding order, numbering the squares as it emits them: the
// stream is the same for any number of threads.
//
// Memory: the units held at once are bounded as unit_pool.h states.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/search.h"
#include "engine/triple_count.h"
#include "engine/twin_search.h"
#include "worker/run_control.h"
#include "worker/square_stats.h"
#include "worker/twin_quarters.h"
#include "worker/unit_plan.h"
#include "worker/unit_pool.h"

namespace ferolin {

// Read by other threads (a progress line, the window) while a center runs.
struct CenterProgress {
  std::atomic<std::int32_t> center{0};
  std::atomic<std::int64_t> triplesTotal{0};
  std::atomic<std::int64_t> triplesDone{0};  // summed over the search threads
  std::atomic<std::int64_t> squares{0};      // handed to the caller so far
};

struct CenterResult {
  std::int32_t found = 0;
  bool stopped = false;  // the control stopped the search before the end
};

class CenterSearcher {
 public:
  // Units held per search thread: one being searched and one finished ahead.
  static constexpr int UnitsInFlightPerThread = 2;

  // threads >= 1 search threads; 1 searches on the calling thread.
  explicit CenterSearcher(int threads = 1)
      : CenterSearcher(threads, UnitsInFlightPerThread * std::max(threads, 1)) {}
  // The same with a chosen bound on the units held at once (>= 1).
  CenterSearcher(int threads, int unitsInFlight) : state_(std::make_unique<SearchState>()) {
    if (threads > 1) pool_ = std::make_unique<UnitPool>(threads, std::max(unitsInFlight, 1));
  }

  int threads() const { return pool_ ? pool_->threads() : 1; }

  // Restricts later runs to DiagA in [range.first, range.last] of each center's
  // CenterLines; 0 for either bound means the table's own. The squares are those
  // of a whole run in that stretch, numbered from 1.
  void SetDiagARange(DiagARange range) { range_ = range; }

  // onSquare(const std::uint8_t* cells, std::int32_t foundCount), on this
  // thread: the 25 cells row by row. The pass count (3 for "1/4", 12 for every
  // square) is fixed for the run. After a stop the squares handed over are a
  // prefix of the full stream: with several threads they end at a unit
  // boundary. An exception from onSquare stops `control`, ends the search
  // threads and is passed on.
  template <class OnSquare>
  CenterResult Run(std::int32_t center, std::int32_t diagonalPasses, RunControl& control,
                   CenterProgress& progress, OnSquare&& onSquare, std::int32_t shownAs = 0) {
    shownAs_ = shownAs;
    return RunCenter<false>(center, diagonalPasses, control, progress, &onSquare);
  }

  // The same run for a center whose twin 26 - center was searched with 3 or
  // more passes over whole centers and its squares kept in `twin`: the same
  // squares, order and numbering, made from the twin's (engine/twin_search.h).
  template <class OnSquare>
  CenterResult Derive(std::int32_t center, std::int32_t diagonalPasses, RunControl& control,
                      CenterProgress& progress, const TwinQuarters& twin, OnSquare&& onSquare) {
    twin_ = &twin;
    try {
      const CenterResult r =
          RunCenter<true>(center, diagonalPasses, control, progress, &onSquare);
      twin_ = nullptr;
      return r;
    } catch (...) {
      twin_ = nullptr;
      throw;
    }
  }

  // The same run when only the count is wanted (ferolin-cli without a file):
  // found, stopped and progress as Run gives them, no square handed over, and
  // three quarters of the squares counted rather than made.
  // With `stats`, the types and position classes of the squares are added to
  // it as well, from the squares found (each standing for itself and the
  // three images it is not made into: SquareStats::AddWithImages); after a
  // stop it holds a part of the center.
  // `shownAs`, when not 0, is the center the progress names (a center whose
  // count is its twin's: see worker/range_run.h).
  CenterResult Count(std::int32_t center, std::int32_t diagonalPasses, RunControl& control,
                     CenterProgress& progress, SquareStats* stats = nullptr,
                     std::int32_t shownAs = 0) {
    stats_ = stats;
    shownAs_ = shownAs;
    return RunCenter<false>(center, diagonalPasses, control, progress,
                            static_cast<CountOnly*>(nullptr));
  }

  // Whether a search over this searcher's DiagA stretch covers whole centers,
  // so that a center's squares can be made from its twin's.
  bool WholeCenters() const { return range_.first == 0 && range_.last == 0; }

  // The most squares one unit held in the last run on several threads (the
  // memory bound of unit_pool.h); 0 with one thread.
  std::size_t largestUnit() const { return pool_ ? pool_->largestUnit() : 0; }

 private:
  // The callback type of a count: RunCenter is given a null one.
  using CountOnly = void(const std::uint8_t*, std::int32_t);

  // onSquare null: count only. `derive`: the squares are made from twin_'s
  // (Derive) rather than searched (Run). Only the paths that hand squares
  // over are instantiated per callback type; counting is CountHere's, compiled
  // once (center_search.cpp).
  template <bool derive, class OnSquare>
  CenterResult RunCenter(std::int32_t center, std::int32_t diagonalPasses, RunControl& control,
                         CenterProgress& progress, OnSquare* onSquare) {
    SearchState& s = *state_;
    PrepareCenter(s, center);
    const std::int32_t first = std::max(range_.first, s.Tables.FirstCenterLine);
    const std::int32_t last =
        range_.last > 0 ? std::min(range_.last, s.Tables.LastCenterLine) : s.Tables.LastCenterLine;
    const std::int64_t total = CountRangeTriples(s.Tables, first, last);
    progress.triplesDone.store(0, std::memory_order_relaxed);
    progress.squares.store(0, std::memory_order_relaxed);
    progress.triplesTotal.store(total, std::memory_order_relaxed);
    progress.center.store(shownAs_ != 0 ? shownAs_ : center, std::memory_order_relaxed);
    shownAs_ = 0;
    if (first > last) return {};

    const CenterResult result =
        pool_ ? RunPool(center, first, last, diagonalPasses, control, progress, onSquare)
              : RunHere<derive>(first, last, diagonalPasses, control, progress, onSquare);
    if (!result.stopped) progress.triplesDone.store(total, std::memory_order_relaxed);
    return result;
  }

  template <bool derive, class OnSquare>
  CenterResult RunHere(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                       RunControl& control, CenterProgress& progress, OnSquare* onSquare) {
    if constexpr (std::is_same_v<OnSquare, CountOnly>) {
      return CountHere(first, last, diagonalPasses, control, progress);
    } else {
      SearchState& s = *state_;
      std::int64_t done = 0;
      auto poll = Poll(s, done, control, progress);
      auto hand = [&](const std::uint8_t* cells, std::int32_t n) {
        progress.squares.store(n, std::memory_order_relaxed);
        (*onSquare)(cells, n);
      };
      SearchOutcome out;
      if constexpr (derive) {
        PrepareTwinLines(s);
        const TwinQuarters& twin = *twin_;
        out = DeriveFromTwin(
            s, DiagARange{first, last}, diagonalPasses,
            [&](std::int32_t a, std::int32_t b) { return twin.Pair(a, b, s.Quarter); }, hand,
            poll);
      } else {
        out = Search(s, DiagARange{first, last}, diagonalPasses, hand, poll);
      }
      progress.squares.store(s.FoundCount, std::memory_order_relaxed);
      return {s.FoundCount, out.stopped};
    }
  }

  // The search's poll on this thread: publishes the triples done and squares
  // found, and asks whether to stop.
  static auto Poll(const SearchState& s, std::int64_t& done, RunControl& control,
                   CenterProgress& progress) {
    return [&s, &done, &control, &progress] {
      progress.triplesDone.store(done++, std::memory_order_relaxed);
      progress.squares.store(s.FoundCount, std::memory_order_relaxed);
      return control.ShouldStop();
    };
  }

  // The count on this thread, into stats_ if set.
  CenterResult CountHere(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                         RunControl& control, CenterProgress& progress);

  template <class OnSquare>
  CenterResult RunPool(std::int32_t center, std::int32_t first, std::int32_t last,
                       std::int32_t diagonalPasses, RunControl& control, CenterProgress& progress,
                       OnSquare* onSquare) {
    // Pause is honoured between units and every PauseCheckSquares squares;
    // a stop ends the emission only between units, so it emits whole units.
    constexpr std::int32_t PauseCheckSquares = 1024;
    CenterResult result;
    pool_->Start(center, state_->Tables, first, last, diagonalPasses, onSquare == nullptr, control,
                 progress.triplesDone, onSquare == nullptr && stats_ != nullptr, twin_);
    try {
      for (;;) {
        if (control.ShouldStop()) {
          result.stopped = true;
          break;
        }
        const UnitSquares* unit = pool_->NextUnit();
        if (unit == nullptr) {
          result.stopped = pool_->cutShort();
          break;
        }
        if (onSquare == nullptr) {
          result.found += static_cast<std::int32_t>(unit->count);
          progress.squares.store(result.found, std::memory_order_relaxed);
        }
        for (std::size_t i = 0; onSquare != nullptr && i < unit->count; ++i) {
          ++result.found;
          progress.squares.store(result.found, std::memory_order_relaxed);
          (*onSquare)(unit->Square(i), result.found);
          if (result.found % PauseCheckSquares == 0) control.ShouldStop();
        }
        pool_->ReleaseUnit();
      }
    } catch (...) {
      control.Stop();  // frees threads waiting in a pause, so they can be joined
      pool_->Finish();
      throw;
    }
    pool_->Finish();
    if (onSquare == nullptr && stats_ != nullptr) pool_->TakeStats(*stats_);
    return result;
  }

  std::unique_ptr<SearchState> state_;  // the searching state with one thread; the counting one
  std::unique_ptr<UnitPool> pool_;
  DiagARange range_;
  SquareStats* stats_ = nullptr;        // where Count adds types and positions, if anywhere
  std::int32_t shownAs_ = 0;            // the center the progress of the next run names, if not 0
  const TwinQuarters* twin_ = nullptr;  // Derive's twin while it runs
};

}  // namespace ferolin
