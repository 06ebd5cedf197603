// Whole centers with every diagonal pass: minutes, not seconds, so these run
// only with the slow label (scripts/test-slow).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "bench/record_signature.h"
#include "engine/search.h"
#include "square_checker.h"
#include "tests/signature/signatures_file.h"
#include "worker/center_search.h"

namespace ferolin {
namespace {

int Threads() { return std::max(2u, std::thread::hardware_concurrency()); }

// Every square of a whole center is magic, has that center, and no two are
// rotations or reflections of each other.
TEST(WholeRun, EverySquareOfCenter1IsMagicAndMetOnce) {
  CenterSearcher searcher(Threads());
  RunControl control;
  CenterProgress progress;
  std::vector<std::array<std::uint8_t, 25>> canonical;
  std::int32_t expected = 0;
  const CenterResult r =
      searcher.Run(1, AllPasses, control, progress, [&](const std::uint8_t* c, std::int32_t n) {
        checker::Grid g;
        std::copy(c, c + 25, g.begin());
        ASSERT_EQ(checker::Fault(g), "") << n;
        ASSERT_EQ(g[12], 1);
        ASSERT_EQ(n, ++expected);
        const checker::Grid k = checker::Canonical(g);
        std::array<std::uint8_t, 25> bytes;
        std::copy(k.begin(), k.end(), bytes.begin());
        canonical.push_back(bytes);
      });
  EXPECT_FALSE(r.stopped);
  EXPECT_EQ(static_cast<std::size_t>(r.found), canonical.size());
  std::sort(canonical.begin(), canonical.end());
  EXPECT_EQ(std::adjacent_find(canonical.begin(), canonical.end()), canonical.end())
      << "a square was met twice";
}

// The engine searching every pass instead of deriving passes 3 to 11, one
// DiagA at a time, so a whole center can be compared holding one DiagA.
class WalkStream {
 public:
  explicit WalkStream(std::int32_t center) : s_(std::make_unique<SearchState>()) {
    PrepareCenter(*s_, center);
    next_ = s_->Tables.FirstCenterLine;
  }
  // The next square of the center's stream, nullptr after the last.
  const std::uint8_t* Next() {
    while (pos_ == squares_.size()) {
      if (next_ > s_->Tables.LastCenterLine) return nullptr;
      squares_.clear();
      pos_ = 0;
      Search<LaterPasses::Searched>(
          *s_, {next_, next_}, AllPasses,
          [&](const std::uint8_t* cells, std::int32_t) {
            std::array<std::uint8_t, 25> q;
            std::copy(cells, cells + 25, q.begin());
            squares_.push_back(q);
          },
          [] { return false; });
      ++next_;
    }
    return squares_[pos_++].data();
  }

 private:
  std::unique_ptr<SearchState> s_;
  std::int32_t next_;
  std::vector<std::array<std::uint8_t, 25>> squares_;
  std::size_t pos_ = 0;
};

// The program's searcher hands on the stream of the walk of every pass,
// square for square, for whole centers: the lightest, the densest and the
// last.
TEST(WholeRun, WholeCentersGiveTheStreamOfTheWalkOfEveryPass) {
  CenterSearcher searcher(2);
  for (std::int32_t center : {1, 13, 25}) {
    SCOPED_TRACE(::testing::Message() << "center " << center);
    WalkStream walk(center);
    RunControl control;
    CenterProgress progress;
    std::int64_t mismatches = 0, missing = 0, firstMismatch = 0;
    const CenterResult r = searcher.Run(center, AllPasses, control, progress,
                                        [&](const std::uint8_t* c, std::int32_t n) {
                                          const std::uint8_t* w = walk.Next();
                                          if (w == nullptr) {
                                            ++missing;
                                            return;
                                          }
                                          if (!std::equal(c, c + 25, w)) {
                                            if (mismatches++ == 0) firstMismatch = n;
                                          }
                                        });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(mismatches, 0) << "first at square " << firstMismatch;
    EXPECT_EQ(missing, 0) << "squares beyond the walk's";
    EXPECT_EQ(walk.Next(), nullptr) << "the walk has more squares";
  }
}

// `ferolin-bench --full 13 12`: the program's engine on one thread gives the
// squares and signature bench/signatures.txt records.
TEST(WholeRun, FullCenter13MatchesTheRecordedSignature) {
  const testing::RecordedSignatures recorded = testing::ReadRecordedSignatures();
  ASSERT_EQ(recorded.full.size(), 16u) << "no full-13-12 line in bench/signatures.txt";
  auto s = std::make_unique<SearchState>();
  PrepareCenter(*s, 13);
  bench::StreamSignature signature;
  Search(
      *s, {}, AllPasses, [&](const std::uint8_t* c, std::int32_t n) { signature.Add(n, c); },
      [] { return false; });
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(signature.Value()));
  EXPECT_EQ(signature.squares(), recorded.fullSquares);
  EXPECT_EQ(hex, recorded.full);
}

// All 25 centers give the published number of order-5 magic squares up to
// rotation and reflection, handed on and counted alike; the largest unit the
// pool held with 2 threads is the one unit_pool.h states its bound with.
TEST(WholeRun, AllCentersGiveThePublishedTotalHandedOnAndCounted) {
  CenterSearcher searcher(2);
  RunControl control;
  CenterProgress progress;
  std::int64_t total = 0, counted = 0;
  std::size_t largestUnit = 0;
  for (std::int32_t center = 1; center <= 25; ++center) {
    const CenterResult r = searcher.Run(center, AllPasses, control, progress,
                                        [](const std::uint8_t*, std::int32_t) {});
    ASSERT_FALSE(r.stopped);
    largestUnit = std::max(largestUnit, searcher.largestUnit());
    const CenterResult c = searcher.Count(center, AllPasses, control, progress);
    ASSERT_FALSE(c.stopped);
    EXPECT_EQ(c.found, r.found) << "center " << center;
    total += r.found;
    counted += c.found;
  }
  EXPECT_EQ(total, 275305224);
  EXPECT_EQ(counted, 275305224);
  EXPECT_EQ(largestUnit, LargestUnitSquares);
}

// No pair of any center finds more squares in its first three passes than
// the engine has room for.
TEST(WholeRun, EveryPairFitsTheRoomOfTheSearchState) {
  std::int32_t largest[26] = {};
  auto countCenters = [&](int parity) {
    auto s = std::make_unique<SearchState>();
    for (std::int32_t center = 1 + parity; center <= 25; center += 2) {
      PrepareCenter(*s, center);
      CountSquares(*s, {}, AllPasses, [] { return false; });
      largest[center] = s->Stats.LargestPairQuarter;
    }
  };
  std::thread other(countCenters, 1);
  countCenters(0);
  other.join();
  const std::int32_t most = *std::max_element(largest + 1, largest + 26);
  EXPECT_LE(most, PairQuarterCapacity);
  EXPECT_EQ(most, largest[13]);  // as search_state.h states: center 13 holds the largest pair
  EXPECT_GT(most, PairQuarterCapacity / 4);  // the room is not far beyond the need
}

}  // namespace
}  // namespace ferolin
