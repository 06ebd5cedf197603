#include "worker/square_stats.h"

namespace ferolin {

namespace {

// The class B maps each class onto.
constexpr std::array<int, CellClasses> ClassUnderB = {
    CenterClass, InnerDiagonalClass, CornerClass, InnerCrossClass, EdgeMiddleClass, OtherEdgeClass,
};

}  // namespace

void SquareStats::Merge(const SquareStats& other) {
  types_.squares += other.types_.squares;
  types_.associative += other.types_.associative;
  types_.pandiagonal += other.types_.pandiagonal;
  types_.ultramagic += other.types_.ultramagic;
  for (int k = 0; k < 25; ++k)
    for (int v = 0; v < 32; ++v) {
      cells_[k][v] += other.cells_[k][v];
      quarterCells_[k][v] += other.quarterCells_[k][v];
    }
}

void SquareStats::Clear() { *this = SquareStats(); }

ClassCounts SquareStats::Classes() const {
  ClassCounts out{};
  for (int k = 0; k < 25; ++k) {
    const int c = ClassOfCell[k];
    for (int v = 1; v <= 25; ++v) {
      // S and A(S) hold v in the class of k; B(S) and AB(S) in its image under B.
      out[v][c] += cells_[k][v] + 2 * quarterCells_[k][v];
      out[v][ClassUnderB[c]] += 2 * quarterCells_[k][v];
    }
  }
  return out;
}

}  // namespace ferolin
