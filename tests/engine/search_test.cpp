// The program's engine against the references: the same squares, numbered
// the same, in the same order as the literal walk, on slices of several center
// values, with "1/4" and every pass; the squares it derives against the same
// engine searching every pass (itself checked against the literal walk), with
// every pass count; the same safe points and stop positions, also inside a
// (DiagA, DiagB) pair whose later squares are derived; and its count without
// squares.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/search.h"
#include "engine/triple_count.h"
#include "search_calls.h"
#include "tests/reference/literal_search.h"

namespace ferolin {
namespace {

// FoundCount, then the 25 cells.
using Sighting = std::array<std::int32_t, 26>;

struct SearchRun {
  std::vector<Sighting> squares;
  SearchOutcome outcome;
  std::int64_t polls = 0;
};

template <class Cell>
Sighting SightingOf(std::int32_t count, const Cell* cells) {
  Sighting x;
  x[0] = count;
  for (int i = 0; i < 25; ++i) x[i + 1] = cells[i];
  return x;
}

struct LiteralEngine {
  using State = LiteralState;
  template <class OnSquare, class Poll>
  SearchOutcome operator()(State& s, DiagARange range, std::int32_t passes, OnSquare onSquare,
                           Poll poll) const {
    return LiteralSearch(
        s, range, passes, [&](const State& x) { onSquare(x.FoundCount, x.Cells); }, poll);
  }
};
// The program's engine, deriving the later passes (ProgramEngine) or searching
// them (WalkEngine).
template <LaterPasses Later>
struct EngineOf {
  using State = SearchState;
  template <class OnSquare, class Poll>
  SearchOutcome operator()(State& s, DiagARange range, std::int32_t passes, OnSquare onSquare,
                           Poll poll) const {
    const SquareFn hand = [&](const std::uint8_t* cells, std::int32_t n) { onSquare(n, cells); };
    if constexpr (Later == LaterPasses::Derived)
      return SearchEach(s, range, passes, hand, poll);
    else
      return SearchEachEveryPass(s, range, passes, hand, poll);
  }
};
using ProgramEngine = EngineOf<LaterPasses::Derived>;
using WalkEngine = EngineOf<LaterPasses::Searched>;

// Searches `range` of `center` with at most `tripleLimit` triples (0: no
// limit), keeping every square with its number and counting the polls.
template <class Engine>
SearchRun RunEngine(int center, DiagARange range, std::int32_t passes, std::int64_t tripleLimit) {
  auto s = std::make_unique<typename Engine::State>();
  PrepareCenter(*s, center);
  SearchRun r;
  r.outcome = Engine{}(
      *s, range, passes,
      [&](std::int32_t count, const auto* cells) { r.squares.push_back(SightingOf(count, cells)); },
      [&] {
        ++r.polls;
        return tripleLimit > 0 && r.polls > tripleLimit;
      });
  return r;
}

void ExpectSameRun(const SearchRun& fast, const SearchRun& literal) {
  ASSERT_EQ(fast.squares.size(), literal.squares.size());
  for (std::size_t i = 0; i < fast.squares.size(); ++i)
    ASSERT_EQ(fast.squares[i], literal.squares[i]) << "square " << i + 1;
  EXPECT_EQ(fast.outcome.stopped, literal.outcome.stopped);
  EXPECT_EQ(fast.outcome.triples, literal.outcome.triples);
  EXPECT_EQ(fast.outcome.diagA, literal.outcome.diagA);
  EXPECT_EQ(fast.outcome.diagB, literal.outcome.diagB);
  EXPECT_EQ(fast.outcome.midColumn, literal.outcome.midColumn);
  EXPECT_EQ(fast.polls, literal.polls);
}

// A slice of a center: a DiagA range and a cap on the triples searched. Early
// DiagA values have few triples and few squares; late ones are dense.
struct Slice {
  int center;
  DiagARange range;
  std::int64_t triples;
};

TEST(Search, SameSquaresInTheSameOrderAsTheReference) {
  const Slice slices[] = {
      {1, {}, 700},  {1, {200, 244}, 400},  {7, {}, 500},          {7, {150, 150}, 0},
      {13, {}, 700}, {13, {230, 302}, 400}, {13, {290, 291}, 300}, {19, {240, 286}, 400},
      {25, {}, 700}, {25, {180, 244}, 400},
  };
  for (std::int32_t passes : {QuarterPasses, AllPasses})
    for (const Slice& slice : slices) {
      SCOPED_TRACE(::testing::Message()
                   << "center " << slice.center << " DiagA " << slice.range.first << ".."
                   << slice.range.last << " passes " << passes);
      const SearchRun literal =
          RunEngine<LiteralEngine>(slice.center, slice.range, passes, slice.triples);
      const SearchRun fast =
          RunEngine<ProgramEngine>(slice.center, slice.range, passes, slice.triples);
      ASSERT_GT(literal.squares.size(), 0u);
      ExpectSameRun(fast, literal);
      // The walk the derived passes are checked against below.
      ExpectSameRun(RunEngine<WalkEngine>(slice.center, slice.range, passes, slice.triples),
                    literal);
    }
}

// Stopping at the n-th safe point: the triples done, the first triple not
// searched and the squares before it are the reference's; a whole DiagA range
// reports every admitted triple of it.
TEST(Search, StopsAtTheSafePointWhereTheReferenceStops) {
  for (std::int32_t passes : {QuarterPasses, AllPasses})
    for (std::int64_t limit : {0, 1, 37, 250}) {
      const SearchRun literal = RunEngine<LiteralEngine>(13, {60, 60}, passes, limit);
      const SearchRun fast = RunEngine<ProgramEngine>(13, {60, 60}, passes, limit);
      SCOPED_TRACE(::testing::Message() << "limit " << limit << " passes " << passes);
      ExpectSameRun(fast, literal);
      EXPECT_EQ(fast.outcome.stopped, limit > 0);
      if (limit > 0) {
        EXPECT_EQ(fast.outcome.triples, limit);
      }
    }
  auto t = std::make_unique<LineTables>();
  PrepareLineTables(*t, 13);
  auto counts = std::make_unique<TripleCounts>();
  CountTriples(*t, *counts);
  const SearchRun whole = RunEngine<ProgramEngine>(13, {60, 60}, QuarterPasses, 0);
  EXPECT_FALSE(whole.outcome.stopped);
  EXPECT_EQ(whole.outcome.triples, counts->perDiagA[60]);
}

// The DiagB values that share only the center with DiagA a, ascending.
std::vector<std::int32_t> DiagBValuesOf(const LineTables& t, std::int32_t a) {
  std::vector<std::int32_t> bs;
  for (std::int32_t b = t.FirstCenterLine; b < a; ++b)
    if ((t.CenterLineMask[a] & t.CenterLineMask[b]) == t.CenterBit) bs.push_back(b);
  return bs;
}

// One DiagA searched in DiagB pieces, one search each, gives the squares of the
// whole DiagA in the same order. The cuts fall on admitted DiagB values and
// between them, and one piece holds a single DiagB value.
TEST(Search, DiagBPiecesOfADiagAConcatenateToTheWholeDiagA) {
  struct Case {
    int center;
    std::int32_t diagA;
  };
  const Case cases[] = {{13, 150}, {1, 200}, {25, 120}, {7, 236}};
  auto t = std::make_unique<LineTables>();
  for (std::int32_t passes : {QuarterPasses, AllPasses})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message()
                   << "center " << c.center << " DiagA " << c.diagA << " passes " << passes);
      PrepareLineTables(*t, c.center);
      const std::vector<std::int32_t> bs = DiagBValuesOf(*t, c.diagA);
      ASSERT_GE(bs.size(), 6u);
      const SearchRun whole = RunEngine<ProgramEngine>(c.center, {c.diagA, c.diagA}, passes, 0);
      ASSERT_GT(whole.squares.size(), 0u);
      // Pieces [first, last] of DiagB; 0 leaves that side open.
      const std::int32_t mid = bs[bs.size() / 2];
      const std::pair<std::int32_t, std::int32_t> pieces[] = {
          {0, bs[1] - 1}, {bs[1], bs[1]}, {bs[1] + 1, mid}, {mid + 1, 0}};
      std::vector<Sighting> joined;
      std::int64_t triples = 0;
      for (auto [bFirst, bLast] : pieces) {
        const SearchRun piece =
            RunEngine<ProgramEngine>(c.center, {c.diagA, c.diagA, bFirst, bLast}, passes, 0);
        EXPECT_FALSE(piece.outcome.stopped);
        triples += piece.outcome.triples;
        for (std::size_t i = 0; i < piece.squares.size(); ++i) {
          // Each search numbers its own squares from 1.
          EXPECT_EQ(piece.squares[i][0], static_cast<std::int32_t>(i + 1));
          Sighting x = piece.squares[i];
          x[0] = static_cast<std::int32_t>(joined.size() + 1);
          joined.push_back(x);
        }
      }
      EXPECT_EQ(triples, whole.outcome.triples);
      ASSERT_EQ(joined.size(), whole.squares.size());
      for (std::size_t i = 0; i < joined.size(); ++i)
        ASSERT_EQ(joined[i], whole.squares[i]) << "square " << i + 1;
    }
}

