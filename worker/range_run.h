// One run over a range of center values, shared by the window's worker and
// ferolin-cli: walks the centers in ascending order, searches each with one
// CenterSearcher, hands every square to the caller in the binding order
// (docs/design.md, glossary) and, for each center searched to its end, its
// count. A center cut short by a stop gets no count and ends the run. What a
// front end does with the squares and counts (records, result lines, labels,
// the file policy) is its own.
//
// Twins. Complementing every cell (v -> 26 - v) maps the magic squares of
// center c one to one onto those of center 26 - c, and commutes with the
// rotations and reflections; so both centers hold as many squares, for "all"
// and for "1/4" alike. A counting run searches each center up to 13 once and
// gives its count to its twin above 13 too; a center above 13 whose twin lies
// before the run's first center has its twin counted in its place (progress
// names the center of the run). The tables follow with "all": a value v in a
// class of cells of the twin's squares is 26 - v here, the types are kept.
// With "1/4" and tables the quarter a center's search meets is not the
// complement of its twin's, so such a run counts every center itself.
//
// A run that hands squares on keeps the first three passes' squares of each
// center up to 12 whose twin is in the run (worker/unit_pool.h states the
// memory) and makes the twin's squares from them, in the binding order
// (engine/twin_search.h); a center above 13 whose twin lies before the run's
// first center (a resumed run, a range such as 20..25) has its twin's quarter
// searched first, nothing handed on, its progress named by the center of the
// run and then counted again from 0 as the squares are made. A DiagA stretch
// other than the whole table, or fewer than 3 passes, searches every center.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "engine/search_types.h"
#include "engine/square_model.h"
#include "worker/center_search.h"
#include "worker/run_control.h"
#include "worker/square_stats.h"
#include "worker/twin_quarters.h"

namespace ferolin {

// The center that is its own twin; the twin of center c is TwinCenterSum - c.
inline constexpr std::int32_t MiddleCenter = 13;
inline constexpr std::int32_t TwinCenterSum = 2 * MiddleCenter;

struct RangeOutcome {
  std::int32_t lastCenter = 0;  // the last center searched (whole or cut short); 0 if none
  std::int32_t found = 0;       // squares handed over for lastCenter
  bool stopped = false;         // the control stopped the run before its last center's end
};

class RangeRun {
 public:
  // threads >= 1 search threads (1 searches on the calling thread); each
  // center's DiagA stretch is `range` (the whole table by default).
  explicit RangeRun(int threads, DiagARange range = {});

  int threads() const { return searcher_.threads(); }

  // Where the center under way stands; read by other threads while Run works.
  const CenterProgress& progress() const { return progress_; }

  // Searches centers first..last on this thread. onSquare(cells, foundCount)
  // gets each square as CenterSearcher hands it over; onCenterDone(center,
  // found) follows the last square of each center searched to its end. An
  // exception from either stops `control` and is passed on. A center above 13
  // is made from its twin (see the top): the same squares in the same order.
  template <class OnSquare, class OnCenterDone>
  RangeOutcome Run(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                   RunControl& control, OnSquare&& onSquare, OnCenterDone&& onCenterDone) {
    const bool twins = searcher_.WholeCenters() && diagonalPasses >= QuarterPasses;
    std::unique_ptr<TwinQuarters> kept[MiddleCenter];
    auto keptBytes = [&] {
      std::size_t bytes = 0, squares = 0;
      for (const auto& k : kept) {
        bytes += k ? k->bytes() : 0;
        squares += k ? k->squares() : 0;
      }
      largestTwinBytes_ = std::max(largestTwinBytes_, bytes);
      largestTwinSquares_ = std::max(largestTwinSquares_, squares);
    };
    largestTwinBytes_ = largestTwinSquares_ = 0;
    return Walk(first, last, control, onCenterDone, [&](std::int32_t center) -> CenterResult {
      const std::int32_t twin = TwinCenterSum - center;
      if (!twins || center == MiddleCenter || (center < MiddleCenter && twin > last))
        return searcher_.Run(center, diagonalPasses, control, progress_, onSquare);
      if (center < MiddleCenter) {
        kept[center] = std::make_unique<TwinQuarters>(center);
        TwinQuarters& k = *kept[center];
        const CenterResult r = searcher_.Run(center, diagonalPasses, control, progress_,
                                             [&](const std::uint8_t* cells, std::int32_t n) {
                                               k.Offer(cells);
                                               onSquare(cells, n);
                                             });
        keptBytes();
        return r;
      }
      if (!kept[twin]) {
        // The run started above 13: the twin's quarter, searched in this
        // center's place.
        kept[twin] = std::make_unique<TwinQuarters>(twin);
        TwinQuarters& k = *kept[twin];
        const CenterResult r = searcher_.Run(
            twin, QuarterPasses, control, progress_,
            [&k](const std::uint8_t* cells, std::int32_t) { k.Offer(cells); }, center);
        keptBytes();
        if (r.stopped) return {0, true};
      }
      const CenterResult r =
          searcher_.Derive(center, diagonalPasses, control, progress_, *kept[twin], onSquare);
      kept[twin].reset();
      return r;
    });
  }

