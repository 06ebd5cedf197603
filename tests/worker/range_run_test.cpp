// A run over a range of centers: every center's squares and count, in order,
// as CenterSearcher gives them one center at a time; a stop ends the run
// without a count for the center it cut short.
#include "worker/range_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "worker/square_stats.h"
#include "worker_calls.h"

namespace ferolin {
namespace {

struct Seen {
  std::vector<std::array<int, 26>> squares;  // center-relative count, then the cells
  std::vector<std::pair<std::int32_t, std::int32_t>> done;
};

constexpr DiagARange kSlice{0, 60};

TEST(RangeRun, CentersInOrderWithTheirSquaresAndCounts) {
  const std::int32_t passes = QuarterPasses;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    // The reference: each center on its own searcher.
    Seen want;
    for (std::int32_t c = 1; c <= 3; ++c) {
      CenterSearcher one(1);
      one.SetDiagARange(kSlice);
      RunControl control;
      CenterProgress progress;
      const CenterResult r =
          RunCenter(one, c, passes, control, progress, [&](const auto* cells, std::int32_t n) {
            std::array<int, 26> s{n};
            for (int i = 0; i < 25; ++i) s[i + 1] = cells[i];
            want.squares.push_back(s);
          });
      want.done.emplace_back(c, r.found);
    }

    RangeRun run(threads, kSlice);
    RunControl control;
    Seen got;
    const RangeOutcome out = RunRange(
        run, 1, 3, passes, control,
        [&](const auto* cells, std::int32_t n) {
          std::array<int, 26> s{n};
          for (int i = 0; i < 25; ++i) s[i + 1] = cells[i];
          got.squares.push_back(s);
        },
        [&](std::int32_t c, std::int32_t found) { got.done.emplace_back(c, found); });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(out.lastCenter, 3);
    EXPECT_EQ(got.done, want.done);
    EXPECT_TRUE(got.squares == want.squares);
    EXPECT_EQ(run.progress().center.load(), 3);
  }
}

TEST(RangeRun, StopCutsTheCenterShortWithoutItsCount) {
  const std::int32_t passes = QuarterPasses;
  RangeRun run(1, kSlice);
  RunControl control;
  std::vector<std::int32_t> doneCenters;
  std::int32_t lastCount = 0;
  const RangeOutcome out = RunRange(
      run, 1, 3, passes, control,
      [&](const auto*, std::int32_t n) {
        lastCount = n;
        if (run.progress().center.load() == 2 && n == 100) control.Stop();
      },
      [&](std::int32_t c, std::int32_t) { doneCenters.push_back(c); });
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.lastCenter, 2);
  EXPECT_EQ(out.found, lastCount);
  EXPECT_EQ(doneCenters, std::vector<std::int32_t>{1});
}

// Center 25 takes the count of its twin 1, counted in its place since the run
// starts above 13 (a whole run giving centers above 13 their twins' counts is
// in the slow tests): against center 25 searched on its own, for "all" with
// both tables and "1/4".
TEST(RangeRunTwins, CountOfACenterAbove13IsThatOfItsOwnSearch) {
  constexpr std::int32_t center = 25;
  for (const std::int32_t passes : {AllPasses, QuarterPasses}) {
    SCOPED_TRACE(passes);
    SquareStats* want = nullptr;
    SquareStats wantStats, stats;
    if (passes == AllPasses) want = &wantStats;
    CenterSearcher one(2);
    RunControl control;
    CenterProgress progress;
    const CenterResult r = one.Count(center, passes, control, progress, want);

    RangeRun run(2);
    std::vector<std::pair<std::int32_t, std::int32_t>> got;
    std::int32_t shown = 0;
    std::int64_t triplesAtDone = 0;
    const RangeOutcome out = run.Count(
        center, center, passes, control,
        [&](std::int32_t c, std::int32_t found) {
          got.emplace_back(c, found);
          shown = run.progress().center.load();
          triplesAtDone = run.progress().triplesDone.load();
        },
        want != nullptr ? &stats : nullptr);
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::int32_t>>{{center, r.found}}));
    EXPECT_EQ(shown, center);
    EXPECT_EQ(triplesAtDone, progress.triplesTotal.load());
    if (want == nullptr) continue;
    EXPECT_EQ(stats.Types(), wantStats.Types());
    EXPECT_EQ(stats.Classes(), wantStats.Classes());
  }
}

}  // namespace
}  // namespace ferolin