// A DiagB bound that admits no DiagB value of the DiagA searches no triple.
TEST(Search, DiagBBoundWithoutAdmittedValuesFindsNothing) {
  auto t = std::make_unique<LineTables>();
  PrepareLineTables(*t, 13);
  // A DiagA whose first admitted DiagB is not the table's first line.
  std::int32_t a = 200;
  for (; a < t->LastCenterLine; ++a) {
    const std::vector<std::int32_t> bs = DiagBValuesOf(*t, a);
    if (!bs.empty() && bs.front() > t->FirstCenterLine) break;
  }
  const std::vector<std::int32_t> bs = DiagBValuesOf(*t, a);
  ASSERT_GE(bs.size(), 2u);
  ASSERT_GT(bs.front(), t->FirstCenterLine);
  std::int32_t gapFirst = 0, gapLast = 0;  // a stretch of DiagB values none admitted
  for (std::size_t i = 1; i < bs.size() && gapFirst == 0; ++i)
    if (bs[i] - bs[i - 1] > 1) gapFirst = bs[i - 1] + 1, gapLast = bs[i] - 1;
  ASSERT_GT(gapFirst, 0);
  const std::pair<std::int32_t, std::int32_t> bounds[] = {
      {a, 0},                                // at or above DiagA
      {bs.back() + 1, a - 1},                // past the last admitted value
      {gapFirst, gapLast},                   // between two admitted values
      {t->FirstCenterLine, bs.front() - 1},  // before the first
      {bs[1], bs[0]},                        // an empty bound
  };
  for (auto [bFirst, bLast] : bounds) {
    SCOPED_TRACE(::testing::Message() << "DiagB " << bFirst << ".." << bLast);
    const SearchRun r = RunEngine<ProgramEngine>(13, {a, a, bFirst, bLast}, AllPasses, 0);
    EXPECT_EQ(r.outcome.triples, 0);
    EXPECT_EQ(r.squares.size(), 0u);
    EXPECT_EQ(r.polls, 0);
  }
}

