// The live progress line of ferolin-cli: where the run stands and how long it
// has left. The line is fitted to the terminal's width, dropping its least
// useful parts first; the time left comes from the measured cost of the work
// done (TimeLeft).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ferolin::cli {

struct ProgressSnapshot {
  std::int32_t center = 0;
  std::int64_t centerTriplesDone = 0, centerTriplesTotal = 0;
  std::int64_t centerSquares = 0;
  double elapsedSeconds = 0;
  double secondsLeft = -1;  // < 0: not known yet
};

// The richest form that fits in `width` columns (at most width - 1 characters,
// so the cursor never wraps), for example at 80 or more:
// "Center 13  triples 115339/1153392 (10.0%)  squares 1234567  elapsed 0:12  left 1:48".
// As the width shrinks, the triple counts go first, then the squares, the
// elapsed time and the share; the center and the time left stay longest
// ("C13 1:48"). A value is shown whole or not at all: below the leanest form
// the line is empty.
std::string FormatProgressLine(const ProgressSnapshot& p, int width);

// Whether the terminal named by TERM takes the cursor and erase sequences:
// not when TERM is unset, empty or "dumb".
bool TerminalTakesEscapes(const char* term);

// The bytes that keep one status line at the bottom of a terminal: each Draw
// replaces what the last one left, Erase removes it. The width is read anew
// for each call, as the terminal may have been resized since the last draw:
// a terminal that reflows its rows wraps a line drawn at a greater width onto
// several rows, with the cursor on the last of them, so the rows above it are
// cleared too. A dumb terminal gets no escape sequences: the old line is
// overwritten with spaces.
class StatusLine {
 public:
  explicit StatusLine(bool escapes) : escapes_(escapes) {}

  // `line` holds printable ASCII only, shorter than `width`.
  std::string Draw(const std::string& line, int width);
  // Empty when nothing is drawn.
  std::string Erase(int width);

 private:
  // Moves the cursor to the start of the first row the drawn line takes now.
  std::string BackToStart(int width) const;

  bool escapes_;
  bool drawn_ = false;
  std::size_t drawnLength_ = 0;
};

// "0:07", "12:34", "1:02:03"
std::string FormatDuration(double seconds);

// Estimates the time a run has left from what it observes of the run itself.
//
// The center under way: within a center the cost of a line triple grows along
// the walk (the later DiagA values yield more squares per triple; measured on
// the engine of engine/search.h, 1.3 to 2.3 times as much at a center's end as at its start). So
// the time since the center began is taken as a (x + CostGrowth x^2 / 2), x the
// share of its triples done, and `a` is fitted by least squares over the
// samples seen, starting from the center's forecast and trusting the fit more
// as x grows.
//
// The centers to come are forecast from the centers finished:
// - a center whose mirror 26 - c is finished costs what the mirror cost (the
//   same squares, complemented), times a correction learned from the centers
//   already forecast that way (how much more or less they took than their
//   mirrors, as the machine's load changes), damped so that one center run in
//   a lull or a rush of other work does not swing the rest;
// - otherwise its triples at a cost per triple that follows the finished
//   centers' trend: fitted on their distance from either end of the range of
//   centers, min(c, 26 - c), since that cost grows towards center 13 (with
//   fewer than two centers done, the measured growth PriorGrowth stands in);
// - a center the run derives from its mirror rather than searches costs a
//   share of its mirror, learned from the derived center under way and the
//   last one done (DerivedShare until then).
class TimeLeft {
 public:
  // triples[c]: the admitted triples of center c, for each center of the run.
  // derived[c]: the run makes center c from its mirror rather than search it.
  TimeLeft(std::int32_t from, std::int32_t to, const std::array<std::int64_t, 26>& triples,
           const std::array<bool, 26>& derived = {});

  // A sample: `elapsed` seconds since the run began, center `center` with
  // `done` of its triples searched. Samples come in time order; a new center
  // closes the previous one.
  void Observe(double elapsed, std::int32_t center, std::int64_t done);

  // Seconds left, or < 0 while there is too little to go on.
  double SecondsLeft() const;

 private:
  // How much a triple's cost grows from a center's start to its end: 1.8 times.
  static constexpr double CostGrowth = 0.8;
  // A derived center's cost against its mirror's, until one is measured.
  static constexpr double DerivedShare = 0.1;
  // Until the trend has two centers: a triple's cost grows this share of
  // center 1's with each step towards center 13 (2.6 microseconds at center 1
  // to about 8 at centers 9 to 11, measured on two threads).
  static constexpr double PriorGrowth = 0.2;
  // Each older finished center weighs this much less in the trend.
  static constexpr double RecentWeight = 0.7;
  // The trend never forecasts more than this times the dearest measured cost per triple.
  static constexpr double MaxTrendGrowth = 1.5;
  static double Shape(double x);

  enum Kind { FromMirror, FromTrend, Derived, Kinds };
  using Corrections = std::array<double, Kinds>;
  Kind KindOf(std::int32_t c) const;
  // Seconds a center not yet begun will take, or < 0 if nothing is known yet.
  double Forecast(std::int32_t c, const Corrections& correction) const;
  // Seconds per triple the finished searched centers' trend gives center c, or < 0.
  double TrendCost(std::int32_t c) const;
  // The finished center's forecast against its measure feeds the correction of its kind.
  void Finish(std::int32_t c, double seconds);

  std::int32_t from_, to_;
  std::array<std::int64_t, 26> triples_;
  std::array<bool, 26> derived_;
  std::array<double, 26> seconds_{};  // measured for finished centers, 0 if not
  Corrections correction_{1, 1, DerivedShare};
  double logRatios_ = 0;  // of the centers forecast from their mirrors
  int ratios_ = 0;
  std::int32_t center_ = 0;
  double centerStart_ = 0;
  Kind centerKind_ = FromTrend;
  double centerForecast_ = -1;  // the forecast of the center under way when it began
  struct Sample {
    double x, t;  // share of the center's triples, seconds since it began
  };
  std::vector<Sample> samples_;
  double scale_ = 0;  // the fit: t(x) = scale_ Shape(x)
  bool fitted_ = false;
};

}  // namespace ferolin::cli