  // The most memory the kept quarters of twins took at once in the last Run
  // (worker/unit_pool.h states the bound).
  std::size_t largestTwinBytes() const { return largestTwinBytes_; }
  std::size_t largestTwinSquares() const { return largestTwinSquares_; }

  // The same run when only the counts are wanted: no square is handed over,
  // and the search counts the squares it would otherwise derive; a center
  // above 13 takes its twin's count (see the top). With `stats`, their types
  // and position classes are added to it too, before onCenterDone of each
  // center.
  template <class OnCenterDone>
  RangeOutcome Count(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                     RunControl& control, OnCenterDone&& onCenterDone,
                     SquareStats* stats = nullptr) {
    const bool twins =
        searcher_.WholeCenters() &&
        (diagonalPasses == AllPasses || (diagonalPasses == QuarterPasses && stats == nullptr));
    // What the centers up to 13 gave, for their twins in the run.
    struct Kept {
      bool counted = false;
      std::int32_t found = 0;
      std::int64_t triples = 0;
      std::unique_ptr<SquareStats> stats;
    };
    Kept kept[MiddleCenter];
    auto countKept = [&](std::int32_t center, std::int32_t shownAs) {
      Kept& k = kept[center];
      if (stats != nullptr) k.stats = std::make_unique<SquareStats>();
      const CenterResult r =
          searcher_.Count(center, diagonalPasses, control, progress_, k.stats.get(), shownAs);
      k.counted = !r.stopped;
      k.found = r.found;
      k.triples = progress_.triplesTotal.load(std::memory_order_relaxed);
      return r;
    };
    return Walk(first, last, control, onCenterDone, [&](std::int32_t center) -> CenterResult {
      const std::int32_t twin = TwinCenterSum - center;
      if (!twins || center == MiddleCenter ||
          (center < MiddleCenter && (twin > last || twin < first)))
        return searcher_.Count(center, diagonalPasses, control, progress_, stats);
      if (center < MiddleCenter) {
        const CenterResult r = countKept(center, 0);
        if (!r.stopped && stats != nullptr) stats->Merge(*kept[center].stats);
        return r;
      }
      Kept& k = kept[twin];
      if (!k.counted) {
        const CenterResult r = countKept(twin, center);
        if (r.stopped) return {0, true};
      }
      if (stats != nullptr) stats->MergeComplement(*k.stats);
      k.stats.reset();
      progress_.center.store(center, std::memory_order_relaxed);
      progress_.triplesTotal.store(k.triples, std::memory_order_relaxed);
      progress_.triplesDone.store(k.triples, std::memory_order_relaxed);
      progress_.squares.store(k.found, std::memory_order_relaxed);
      return {k.found, false};
    });
  }

 private:
  template <class OnCenterDone, class SearchCenter>
  RangeOutcome Walk(std::int32_t first, std::int32_t last, RunControl& control,
                    OnCenterDone& onCenterDone, SearchCenter searchCenter) {
    RangeOutcome outcome;
    for (std::int32_t center = first; center <= last; ++center) {
      const CenterResult r = searchCenter(center);
      outcome.lastCenter = center;
      outcome.found = r.found;
      if (r.stopped) {
        outcome.stopped = true;
        break;
      }
      try {
        onCenterDone(center, r.found);
      } catch (...) {
        control.Stop();
        throw;
      }
    }
    return outcome;
  }

  CenterSearcher searcher_;
  CenterProgress progress_;
  std::size_t largestTwinBytes_ = 0, largestTwinSquares_ = 0;
};

}  // namespace ferolin