// There are 12 arrangements of the main diagonal: a larger pass count searches
// them all once, as 12 does, instead of reading past the schedule.
TEST(Search, PassCountsAboveTwelveSearchTheTwelveArrangements) {
  const SearchRun all = RunEngine<ProgramEngine>(13, {280, 280}, AllPasses, 40);
  ASSERT_GT(all.squares.size(), 0u);
  for (std::int32_t passes : {13, 100}) {
    SCOPED_TRACE(::testing::Message() << "passes " << passes);
    ExpectSameRun(RunEngine<ProgramEngine>(13, {280, 280}, passes, 40), all);
  }
}

// Pass counts between a quarter and all: the derived squares of the passes
// not asked for are left out. The walk of every pass searches each pass it is
// asked for, deriving none.
TEST(Search, EveryPassCountGivesTheSquaresOfTheWalk) {
  for (std::int32_t passes = 1; passes <= AllPasses; ++passes) {
    SCOPED_TRACE(::testing::Message() << "passes " << passes);
    const SearchRun walk = RunEngine<WalkEngine>(19, {240, 241}, passes, 0);
    ASSERT_GT(walk.squares.size(), 0u);
    ExpectSameRun(RunEngine<ProgramEngine>(19, {240, 241}, passes, 0), walk);
  }
}

