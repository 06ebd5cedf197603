// The facts the program's engine rests on when it derives three quarters of the
// squares, each shown on real squares of the engine searching every pass (none
// derived) with grid operations of this test's own, and the engine's image
// tables checked against them.
#include "engine/square_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/arrangement_schedules.h"
#include "engine/line_tables.h"
#include "engine/search.h"
#include "engine/search_state.h"
#include "search_calls.h"
#include "square_checker.h"

namespace ferolin {
namespace {

using Grid = checker::Grid;

// Row and column exchanges: image(r, c) = square(p[r], p[c]).
constexpr std::array<std::array<int, 5>, 3> kExchanges = {{
    {4, 1, 2, 3, 0},  // A: rows and columns 0 and 4
    {1, 0, 2, 4, 3},  // B: 0 and 1, 3 and 4
    {1, 4, 2, 0, 3},  // AB: A after B
}};

Grid Exchanged(const Grid& g, const std::array<int, 5>& p) {
  Grid out;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) out[5 * r + c] = g[5 * p[r] + p[c]];
  return out;
}

Grid HalfTurn(const Grid& g) {
  Grid out;
  for (int i = 0; i < 25; ++i) out[i] = g[24 - i];
  return out;
}
Grid MainReflection(const Grid& g) {
  Grid out;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) out[5 * r + c] = g[5 * c + r];
  return out;
}
Grid AntiReflection(const Grid& g) {
  Grid out;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) out[5 * r + c] = g[5 * (4 - c) + (4 - r)];
  return out;
}

// The four slots of each line through the center, top row down (the middle
// row left to right).
constexpr std::array<std::array<int, 4>, 4> kLines = {{
    {0, 6, 18, 24},    // main diagonal
    {4, 8, 16, 20},    // anti-diagonal
    {2, 7, 17, 22},    // middle column
    {10, 11, 13, 14},  // middle row
}};

std::array<int, 4> LineOf(const Grid& g, int line) {
  std::array<int, 4> v;
  for (int k = 0; k < 4; ++k) v[k] = g[kLines[line][k]];
  return v;
}

// The value index (rank) each slot holds.
std::array<int, 4> Ranks(std::array<int, 4> v) {
  std::array<int, 4> r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i] += v[j] < v[i];
  return r;
}

// The arrangements DiagonalSchedule places, by pass, found by playing its exchanges.
std::array<std::array<int, 4>, 12> ScheduleArrangements() {
  std::array<std::array<int, 4>, 12> out;
  std::array<int, 4> p = {0, 1, 2, 3};
  for (int k = 0; k < 12; ++k) {
    if (DiagonalSchedule[k].a >= 0) std::swap(p[DiagonalSchedule[k].a], p[DiagonalSchedule[k].b]);
    out[k] = p;
  }
  return out;
}

// The pass whose arrangement a diagonal holds, or -1.
int PassOf(const std::array<int, 4>& values) {
  const auto arrangements = ScheduleArrangements();
  const std::array<int, 4> r = Ranks(values);
  for (int k = 0; k < 12; ++k)
    if (arrangements[k] == r) return k;
  return -1;
}

// The one of the square, its half turn and its two diagonal reflections whose
// diagonals are both in schedule arrangements; -1 passes if none is.
Grid AsTheWalkMeetsIt(const Grid& g) {
  for (const Grid& x : {g, HalfTurn(g), MainReflection(g), AntiReflection(g)})
    if (PassOf(LineOf(x, 0)) >= 0 && PassOf(LineOf(x, 1)) >= 0) return x;
  ADD_FAILURE() << "no turn brings both diagonals into the schedule";
  return g;
}

std::set<int> SetOf(std::array<int, 4> v) { return {v.begin(), v.end()}; }

// The squares of whole DiagA values, every pass searched (none derived), with
// the lines they were found on.
struct Found {
  Grid grid;
  std::int32_t diagA, diagB, midColumn;
};

std::vector<Found> WalkSquares(int center, DiagARange range) {
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, center);
  std::vector<Found> out;
  auto lineOf = [&](const std::uint8_t* cells, int a, int b, int c, int d) {
    return LineOfValues(s->Tables, Bit(cells[a]) | Bit(cells[b]) | Bit(cells[c]) | Bit(cells[d]));
  };
  SearchEachEveryPass(*s, range, AllPasses, [&](const std::uint8_t* cells, std::int32_t) {
    Found f;
    std::copy(cells, cells + 25, f.grid.begin());
    f.diagA = lineOf(cells, 0, 6, 18, 24);
    f.diagB = lineOf(cells, 4, 8, 16, 20);
    f.midColumn = lineOf(cells, 2, 7, 17, 22);
    out.push_back(f);
  });
  return out;
}

struct Sample {
  int center;
  DiagARange range;
};
const Sample kSamples[] = {{1, {200, 201}}, {7, {236, 236}}, {13, {150, 151}}, {25, {120, 121}}};

