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

// Estimates the time a run has left from the measured cost of its work.
//
// Within a center the cost of a line triple grows along the walk (the later
// DiagA values yield more squares per triple). Measured on this engine, the
// cost per triple at a center's end is 1.3 to 2.3 times that at its start
// (one thread's CPU time, centers 1, 7 and 13, both counts; 2 threads' wall
// time on center 13, about 2). So the time since the center began is taken as
// a (x + CostGrowth x^2 / 2), x the share of its triples done, and the one
// factor `a` is fitted by least squares over the samples seen; it gives the
// time to the center's end and the center's cost per triple. A later center is costed per triple at
// its mirror's measured cost (center c and 26 - c hold the same squares, complemented) when the run
// has done that one, else at the current center's; the mirror's cost also leads the current
// center's estimate while little of it is done.
class TimeLeft {
 public:
  // triples[c]: the admitted triples of center c, for each center of the run.
  TimeLeft(std::int32_t from, std::int32_t to, const std::array<std::int64_t, 26>& triples);

  // A sample: `elapsed` seconds since the run began, center `center` with
  // `done` of its triples searched. Samples come in time order; a new center
  // closes the previous one.
  void Observe(double elapsed, std::int32_t center, std::int64_t done);

  // Seconds left, or < 0 while there is too little to go on.
  double SecondsLeft() const;

 private:
  // How much a triple's cost grows from a center's start to its end: 1.8 times.
  static constexpr double CostGrowth = 0.8;
  static double Shape(double x);

  std::int32_t from_, to_;
  std::array<std::int64_t, 26> triples_;
  std::array<double, 26> secondsPerTriple_{};  // measured for finished centers, 0 if not
  std::int32_t center_ = 0;
  double centerStart_ = 0;
  struct Sample {
    double x, t;  // share of the center's triples, seconds since it began
  };
  std::vector<Sample> samples_;
  double scale_ = 0;  // the fit: t(x) = scale_ Shape(x)
  bool fitted_ = false;
};

}  // namespace ferolin::cli
