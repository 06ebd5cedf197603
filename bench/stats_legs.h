// What counting types and positions costs over a whole center, side by side
// with the same search without it, in rounds that alternate the order of the
// two legs (the machine is shared and its load drifts):
// - "run": the program's searcher on every core, every square emitted in
//   order, as ferolin-cli does, with an empty callback and with
//   SquareStats::Add;
// - "quarter": the engine on one thread with the first 3 diagonal passes, as a
//   count-only run would, with an empty callback and with
//   SquareStats::AddWithImages.
// Times are the process's CPU time (user + system, every thread) and wall
// time; the medians of the rounds are compared.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/search.h"
#include "worker/center_search.h"
#include "worker/square_stats.h"

namespace ferolin::bench {

inline double CpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Timed {
  double cpu = 0, wall = 0;
};

template <class F>
Timed TimeIt(F&& f) {
  const double cpu = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  f();
  return {CpuSeconds() - cpu,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs `without` and `with` `rounds` times each, alternating which goes first,
// and prints the medians and their ratios.
template <class Without, class With>
void SideBySide(const char* name, int rounds, Without&& without, With&& with) {
  std::vector<double> cpu[2], wall[2];
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      const bool counting = (k == 1) != (r % 2 == 1);
      const Timed t = counting ? TimeIt(with) : TimeIt(without);
      cpu[counting].push_back(t.cpu);
      wall[counting].push_back(t.wall);
      std::printf("  %-8s round %d %-14s cpu %7.2f s  wall %7.2f s\n", name, r + 1,
                  counting ? "with stats" : "without stats", t.cpu, t.wall);
      std::fflush(stdout);
    }
  }
  const double c0 = Median(cpu[0]), c1 = Median(cpu[1]), w0 = Median(wall[0]), w1 = Median(wall[1]);
  std::printf(
      "%-8s median of %d: cpu %.2f s -> %.2f s (%+.1f%%), wall %.2f s -> %.2f s (%+.1f%%)\n", name,
      rounds, c0, c1, 100 * (c1 / c0 - 1), w0, w1, 100 * (w1 / w0 - 1));
  std::fflush(stdout);
}

inline int StatsCompare(std::int32_t center, int rounds) {
  const int threads = std::max(1u, std::thread::hardware_concurrency());
  std::printf("center %d, %d rounds; run: %d threads, every pass; quarter: 1 thread, 3 passes\n",
              center, rounds, threads);
  auto stats = std::make_unique<SquareStats>();
  std::uint64_t found = 0;
  {
    CenterSearcher searcher(threads);
    RunControl control;
    CenterProgress progress;
    SideBySide(
        "run", rounds,
        [&] {
          found = searcher
                      .Run(center, AllPasses, control, progress,
                           [](const std::uint8_t*, std::int32_t) {})
                      .found;
        },
        [&] {
          stats->Clear();
          searcher.Run(center, AllPasses, control, progress,
                       [&](const std::uint8_t* cells, std::int32_t) { stats->Add(cells); });
        });
    const TypeCounts t = stats->Types();
    std::printf("run     squares %" PRIu64 " (searcher %" PRIu64 "), associative %" PRIu64
                ", pandiagonal %" PRIu64 ", ultramagic %" PRIu64 "\n",
                t.squares, found, t.associative, t.pandiagonal, t.ultramagic);
    if (t.squares != found) return 1;
  }
  {
    auto s = std::make_unique<SearchState>();
    auto search = [&](auto&& onSquare) {
      PrepareCenter(*s, center);
      Search(*s, {}, QuarterPasses, onSquare, [] { return false; });
    };
    auto entry = std::make_unique<SquareStats>();
    SideBySide(
        "quarter", rounds, [&] { search([](const std::uint8_t*, std::int32_t) {}); },
        [&] {
          entry->Clear();
          search([&](const std::uint8_t* cells, std::int32_t) { entry->AddWithImages(cells); });
        });
    const TypeCounts t = entry->Types();
    std::printf("quarter squares %" PRIu64 " (4 x %d), associative %" PRIu64
                ", pandiagonal %" PRIu64 ", ultramagic %" PRIu64 "\n",
                t.squares, s->FoundCount, t.associative, t.pandiagonal, t.ultramagic);
    // The quarter entry must count what the full run counted.
    if (!(t == stats->Types()) || !(entry->Classes() == stats->Classes())) {
      std::printf("MISMATCH: the quarter entry and the full run disagree\n");
      return 1;
    }
  }
  return 0;
}

}  // namespace ferolin::bench
