// The progress line fits the terminal whatever its width, and its time left
// follows the cost of the work measured on real centers.
#include "cli/progress_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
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
      {12, "C13 1:48"},
      {9, "C13 1:48"},
      {8, "C13"},
      {4, "C13"},
      {3, ""},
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
  EXPECT_EQ(FormatProgressLine(unknown, 7), "C13 ?");
  // At no width is a value cut: the line ends with the whole time left, or
  // with the center when the time left does not fit.
  ProgressSnapshot hours = Busy();
  hours.secondsLeft = 3723;
  for (const ProgressSnapshot& p : {Busy(), unknown, hours}) {
    const std::string left = p.secondsLeft < 0 ? "?" : FormatDuration(p.secondsLeft);
    for (int width = 1; width <= 120; ++width) {
      const std::string line = FormatProgressLine(p, width);
      const bool endsWithLeft = line.size() > left.size() &&
                                line.compare(line.size() - left.size(), left.size(), left) == 0 &&
                                line[line.size() - left.size() - 1] == ' ';
      EXPECT_TRUE(line.empty() || line == "C13" || endsWithLeft) << width << ": " << line;
    }
  }
  EXPECT_EQ(FormatDuration(3723.4), "1:02:03");
  EXPECT_EQ(FormatDuration(59.6), "1:00");
}

TEST(ProgressLine, EscapesOnlyForATerminalThatTakesThem) {
  struct Case {
    const char* term;
    bool escapes;
  };
  const Case cases[] = {{nullptr, false},         {"", false},      {"dumb", false},
                        {"xterm-256color", true}, {"screen", true}, {"linux", true}};
  for (const Case& c : cases)
    EXPECT_EQ(TerminalTakesEscapes(c.term), c.escapes) << (c.term ? c.term : "(unset)");
}

// A terminal that reflows its rows when its width changes, as tmux, VTE and
// most terminals today do: a logical line wider than the window wraps onto
// several rows, with the cursor at the same place in its text. It knows the
// bytes StatusLine and a result line send: text, CR, LF, ESC[nA and ESC[J.
class ReflowingTerminal {
 public:
  explicit ReflowingTerminal(int width) : width_(width) { rows_.push_back({}); }

  void Write(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch == '\r') {
        col_ = 0;
      } else if (ch == '\n') {
        NextRow(false);
      } else if (ch == '\033') {
        ASSERT_LT(i + 2, bytes.size());
        ASSERT_EQ(bytes[++i], '[');
        int n = 0;
        while (std::isdigit(static_cast<unsigned char>(bytes[++i]))) n = n * 10 + (bytes[i] - '0');
        if (bytes[i] == 'A') {
          row_ = std::max(0, row_ - std::max(n, 1));
          col_ = std::min(col_, width_ - 1);
        } else if (bytes[i] == 'J') {
          rows_[row_].text.resize(std::min<std::size_t>(rows_[row_].text.size(), col_));
          rows_[row_].continues = false;
          rows_.resize(row_ + 1);
        } else {
          ADD_FAILURE() << "unexpected escape sequence ending in " << bytes[i];
        }
      } else {
        if (col_ == width_) NextRow(true);  // the wrap a full row left pending
        std::string& text = rows_[row_].text;
        if (text.size() <= static_cast<std::size_t>(col_)) text.resize(col_ + 1, ' ');
        text[col_++] = ch;
      }
    }
  }

  void Resize(int width) {
    // The logical lines, and where the cursor sits in its own.
    std::vector<std::string> lines;
    std::size_t cursorLine = 0, cursorOffset = 0;
    std::string line;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (static_cast<int>(r) == row_) cursorLine = lines.size(), cursorOffset = line.size() + col_;
      line += rows_[r].text;
      if (rows_[r].continues)
        line.resize(line.size() > 0 ? (line.size() + width_ - 1) / width_ * width_ : 0, ' ');
      if (!rows_[r].continues) lines.push_back(std::move(line)), line.clear();
    }
    width_ = width;
    rows_.clear();
    const std::size_t w = static_cast<std::size_t>(width);
    for (std::size_t l = 0; l < lines.size(); ++l) {
      const std::size_t first = rows_.size();
      for (std::size_t at = 0; at == 0 || at < lines[l].size(); at += w)
        rows_.push_back({lines[l].substr(at, w), at + w < lines[l].size()});
      if (l == cursorLine) {
        // At the end of a full row the cursor waits there to wrap.
        const std::size_t r =
            cursorOffset > 0 && cursorOffset % w == 0 ? cursorOffset / w - 1 : cursorOffset / w;
        row_ = static_cast<int>(first + r);
        col_ = static_cast<int>(cursorOffset - r * w);
        while (rows_.size() <= static_cast<std::size_t>(row_)) rows_.push_back({});
      }
    }
  }

  // The text on screen, a logical line each, without trailing blanks.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    std::string line;
    for (const Row& r : rows_) {
      line += r.text;
      if (r.continues) continue;
      line.erase(line.find_last_not_of(' ') + 1);
      out.push_back(line);
      line.clear();
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

 private:
  struct Row {
    std::string text;
    bool continues = false;  // wraps onto the next row
  };
  void NextRow(bool wrap) {
    rows_[row_].continues = wrap;
    if (++row_ == static_cast<int>(rows_.size())) rows_.push_back({});
    col_ = 0;
  }
  std::vector<Row> rows_;
  int width_, row_ = 0, col_ = 0;
};

