// The program's search of one center value: the squares of the literal walk,
// in its order, searching only the first three diagonal passes and deriving
// the rest. Every front end calls it; the way it finds the squares may change,
// the squares and their order never do.
//
// The walk takes the (DiagA, DiagB) pairs in order and, within a pair, its
// triples (MidColumn descending); within a triple the diagonal pass, DiagB
// step, MidColumn step, middle-row tuple (x1, then x3 ascending), Cell(0,1)
// ascending and Cell(1,0) descending. Every square of passes 3 to 11 is one of
// the three images (engine/square_images.h) of a square of passes 0 to 2 of
// the same pair, and every such square has exactly three images there. So with
// more than three passes a pair's first three passes are searched for all its
// triples (engine/fast_search.h), each square and its images get a key that
// spells their place in that order, and the pair's squares are handed on by
// key. Counting needs no image: a pair holds four times its first three
// passes' squares.
//
// poll() is called once per admitted triple, for all the triples of a pair
// before the pair is searched; when it returns true the search stops there:
// the squares of the triples before it are handed on (the pair is searched
// whole, its later triples' squares are dropped), and the outcome names it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <type_traits>

#include "engine/fast_search.h"
#include "engine/pair_walk.h"
#include "engine/search_state.h"
#include "engine/search_types.h"
#include "engine/square_images.h"

