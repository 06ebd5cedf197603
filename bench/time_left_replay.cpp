// Replays the progress of a recorded run through the time-left estimate and
// prints it against the time that was really left, at points through the run.
//
// Input (a file, or stdin): one sample a line, "seconds center done total",
// as bench/progress_samples makes them from a terminal recording of
// ferolin-cli's progress line. Options after the file:
//   --from F --to T   the run's centers (default: those of the samples; a
//                     count run's derived centers leave no samples)
//   --writes          the run wrote its squares (--output)
//   --compressed      it wrote them to a compressed file (--output FILE.zst)
//   --derived LIST    the centers it made from their mirrors, "1,2" or "none"
//                     (default: as ferolin-cli does, those above 13 whose
//                     mirror is in the range)
//   --every           print every sample, not only each tenth of the run
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/progress_line.h"

namespace {

struct Sample {
  double t;
  std::int32_t center;
  std::int64_t done, total;
};

}  // namespace

int main(int argc, char** argv) {
  std::ifstream file;
  if (argc > 1 && std::string(argv[1]) != "-") file.open(argv[1]);
  std::istream& in = argc > 1 && std::string(argv[1]) != "-" ? file : std::cin;
  std::int32_t from = 0, to = 0;
  bool writes = false, compressed = false, derivedGiven = false, every = false;
  std::array<bool, 26> derived{};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--writes") {
      writes = true;
    } else if (arg == "--compressed") {
      writes = compressed = true;
    } else if (arg == "--every") {
      every = true;
    } else if (i + 1 < argc && (arg == "--from" || arg == "--to")) {
      (arg == "--from" ? from : to) = std::atoi(argv[++i]);
    } else if (i + 1 < argc && arg == "--derived") {
      derivedGiven = true;
      std::stringstream list(argv[++i]);
      for (std::string c; std::getline(list, c, ',');)
        if (c != "none") derived[std::atoi(c.c_str()) % 26] = true;
    } else {
      std::fprintf(stderr, "time_left_replay: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  std::vector<Sample> samples;
  std::array<std::int64_t, 26> triples{};
  std::int32_t first = 25, last = 1;
  for (Sample s; in >> s.t >> s.center >> s.done >> s.total;) {
    if (s.center < 1 || s.center > 25) continue;
    samples.push_back(s);
    triples[s.center] = s.total;
    first = std::min(first, s.center), last = std::max(last, s.center);
  }
  if (samples.empty()) {
    std::fprintf(stderr, "time_left_replay: no samples\n");
    return 2;
  }
  if (from == 0) from = first;
  if (to == 0) to = last;
  // A center and its mirror hold the same triples.
  for (std::int32_t c = 1; c <= 25; ++c)
    if (triples[c] == 0) triples[c] = triples[26 - c];
  if (!derivedGiven)
    for (std::int32_t c = 14; c <= to; ++c) derived[c] = c >= from && 26 - c >= from;
  const double end = samples.back().t;
  ferolin::cli::TimeLeft left(from, to, triples, derived, writes, compressed);
  std::printf("%6s %8s %7s %8s %8s %7s\n", "share", "elapsed", "center", "truth", "estimate",
              "error");
  const double marks[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95};
  std::size_t next = 0;
  double worst = 0, worstAt = 0;
  for (const Sample& s : samples) {
    left.Observe(s.t, s.center, s.done);
    const double truth = end - s.t, estimate = left.SecondsLeft();
    const double error = estimate < 0 ? -1 : (estimate - truth) / truth;
    if (s.t >= 0.1 * end && s.t <= 0.9 * end && std::abs(error) > std::abs(worst))
      worst = error, worstAt = s.t;
    if (every || (next < std::size(marks) && s.t >= marks[next] * end)) {
      std::printf("%5.0f%% %7.1fs %7d %7.1fs %7.1fs %+6.1f%%\n", 100 * s.t / end, s.t, s.center,
                  truth, estimate, 100 * error);
      while (next < std::size(marks) && s.t >= marks[next] * end) ++next;
    }
  }
  std::printf("run %.1f s; worst from 10%% to 90%% of it: %+.1f%% at %.1f s\n", end, 100 * worst,
              worstAt);
  return 0;
}