// After any resize, the next draw leaves the new line alone on its row, with
// every line above it as it was; an erase leaves only the lines above.
TEST(StatusLine, NothingOfTheOldLineStaysAfterAResize) {
  const std::string above = "Center=7 12067524 kyrs";
  const std::string wide =
      "Center 8  triples 210312/892650 (23.6%)  squares 1234567  elapsed 0:12  left 1:48";
  struct Case {
    const char* name;
    int drawnAt;               // width when `wide` (cut to fit) was drawn
    std::vector<int> resizes;  // widths the terminal goes through before the next call
    bool erase;                // the next call erases rather than draws
  };
  const Case cases[] = {
      {"narrowed to 20", 100, {20}, false},
      {"narrowed to 13", 100, {13}, false},
      {"narrowed to 9", 100, {9}, false},
      {"narrowed to exactly half the line", 100, {41}, false},
      {"narrowed, then erased", 100, {20}, true},
      {"narrowed twice between draws", 100, {60, 30}, false},
      {"narrowed and widened again", 100, {20, 100}, false},
      {"widened", 40, {120}, false},
      {"unchanged", 80, {}, false},
      {"unchanged, erased", 80, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReflowingTerminal term(c.drawnAt);
    term.Write(above + "\n");
    StatusLine status(true);
    const std::string first = wide.substr(0, c.drawnAt - 1);
    term.Write(status.Draw(first, c.drawnAt));
    ASSERT_EQ(term.Lines(), (std::vector<std::string>{above, first}));
    int width = c.drawnAt;
    for (int w : c.resizes) term.Resize(width = w);
    if (c.erase) {
      term.Write(status.Erase(width));
      EXPECT_EQ(term.Lines(), std::vector<std::string>{above});
      continue;
    }
    const std::string next = std::string("C8 1:47").substr(0, width - 1);
    term.Write(status.Draw(next, width));
    EXPECT_EQ(term.Lines(), (std::vector<std::string>{above, next}));
    // A result line printed between an erase and the next draw stays.
    const std::string result = "Center=8 12448644 kyrs";
    term.Write(status.Erase(width) + result + "\n");
    term.Write(status.Draw(next, width));
    EXPECT_EQ(term.Lines(), (std::vector<std::string>{above, result, next}));
  }
}

// TERM=dumb: no escape sequence, and a shorter line still covers the old one.
TEST(StatusLine, DumbTerminalGetsSpacesNotEscapes) {
  StatusLine status(false);
  ReflowingTerminal term(80);
  std::string sent;
  for (const std::string& line : {std::string("Center 8  23.6%  squares 1234567  left 1:48"),
                                  std::string("Center 8  left 1:47"), std::string("C8 1:46")}) {
    const std::string bytes = status.Draw(line, 80);
    sent += bytes;
    term.Write(bytes);
    EXPECT_EQ(term.Lines(), std::vector<std::string>{line});
  }
  const std::string erase = status.Erase(80);
  sent += erase;
  term.Write(erase);
  EXPECT_TRUE(term.Lines().empty());
  EXPECT_EQ(sent.find('\033'), std::string::npos);
  EXPECT_EQ(status.Erase(80), "");  // nothing drawn, nothing sent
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

// The admitted triples of each center (their counts in the engine).
constexpr std::array<std::int64_t, 26> kTriples = {
    0,      349572, 424932,  527124,  597600,  694095,  765432,  852183, 892650,
    971253, 995523, 1072632, 1082940, 1153392, 1082940, 1072632, 995523, 971253,
    892650, 852183, 765432,  694095,  597600,  527124,  424932,  349572};

// A run over centers `from` to `to`, center c taking seconds[c], its triples
// done along a cost per triple that grows 1.8 times from start to end; a
// center with making[c] > 0 then counts its triples again from 0 over that
// many seconds (a center made in two steps: its mirror's quarter searched in
// its place, then its squares made from it).
struct SyntheticRun {
  std::int32_t from, to;
  std::array<double, 26> seconds{};
  std::array<bool, 26> derived{};
  bool writes = false;
  bool compressed = false;
  std::array<double, 26> making{};

  double End() const {
    double end = 0;
    for (std::int32_t c = from; c <= to; ++c) end += seconds[c] + making[c];
    return end;
  }

  // Observes the run every quarter second from 0.3 s on, as the progress line
  // does (its first redraw comes after the run began, and a center may change
  // between two redraws), and checks the estimate against the truth from
  // `start` (a share of the run) to 95% of it, within `tolerance`.
  void Check(double start, double tolerance) const {
    struct Step {
      std::int32_t center;
      double begin, seconds;
    };
    std::vector<Step> steps;
    double end = 0;
    for (std::int32_t c = from; c <= to; ++c)
      for (const double step : {seconds[c], making[c]})
        if (step > 0) {
          steps.push_back({c, end, step});
          end += step;
        }
    TimeLeft left(from, to, kTriples, derived, writes, compressed);
    double worst = 0;
    std::size_t i = 0;
    for (double t = 0.3; t < end; t += 0.25) {
      while (t >= steps[i].begin + steps[i].seconds) ++i;
      const Step& s = steps[i];
      // t - begin = seconds (x + 0.4 x^2) / 1.4: x from the quadratic.
      const double f = 1.4 * (t - s.begin) / s.seconds;
      const double x = (-1 + std::sqrt(1 + 1.6 * f)) / 0.8;
      left.Observe(t, s.center, static_cast<std::int64_t>(x * static_cast<double>(kTriples[s.center])));
      if (t < start * end || t > 0.95 * end) continue;
      const double truth = end - t, error = (left.SecondsLeft() - truth) / truth;
      if (std::abs(error) > std::abs(worst)) worst = error;
      EXPECT_NEAR(left.SecondsLeft(), truth, tolerance * truth)
          << "center " << s.center << ", " << t << " s of " << end;
    }
    ::testing::Test::RecordProperty("worst", std::to_string(worst));
  }
};

// Microseconds per triple by min(c, 26 - c) other than this engine's: an
// earlier engine's on the idle machine (doubling from center 1 to 6, then
// nearly flat), and a machine so loaded that the cost per triple stays flat.
constexpr double kEarlierEngine[14] = {0,    11.2, 14.5, 16.9, 18.6, 19.7, 20.5,
                                       21.0, 21.4, 21.6, 21.8, 21.9, 22.0, 22.0};
constexpr double kFlat[14] = {0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

SyntheticRun Searched(std::int32_t from, std::int32_t to, const double (&cost)[14]) {
  SyntheticRun run{from, to};
  for (std::int32_t c = from; c <= to; ++c)
    run.seconds[c] = static_cast<double>(kTriples[c]) * cost[std::min(c, 26 - c)] / 1e6;
  return run;
}

// Every center searched, at costs per triple that grow towards center 13 by
// other profiles than this engine's: the estimate learns the level and the
// slope from the centers it sees, from a tenth of the run on, over the whole
// range and parts of it. On the flat profile the growth this engine shows
// misleads it by up to a quarter until the centers seen show otherwise.
TEST(TimeLeft, FollowsTheCostPerTripleOfTheMachine) {
  for (const auto* cost : {&kEarlierEngine, &kFlat})
    for (const auto& [from, to] : {std::pair{1, 25}, std::pair{13, 25}, std::pair{5, 9},
                                   std::pair{20, 25}, std::pair{1, 13}}) {
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) +
                   (cost == &kFlat ? ", flat" : ", earlier engine"));
      Searched(from, to, *cost).Check(0.1, cost == &kFlat ? 0.25 : 0.2);
    }
}

// When the machine gets slower after the first half (other work starts), the
// centers after 13 take longer than their mirrors did: the estimate learns
// the change from the centers it sees.
TEST(TimeLeft, LearnsAChangeInSpeedFromTheMirrors) {
  SyntheticRun run{8, 18};
  for (std::int32_t c = 8; c <= 18; ++c)
    run.seconds[c] = static_cast<double>(kTriples[std::min(c, 26 - c)]) * 5e-6 * (c > 13 ? 1.5 : 1);
  // From the third center after 13 on (the first two teach the change).
  double before = 0, total = 0;
  for (std::int32_t c = 8; c <= 18; ++c) (c < 16 ? before : total) += run.seconds[c];
  total += before;
  run.Check(before / total, 0.2);
}

// A run that derives the centers above 13 whose mirror it searches: a count
// gives them their counts almost free, a run that writes makes and writes
// their squares at about a quarter of a search, half of one when it
// compresses them. From a tenth of the run on the estimate counts them so; a
// share unlike the one expected is learned from the first derived center on.
TEST(TimeLeft, CentersDerivedFromTheirMirrorsCostAShareOfThem) {
  struct Case {
    std::int32_t from;
    bool writes;
    double share;  // of a derived center's time against its mirror's
    bool expected;  // the share this engine shows
    bool compressed = false;
  };
  for (const Case& k : {Case{1, false, 0.002, true}, Case{5, false, 0.002, true},
                        Case{1, true, 0.25, true}, Case{5, true, 0.2, true},
                        Case{1, true, 0.1, false}, Case{1, true, 0.45, false},
                        Case{1, true, 0.5, true, true}, Case{5, true, 0.45, true, true},
                        Case{1, true, 0.25, false, true}}) {
    SCOPED_TRACE("from " + std::to_string(k.from) + (k.writes ? ", writing" : ", counting") +
                 (k.compressed ? " compressed" : "") + ", share " + std::to_string(k.share));
    SyntheticRun run = Searched(k.from, 25, kEarlierEngine);
    run.writes = k.writes;
    run.compressed = k.compressed;
    for (std::int32_t c = 14; c <= 25; ++c) {
      run.derived[c] = 26 - c >= k.from;
      if (run.derived[c]) run.seconds[c] *= k.share;
    }
    // A run that writes makes the centers whose mirror lies before its first
    // center in two steps: the search, then the making.
    if (k.writes)
      for (std::int32_t c = 14; c <= 25; ++c)
        if (!run.derived[c]) run.making[c] = run.seconds[c] * (k.compressed ? 0.5 : 0.25);
    double firstDerived = 0;
    for (std::int32_t c = k.from; c <= 14; ++c) firstDerived += run.seconds[c] + run.making[c];
    run.Check(k.expected ? 0.1 : firstDerived / run.End(), 0.2);
  }
}

// Neither the share of derived centers nor a second step is counted where the
// run has none: a count above 13 searches each center's mirror in its place,
// and a run over centers up to 13 derives nothing.
TEST(TimeLeft, AddsNoDerivedCostWhereThereIsNone) {
  for (const bool writes : {false, true}) {
    SyntheticRun low = Searched(1, 13, kEarlierEngine);
    low.writes = writes;
    low.Check(0.1, 0.2);
  }
  Searched(20, 25, kEarlierEngine).Check(0.1, 0.2);
}

}  // namespace
}  // namespace ferolin::cli
