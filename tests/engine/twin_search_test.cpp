// The facts the engine rests on when it makes the squares of a center above 13
// from those of its twin 26 - c, each shown on real squares with grid
// operations of this test's own; and the derivation against the search on
// slices of centers 25 (twin 1), 14 (twin 12) and 13 (its own twin): the same
// squares, numbered the same, in the same order, the same stops.
#include "engine/twin_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/search.h"
#include "engine/triple_count.h"
#include "search_calls.h"
#include "square_checker.h"

namespace ferolin {
namespace {

using Grid = checker::Grid;

Grid Complement(const Grid& g) {
  Grid out;
  for (int i = 0; i < 25; ++i) out[i] = 26 - g[i];
  return out;
}

// The eight rotations and reflections: image(r, c) = square(R(r, c)).
Grid Turned(const Grid& g, int k) {
  Grid out;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      int sr = r, sc = c;
      if (k & 1) sc = 4 - sc;        // mirror left to right
      if (k & 2) sr = 4 - sr;        // mirror top to bottom
      if (k & 4) std::swap(sr, sc);  // transpose
      out[5 * r + c] = g[5 * sr + sc];
    }
  return out;
}

constexpr std::array<std::array<int, 4>, 2> kDiagonals = {{{0, 6, 18, 24}, {4, 8, 16, 20}}};

// The rank of each slot's value, and whether the diagonal schedule places
// that arrangement (the smallest value in slot 0 or 1: one of each reversed pair).
bool InSchedule(const Grid& g, int diagonal) {
  std::array<int, 4> v;
  for (int k = 0; k < 4; ++k) v[k] = g[kDiagonals[diagonal][k]];
  const int least = static_cast<int>(std::min_element(v.begin(), v.end()) - v.begin());
  return least <= 1;
}

std::int32_t LineIndex(const LineTables& t, const Grid& g, const std::array<int, 4>& cells) {
  ValueMask m = 0;
  for (int c : cells) m |= Bit(g[c]);
  return LineOfValues(t, m);
}

// The one of the eight images the walk of center `t` meets: DiagA the line of
// larger index on the main diagonal, both diagonals in schedule arrangements.
Grid WalkForm(const LineTables& t, const Grid& g) {
  int found = 0;
  Grid out{};
  for (int k = 0; k < 8; ++k) {
    const Grid x = Turned(g, k);
    if (LineIndex(t, x, kDiagonals[0]) > LineIndex(t, x, kDiagonals[1]) && InSchedule(x, 0) &&
        InSchedule(x, 1))
      out = x, ++found;
  }
  EXPECT_EQ(found, 1);
  return out;
}

Grid GridOf(const std::uint8_t* cells) {
  Grid g;
  for (int i = 0; i < 25; ++i) g[i] = cells[i];
  return g;
}

struct Sample {
  int center;  // the center made from its twin
  DiagARange range;
};
const Sample kSamples[] = {{25, {120, 121}}, {14, {150, 150}}, {13, {150, 151}}};

std::unique_ptr<SearchState> Prepared(int center) {
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, center);
  return s;
}

// The squares of a search of `range` with `passes`, in order.
std::vector<Grid> Searched(int center, DiagARange range, std::int32_t passes) {
  auto s = Prepared(center);
  std::vector<Grid> out;
  SearchEach(*s, range, passes,
             [&](const std::uint8_t* c, std::int32_t) { out.push_back(GridOf(c)); });
  return out;
}

// The admitted pairs of `range`, in the walk's order.
std::vector<std::pair<std::int32_t, std::int32_t>> PairsOf(const LineTables& t, DiagARange range) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  CountPairTriples(t, range.first, range.last,
                   [&](std::int32_t a, std::int32_t b, std::int32_t) { pairs.emplace_back(a, b); });
  return pairs;
}

// Complementing maps magic squares to magic squares of the twin center and
// commutes with the eight rotations and reflections; each pair of diagonal
// lines here is the complement of one pair there, and the pair's squares are
// its twin pair's complemented, each in the walk's form.
TEST(TwinSearch, EachPairHoldsItsTwinPairsSquaresComplemented) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.center);
    const int twin = 26 - sample.center;
    auto here = Prepared(sample.center);
    auto there = Prepared(twin);
    const auto pairs = PairsOf(here->Tables, sample.range);
    ASSERT_FALSE(pairs.empty());
    std::size_t squares = 0;
    for (const auto& [a, b] : pairs) {
      // The twin pair: the lines holding the complements of this pair's.
      ValueMask ma = 0, mb = 0;
      for (int k = 1; k <= 4; ++k) {
        ma |= Bit(26 - here->Tables.CenterLines[a][k]);
        mb |= Bit(26 - here->Tables.CenterLines[b][k]);
      }
      const std::int32_t ta = LineOfValues(there->Tables, ma), tb = LineOfValues(there->Tables, mb);
      ASSERT_GT(ta, 0);
      ASSERT_GT(tb, 0);
      const DiagARange pair{std::max(ta, tb), std::max(ta, tb), std::min(ta, tb), std::min(ta, tb)};
      const DiagARange ours{a, a, b, b};
      std::set<Grid> want, got;
      for (const Grid& g : Searched(sample.center, ours, AllPasses)) want.insert(g);
      for (const Grid& g : Searched(twin, pair, AllPasses)) {
        const Grid c = Complement(g);
        ASSERT_EQ(checker::Fault(c), "");
        EXPECT_EQ(c[12], sample.center);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(Complement(Turned(g, k)), Turned(c, k));
        got.insert(WalkForm(here->Tables, c));
      }
      EXPECT_EQ(got, want) << "pair " << a << ", " << b;
      squares += want.size();
    }
    EXPECT_GT(squares, 0u);
  }
}