namespace ferolin {

// How a search with more than three passes finds the squares of passes 3 to
// 11: derived from the first three passes' squares (the program's way), or
// searched triple by triple like the first three (the same squares in the
// same order, for checking the derivation against).
enum class LaterPasses { Derived, Searched };

namespace pairs {

// Keeps the square in Cells as quarter square n of the pair, with the keys of
// it and its three images.
inline void KeepQuarter(SearchState& s, std::int32_t n) {
  std::uint8_t* q = s.Quarter[n];
  for (int i = 0; i < 25; ++i) q[i] = static_cast<std::uint8_t>(s.Cells[i]);
  std::uint64_t* keys = &s.Keys[4 * n];
  const std::uint64_t source = std::uint64_t(n) << 4;
  keys[0] = OrderKey(s.MidColumn, s.Pass, s.DiagBStep, s.MidColumnStep, q[11], q[10], q[1], q[5]) |
            source;
  const std::int32_t rowLine =
      LineOfValues(s.Tables, Bit(q[10]) | Bit(q[11]) | Bit(q[13]) | Bit(q[14]));
  const int columnCode = Images.MidColumnCode[s.MidColumnStep];
  const int rowCode = CodeOfCells(q, 10, 11, 13, 14);
  for (int t = 0; t < ImageCount; ++t) {
    const SquareImages::Met met = Images.Of[s.Pass][s.DiagBStep][t];
    const bool reflected = met.turn >= kMainReflection;
    const std::uint8_t* from = Images.CellFrom[t][met.turn];
    keys[1 + t] = OrderKey(reflected ? rowLine : s.MidColumn, met.pass, met.diagBStep,
                           Images.ColumnStep[t][met.turn][reflected ? rowCode : columnCode],
                           q[from[11]], q[from[10]], q[from[1]], q[from[5]]) |
                  source | std::uint64_t(1 + t) << 2 | std::uint64_t(met.turn);
  }
}

// The square of a key, 25 bytes into `out`.
inline const std::uint8_t* SquareOfKey(const SearchState& s, std::uint64_t key, std::uint8_t* out) {
  const std::uint8_t* q = s.Quarter[(key >> 4) & (PairQuarterCapacity - 1)];
  const int image = static_cast<int>(key >> 2) & 3;
  if (image == 0) return q;
  const std::uint8_t* from = Images.CellFrom[image - 1][key & 3];
  for (int i = 0; i < 25; ++i) out[i] = q[from[i]];
  return out;
}

// What a count tells about the squares it counts: nothing.
struct NoCounted {
  template <class Cell>
  void operator()(const Cell*, bool) const {}
};

// Searches the prepared center. Emit: onSquare(const std::uint8_t* cells,
// std::int32_t foundCount) for every square; otherwise only FoundCount counts,
// and onCounted(cells, withImages) is told each square found, withImages true
// when it stands for itself and its three images A, B and AB (which are then
// counted without being made).
template <bool Emit, LaterPasses Later, class OnSquare, class Poll, class OnCounted = NoCounted>
SearchOutcome SearchRange(SearchState& s, DiagARange range, std::int32_t passes, OnSquare& onSquare,
                          Poll& poll, OnCounted onCounted = {}) {
  constexpr bool Told = !std::is_same_v<OnCounted, NoCounted>;
  passes = std::clamp(passes, 0, AllPasses);
  const bool derive = Later == LaterPasses::Derived && passes > QuarterPasses;
  fast::TripleFacts facts{};  // middleOkAt is zero outside the stretch each triple fills
  std::uint8_t cells[25];
  s.FoundCount = 0;
  s.Stats.LargestPairQuarter = 0;

  auto searchTriple = [&](std::int32_t midColumn, std::int32_t triplePasses, auto&& found) {
    s.MidColumn = midColumn;
    fast::DescribeTriple(s, facts);
    for (std::uint64_t& known : s.CornerReachKnown) known = 0;
    fast::SearchTriple(s, facts, triplePasses, found);
  };

  return WalkPairs(s, range, poll, [&](const PairTriples& p) {
    if (!derive) {
      for (std::int32_t i = 0; i < p.searched; ++i)
        searchTriple(p.mids[i], passes, [&](const SearchState& st) {
          if constexpr (Emit) {
            for (int k = 0; k < 25; ++k) cells[k] = static_cast<std::uint8_t>(st.Cells[k]);
            onSquare(static_cast<const std::uint8_t*>(cells), ++s.FoundCount);
          } else {
            ++s.FoundCount;
            if constexpr (Told) onCounted(static_cast<const std::int32_t*>(st.Cells), false);
          }
        });
    } else if (!Emit && !p.stopped() && passes == AllPasses) {
      std::int32_t quarter = 0;
      for (std::int32_t i = 0; i < p.count; ++i)
        searchTriple(p.mids[i], QuarterPasses, [&](const SearchState& st) {
          ++quarter;
          if constexpr (Told) onCounted(static_cast<const std::int32_t*>(st.Cells), true);
        });
      s.FoundCount += 4 * quarter;
      s.Stats.LargestPairQuarter = std::max(s.Stats.LargestPairQuarter, quarter);
    } else {
      // Every triple of the pair: an image may lie in any of them.
      s.QuarterCount = 0;
      for (std::int32_t i = 0; i < p.count; ++i)
        searchTriple(p.mids[i], QuarterPasses, [&](const SearchState&) {
          if (s.QuarterCount == PairQuarterCapacity) std::abort();  // see PairQuarterCapacity
          KeepQuarter(s, s.QuarterCount++);
        });
      s.Stats.LargestPairQuarter = std::max(s.Stats.LargestPairQuarter, s.QuarterCount);
      std::uint64_t* keys = s.Keys;
      std::uint64_t* end = keys + 4 * s.QuarterCount;
      // The order matters only to squares handed on.
      if constexpr (Emit) std::sort(keys, end);
      ForEachKeptKey<Emit>(keys, end, p, passes, [&](std::uint64_t key) {
        if constexpr (Emit) {
          onSquare(SquareOfKey(s, key, cells), ++s.FoundCount);
        } else {
          ++s.FoundCount;
          if constexpr (Told) onCounted(SquareOfKey(s, key, cells), false);
        }
      });
    }
  });
}

}  // namespace pairs

// Searches the DiagA range of the prepared center value (and, within each
// DiagA, its DiagB bounds) with `passes` diagonal passes (3: "1/4", 12: every
// square); onSquare(const std::uint8_t* cells, std::int32_t foundCount) gets
// every square in the binding order, row by row, numbered from 1.
template <LaterPasses Later = LaterPasses::Derived, class OnSquare, class Poll>
SearchOutcome Search(SearchState& s, DiagARange range, std::int32_t passes, OnSquare&& onSquare,
                     Poll&& poll) {
  return pairs::SearchRange<true, Later>(s, range, passes, onSquare, poll);
}

// The same search, counting the squares into FoundCount without handing them on.
template <class Poll>
SearchOutcome CountSquares(SearchState& s, DiagARange range, std::int32_t passes, Poll&& poll) {
  auto none = [](const std::uint8_t*, std::int32_t) {};
  return pairs::SearchRange<false, LaterPasses::Derived>(s, range, passes, none, poll);
}

// The same count, telling onCounted(const Cell* cells, bool withImages) each
// square found (cells as std::int32_t or std::uint8_t, row by row): withImages
// when the square stands for itself and its images A, B and AB, which are
// counted without being made (every pass); otherwise for itself alone.
template <class Poll, class OnCounted>
SearchOutcome CountSquares(SearchState& s, DiagARange range, std::int32_t passes, Poll&& poll,
                           OnCounted&& onCounted) {
  auto none = [](const std::uint8_t*, std::int32_t) {};
  return pairs::SearchRange<false, LaterPasses::Derived>(s, range, passes, none, poll,
                                                         std::ref(onCounted));
}

}  // namespace ferolin
