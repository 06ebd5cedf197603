// The progress line fits the terminal whatever its width, and its time left
// follows the cost of the work measured on real centers.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ferolin::cli {
namespace {

ProgressSnapshot Busy() {
  ProgressSnapshot p;
  p.center = 13;
  p.centerTriplesDone = 115339;
  p.centerTriplesTotal = 1153392;
  p.centerSquares = 12345678;
  p.elapsedSeconds = 12;
  p.secondsLeft = 108;
  return p;
}

// Never as wide as the terminal (a full line would wrap and every redraw add
// a line); the least useful parts go first.
TEST(ProgressLine, FitsEveryWidthDroppingTheLeastUsefulFirst) {
  struct Case {
    int width;
    const char* line;
  };
  const Case cases[] = {
      {200, "Center 13  triples 115339/1153392 (10.0%)  squares 12345678  elapsed 0:12  left 1:48"},
      {80, "Center 13  10.0%  squares 12345678  elapsed 0:12  left 1:48"},
      {60, "Center 13  10.0%  squares 12345678  elapsed 0:12  left 1:48"},
      {50, "Center 13  10.0%  squares 12345678  left 1:48"},
      {40, "Center 13  10.0%  left 1:48"},
      {25, "Center 13  left 1:48"},
      {15, "C13 left 1:48"},
      {8, "C13 lef"},
      {1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgressLine(Busy(), c.width), c.line) << c.width;
    EXPECT_LT(FormatProgressLine(Busy(), c.width).size(),
              static_cast<std::size_t>(c.width) + (c.width == 1));
  }
  ProgressSnapshot unknown = Busy();
  unknown.secondsLeft = -1;
  EXPECT_EQ(FormatProgressLine(unknown, 30), "Center 13  10.0%  left ?");
  EXPECT_EQ(FormatDuration(3723.4), "1:02:03");
  EXPECT_EQ(FormatDuration(59.6), "1:00");
}

// Measured profiles: the triples of successive stretches of DiagA values and
// the seconds one thread took for each.
struct Stretch {
  std::int64_t triples;
  double seconds;
};
const std::vector<Stretch> kCenter13Quarter = {
    {7891, 0.0271},   {34947, 0.1713},  {48163, 0.2078},  {68208, 0.3242},
    {85451, 0.4143},  {97733, 0.5116},  {120839, 0.6375}, {127641, 0.7323},
    {144392, 0.8196}, {154249, 0.9482}, {162112, 1.1066}, {101766, 0.9476}};
const std::vector<Stretch> kCenter1All = {{1225, 0.0061},  {6283, 0.0410},  {13106, 0.0969},
                                          {20545, 0.1837}, {28800, 0.3094}, {38250, 0.4084},
                                          {47534, 0.5579}, {55672, 0.7273}, {62314, 0.9096},
                                          {65067, 0.9317}, {10776, 0.1440}};

struct Sample {
  double t;
  std::int64_t done;
};

// A center searched along `profile`, sampled every `step` seconds from `start`.
std::vector<Sample> Walk(const std::vector<Stretch>& profile, double start, double step) {
  std::vector<Sample> out;
  double t = start, next = start + step;
  std::int64_t done = 0;
  for (const Stretch& s : profile) {
    const double end = t + s.seconds;
    while (next < end) {
      out.push_back({next, done + static_cast<std::int64_t>(s.triples * (next - t) / s.seconds)});
      next += step;
    }
    t = end;
    done += s.triples;
  }
  out.push_back({t, done});
  return out;
}

double Total(const std::vector<Stretch>& p, bool time) {
  double sum = 0;
  for (const Stretch& s : p) sum += time ? s.seconds : static_cast<double>(s.triples);
  return sum;
}

// Within a center: from a fifth of the way on, within 15% of the truth and
// 3% of the center's time (the share of triples done alone would say a fifth
// to a half too little).
TEST(TimeLeft, FollowsTheGrowingCostOfAMeasuredCenter) {
  for (const auto* profile : {&kCenter13Quarter, &kCenter1All}) {
    const double seconds = Total(*profile, true);
    std::array<std::int64_t, 26> triples{};
    triples[13] = static_cast<std::int64_t>(Total(*profile, false));
    TimeLeft left(13, 13, triples);
    for (const Sample& s : Walk(*profile, 0, seconds / 200)) {
      left.Observe(s.t, 13, s.done);
      if (s.t < seconds * 0.2 || s.t > seconds * 0.95) continue;
      const double truth = seconds - s.t;
      EXPECT_NEAR(left.SecondsLeft(), truth, 0.15 * truth + 0.03 * seconds)
          << "at " << s.t << " of " << seconds;
    }
  }
}

// Over several centers: a center whose mirror (26 - c) the run has done is
// costed at the mirror's measured cost, so after center 13 the rest is known.
TEST(TimeLeft, LaterCentersCostWhatTheirMirrorsCost) {
  // Centers 12, 13, 14: 12 and 14 hold the same triples; 13 costs twice as
  // much per triple as 12.
  std::vector<Stretch> c12 = kCenter13Quarter;
  for (Stretch& s : c12) s.seconds /= 2;
  std::array<std::int64_t, 26> triples{};
  triples[12] = triples[13] = triples[14] = static_cast<std::int64_t>(Total(c12, false));
  const double t12 = Total(c12, true), t13 = Total(kCenter13Quarter, true);
  const double end = t12 + t13 + t12;
  TimeLeft left(12, 14, triples);
  for (const Sample& s : Walk(c12, 0, 0.02)) left.Observe(s.t, 12, s.done);
  // Early in center 13, its cost per triple is not known well yet; once it is
  // half done, the whole estimate holds.
  for (const Sample& s : Walk(kCenter13Quarter, t12, 0.02)) {
    left.Observe(s.t, 13, s.done);
    if (s.t - t12 < 0.5 * t13 || s.t - t12 > 0.95 * t13) continue;
    EXPECT_NEAR(left.SecondsLeft(), end - s.t, 0.1 * (end - s.t)) << s.t;
  }
  for (const Sample& s : Walk(c12, t12 + t13, 0.02)) {
    left.Observe(s.t, 14, s.done);
    EXPECT_NEAR(left.SecondsLeft(), end - s.t, 0.3 + 0.15 * (end - s.t)) << s.t;
  }
}

}  // namespace
}  // namespace ferolin::cli
