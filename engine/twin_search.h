// The squares of a center value made from those of its twin, 26 - center,
// in the binding order, without searching.
//
// Complementing every cell (v -> 26 - v) maps a magic square of center c to
// one of center 26 - c, and commutes with the rotations and reflections and
// with the exchanges A, B and AB (engine/square_images.h); the complement of a
// line through the center is a line through the other center. So the unordered
// pair of diagonal lines of each (DiagA, DiagB) pair of this center is the
// complement of exactly one pair of the twin's, and this pair's squares are
// the complements of that pair's squares, each turned into the form the walk
// meets it in: the diagonals exchanged by a mirror when the complement of the
// twin's DiagA is this pair's DiagB (the line order is not kept), then the one
// turn that puts both diagonals in schedule arrangements. The twin pair's
// squares are its first three passes' squares (its quarter) and their images
// A, B and AB; so for each square q of the twin's quarter the complements of
// q, A(q), B(q) and AB(q) are four squares of this pair, each in a pass of its
// own, and their keys (pair_walk.h's OrderKey) give their place. The pair's
// keys are sorted and the squares of the first `passes` passes handed on,
// exactly as a search would hand them on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/line_tables.h"
#include "engine/pair_walk.h"
#include "engine/search_state.h"
#include "engine/search_types.h"
#include "engine/square_images.h"
#include "engine/square_model.h"

