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
// as x grows (wholly from half of the center on). The first center seen began
// with the run; a later one between the last sample of the one before and its
// own first, the gap shared by what each was expected to take of it.
//
// The centers to come are forecast from the centers finished:
// - a center whose mirror 26 - c is finished costs what the mirror cost (the
//   same squares, complemented), times a correction learned from the centers
//   already forecast that way (how much more or less they took than their
//   mirrors, as the machine's load changes), damped so that one center run in
//   a lull or a rush of other work does not swing the rest;
// - otherwise its triples at a cost per triple given by RelativeCost (how the
//   cost per triple of a searched center grows towards center 13 on this
//   engine), times a correction fitted on the searched centers seen (the
//   finished ones and the one under way, the latest weighing most): a level,
//   and a slope over min(c, 26 - c) that the prior holds near 0 until the
//   centers seen spread over enough of that range, so another machine or a
//   different load finds its own profile;
// - a center the run derives from its mirror rather than searches costs a
//   share of what searching its mirror costs at the trend's pace: a share
//   measured on this engine (CountedTwinShare when the run only counts,
//   WrittenTwinShare when it writes the squares, CompressedTwinShare when it
//   writes them compressed) until a derived center is
//   seen, then the mean of the shares the derived centers showed, the one
//   under way counted fully from a quarter of it on.
//
// A run that writes and begins above 13 makes a center whose mirror lies
// before its first center in two steps: the mirror's quarter is searched in
// its place, then its squares are made from it, the progress starting again
// from 0. The first step is costed as a searched center, the second as a
// derived one (a share of the first).
class TimeLeft {
 public:
  // triples[c]: the admitted triples of center c, for each center of the run.
  // derived[c]: the run makes center c from its mirror rather than search it.
  // writes: the run hands its squares on to its output, so a derived center
  // makes and writes its squares rather than copy its mirror's count;
  // compressed: to a compressed file, whose compression costs a derived center
  // as much as a searched one.
  TimeLeft(std::int32_t from, std::int32_t to, const std::array<std::int64_t, 26>& triples,
           const std::array<bool, 26>& derived = {}, bool writes = false, bool compressed = false);

  // A sample: `elapsed` seconds since the run began, center `center` with
  // `done` of its triples searched. Samples come in time order; a new center
  // closes the previous one.
  void Observe(double elapsed, std::int32_t center, std::int64_t done);

  // Seconds left, or < 0 while there is too little to go on.
  double SecondsLeft() const;

 private:
  // How much a triple's cost grows from a center's start to its end: 1.6
  // times (the factor that fitted recorded centers best, 1.4 to 1.8 came near).
  static constexpr double CostGrowth = 0.6;
  // A derived center's time against its mirror's until one is measured. A
  // count copies the mirror's count: the twelve derived centers of the whole
  // count took under 0.3 s together (less than the progress line's redraw)
  // against 26 s for centers 1 to 13 (idle machine), so nearly nothing.
  // Writing, each makes its squares from the kept quarter of its mirror and
  // writes them: about 0.17 of its mirror's time in a whole run with a file on
  // the idle machine, 0.17 to 0.44 (0.25 in the geometric mean) on the machine
  // shared with other work (load 2 to 13); 0.2 replays best over the five
  // recordings of runs with a file (docs/time-left.md). Writing a compressed
  // file, the compression of the squares is as dear for a derived center as
  // for its mirror: 0.5 of its mirror's time over the pairs of a whole run
  // with a .zst file (idle machine, 2 cores).
  static constexpr double CountedTwinShare = 0.001;
  static constexpr double WrittenTwinShare = 0.2;
  static constexpr double CompressedTwinShare = 0.5;
  // The cost per triple of a searched center against center 13's, by
  // d = min(c, 26 - c) (index 0 unused): the user time of each center counted
  // alone on one thread (ferolin-cli --from c --to c --count all --threads 1),
  // over its triples; 3.3 microseconds at center 1, 5.4 at center 13.
  static constexpr std::array<double, 14> RelativeCost = {
      0, 0.61, 0.72, 0.78, 0.82, 0.88, 0.90, 0.91, 0.96, 0.94, 0.98, 0.97, 1.02, 1};
  // How strongly the prior holds the fitted slope near 0: as many squared
  // steps of min(c, 26 - c) as the centers seen must spread over to halve it.
  static constexpr double SlopePrior = 6;
  // The fitted correction never moves a forecast further than this factor
  // from the level of the centers seen.
  static constexpr double MaxSlopeFactor = 1.5;
  // Each older finished center weighs this much less in the correction.
  static constexpr double RecentWeight = 0.7;
  static double Shape(double x);

  enum Kind { FromMirror, FromTrend, Derived, Kinds };
  using Corrections = std::array<double, Kinds>;
  Kind KindOf(std::int32_t c) const;
  // Seconds a center not yet begun will take (its search alone with
  // `searchOnly`), or < 0 if nothing is known yet.
  double Forecast(std::int32_t c, const Corrections& correction, bool searchOnly = false) const;
  // Seconds per triple a searched center c is forecast to cost, or < 0.
  double TrendCost(std::int32_t c) const;
  // Center c is made in two steps (see the top).
  bool MirrorFirst(std::int32_t c) const;
  // The finished center's forecast against its measure (of the step under
  // way) feeds the correction of its kind.
  void Finish(std::int32_t c, double seconds, double stepSeconds);
  // The center under way from its samples alone: seconds from its start to
  // its end, or < 0 without a fit.
  double FittedTotal() const;
  // The derived centers' share: of those finished and, with `weight` (up to
  // 1), `logShare` of the one under way.
  double DerivedShareWith(double logShare, double weight) const;

  std::int32_t from_, to_;
  std::array<std::int64_t, 26> triples_;
  std::array<bool, 26> derived_;
  bool writes_;
  std::array<double, 26> seconds_{};  // measured for finished centers, 0 if not
  std::array<double, 26> searchSeconds_{};  // of those searched (the first step of two)
  Corrections correction_{1, 1, CountedTwinShare};
  double logRatios_ = 0;  // of the centers forecast from their mirrors
  int ratios_ = 0;
  double priorShare_ = CountedTwinShare;
  double logShares_ = 0;  // of the derived centers finished
  int shares_ = 0;
  std::int32_t center_ = 0;
  double centerStart_ = 0;
  bool making_ = false;   // the center under way is in its second step
  double stepStart_ = 0;  // of the center's step under way
  std::int64_t lastDone_ = 0;
  Kind centerKind_ = FromTrend;
  double centerForecast_ = -1;  // the forecast of the center under way when it began
  struct Sample {
    double x, t;  // share of the center's triples, seconds since its step began
  };
  std::vector<Sample> samples_;
  double lastElapsed_ = 0;  // of the latest sample
  double scale_ = 0;  // the fit: t(x) = scale_ Shape(x)
  bool fitted_ = false;
};

}  // namespace ferolin::cli
