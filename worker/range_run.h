// One run over a range of center values, shared by the window's worker and
// ferolin-cli: walks the centers in ascending order, searches each with one
// CenterSearcher, hands every square to the caller in the binding order and,
// for each center searched to its end, its count. A center cut short by a stop
// gets no count and ends the run. What a front end does with the squares and
// counts (records, result lines, labels, the file policy) is its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "worker/center_search.h"
#include "worker/run_control.h"

namespace ferolin {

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
  // exception from either stops `control` and is passed on.
  template <class OnSquare, class OnCenterDone>
  RangeOutcome Run(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                   RunControl& control, OnSquare&& onSquare, OnCenterDone&& onCenterDone) {
    return Walk(first, last, control, onCenterDone, [&](std::int32_t center) {
      return searcher_.Run(center, diagonalPasses, control, progress_, onSquare);
    });
  }

  // The same run when only the counts are wanted: no square is handed over,
  // and the search counts the squares it would otherwise derive. With
  // `stats`, their types and position classes are added to it too, before
  // onCenterDone of each center.
  template <class OnCenterDone>
  RangeOutcome Count(std::int32_t first, std::int32_t last, std::int32_t diagonalPasses,
                     RunControl& control, OnCenterDone&& onCenterDone,
                     SquareStats* stats = nullptr) {
    return Walk(first, last, control, onCenterDone, [&](std::int32_t center) {
      return searcher_.Count(center, diagonalPasses, control, progress_, stats);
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
};

}  // namespace ferolin