namespace ferolin {

inline constexpr std::int32_t TwinValueSum = MaxValue + 1;  // v and its complement

// Members of a class: the square itself and its images A, B and AB.
inline constexpr int ClassMembers = 1 + ImageCount;

struct TwinImages {
  // Of[pass][diagBStep][member][mirrored]: for a twin quarter square in that
  // pass (0..2) and DiagB step, where the complement of the member is met
  // here: its turn, pass and DiagB step; `mirrored` when the pair's diagonals
  // are exchanged.
  SquareImages::Met Of[3][12][ClassMembers][2];
  // ColumnStep[member][mirrored][turn][code]: the MidColumn step of the
  // complemented member, from the code of the twin square's middle column (no
  // turn, half turn) or middle row (reflections).
  std::int8_t ColumnStep[ClassMembers][2][4][256];
  // CellFrom[member][mirrored][turn][i]: the twin square's cell whose
  // complement cell i holds.
  std::uint8_t CellFrom[ClassMembers][2][4][25];
};

namespace twin_detail {

// Rank i of four values becomes 3 - i under the complement.
constexpr int Complemented(int code) {
  return (3 - (code >> 6)) * 64 + (3 - ((code >> 4) & 3)) * 16 + (3 - ((code >> 2) & 3)) * 4 +
         (3 - (code & 3));
}

inline constexpr int Identity[5] = {0, 1, 2, 3, 4};

constexpr const int* ExchangeOf(int member) {
  return member == 0 ? Identity : images_detail::Exchange[member - 1];
}

constexpr int Moved(const SquareImages& m, int member, int code) {
  return member == 0 ? code : m.Moved[member - 1][code];
}

}  // namespace twin_detail

constexpr TwinImages BuildTwinImages() {
  using namespace twin_detail;
  const SquareImages& m = Images;
  TwinImages w{};
  for (int t = 0; t < ClassMembers; ++t)
    for (int mirrored = 0; mirrored < 2; ++mirrored) {
      for (int pa = 0; pa < 3; ++pa)
        for (int pb = 0; pb < 12; ++pb) {
          int ca = Complemented(Moved(m, t, m.DiagonalCode[pa]));
          int cb = Complemented(Moved(m, t, m.DiagonalCode[pb]));
          if (mirrored) {
            const int c = ca;
            ca = cb, cb = c;
          }
          const bool okA = m.DiagonalStepOf[ca] >= 0, okB = m.DiagonalStepOf[cb] >= 0;
          SquareImages::Met& met = w.Of[pa][pb][t][mirrored];
          met.turn = okA ? (okB ? kNoTurn : kMainReflection) : (okB ? kAntiReflection : kHalfTurn);
          met.pass = m.DiagonalStepOf[okA ? ca : m.Reversed[ca]];
          met.diagBStep = m.DiagonalStepOf[okB ? cb : m.Reversed[cb]];
        }
      for (int turn = 0; turn < 4; ++turn) {
        const bool reflected = turn >= kMainReflection;
        const bool reversed = turn == kHalfTurn || turn == kAntiReflection;
        for (int c = 0; c < 256; ++c) {
          int code = Complemented(Moved(m, t, c));
          // The mirror reverses the middle row and keeps the middle column.
          if (mirrored && reflected) code = m.Reversed[code];
          if (reversed) code = m.Reversed[code];
          w.ColumnStep[t][mirrored][turn][c] = m.MidColumnStepOf[code];
        }
        const int* ex = ExchangeOf(t);
        for (int r = 0; r < 5; ++r)
          for (int c = 0; c < 5; ++c) {
            // The turned square's (r, c) is the mirrored square's `from`,
            // which is the unmirrored (row, 4 - column) when mirrored.
            const TurnedFrom from = CellBeforeTurn(turn, r, c);
            const int tc = mirrored ? 4 - from.column : from.column;
            w.CellFrom[t][mirrored][turn][5 * r + c] =
                static_cast<std::uint8_t>(5 * ex[from.row] + ex[tc]);
          }
      }
    }
  return w;
}

inline constexpr TwinImages Twins = BuildTwinImages();

// Fills s.TwinLine for the prepared center.
inline void PrepareTwinLines(SearchState& s) {
  const std::int32_t twin = TwinValueSum - s.CenterValue;
  std::int16_t n = 0;
  ForEachCenterLine(twin, [&](std::int32_t w1, std::int32_t w2, std::int32_t w3, std::int32_t w4) {
    const ValueMask here = Bit(TwinValueSum - w1) | Bit(TwinValueSum - w2) |
                           Bit(TwinValueSum - w3) | Bit(TwinValueSum - w4);
    s.TwinLine[LineOfValues(s.Tables, here)] = ++n;
  });
}

namespace twins {

inline ValueMask ComplementMask(const std::uint8_t* q, int a, int b, int c, int d) {
  return Bit(TwinValueSum - q[a]) | Bit(TwinValueSum - q[b]) | Bit(TwinValueSum - q[c]) |
         Bit(TwinValueSum - q[d]);
}

// The keys of the complements of twin quarter square n (s.Quarter[n]) and of
// its three images, met in this center's pair, into s.Keys[4n..4n+3]. The
// source bits name the square, the member and the turn.
inline void KeepTwinQuarter(SearchState& s, std::int32_t n, int mirrored) {
  using pairs::CodeOfCells;
  const std::uint8_t* q = s.Quarter[n];
  const int pass = Images.DiagonalStepOf[CodeOfCells(q, 0, 6, 18, 24)];
  const int diagBStep = Images.DiagonalStepOf[CodeOfCells(q, 4, 8, 16, 20)];
  const int columnCode = CodeOfCells(q, 2, 7, 17, 22), rowCode = CodeOfCells(q, 10, 11, 13, 14);
  const std::int32_t columnLine = LineOfValues(s.Tables, ComplementMask(q, 2, 7, 17, 22));
  const std::int32_t rowLine = LineOfValues(s.Tables, ComplementMask(q, 10, 11, 13, 14));
  std::uint64_t* keys = &s.Keys[4 * n];
  const std::uint64_t source = std::uint64_t(n) << 4;
  for (int t = 0; t < ClassMembers; ++t) {
    const SquareImages::Met met = Twins.Of[pass][diagBStep][t][mirrored];
    const bool reflected = met.turn >= kMainReflection;
    const std::uint8_t* from = Twins.CellFrom[t][mirrored][met.turn];
    keys[t] =
        pairs::OrderKey(reflected ? rowLine : columnLine, met.pass, met.diagBStep,
                        Twins.ColumnStep[t][mirrored][met.turn][reflected ? rowCode : columnCode],
                        TwinValueSum - q[from[11]], TwinValueSum - q[from[10]],
                        TwinValueSum - q[from[1]], TwinValueSum - q[from[5]]) |
        source | std::uint64_t(t) << 2 | std::uint64_t(met.turn);
  }
}

// The square of a key, 25 bytes into `out`.
inline const std::uint8_t* SquareOfTwinKey(const SearchState& s, std::uint64_t key, int mirrored,
                                           std::uint8_t* out) {
  const std::uint8_t* q = s.Quarter[(key >> 4) & (PairQuarterCapacity - 1)];
  const std::uint8_t* from = Twins.CellFrom[(key >> 2) & 3][mirrored][key & 3];
  for (int i = 0; i < 25; ++i) out[i] = static_cast<std::uint8_t>(TwinValueSum - q[from[i]]);
  return out;
}

}  // namespace twins

// Makes the squares of the DiagA range of the prepared center (PrepareCenter,
// then PrepareTwinLines) with `passes` diagonal passes (3..12) from its twin's:
// twinQuarter(diagA, diagB) writes the squares of the twin's first three
// passes of its pair (diagA, diagB) (the twin's CenterLines indices, diagA >
// diagB), 25 bytes each in the twin's search form, into s.Quarter in any
// order, and returns how many (at most PairQuarterCapacity). onSquare and
// poll as for Search: the same squares, order, numbering, stops and
// outcome as Search over the same range.
template <class TwinQuarter, class OnSquare, class Poll>
SearchOutcome DeriveFromTwin(SearchState& s, DiagARange range, std::int32_t passes,
                             TwinQuarter&& twinQuarter, OnSquare&& onSquare, Poll&& poll) {
  passes = std::clamp(passes, QuarterPasses, AllPasses);
  std::uint8_t cells[25];
  s.FoundCount = 0;
  s.Stats.LargestPairQuarter = 0;
  return pairs::WalkPairs(s, range, poll, [&](const pairs::PairTriples& p) {
    const std::int32_t ta = s.TwinLine[s.DiagA], tb = s.TwinLine[s.DiagB];
    // The twin's DiagA is the line of larger index; its complement is this
    // pair's DiagB when the order is not kept.
    const int mirrored = ta < tb;
    s.QuarterCount = twinQuarter(mirrored ? tb : ta, mirrored ? ta : tb);
    if (s.QuarterCount > PairQuarterCapacity) std::abort();  // see PairQuarterCapacity
    s.Stats.LargestPairQuarter = std::max(s.Stats.LargestPairQuarter, s.QuarterCount);
    for (std::int32_t k = 0; k < s.QuarterCount; ++k) twins::KeepTwinQuarter(s, k, mirrored);
    std::uint64_t* keys = s.Keys;
    std::uint64_t* end = keys + 4 * s.QuarterCount;
    std::sort(keys, end);
    pairs::ForEachKeptKey<true>(keys, end, p, passes, [&](std::uint64_t key) {
      onSquare(static_cast<const std::uint8_t*>(twins::SquareOfTwinKey(s, key, mirrored, cells)),
               ++s.FoundCount);
    });
  });
}

}  // namespace ferolin
