// A whole center, "1/4", on one thread and on two: the same records in the
// same order, every one of them magic.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "square_checker.h"
#include "worker/center_search.h"
#include "worker_calls.h"

namespace ferolin {
namespace {

TEST(ParallelCenterSearch, WholeCenterQuarterIsTheSameOnOneAndTwoThreads) {
  constexpr std::int32_t center = 1;
  const std::int32_t quarter{3};
  // Squares from the one-thread run are stored back to back, so square n (counted from 0) starts
  // at byte n * 25.
  std::vector<std::uint8_t> single;  // 25 bytes per square
  {
    CenterSearcher searcher(1);
    RunControl control;
    CenterProgress progress;
    const CenterResult r = RunCenter(
        searcher, center, quarter, control, progress, [&](const std::uint8_t* cells, std::int32_t count) {
          // The number handed with each square must be one more than the squares already stored:
          // after two squares (50 bytes) it must be 3, so numbering starts at 1 with no gaps.
          ASSERT_EQ(static_cast<std::size_t>(count), single.size() / 25 + 1);
          single.insert(single.end(), cells, cells + 25);
        });
    ASSERT_FALSE(r.stopped);
    ASSERT_GT(r.found, 0);
  }
  CenterSearcher searcher(2);
  RunControl control;
  CenterProgress progress;
  std::size_t n = 0, mismatches = 0, faults = 0;
  checker::Grid grid;
  const CenterResult r = RunCenter(
      searcher, center, quarter, control, progress, [&](const std::uint8_t* cells, std::int32_t count) {
        // The size check stops a longer two-thread stream from reading past the stored squares;
        // such a square counts as a mismatch.
        bool same = static_cast<std::size_t>(count) == n + 1 && (n + 1) * 25 <= single.size();
        for (int k = 0; same && k < 25; ++k) same = single[n * 25 + k] == cells[k];
        mismatches += !same;
        for (int k = 0; k < 25; ++k) grid[k] = cells[k];
        faults += !checker::Fault(grid).empty();
        ++n;
      });
  EXPECT_FALSE(r.stopped);
  // With no mismatches, equal lengths mean the same squares in the same order, none missing or
  // extra.
  EXPECT_EQ(n * 25, single.size());
  EXPECT_EQ(static_cast<std::size_t>(r.found), n);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(faults, 0u);
  // Completed triples equal to the total means the two threads covered the whole center.
  EXPECT_EQ(progress.triplesDone.load(), progress.triplesTotal.load());
}

}  // namespace
}  // namespace ferolin
