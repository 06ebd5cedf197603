#include "cli/progress_line.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace ferolin::cli {

std::string FormatDuration(double seconds) {
  const long s = seconds > 0 ? std::lround(seconds) : 0;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string FormatProgressLine(const ProgressSnapshot& p, int width) {
  const double share = p.centerTriplesTotal > 0 ? 100.0 * static_cast<double>(p.centerTriplesDone) /
                                                      static_cast<double>(p.centerTriplesTotal)
                                                : 0.0;
  char buf[64];
  const std::string number = std::to_string(p.center);
  const std::string center = "Center " + number;
  std::snprintf(buf, sizeof buf, "%.1f%%", share);
  const std::string percent = buf;
  std::snprintf(buf, sizeof buf, "triples %lld/%lld (%s)",
                static_cast<long long>(p.centerTriplesDone),
                static_cast<long long>(p.centerTriplesTotal), percent.c_str());
  const std::string triples = buf;
  const std::string squares = "squares " + std::to_string(p.centerSquares);
  const std::string elapsed = "elapsed " + FormatDuration(p.elapsedSeconds);
  const std::string left =
      "left " + (p.secondsLeft < 0 ? std::string("?") : FormatDuration(p.secondsLeft));
  // From the richest to the leanest; the first that fits is shown.
  const std::string forms[] = {
      center + "  " + triples + "  " + squares + "  " + elapsed + "  " + left,
      center + "  " + percent + "  " + squares + "  " + elapsed + "  " + left,
      center + "  " + percent + "  " + squares + "  " + left,
      center + "  " + percent + "  " + left,
      center + "  " + left,
      "C" + number + " " + left,
      "C" + number + " " + left.substr(5),
      "C" + number,
  };
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  for (const std::string& form : forms)
    if (form.size() <= room) return form;
  return {};
}

bool TerminalTakesEscapes(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::string StatusLine::BackToStart(int width) const {
  std::string out = "\r";
  if (!escapes_ || !drawn_ || drawnLength_ == 0 || width <= 0) return out;
  const std::size_t rows = (drawnLength_ - 1) / static_cast<std::size_t>(width);
  if (rows > 0) out += "\033[" + std::to_string(rows) + "A";
  return out;
}

std::string StatusLine::Draw(const std::string& line, int width) {
  std::string out = BackToStart(width);
  out += line;
  if (escapes_) {
    out += "\033[J";  // the rest of the old line, and any rows it wrapped onto
  } else if (drawn_ && drawnLength_ > line.size()) {
    out.append(drawnLength_ - line.size(), ' ');
  }
  drawn_ = true;
  drawnLength_ = line.size();
  return out;
}

std::string StatusLine::Erase(int width) {
  if (!drawn_) return {};
  std::string out = BackToStart(width);
  if (escapes_)
    out += "\033[J";
  else
    out.append(drawnLength_, ' ').append("\r");
  drawn_ = false;
  drawnLength_ = 0;
  return out;
}

TimeLeft::TimeLeft(std::int32_t from, std::int32_t to, const std::array<std::int64_t, 26>& triples)
    : from_(from), to_(to), triples_(triples) {}

void TimeLeft::Observe(double elapsed, std::int32_t center, std::int64_t done) {
  if (center < from_ || center > to_) return;
  if (center != center_) {
    if (center_ != 0 && triples_[center_] > 0)
      secondsPerTriple_[center_] =
          (elapsed - centerStart_) / static_cast<double>(triples_[center_]);
    center_ = center;
    centerStart_ = elapsed;
    samples_.clear();
    fitted_ = false;
  }
  const double total = static_cast<double>(triples_[center]);
  if (total <= 0) return;
  const double x = static_cast<double>(done) / total;
  if (x <= 0) return;
  samples_.push_back({x, elapsed - centerStart_});

  // Least squares of t = a f(x) over the samples.
  double ff = 0, ft = 0;
  for (const Sample& s : samples_) {
    const double f = Shape(s.x);
    ff += f * f;
    ft += f * s.t;
  }
  scale_ = ff > 0 ? ft / ff : 0;
  fitted_ = scale_ > 0;
}

double TimeLeft::Shape(double x) { return x + CostGrowth * x * x / 2; }

double TimeLeft::SecondsLeft() const {
  if (center_ == 0) return -1;
  const double total = static_cast<double>(triples_[center_]);
  const double x = samples_.empty() ? 0 : samples_.back().x;
  // The current center's fit factor: its mirror's measured cost holds the
  // same work, so it leads early and gives way to the fit as the center goes
  // on; without a mirror the fit, or the last finished center's cost until
  // there is one.
  const double mirror = secondsPerTriple_[26 - center_] * total / Shape(1);
  double scale = 0;
  if (mirror > 0) {
    scale = fitted_ ? (1 - x) * mirror + x * scale_ : mirror;
  } else if (fitted_) {
    scale = scale_;
  } else {
    for (std::int32_t c = center_ - 1; scale <= 0 && c >= from_; --c)
      scale = secondsPerTriple_[c] * total / Shape(1);
  }
  if (scale <= 0) return -1;
  const double current = scale * Shape(1) / total;  // seconds per triple
  double left = scale * (Shape(1) - Shape(x));
  for (std::int32_t c = center_ + 1; c <= to_; ++c) {
    const double measured = secondsPerTriple_[26 - c];
    left += static_cast<double>(triples_[c]) * (measured > 0 ? measured : current);
  }
  return left;
}

}  // namespace ferolin::cli
