// The types and position classes of squares: small fixtures against the
// definitions, and the quarter entry against its four squares built one by one
// on real squares of the search.
#include "worker/center_search.h"
#include "worker/square_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/search.h"
#include "square_checker.h"
#include "worker_calls.h"

namespace ferolin {
namespace {

using Square = std::array<std::int32_t, 25>;

// The definitions, written out with coordinates: how many of the twelve pairs
// symmetric about the center miss 26, and how many of the ten diagonals
// (broken ones included) miss 65.
int PairsMissing(const Square& s) {
  int miss = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      if (5 * r + c < 12) miss += s[5 * r + c] + s[5 * (4 - r) + (4 - c)] != 26;
  return miss;
}

int DiagonalsMissing(const Square& s) {
  int miss = 0;
  for (int d = 0; d < 5; ++d) {
    int down = 0, up = 0;
    for (int r = 0; r < 5; ++r) {
      down += s[5 * r + (r + d) % 5];
      up += s[5 * r + ((d - r) % 5 + 5) % 5];
    }
    miss += (down != 65) + (up != 65);
  }
  return miss;
}

unsigned ReferenceTypes(const Square& s) {
  const bool a = PairsMissing(s) == 0, p = DiagonalsMissing(s) == 0;
  return (a ? AssociativeType : 0) | (p ? PandiagonalType : 0) | (a && p ? UltramagicType : 0);
}

// The class of cell (r, c) from its distances to the middle row and column.
int ReferenceClass(int r, int c) {
  const int dr = std::abs(r - 2), dc = std::abs(c - 2);
  if (dr == 0 && dc == 0) return CenterClass;
  if (dr == 2 && dc == 2) return CornerClass;
  if (dr == 1 && dc == 1) return InnerDiagonalClass;
  if (dr + dc == 2) return EdgeMiddleClass;  // (2, 0) or (0, 2)
  if (dr + dc == 1) return InnerCrossClass;
  return OtherEdgeClass;  // (2, 1) or (1, 2)
}

// The square whose cell (r, c) holds cell (p[r], p[c]) of s.
Square Permuted(const Square& s, const std::array<int, 5>& p) {
  Square t;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) t[5 * r + c] = s[5 * p[r] + p[c]];
  return t;
}
constexpr std::array<int, 5> MapA = {4, 1, 2, 3, 0};  // rows and columns 0 and 4 exchanged
constexpr std::array<int, 5> MapB = {1, 0, 2, 4, 3};  // 0 with 1 and 3 with 4
Square A(const Square& s) { return Permuted(s, MapA); }
Square B(const Square& s) { return Permuted(s, MapB); }

// The values each class holds, as a mask per class.
std::array<std::uint32_t, CellClasses> ValuesByClass(const Square& s) {
  std::array<std::uint32_t, CellClasses> m{};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) m[ReferenceClass(r, c)] |= 1u << s[5 * r + c];
  return m;
}

checker::Grid Grid(const Square& s) {
  checker::Grid g;
  std::copy(s.begin(), s.end(), g.begin());
  return g;
}

struct Fixture {
  const char* what;
  Square cells;
  unsigned types;
  int pairsMissing, diagonalsMissing;
};

// Real squares of the search. In a magic square the five diagonals of one
// direction add up to 325, and with center 13 so do the twelve pairs less the
// center; so two lines are the fewest a magic square can miss a type by.
const Fixture Fixtures[] = {
    {"associative",
     {2, 22, 21, 19, 1, 18, 3, 15, 9, 20, 14, 16, 13, 10, 12, 6, 17, 11, 23, 8, 25, 7, 5, 4, 24},
     AssociativeType,
     0,
     8},
    {"pandiagonal",
     {2, 11, 10, 18, 24, 8, 19, 22, 1, 15, 21, 5, 13, 9, 17, 14, 7, 16, 25, 3, 20, 23, 4, 12, 6},
     PandiagonalType,
     12,
     0},
    {"ultramagic",
     {4, 12, 25, 8, 16, 23, 6, 19, 2, 15, 17, 5, 13, 21, 9, 11, 24, 7, 20, 3, 10, 18, 1, 14, 22},
     AssociativeType | PandiagonalType | UltramagicType,
     0,
     0},
    {"ultramagic, the textbook one",
     {1, 15, 24, 8, 17, 23, 7, 16, 5, 14, 20, 4, 13, 22, 6, 12, 21, 10, 19, 3, 9, 18, 2, 11, 25},
     AssociativeType | PandiagonalType | UltramagicType,
     0,
     0},
    {"two diagonals short of pandiagonal",
     {2, 11, 18, 15, 19, 12, 20, 9, 1, 23, 16, 5, 13, 17, 14, 10, 7, 21, 24, 3, 25, 22, 4, 8, 6},
     0,
     12,
     2},
    {"two pairs short of associative",
     {2, 22, 21, 19, 1, 20, 3, 15, 9, 18, 12, 16, 13, 10, 14, 6, 17, 11, 23, 8, 25, 7, 5, 4, 24},
     0,
     2,
     8},
    {"associative, two diagonals short of ultramagic",
     {3, 15, 20, 18, 9, 21, 7, 12, 1, 24, 22, 10, 13, 16, 4, 2, 25, 14, 19, 5, 17, 8, 6, 11, 23},
     AssociativeType,
     0,
     2},
};