TEST(SquareImages, DiagonalPassesFallIntoThreeClassesThatTheExchangesKeep) {
  const auto arrangements = ScheduleArrangements();
  // The class of a pass: the value indices that share slots 0 and 3.
  std::map<std::set<int>, std::set<int>> classes;
  for (int k = 0; k < 12; ++k) {
    std::set<int> ends = {arrangements[k][0], arrangements[k][3]};
    if (!ends.count(0))
      ends = {0, 1, 2, 3}, ends.erase(arrangements[k][0]), ends.erase(arrangements[k][3]);
    classes[ends].insert(k);
  }
  std::set<std::set<int>> got;
  for (auto& [ends, passes] : classes) got.insert(passes);
  EXPECT_EQ(got, (std::set<std::set<int>>{{0, 3, 9, 10}, {1, 4, 6, 11}, {2, 5, 7, 8}}));
  // The engine's table: an image of a square of pass 0, 1 or 2 is met in
  // another pass of its class, whatever the DiagB step.
  const std::set<int> classOf[3] = {{3, 9, 10}, {4, 6, 11}, {5, 7, 8}};
  for (int pa = 0; pa < 3; ++pa)
    for (int pb = 0; pb < 12; ++pb) {
      std::set<int> met;
      for (int t = 0; t < ImageCount; ++t) met.insert(Images.Of[pa][pb][t].pass);
      EXPECT_EQ(met, classOf[pa]) << "pass " << pa << " DiagB step " << pb;
    }
}

TEST(SquareImages, ExchangesMapSquaresToOtherSquaresKeepingTheFourLines) {
  std::int64_t checked = 0;
  for (const Sample& sample : kSamples) {
    const std::vector<Found> squares =
        WalkSquares(sample.center, {sample.range.first, sample.range.first});
    ASSERT_GT(squares.size(), 100u);
    for (std::size_t i = 0; i < squares.size(); i += 7) {
      const Grid& g = squares[i].grid;
      for (int t = 0; t < 3; ++t) {
        const Grid x = Exchanged(g, kExchanges[t]);
        ASSERT_EQ(checker::Fault(x), "") << "image " << t;
        EXPECT_EQ(x[12], g[12]);
        EXPECT_NE(checker::Canonical(x), checker::Canonical(g)) << "a rotation or reflection";
        for (int line = 0; line < 4; ++line) {
          const std::array<int, 4> before = LineOf(g, line), after = LineOf(x, line);
          EXPECT_EQ(SetOf(after), SetOf(before));
          // Alike on every line: A exchanges slots 0 and 3, B 0 and 1 and 2 and 3.
          const std::array<int, 4> slots = t == 0   ? std::array{3, 1, 2, 0}
                                           : t == 1 ? std::array{1, 0, 3, 2}
                                                    : std::array{1, 3, 0, 2};
          for (int k = 0; k < 4; ++k) EXPECT_EQ(after[k], before[slots[k]]);
        }
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// Every square of passes 0..2 has three images that the walk meets in the
// other passes of its class, within its (DiagA, DiagB) pair; every square of
// passes 3..11 is one of them; so a pair holds four times its quarter.
TEST(SquareImages, EverySquareOfTheLaterPassesIsAnImageOfOneOfTheFirstThree) {
  const std::set<int> classOf[3] = {{3, 9, 10}, {4, 6, 11}, {5, 7, 8}};
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(::testing::Message() << "center " << sample.center << " DiagA "
                                      << sample.range.first << ".." << sample.range.last);
    const std::vector<Found> squares = WalkSquares(sample.center, sample.range);
    std::map<Grid, const Found*> later;  // passes 3..11
    std::map<std::pair<int, int>, std::int64_t> quarterOfPair, allOfPair;
    for (const Found& f : squares) {
      const int pass = PassOf(LineOf(f.grid, 0));
      ASSERT_GE(pass, 0);
      ++allOfPair[{f.diagA, f.diagB}];
      if (pass < 3)
        ++quarterOfPair[{f.diagA, f.diagB}];
      else
        later.emplace(f.grid, &f);
    }
    std::set<Grid> imagesSeen;
    std::int64_t otherMidColumn = 0;
    for (const Found& f : squares) {
      const int pass = PassOf(LineOf(f.grid, 0));
      if (pass >= 3) continue;
      for (int t = 0; t < 3; ++t) {
        const Grid x = AsTheWalkMeetsIt(Exchanged(f.grid, kExchanges[t]));
        const auto it = later.find(x);
        ASSERT_NE(it, later.end()) << "an image the walk does not meet";
        EXPECT_TRUE(classOf[pass].count(PassOf(LineOf(x, 0))));
        EXPECT_EQ(it->second->diagA, f.diagA);
        EXPECT_EQ(it->second->diagB, f.diagB);
        otherMidColumn += it->second->midColumn != f.midColumn;
        EXPECT_TRUE(imagesSeen.insert(x).second) << "two squares with one image";
      }
    }
    EXPECT_EQ(imagesSeen.size(), later.size());
    EXPECT_GT(otherMidColumn, 0);  // the reflections move an image to another MidColumn
    for (auto& [pair, all] : allOfPair) EXPECT_EQ(all, 4 * quarterOfPair[pair]);
  }
}

// The engine's tables give the turned image the grid operations give.
TEST(SquareImages, TablesAgreeWithTheGridOperations) {
  const std::vector<Found> squares = WalkSquares(13, {150, 150});
  std::int64_t checked = 0;
  for (const Found& f : squares) {
    const int pa = PassOf(LineOf(f.grid, 0)), pb = PassOf(LineOf(f.grid, 1));
    if (pa >= 3) continue;
    for (int t = 0; t < ImageCount; ++t) {
      const SquareImages::Met met = Images.Of[pa][pb][t];
      Grid fromTable;
      for (int i = 0; i < 25; ++i) fromTable[i] = f.grid[Images.CellFrom[t][met.turn][i]];
      const Grid x = AsTheWalkMeetsIt(Exchanged(f.grid, kExchanges[t]));
      ASSERT_EQ(fromTable, x);
      EXPECT_EQ(met.pass, PassOf(LineOf(x, 0)));
      EXPECT_EQ(met.diagBStep, PassOf(LineOf(x, 1)));
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

}  // namespace
}  // namespace ferolin
