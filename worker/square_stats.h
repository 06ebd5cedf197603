// What the squares of a run are: how many are associative, pandiagonal and
// ultramagic, and how often each value sits in each class of cells that
// rotations and reflections map onto each other. Plain integer counting, cheap
// per square: fixed index tables, no branch per cell. Keep one accumulator per
// thread (or per center) and Merge them.
//
// Types, for a square on 1..25:
// - associative: every two cells symmetric about the center add up to 26;
// - pandiagonal: all ten diagonals, the broken ones included (five in each
//   direction), add up to 65;
// - ultramagic: both.
//
// The quarter entry. The transformations A (exchange rows 0 and 4 and columns 0
// and 4) and B (exchange rows 0 and 1 and rows 3 and 4, and the same columns)
// keep a square magic; a search of the first 3 diagonal passes meets one of
// every four squares S, A(S), B(S), AB(S). AddWithImages(S) counts all four
// without building them:
// - associativity: the symmetry about the center commutes with A and B, so
//   all four images are associative exactly when S is;
// - pandiagonality: AB exchanges the rows and the columns as i -> 2i about the
//   center (mod 5), which maps broken diagonals onto broken diagonals, so
//   AB(S) is pandiagonal exactly when S is; neither A nor B keeps it, so A(S) is
//   tested directly, and B(S), which is AB(A(S)) up to a half turn, goes with it;
// - position classes: A keeps every class; B exchanges the corners with the
//   cells next to the center on the diagonals and the edge middles with the
//   cells next to the center on the middle row and column, and keeps the center
//   and the other edge cells.
// tests/worker/square_stats_test.cpp checks each of these claims on real squares.
#pragma once

#include <array>
#include <cstdint>

namespace ferolin {

// Type bits of a square.
inline constexpr unsigned AssociativeType = 1, PandiagonalType = 2, UltramagicType = 4;

// The classes of cells, in table order.
enum CellClass : int {
  CenterClass,         // cell 12
  CornerClass,         // cells 0, 4, 20, 24
  InnerDiagonalClass,  // cells 6, 8, 16, 18: next to the center on the diagonals
  EdgeMiddleClass,     // cells 2, 10, 14, 22
  InnerCrossClass,     // cells 7, 11, 13, 17: next to the center on the middle row and column
  OtherEdgeClass,      // cells 1, 3, 5, 9, 15, 19, 21, 23
  CellClasses
};

inline constexpr std::array<std::uint8_t, 25> ClassOfCell = {
    CornerClass,     OtherEdgeClass,     EdgeMiddleClass, OtherEdgeClass,     CornerClass,
    OtherEdgeClass,  InnerDiagonalClass, InnerCrossClass, InnerDiagonalClass, OtherEdgeClass,
    EdgeMiddleClass, InnerCrossClass,    CenterClass,     InnerCrossClass,    EdgeMiddleClass,
    OtherEdgeClass,  InnerDiagonalClass, InnerCrossClass, InnerDiagonalClass, OtherEdgeClass,
    CornerClass,     OtherEdgeClass,     EdgeMiddleClass, OtherEdgeClass,     CornerClass,
};

struct TypeCounts {
  std::uint64_t squares = 0, associative = 0, pandiagonal = 0, ultramagic = 0;
  bool operator==(const TypeCounts&) const = default;
};

// ClassCounts[v][k]: squares holding value v (1..25) in a cell of class k.
using ClassCounts = std::array<std::array<std::uint64_t, CellClasses>, 26>;

namespace square_stats_detail {

using Lines = std::array<std::array<std::uint8_t, 5>, 10>;

// The ten diagonals of the square whose cell (r, c) holds what cell
// (p[r], p[c]) of the given square holds: the cells of the given square.
constexpr Lines DiagonalsUnder(std::array<int, 5> p) {
  Lines l{};
  for (int d = 0; d < 5; ++d)
    for (int r = 0; r < 5; ++r) {
      l[d][r] = static_cast<std::uint8_t>(5 * p[r] + p[(r + d) % 5]);
      l[5 + d][r] = static_cast<std::uint8_t>(5 * p[r] + p[(d + 5 - r) % 5]);
    }
  return l;
}

inline constexpr Lines Diagonals = DiagonalsUnder({0, 1, 2, 3, 4});
inline constexpr Lines DiagonalsOfA = DiagonalsUnder({4, 1, 2, 3, 0});

template <const Lines& L>
inline bool AllDiagonalsAdd65(const std::int32_t* c) {
  std::int32_t miss = 0;
#pragma GCC unroll 10
  for (int d = 0; d < 10; ++d)
    miss |= (c[L[d][0]] + c[L[d][1]] + c[L[d][2]] + c[L[d][3]] + c[L[d][4]]) ^ 65;
  return miss == 0;
}

inline bool IsAssociative(const std::int32_t* c) {
  std::int32_t miss = 0;
#pragma GCC unroll 12
  for (int k = 0; k < 12; ++k) miss |= (c[k] + c[24 - k]) ^ 26;
  return miss == 0;
}

}  // namespace square_stats_detail

// The type bits of one square (cells row by row).
inline unsigned SquareTypes(const std::int32_t* cells) {
  const unsigned a = square_stats_detail::IsAssociative(cells);
  const unsigned p = square_stats_detail::AllDiagonalsAdd65<square_stats_detail::Diagonals>(cells);
  return a * AssociativeType | p * PandiagonalType | (a & p) * UltramagicType;
}

// The same for a square held as bytes (the form the search's units keep).
inline unsigned SquareTypes(const std::uint8_t* cells) {
  std::int32_t c[25];
  for (int k = 0; k < 25; ++k) c[k] = cells[k];
  return SquareTypes(c);
}

class SquareStats {
 public:
  // Counts one square (cells 1..25, row by row); returns its type bits.
  // Add and AddWithImages are compiled out of line on purpose: inlined into
  // the search's callback they made the search itself slower, and cost about
  // twice the instructions of the call (callgrind).
  unsigned Add(const std::int32_t* cells);
  unsigned Add(const std::uint8_t* cells);  // the same for a square held as bytes

  // Counts a square met by the quarter search together with its images A(S),
  // B(S) and AB(S), as four Adds would, without building them.
  void AddWithImages(const std::int32_t* cells);
  void AddWithImages(const std::uint8_t* cells);  // the same for a square held as bytes

  void Merge(const SquareStats& other);
  // Adds the squares of `other` complemented (every value v as 26 - v): the
  // squares of the twin center 26 - c, each put in the search's form by a
  // rotation or reflection. Both keep the types (the complement of a line of
  // 65 is a line of 65, of a pair of 26 a pair of 26) and every class of
  // cells, so a value v there is 26 - v here.
  void MergeComplement(const SquareStats& other);
  void Clear();

  TypeCounts Types() const { return types_; }
  ClassCounts Classes() const;

 private:
  TypeCounts types_;
  // Squares added one by one holding value v in cell k; the same for the
  // squares of the quarter entry (each standing for itself and three images).
  std::uint64_t cells_[25][32] = {};
  std::uint64_t quarterCells_[25][32] = {};
};

}  // namespace ferolin