TEST(SquareTypes, FixturesHaveTheTypesOfTheDefinitions) {
  SquareStats stats;
  TypeCounts expected;
  for (const Fixture& f : Fixtures) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(checker::Fault(Grid(f.cells)), "");
    // The fixture is what it says it is.
    ASSERT_EQ(PairsMissing(f.cells), f.pairsMissing);
    ASSERT_EQ(DiagonalsMissing(f.cells), f.diagonalsMissing);
    ASSERT_EQ(ReferenceTypes(f.cells), f.types);

    EXPECT_EQ(SquareTypes(f.cells.data()), f.types);
    EXPECT_EQ(stats.Add(f.cells.data()), f.types);
    ++expected.squares;
    expected.associative += (f.types & AssociativeType) != 0;
    expected.pandiagonal += (f.types & PandiagonalType) != 0;
    expected.ultramagic += (f.types & UltramagicType) != 0;
    // Every image under rotation and reflection has the same types.
    const checker::Grid k = checker::Canonical(Grid(f.cells));
    Square canonical;
    std::copy(k.begin(), k.end(), canonical.begin());
    EXPECT_EQ(SquareTypes(canonical.data()), f.types);
  }
  EXPECT_EQ(stats.Types(), expected);
}

TEST(SquareStats, ClassesCountEachValueInTheClassOfItsCell) {
  SquareStats stats;
  ClassCounts expected{};
  for (const Fixture& f : Fixtures) {
    stats.Add(f.cells.data());
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c) ++expected[f.cells[5 * r + c]][ReferenceClass(r, c)];
  }
  const ClassCounts classes = stats.Classes();
  EXPECT_EQ(classes, expected);
  for (int v = 1; v <= 25; ++v) {
    std::uint64_t sum = 0;
    for (std::uint64_t n : classes[v]) sum += n;
    EXPECT_EQ(sum, std::size(Fixtures)) << v;
  }
  for (int k = 0; k < 25; ++k) EXPECT_EQ(ClassOfCell[k], ReferenceClass(k / 5, k % 5)) << k;
}

// The squares of center 13, DiagA 136..159, "1/4": about 100,000, among them
// associative, pandiagonal and ultramagic ones.
const std::vector<Square>& QuarterSlice() {
  static const std::vector<Square> squares = [] {
    std::vector<Square> out;
    auto s = std::make_unique<SearchState>();
    PrepareCenter(*s, 13);
    SearchEach(*s, DiagARange{136, 159}, QuarterPasses,
               [&](const std::uint8_t* cells, std::int32_t) {
                 Square q;
                 std::copy(cells, cells + 25, q.begin());
                 out.push_back(q);
               });
    return out;
  }();
  return squares;
}

// What the quarter entry assumes of A and B, square by square: they keep the
// square magic and associative; AB keeps it pandiagonal and B(S) is
// pandiagonal exactly when A(S) is, though A does not keep it; A keeps every
// class of cells and B exchanges corners with inner diagonal cells and edge
// middles with inner cross cells.
TEST(QuarterEntry, TheMapsKeepWhatTheEntryAssumes) {
  std::vector<Square> squares = QuarterSlice();
  for (const Fixture& f : Fixtures) squares.push_back(f.cells);
  int associative = 0, pandiagonal = 0, pandiagonalLostByA = 0, faults = 0;
  for (const Square& s : squares) {
    const Square a = A(s), b = B(s), ab = A(b);
    for (const Square* image : {&a, &b, &ab}) faults += !checker::Fault(Grid(*image)).empty();
    const bool assoc = PairsMissing(s) == 0, pand = DiagonalsMissing(s) == 0;
    associative += assoc;
    pandiagonal += pand;
    pandiagonalLostByA += pand && DiagonalsMissing(a) != 0;
    ASSERT_EQ(PairsMissing(a) == 0, assoc);
    ASSERT_EQ(PairsMissing(b) == 0, assoc);
    ASSERT_EQ(PairsMissing(ab) == 0, assoc);
    ASSERT_EQ(DiagonalsMissing(ab) == 0, pand);
    ASSERT_EQ(DiagonalsMissing(b) == 0, DiagonalsMissing(a) == 0);

    const auto cs = ValuesByClass(s), ca = ValuesByClass(a), cb = ValuesByClass(b);
    ASSERT_EQ(ca, cs);
    ASSERT_EQ(cb[CenterClass], cs[CenterClass]);
    ASSERT_EQ(cb[CornerClass], cs[InnerDiagonalClass]);
    ASSERT_EQ(cb[InnerDiagonalClass], cs[CornerClass]);
    ASSERT_EQ(cb[EdgeMiddleClass], cs[InnerCrossClass]);
    ASSERT_EQ(cb[InnerCrossClass], cs[EdgeMiddleClass]);
    ASSERT_EQ(cb[OtherEdgeClass], cs[OtherEdgeClass]);
  }
  EXPECT_EQ(faults, 0);
  // The slice must hold the cases the claims are about.
  EXPECT_GT(associative, 100);
  EXPECT_GT(pandiagonal, 10);
  EXPECT_GT(pandiagonalLostByA, 0);
}

