// The three images of a square that the walk meets in the other nine diagonal
// passes, as constant tables.
//
// Exchanging rows 0 and 4 and columns 0 and 4 (A), rows 0 and 1 and 3 and 4
// and the same columns (B), or both (AB) maps a magic square to a magic square
// with the same center, and keeps the main diagonal, the anti-diagonal, the
// middle column and the middle row each on itself as a set; on the four slots
// of every line it acts alike (A exchanges slots 0 and 3, B slots 0 and 1 and
// slots 2 and 3). DiagonalSchedule places the smallest value of a line in slot
// 0 or 1, one of each pair of reversed arrangements. The walk meets an image in
// the one turn that brings both its diagonals into such arrangements: none,
// the half turn (both reversed), the reflection in the main diagonal (the
// anti-diagonal reversed, the middle column and the middle row exchanged) or
// the reflection in the anti-diagonal (the main diagonal reversed, the middle
// row becomes the middle column read upwards).
//
// Arrangements are coded by the value index (0..3, ascending values) each slot
// holds: p0 * 64 + p1 * 16 + p2 * 4 + p3.
#pragma once

#include <cstdint>

#include "engine/fast_arrangements.h"

namespace ferolin {

inline constexpr int ImageCount = 3;  // A, B and AB
enum ImageTurn : std::int8_t { kNoTurn, kHalfTurn, kMainReflection, kAntiReflection };

// The row and column of a square that land on (r, c) when it is turned.
struct TurnedFrom {
  int row, column;
};
constexpr TurnedFrom CellBeforeTurn(int turn, int r, int c) {
  if (turn == kHalfTurn) return {4 - r, 4 - c};
  if (turn == kMainReflection) return {c, r};
  if (turn == kAntiReflection) return {4 - c, 4 - r};
  return {r, c};
}

struct SquareImages {
  // Schedule step of an arrangement code; -1 for a diagonal arrangement the
  // schedule never places.
  std::int8_t DiagonalStepOf[256];
  std::int8_t MidColumnStepOf[256];
  std::uint8_t DiagonalCode[12];
  std::uint8_t MidColumnCode[24];
  // The code after image t's slot exchange, and the code read backwards.
  std::uint8_t Moved[ImageCount][256];
  std::uint8_t Reversed[256];

  // Of[pass][diagBStep][t]: where image t of a square found in that pass (0..2)
  // and DiagB step is met: its turn, pass and DiagB step.
  struct Met {
    std::int8_t turn, pass, diagBStep;
  };
  Met Of[3][12][ImageCount];
  // ColumnStep[t][turn][code]: the MidColumn step of image t, from the code of
  // the square's middle column (no turn, half turn) or middle row (reflections).
  std::int8_t ColumnStep[ImageCount][4][256];
  // CellFrom[t][turn][i]: the cell of the square that cell i of the image holds.
  std::uint8_t CellFrom[ImageCount][4][25];
};

namespace images_detail {

constexpr int CodeOf(const std::int8_t* p) { return p[0] * 64 + p[1] * 16 + p[2] * 4 + p[3]; }

// Image t maps cell (r, c) of the square to (Exchange[t][r], Exchange[t][c]).
inline constexpr int Exchange[ImageCount][5] = {{4, 1, 2, 3, 0}, {1, 0, 2, 4, 3}, {1, 4, 2, 0, 3}};
inline constexpr int SlotRow[4] = {0, 1, 3, 4};
inline constexpr int RowSlot[5] = {0, 1, -1, 2, 3};

}  // namespace images_detail

constexpr SquareImages BuildSquareImages() {
  using namespace images_detail;
  SquareImages m{};
  for (int c = 0; c < 256; ++c) m.DiagonalStepOf[c] = m.MidColumnStepOf[c] = -1;
  for (int k = 0; k < 12; ++k) {
    m.DiagonalCode[k] = static_cast<std::uint8_t>(CodeOf(Unrolled.Diagonal[k]));
    m.DiagonalStepOf[m.DiagonalCode[k]] = static_cast<std::int8_t>(k);
  }
  for (int k = 0; k < 24; ++k) {
    m.MidColumnCode[k] = static_cast<std::uint8_t>(CodeOf(Unrolled.MidColumn[k]));
    m.MidColumnStepOf[m.MidColumnCode[k]] = static_cast<std::int8_t>(k);
  }
  for (int c = 0; c < 256; ++c) {
    const int p[4] = {c >> 6, (c >> 4) & 3, (c >> 2) & 3, c & 3};
    m.Reversed[c] = static_cast<std::uint8_t>(p[3] * 64 + p[2] * 16 + p[1] * 4 + p[0]);
    for (int t = 0; t < ImageCount; ++t) {
      int q[4] = {};
      for (int j = 0; j < 4; ++j) q[j] = p[RowSlot[Exchange[t][SlotRow[j]]]];
      m.Moved[t][c] = static_cast<std::uint8_t>(q[0] * 64 + q[1] * 16 + q[2] * 4 + q[3]);
    }
  }
  for (int t = 0; t < ImageCount; ++t) {
    for (int pa = 0; pa < 3; ++pa)
      for (int pb = 0; pb < 12; ++pb) {
        const int ca = m.Moved[t][m.DiagonalCode[pa]], cb = m.Moved[t][m.DiagonalCode[pb]];
        const bool okA = m.DiagonalStepOf[ca] >= 0, okB = m.DiagonalStepOf[cb] >= 0;
        SquareImages::Met& met = m.Of[pa][pb][t];
        met.turn = okA ? (okB ? kNoTurn : kMainReflection) : (okB ? kAntiReflection : kHalfTurn);
        met.pass = m.DiagonalStepOf[okA ? ca : m.Reversed[ca]];
        met.diagBStep = m.DiagonalStepOf[okB ? cb : m.Reversed[cb]];
      }
    for (int turn = 0; turn < 4; ++turn) {
      const bool reversed = turn == kHalfTurn || turn == kAntiReflection;
      for (int c = 0; c < 256; ++c) {
        const int moved = m.Moved[t][c];
        m.ColumnStep[t][turn][c] = m.MidColumnStepOf[reversed ? m.Reversed[moved] : moved];
      }
      for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
          // The turned image's (r, c) is the image's from.
          const TurnedFrom from = CellBeforeTurn(turn, r, c);
          m.CellFrom[t][turn][5 * r + c] =
              static_cast<std::uint8_t>(5 * Exchange[t][from.row] + Exchange[t][from.column]);
        }
    }
  }
  return m;
}

inline constexpr SquareImages Images = BuildSquareImages();

}  // namespace ferolin
