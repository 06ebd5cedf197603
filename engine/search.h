// The program's search of one center value. Every front end calls this; the
// engine behind it may change, the squares and their order never do.
#pragma once

#include "engine/pair_search.h"

namespace ferolin {

// onSquare(const std::uint8_t* cells, std::int32_t foundCount): the 25 cells
// row by row, numbered from 1 in the binding order. poll() once per admitted
// triple; true stops the search at that triple (see engine/pair_search.h).
template <class OnSquare, class Poll>
SearchOutcome Search(SearchState& s, DiagARange range, std::int32_t diagonalPasses,
                     OnSquare&& onSquare, Poll&& poll) {
  return PairSearch(s, range, diagonalPasses, onSquare, poll);
}

// The same search when only the number of squares is wanted: s.FoundCount.
template <class Poll>
SearchOutcome CountSquares(SearchState& s, DiagARange range, std::int32_t diagonalPasses,
                           Poll&& poll) {
  return PairCount(s, range, diagonalPasses, poll);
}

// The same count, telling onCounted(cells, withImages) each square found: see
// PairCount in engine/pair_search.h.
template <class Poll, class OnCounted>
SearchOutcome CountSquares(SearchState& s, DiagARange range, std::int32_t diagonalPasses,
                           Poll&& poll, OnCounted&& onCounted) {
  return PairCount(s, range, diagonalPasses, poll, onCounted);
}

}  // namespace ferolin