// With "1/4" the complements of a pair's quarter are not the twin pair's
// quarter; the quarter is among the complements of the quarter and its three
// images A, B and AB.
TEST(TwinSearch, QuarterIsAmongTheComplementsOfTheQuarterAndItsImages) {
  const Sample sample = kSamples[0];
  auto here = Prepared(sample.center);
  const std::vector<Grid> quarter = Searched(sample.center, sample.range, QuarterPasses);
  const std::set<Grid> wanted(quarter.begin(), quarter.end());
  auto there = Prepared(26 - sample.center);
  std::set<Grid> direct, fromImages;
  for (const auto& [a, b] : PairsOf(here->Tables, sample.range)) {
    ValueMask ma = 0, mb = 0;
    for (int k = 1; k <= 4; ++k) {
      ma |= Bit(26 - here->Tables.CenterLines[a][k]);
      mb |= Bit(26 - here->Tables.CenterLines[b][k]);
    }
    const std::int32_t ta = LineOfValues(there->Tables, ma), tb = LineOfValues(there->Tables, mb);
    const DiagARange pair{std::max(ta, tb), std::max(ta, tb), std::min(ta, tb), std::min(ta, tb)};
    for (const Grid& g : Searched(26 - sample.center, pair, QuarterPasses)) {
      direct.insert(WalkForm(here->Tables, Complement(g)));
      for (const std::array<int, 5>& p :
           {std::array<int, 5>{0, 1, 2, 3, 4}, {4, 1, 2, 3, 0}, {1, 0, 2, 4, 3}, {1, 4, 2, 0, 3}}) {
        Grid image;
        for (int r = 0; r < 5; ++r)
          for (int c = 0; c < 5; ++c) image[5 * r + c] = g[5 * p[r] + p[c]];
        const Grid w = WalkForm(here->Tables, Complement(image));
        if (wanted.count(w)) fromImages.insert(w);
      }
    }
  }
  EXPECT_EQ(fromImages, wanted);
  EXPECT_EQ(direct.size(), wanted.size());
  EXPECT_NE(direct, wanted);
}

struct Outcome {
  std::vector<std::array<int, 26>> squares;  // the count, then the cells
  SearchOutcome outcome;
};

// Searches, or derives from the twin's quarters searched pair by pair, with a
// stop at poll `stopAt` (0: none).
Outcome RunOf(bool derive, int center, DiagARange range, std::int32_t passes, std::int64_t stopAt) {
  auto s = Prepared(center);
  Outcome r;
  std::int64_t polls = 0;
  auto onSquare = [&](const std::uint8_t* cells, std::int32_t n) {
    std::array<int, 26> x{n};
    for (int i = 0; i < 25; ++i) x[i + 1] = cells[i];
    r.squares.push_back(x);
  };
  auto poll = [&] { return stopAt > 0 && ++polls >= stopAt; };
  if (!derive) {
    r.outcome = SearchEach(*s, range, passes, onSquare, poll);
    return r;
  }
  PrepareTwinLines(*s);
  auto twin = Prepared(26 - center);
  r.outcome = DeriveFromTwin(
      *s, range, passes,
      [&](std::int32_t a, std::int32_t b) {
        std::int32_t n = 0;
        SearchEach(*twin, DiagARange{a, a, b, b}, QuarterPasses,
                   [&](const std::uint8_t* cells, std::int32_t) {
                     std::copy(cells, cells + 25, s->Quarter[n++]);
                   });
        return n;
      },
      onSquare, poll);
  return r;
}

TEST(TwinSearch, DerivationGivesTheSearchsSquaresInItsOrder) {
  for (const Sample& sample : kSamples)
    for (std::int32_t passes : {3, 4, 9, 12}) {
      SCOPED_TRACE(testing::Message() << "center " << sample.center << " passes " << passes);
      const Outcome want = RunOf(false, sample.center, sample.range, passes, 0);
      const Outcome got = RunOf(true, sample.center, sample.range, passes, 0);
      ASSERT_GT(want.squares.size(), 0u);
      EXPECT_TRUE(got.squares == want.squares);
      EXPECT_EQ(got.outcome.triples, want.outcome.triples);
      EXPECT_FALSE(got.outcome.stopped);
    }
}

TEST(TwinSearch, DerivationStopsWhereTheSearchStops) {
  const Sample sample = kSamples[1];
  const std::int64_t triples =
      CountRangeTriples(Prepared(sample.center)->Tables, sample.range.first, sample.range.last);
  for (std::int64_t stopAt :
       {std::int64_t{1}, std::int64_t{2}, triples / 3, triples / 2 + 1, triples}) {
    SCOPED_TRACE(stopAt);
    const Outcome want = RunOf(false, sample.center, sample.range, AllPasses, stopAt);
    const Outcome got = RunOf(true, sample.center, sample.range, AllPasses, stopAt);
    EXPECT_TRUE(want.outcome.stopped);
    EXPECT_TRUE(got.squares == want.squares);
    EXPECT_EQ(got.outcome.stopped, want.outcome.stopped);
    EXPECT_EQ(got.outcome.triples, want.outcome.triples);
    EXPECT_EQ(got.outcome.diagA, want.outcome.diagA);
    EXPECT_EQ(got.outcome.diagB, want.outcome.diagB);
    EXPECT_EQ(got.outcome.midColumn, want.outcome.midColumn);
  }
}

}  // namespace
}  // namespace ferolin
