// Centers above 13 made from their twins in a run that hands squares on: the
// twin's first three passes kept compactly and given back pair by pair, and
// the made center's stream against the center searched on its own, with one
// thread and two, a stop inside it, and a run starting above 13.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/line_tables.h"
#include "engine/search.h"
#include "engine/search_state.h"
#include "engine/triple_count.h"
#include "worker/range_run.h"
#include "worker/twin_quarters.h"
#include "worker_calls.h"

namespace ferolin {
namespace {

using Square = std::array<std::uint8_t, 25>;

Square SquareOf(const std::uint8_t* cells) {
  Square s;
  for (int i = 0; i < 25; ++i) s[i] = cells[i];
  return s;
}

std::vector<Square> Searched(std::int32_t center, DiagARange range, std::int32_t passes) {
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, center);
  std::vector<Square> out;
  SearchEach(*s, range, passes,
             [&](const std::uint8_t* c, std::int32_t) { out.push_back(SquareOf(c)); });
  return out;
}

TEST(TwinQuarters, EachPairGivesBackTheSquaresOfItsFirstThreePasses) {
  for (const std::int32_t center : {1, 12}) {
    SCOPED_TRACE(center);
    const DiagARange range{150, 152};
    TwinQuarters kept(center);
    std::size_t quarter = 0;
    for (const Square& q : Searched(center, range, AllPasses)) kept.Offer(q.data());
    auto tables = std::make_unique<LineTables>();
    PrepareLineTables(*tables, center);
    auto out = std::make_unique<std::uint8_t[][25]>(PairQuarterCapacity);
    std::size_t pairs = 0;
    CountPairTriples(*tables, 140, 160, [&](std::int32_t a, std::int32_t b, std::int32_t) {
      const std::vector<Square> want = a >= range.first && a <= range.last
                                           ? Searched(center, {a, a, b, b}, QuarterPasses)
                                           : std::vector<Square>{};
      const std::int32_t n = kept.Pair(a, b, out.get());
      ASSERT_EQ(static_cast<std::size_t>(n), want.size()) << a << ", " << b;
      for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(SquareOf(out[i]), want[i]) << a << ", " << b;
      quarter += want.size();
      pairs += !want.empty();
    });
    EXPECT_GT(pairs, 1u);
    EXPECT_EQ(kept.squares(), quarter);
    EXPECT_GE(kept.bytes(), quarter * KeptSquareBytes);
  }
}

// FNV-1a of a square stream with its numbering.
struct StreamHash {
  std::uint64_t hash = 14695981039346656037ull;
  std::int64_t squares = 0;
  bool numbered = true;
  void Add(const std::uint8_t* cells, std::int32_t n) {
    numbered = numbered && n == ++squares;
    for (int i = 0; i < 25; ++i) hash = (hash ^ cells[i]) * 1099511628211ull;
  }
  bool operator==(const StreamHash&) const = default;
};

// Center 25 in a run of 25 alone: its twin 1's quarter is searched first, and
// 25 is made from it.
TEST(RangeRunTwins, CenterMadeFromItsTwinIsTheStreamOfItsSearch) {
  constexpr std::int32_t center = 25;
  struct Case {
    int threads;
    std::int32_t passes;
  };
  for (const Case c : {Case{2, AllPasses}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, passes " << c.passes);
    CenterSearcher one(c.threads);
    RunControl control;
    CenterProgress progress;
    StreamHash want, got;
    const CenterResult r = RunCenter(one, center, c.passes, control, progress,
                                     [&](const std::uint8_t* s, std::int32_t n) { want.Add(s, n); });
    ASSERT_FALSE(r.stopped);

    RangeRun run(c.threads);
    std::int32_t shown = 0, doneFound = 0;
    const RangeOutcome out = RunRange(
        run, center, center, c.passes, control,
        [&](const std::uint8_t* s, std::int32_t n) {
          if (n == 1) shown = run.progress().center.load();
          got.Add(s, n);
        },
        [&](std::int32_t, std::int32_t found) { doneFound = found; });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(got, want);
    EXPECT_TRUE(got.numbered);
    EXPECT_EQ(doneFound, r.found);
    EXPECT_EQ(shown, center);
    // The twin's quarter: a quarter of its squares, 5 bytes each.
    EXPECT_EQ(run.largestTwinSquares() * 4,
              static_cast<std::size_t>(r.found) * (c.passes == AllPasses ? 1 : 4));
    EXPECT_GE(run.largestTwinBytes(), run.largestTwinSquares() * KeptSquareBytes);
  }
}

// A stop inside a made center (as when a run is interrupted there and later
// resumed from it): the squares handed on are a prefix of the center's stream.
TEST(RangeRunTwins, StopInsideAMadeCenterHandsOnAPrefixOfItsStream) {
  constexpr std::int32_t center = 25;
  std::vector<Square> want;
  {
    CenterSearcher one(2);
    RunControl control;
    CenterProgress progress;
    RunCenter(one, center, QuarterPasses, control, progress,
              [&](const std::uint8_t* s, std::int32_t) { want.push_back(SquareOf(s)); });
  }
  for (const int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    RangeRun run(threads);
    RunControl control;
    std::vector<Square> got;
    bool done = false;
    const RangeOutcome out = RunRange(
        run, center, center, QuarterPasses, control,
        [&](const std::uint8_t* s, std::int32_t) {
          got.push_back(SquareOf(s));
          if (got.size() == want.size() / 3) control.Stop();
        },
        [&](std::int32_t, std::int32_t) { done = true; });
    EXPECT_TRUE(out.stopped);
    EXPECT_FALSE(done);
    EXPECT_EQ(out.lastCenter, center);
    EXPECT_EQ(static_cast<std::size_t>(out.found), got.size());
    ASSERT_GE(got.size(), want.size() / 3);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
  }
}

}  // namespace
}  // namespace ferolin
