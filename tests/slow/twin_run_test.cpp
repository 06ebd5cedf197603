// Centers above 13 made from their twins, against their search square for
// square: 25 from 1 (its twin searched in its place), 14 from 12 (searched
// earlier in the run), 13 from itself; and a whole run, which keeps at once
// no more of the twins' quarters than worker/twin_quarters.h states. Minutes:
// slow label only.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "square_checker.h"
#include "worker/range_run.h"
#include "worker/twin_quarters.h"

namespace ferolin {
namespace {

int Threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// A square exactly, 5 bits a cell.
using Packed = std::array<std::uint64_t, 2>;
Packed Pack(const std::uint8_t* cells) {
  Packed p{};
  for (int i = 0; i < 25; ++i) p[i / 12] = p[i / 12] << 5 | cells[i];
  return p;
}

std::vector<Packed> SearchedStream(std::int32_t center) {
  CenterSearcher searcher(Threads());
  RunControl control;
  CenterProgress progress;
  std::vector<Packed> out;
  const CenterResult r =
      searcher.Run(center, AllPasses, control, progress,
                   [&](const std::uint8_t* s, std::int32_t) { out.push_back(Pack(s)); });
  EXPECT_FALSE(r.stopped);
  return out;
}

// Compares a made center's squares, as they come, with the searched stream.
struct Against {
  const std::vector<Packed>& want;
  std::size_t n = 0, mismatches = 0, faults = 0;
  void operator()(const std::uint8_t* cells, std::int32_t count) {
    mismatches +=
        static_cast<std::size_t>(count) != n + 1 || n >= want.size() || want[n] != Pack(cells);
    checker::Grid g;
    for (int i = 0; i < 25; ++i) g[i] = cells[i];
    faults += !checker::Fault(g).empty();
    ++n;
  }
};

TEST(TwinRun, MadeCentersAreTheirSearchSquareForSquare) {
  struct Case {
    std::int32_t from, to;  // the run; its last center is made from its twin
  };
  for (const Case c : {Case{25, 25}, Case{12, 14}}) {
    SCOPED_TRACE(c.to);
    const std::vector<Packed> want = SearchedStream(c.to);
    ASSERT_GT(want.size(), 0u);
    Against check{want};
    RangeRun run(Threads());
    RunControl control;
    std::int32_t found = 0;
    const RangeOutcome out = run.Run(
        c.from, c.to, AllPasses, control,
        [&](const std::uint8_t* s, std::int32_t n) {
          if (run.progress().center.load() == c.to) check(s, n);
        },
        [&](std::int32_t center, std::int32_t n) {
          if (center == c.to) found = n;
        });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(static_cast<std::size_t>(found), want.size());
    EXPECT_EQ(check.n, want.size());
    EXPECT_EQ(check.mismatches, 0u);
    EXPECT_EQ(check.faults, 0u);
  }
}

TEST(TwinRun, Center13MadeFromItselfIsItsSearch) {
  constexpr std::int32_t center = MiddleCenter;
  const std::vector<Packed> want = SearchedStream(center);
  TwinQuarters kept(center);
  CenterSearcher searcher(Threads());
  RunControl control;
  CenterProgress progress;
  searcher.Run(center, QuarterPasses, control, progress,
               [&](const std::uint8_t* s, std::int32_t) { kept.Offer(s); });
  EXPECT_EQ(kept.squares() * 4, want.size());
  Against check{want};
  const CenterResult r = searcher.Derive(center, AllPasses, control, progress, kept, check);
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(check.n, want.size());
  EXPECT_EQ(check.mismatches, 0u);
  EXPECT_EQ(check.faults, 0u);
}

// The whole run, handed on and counted: the published total, the same count
// per center both ways, and the twins' quarters held at once as stated.
TEST(TwinRun, WholeRunKeepsTheStatedQuartersAndGivesThePublishedTotal) {
  std::int64_t handed[26] = {}, counted[26] = {};
  RunControl control;
  RangeRun run(Threads());
  run.Run(
      1, 25, AllPasses, control, [](const std::uint8_t*, std::int32_t) {},
      [&](std::int32_t c, std::int32_t n) { handed[c] = n; });
  run.Count(1, 25, AllPasses, control, [&](std::int32_t c, std::int32_t n) { counted[c] = n; });
  std::int64_t total = 0;
  for (std::int32_t c = 1; c <= 25; ++c) {
    EXPECT_EQ(handed[c], counted[c]) << c;
    EXPECT_EQ(handed[c], handed[26 - c]) << c;
    total += handed[c];
  }
  EXPECT_EQ(total, 275305224);
  EXPECT_EQ(run.largestTwinSquares(), KeptTwinSquares);
  EXPECT_LE(run.largestTwinBytes(), KeptTwinSquares * KeptSquareBytes + 12 * KeptCenterOverhead);
}

}  // namespace
}  // namespace ferolin
