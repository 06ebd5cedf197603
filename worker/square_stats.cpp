/*
 * Counts squares into type totals and per-cell value histograms, keeping squares added one by one
 * apart from quarter entries, each of which stands for four squares. Add and AddWithImages share
 * the same validity tests from the header. Merge and MergeComplement fold one accumulator into
 * another. Classes expands both histograms into per-class counts.
 */
#include "worker/square_stats.h"

namespace ferolin {

namespace {

// The class B maps each class onto.
constexpr std::array<int, CellClasses> ClassUnderB = {
    CenterClass, InnerDiagonalClass, CornerClass, InnerCrossClass, EdgeMiddleClass, OtherEdgeClass,
};

}  // namespace

unsigned SquareStats::Add(const std::int32_t* cells) {
  const unsigned types = SquareTypes(cells);
  types_.squares += 1;
  types_.associative += types & 1;
  types_.pandiagonal += (types >> 1) & 1;
  // SquareTypes sets only bits 0..2, so the shift leaves 1 exactly for an ultramagic square.
  types_.ultramagic += types >> 2;
#pragma GCC unroll 25
  // The mask keeps the index inside the 32 columns whatever the input; values 1..25 pass
  // unchanged.
  for (int k = 0; k < 25; ++k) ++cells_[k][cells[k] & 31];
  return types;
}

// Widens the bytes so both forms share one counting path.
unsigned SquareStats::Add(const std::uint8_t* cells) {
  std::int32_t c[25];
  for (int k = 0; k < 25; ++k) c[k] = cells[k];
  return Add(c);
}

void SquareStats::AddWithImages(const std::uint8_t* cells) {
  std::int32_t c[25];
  for (int k = 0; k < 25; ++k) c[k] = cells[k];
  AddWithImages(c);
}

void SquareStats::AddWithImages(const std::int32_t* cells) {
  using namespace square_stats_detail;
  const std::uint64_t a = IsAssociative(cells);
  const std::uint64_t p = AllDiagonalsAdd65<Diagonals>(cells);
  const std::uint64_t pa = AllDiagonalsAdd65<DiagonalsOfA>(cells);
  // S and A(S) are tested directly; AB(S) and B(S) follow them. Example: S pandiagonal and A(S)
  // not, both associative: pandiagonal and ultramagic each gain 2, for S and AB(S).
  types_.squares += 4;
  types_.associative += 4 * a;
  types_.pandiagonal += 2 * (p + pa);
  types_.ultramagic += 2 * (a & p) + 2 * (a & pa);
#pragma GCC unroll 25
  // Stores S once; Classes charges each entry for all four images.
  for (int k = 0; k < 25; ++k) ++quarterCells_[k][cells[k] & 31];
}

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

void SquareStats::MergeComplement(const SquareStats& other) {
  types_.squares += other.types_.squares;
  types_.associative += other.types_.associative;
  types_.pandiagonal += other.types_.pandiagonal;
  types_.ultramagic += other.types_.ultramagic;
  for (int k = 0; k < 25; ++k)
    for (int v = 1; v <= 25; ++v) {
      // Value v moves to column 26 - v, so 1 goes to 25. Columns 0 and 26..31 are not carried
      // over.
      cells_[k][26 - v] += other.cells_[k][v];
      quarterCells_[k][26 - v] += other.quarterCells_[k][v];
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
