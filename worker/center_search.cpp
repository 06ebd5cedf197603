/*
 * Counts one center's squares on the calling thread: the engine counts over the DiagA stretch,
 * passes each found square to the stats when set, and the final count is published.
 */
#include "worker/center_search.h"

#include <atomic>
#include <cstdint>

#include "engine/search.h"
#include "engine/search_state.h"
#include "engine/search_types.h"
#include "worker/run_control.h"
#include "worker/square_stats.h"

namespace ferolin {

CenterResult CenterSearcher::CountHere(std::int32_t first, std::int32_t last,
                                       std::int32_t diagonalPasses, RunControl& control,
                                       CenterProgress& progress) {
  SearchState& s = *state_;
  std::int64_t done = 0;
  auto poll = Poll(s, done, control, progress);
  SearchOutcome out;
  // With stats, each found square goes to AddWithImages when withImages is set, so it also stands
  // for the images not made into squares.
  if (stats_ != nullptr) {
    SquareStats& stats = *stats_;
    out = CountSquares(s, DiagARange{first, last}, diagonalPasses, poll,
                       [&stats](const auto* cells, bool withImages) {
                         if (withImages)
                           stats.AddWithImages(cells);
                         else
                           stats.Add(cells);
                       });
  } else {
    out = CountSquares(s, DiagARange{first, last}, diagonalPasses, poll);
  }
  // The poll publishes only when it runs, so the final count is stored once the search ends.
  progress.squares.store(s.FoundCount, std::memory_order_relaxed);
  return {s.FoundCount, out.stopped};
}

}  // namespace ferolin