// Stops at every triple of a few pairs, with every pass: the squares of the
// triples before the stop, even where images of a later triple's squares
// come earlier in the pair.
TEST(Search, StopsInsideAPairWithTheSquaresOfTheTriplesBefore) {
  auto t = std::make_unique<LineTables>();
  PrepareLineTables(*t, 7);
  const std::int32_t a = 236;
  std::int64_t pairTriples[3] = {};  // the first three pairs of DiagA a
  int pairs = 0;
  CountPairTriples(*t, a, a, [&](std::int32_t, std::int32_t, std::int32_t n) {
    if (pairs < 3) pairTriples[pairs++] = n;
  });
  ASSERT_EQ(pairs, 3);
  const std::int64_t end = pairTriples[0] + pairTriples[1] + pairTriples[2];
  for (std::int64_t limit = 1; limit <= end; ++limit) {
    SCOPED_TRACE(::testing::Message() << "limit " << limit);
    const SearchRun walk = RunEngine<WalkEngine>(7, {a, a}, AllPasses, limit);
    ExpectSameRun(RunEngine<ProgramEngine>(7, {a, a}, AllPasses, limit), walk);
    EXPECT_TRUE(walk.outcome.stopped);
  }
}

// The count without squares: as many as the search hands on, with the same
// outcome, for whole pairs (four times the first three passes' squares) and
// for stops inside pairs, with every pass count.
TEST(Search, CountEqualsTheSquaresHandedOn) {
  struct Case {
    int center;
    DiagARange range;
    std::int64_t limit;
  };
  const Case cases[] = {{1, {}, 400},        {13, {}, 400},       {25, {}, 400},
                        {13, {290, 291}, 0}, {7, {236, 236}, 57}, {13, {302, 302, 100, 140}, 0}};
  auto s = std::make_unique<SearchState>();
  for (const Case& c : cases)
    for (std::int32_t passes : {1, 3, 4, 11, 12}) {
      SCOPED_TRACE(::testing::Message() << "center " << c.center << " DiagA " << c.range.first
                                        << " limit " << c.limit << " passes " << passes);
      const SearchRun found = RunEngine<ProgramEngine>(c.center, c.range, passes, c.limit);
      PrepareCenter(*s, c.center);
      std::int64_t polls = 0;
      const SearchOutcome counted = CountSquares(*s, c.range, passes, [&] {
        ++polls;
        return c.limit > 0 && polls > c.limit;
      });
      EXPECT_EQ(s->FoundCount, static_cast<std::int32_t>(found.squares.size()));
      EXPECT_EQ(counted.stopped, found.outcome.stopped);
      EXPECT_EQ(counted.triples, found.outcome.triples);
      EXPECT_EQ(counted.midColumn, found.outcome.midColumn);
      EXPECT_EQ(polls, found.polls);
    }
}

}  // namespace
}  // namespace ferolin
