// Replays the progress of a recorded run through the time-left estimate and
// prints it against the time that was really left, at points through the run.
//
// Input (a file, or stdin): one sample a line, "seconds center done total",
// as bench/progress_samples makes them from a terminal recording of
// ferolin-cli's progress line. Add "derived C1,C2,..." as arguments after the
// file to replay a run that derives those centers from their mirrors.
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
  std::array<bool, 26> derived{};
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "derived") {
      std::stringstream list(argv[i + 1]);
      for (std::string c; std::getline(list, c, ',');) derived[std::atoi(c.c_str()) % 26] = true;
    }
  std::vector<Sample> samples;
  std::array<std::int64_t, 26> triples{};
  std::int32_t from = 25, to = 1;
  for (Sample s; in >> s.t >> s.center >> s.done >> s.total;) {
    if (s.center < 1 || s.center > 25) continue;
    samples.push_back(s);
    triples[s.center] = s.total;
    from = std::min(from, s.center), to = std::max(to, s.center);
  }
  if (samples.empty()) {
    std::fprintf(stderr, "time_left_replay: no samples\n");
    return 2;
  }
  const double end = samples.back().t;
  ferolin::cli::TimeLeft left(from, to, triples, derived);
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
    if (next < std::size(marks) && s.t >= marks[next] * end) {
      std::printf("%5.0f%% %7.1fs %7d %7.1fs %7.1fs %+6.1f%%\n", 100 * marks[next], s.t, s.center,
                  truth, estimate, 100 * error);
      ++next;
    }
  }
  std::printf("run %.1f s; worst from 10%% to 90%% of it: %+.1f%% at %.1f s\n", end, 100 * worst,
              worstAt);
  return 0;
}