TEST(QuarterEntry, CountsAsTheFourSquaresAddedOneByOne) {
  auto entry = std::make_unique<SquareStats>();
  auto oneByOne = std::make_unique<SquareStats>();
  for (const Square& s : QuarterSlice()) {
    entry->AddWithImages(s.data());
    const Square a = A(s), b = B(s), ab = A(b);
    for (const Square* q : {&s, &a, &b, &ab}) oneByOne->Add(q->data());
  }
  for (const Fixture& f : Fixtures) {
    entry->AddWithImages(f.cells.data());
    const Square a = A(f.cells), b = B(f.cells), ab = A(b);
    for (const Square* q : {&f.cells, &a, &b, &ab}) oneByOne->Add(q->data());
  }
  EXPECT_EQ(entry->Types(), oneByOne->Types());
  EXPECT_EQ(entry->Classes(), oneByOne->Classes());
  EXPECT_GT(entry->Types().ultramagic, 0u);
}

// The whole slice with every diagonal pass, square by square, against the
// quarter slice through the entry: the search meets the images as squares of
// the same triples.
TEST(QuarterEntry, EqualsTheFullSearchOfTheSameSlice) {
  auto full = std::make_unique<SquareStats>();
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, 13);
  SearchEach(*s, DiagARange{136, 159}, AllPasses,
             [&](const std::uint8_t* cells, std::int32_t) { full->Add(cells); });
  auto entry = std::make_unique<SquareStats>();
  for (const Square& q : QuarterSlice()) entry->AddWithImages(q.data());
  EXPECT_EQ(full->Types(), entry->Types());
  EXPECT_EQ(full->Classes(), entry->Classes());
  EXPECT_GT(full->Types().pandiagonal, 0u);
  EXPECT_GT(full->Types().associative, 0u);
}

TEST(SquareStats, MergeGivesWhatOneAccumulatorGets) {
  const std::vector<Square>& squares = QuarterSlice();
  auto whole = std::make_unique<SquareStats>();
  std::vector<std::unique_ptr<SquareStats>> parts;
  for (int k = 0; k < 3; ++k) parts.push_back(std::make_unique<SquareStats>());
  for (std::size_t i = 0; i < squares.size(); ++i) {
    // Some squares one by one, some through the quarter entry.
    if (i % 2) {
      whole->Add(squares[i].data());
      parts[i % 3]->Add(squares[i].data());
    } else {
      whole->AddWithImages(squares[i].data());
      parts[i % 3]->AddWithImages(squares[i].data());
    }
  }
  auto merged = std::make_unique<SquareStats>();
  for (const auto& p : parts) merged->Merge(*p);
  EXPECT_EQ(merged->Types(), whole->Types());
  EXPECT_EQ(merged->Classes(), whole->Classes());
  merged->Clear();
  EXPECT_EQ(merged->Types(), TypeCounts{});
  EXPECT_EQ(merged->Classes(), ClassCounts{});
}

// A count that is told the squares it finds (each standing for itself and its
// three images with every pass) gives the tables of the run that hands every
// square on, on one thread and on several, with either count.
TEST(SquareStats, CountingRunGivesTheTablesOfTheRunThatHandsSquaresOn) {
  for (const std::int32_t passes : {QuarterPasses, AllPasses}) {
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(testing::Message() << passes << " passes, " << threads << " threads");
      CenterSearcher searcher(threads);
      searcher.SetDiagARange({136, 159});
      RunControl control;
      CenterProgress progress;
      auto handed = std::make_unique<SquareStats>();
      const CenterResult run = RunCenter(
          searcher, 13, passes, control, progress,
          [&](const std::uint8_t* cells, std::int32_t) { handed->Add(cells); });
      auto counted = std::make_unique<SquareStats>();
      const CenterResult count = searcher.Count(13, passes, control, progress, counted.get());
      EXPECT_EQ(count.found, run.found);
      EXPECT_EQ(counted->Types().squares, static_cast<std::uint64_t>(run.found));
      EXPECT_EQ(counted->Types(), handed->Types());
      EXPECT_EQ(counted->Classes(), handed->Classes());
    }
  }
}

}  // namespace
}  // namespace ferolin
