// The walk over line triples: which triples are admitted, in what order, and
// the free-value bounds of each.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "engine/triple_count.h"
#include "tests/reference/literal_search.h"

namespace ferolin {
namespace {

// The lines of one triple and the bounds the search held for it. The bound fields stay zero until
// a later poll fills them in.
struct TripleSeen {
  std::int32_t diagA, diagB, midColumn;
  std::int32_t freeMin, freeMin2, freeMax2, freeMax, pairMin, pairMax, tripleLow, tripleHigh;
  ValueMask freeValues;
};

// Runs the search with zero passes, so each triple is walked and its bounds set
// but nothing is arranged; records the first `limit` triples.
std::vector<TripleSeen> FirstTriples(int center, std::size_t limit) {
  auto s = std::make_unique<LiteralState>();
  PrepareCenter(*s, center);
  const std::int32_t noPasses{0};
  std::vector<TripleSeen> seen;
  // The poll reads the state through this pointer, since the search changes it between polls.
  LiteralState* st = s.get();
  LiteralSearch(
      *s, {}, noPasses, [](const SearchState&) {},
      [&] {
        // The poll comes before each triple step: the bounds in the state are those
        // of the triple seen at the previous poll.
        if (!seen.empty()) {
          TripleSeen& p = seen.back();
          p.freeMin = st->FreeMin, p.freeMin2 = st->FreeMin2;
          p.freeMax2 = st->FreeMax2, p.freeMax = st->FreeMax;
          p.pairMin = st->PairMin, p.pairMax = st->PairMax;
          p.tripleLow = st->TripleLow, p.tripleHigh = st->TripleHigh;
          // The values no line of the triple uses. At center 13 the first triple leaves twelve
          // such values.
          p.freeValues = st->LinesMask ^ FullMask;
        }
        // The check comes after the fill, so the last recorded triple gets its bounds before the
        // search is stopped. With limit 3, the fourth poll fills seen[2] and then returns true.
        if (seen.size() == limit) return true;
        seen.push_back({st->DiagA, st->DiagB, st->MidColumn, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        return false;
      });
  return seen;
}

// Builds a mask of the given values. For example, {5, 6} gives Bit(5) | Bit(6).
ValueMask Values(std::initializer_list<int> vs) {
  ValueMask m = 0;
  for (int v : vs) m |= Bit(v);
  return m;
}

// Each center c and its twin 26 - c are expected to give the same counts, so one table serves
// both. Entry 0 is never read, because c starts at 1.
TEST(TripleWalk, AdmittedPairsAndTriplesForEveryCenter) {
  // Indexed by min(c, 26 - c).
  const std::int64_t pairs[14] = {0,     12043, 13155, 14634, 15459, 16646, 17373,
                                  18323, 18620, 19437, 19563, 20367, 20420, 21185};
  const std::int64_t triples[14] = {0,      349572, 424932, 527124, 597600,  694095,  765432,
                                    852183, 892650, 971253, 995523, 1072632, 1082940, 1153392};
  auto t = std::make_unique<LineTables>();
  auto counts = std::make_unique<TripleCounts>();
  for (int c = 1; c <= 25; ++c) {
    // The same tables and counts are prepared again for each center, so each check sees only that
    // center's values.
    PrepareLineTables(*t, c);
    CountTriples(*t, *counts);
    const int k = std::min(c, 26 - c);
    EXPECT_EQ(counts->diagonalPairs, pairs[k]) << c;
    EXPECT_EQ(counts->total, triples[k]) << c;
    EXPECT_EQ(counts->perDiagA[1], 0) << c;  // nothing lies below entry 1
  }
}

TEST(TripleWalk, WalkVisitsAsManyTriplesAsCounted) {
  auto s = std::make_unique<LiteralState>();
  PrepareCenter(*s, 25);
  const std::int32_t noPasses{0};
  std::int64_t polls = 0;
  SearchOutcome out = LiteralSearch(
      *s, {}, noPasses, [](const SearchState&) {}, [&] { return ++polls, false; });
  EXPECT_FALSE(out.stopped);
  // Center 25 folds to entry 1, so this is triples[1]. One poll per triple step means the poll
  // count must equal it too.
  EXPECT_EQ(out.triples, 349572);
  EXPECT_EQ(polls, 349572);
}

TEST(TripleWalk, FirstTriplesAndTheirBounds) {
  {
    auto seen = FirstTriples(13, 3);
    ASSERT_EQ(seen.size(), 3u);
    const TripleSeen& f = seen[0];
    EXPECT_EQ(f.diagA, 44);
    EXPECT_EQ(f.diagB, 4);
    EXPECT_EQ(f.midColumn, 302);
    EXPECT_EQ(f.freeValues, Values({5, 6, 7, 8, 9, 10, 16, 17, 18, 19, 20, 21}));
    // The two smallest and two largest free values. Their sums give the pair bounds checked next:
    // 5 + 6 = 11 and 20 + 21 = 41.
    EXPECT_EQ((std::array{f.freeMin, f.freeMin2, f.freeMax2, f.freeMax}),
              (std::array{5, 6, 20, 21}));
    EXPECT_EQ((std::array{f.pairMin, f.pairMax, f.tripleLow, f.tripleHigh}),
              (std::array{11, 41, 24, 54}));
    // Between the first triples the walk steps MidColumn down by one: 302, 301, 300.
    EXPECT_EQ(seen[1].midColumn, 301);
    EXPECT_EQ(seen[2].midColumn, 300);
    EXPECT_EQ(seen[2].diagB, 4);
  }
  {
    auto seen = FirstTriples(1, 3);
    const TripleSeen& f = seen[0];
    EXPECT_EQ((std::array{f.diagA, f.diagB, f.midColumn}), (std::array{15, 9, 243}));
    EXPECT_EQ(f.freeValues, Values({4, 5, 6, 7, 8, 9, 10, 11, 13, 18, 20, 21}));
    EXPECT_EQ((std::array{f.freeMin, f.freeMin2, f.freeMax2, f.freeMax}),
              (std::array{4, 5, 20, 21}));
    EXPECT_EQ((std::array{f.pairMin, f.pairMax, f.tripleLow, f.tripleHigh}),
              (std::array{9, 41, 24, 56}));
    EXPECT_EQ(seen[1].midColumn, 240);
    EXPECT_EQ(seen[2].midColumn, 239);
  }
  {
    auto seen = FirstTriples(25, 1);
    const TripleSeen& f = seen[0];
    EXPECT_EQ((std::array{f.diagA, f.diagB, f.midColumn}), (std::array{62, 14, 243}));
    EXPECT_EQ(f.freeValues, Values({5, 6, 7, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
    // Here the pair bounds are the sums 5 + 6 = 11 and 21 + 22 = 43.
    EXPECT_EQ((std::array{f.pairMin, f.pairMax, f.tripleLow, f.tripleHigh}),
              (std::array{11, 43, 22, 54}));
  }
}

}  // namespace
}  // namespace ferolin
