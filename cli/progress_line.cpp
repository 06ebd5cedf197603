#include "cli/progress_line.h"

#include <algorithm>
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

TimeLeft::TimeLeft(std::int32_t from, std::int32_t to, const std::array<std::int64_t, 26>& triples,
                   const std::array<bool, 26>& derived)
    : from_(from), to_(to), triples_(triples), derived_(derived) {}

double TimeLeft::Shape(double x) { return x + CostGrowth * x * x / 2; }

TimeLeft::Kind TimeLeft::KindOf(std::int32_t c) const {
  if (derived_[c]) return Derived;
  const std::int32_t m = 26 - c;
  return m != c && seconds_[m] > 0 && !derived_[m] ? FromMirror : FromTrend;
}

double TimeLeft::TrendCost(std::int32_t c) const {
  // Weighted least squares of cost per triple against d = min(k, 26 - k) over
  // the finished searched centers, the latest weighing most, so a change in
  // the machine's speed shows soon.
  double w = 0, wd = 0, wy = 0, wdd = 0, wdy = 0, weight = 1, highest = 0;
  int points = 0;
  for (std::int32_t k = center_ - 1; k >= from_; --k) {
    if (seconds_[k] <= 0 || derived_[k] || triples_[k] <= 0) continue;
    const double d = std::min(k, 26 - k);
    const double y = seconds_[k] / static_cast<double>(triples_[k]);
    const double wk = weight * static_cast<double>(triples_[k]);
    w += wk, wd += wk * d, wy += wk * y, wdd += wk * d * d, wdy += wk * d * y;
    highest = std::max(highest, y);
    weight *= RecentWeight;
    ++points;
  }
  const double dc = std::min(c, 26 - c);
  // Until two centers are finished, the one known cost per triple (the
  // finished center's, or the one under way as far as it has gone) is carried
  // along the growth measured on this engine.
  const auto prior = [dc](double d, double y) {
    return y * (1 + PriorGrowth * (dc - 1)) / (1 + PriorGrowth * (d - 1));
  };
  if (points == 0) {
    const double total = center_ > 0 ? static_cast<double>(triples_[center_]) : 0;
    if (!fitted_ || total <= 0) return -1;
    return prior(std::min(center_, 26 - center_), scale_ * Shape(1) / total);
  }
  if (points == 1) return prior(wd / w, wy / w);
  const double mean = wy / w, spread = wdd - wd * wd / w;
  double slope = spread > 1e-9 ? (wdy - wd * wy / w) / spread : 0;
  slope = std::max(slope, 0.0);  // the cost per triple does not fall towards center 13
  const double cost = mean + slope * (dc - wd / w);
  return std::min(cost, MaxTrendGrowth * highest);
}

double TimeLeft::Forecast(std::int32_t c, const Corrections& correction) const {
  const std::int32_t m = 26 - c;
  switch (KindOf(c)) {
    case FromMirror:
      return seconds_[m] * static_cast<double>(triples_[c]) / static_cast<double>(triples_[m]) *
             correction[FromMirror];
    case Derived: {
      // A center and its mirror hold the same triples, also when the mirror
      // lies outside the run's range.
      double mirror = seconds_[m];
      if (mirror <= 0) {
        const double cost = TrendCost(m);
        mirror = cost > 0 ? cost * static_cast<double>(triples_[c]) : -1;
      }
      return mirror > 0 ? mirror * correction[Derived] : -1;
    }
    default: {
      const double cost = TrendCost(c);
      return cost > 0 ? cost * static_cast<double>(triples_[c]) : -1;
    }
  }
}

void TimeLeft::Finish(std::int32_t c, double seconds) {
  seconds_[c] = seconds;
  const Kind kind = centerKind_;
  if (kind == FromTrend || centerForecast_ <= 0 || seconds <= 0) return;
  // How far the forecast was off. A mirror's cost is corrected by the mean of
  // these ratios (in logarithms) with the forecast itself counted once among
  // them, so one center run in a lull or a rush of other work does not swing
  // the rest. A derived center's share takes what was measured as it is.
  const double ratio = correction_[kind] * seconds / centerForecast_;
  if (kind == Derived) {
    correction_[kind] = ratio;
    return;
  }
  logRatios_ += std::log(ratio);
  ++ratios_;
  correction_[kind] = std::exp(logRatios_ / (ratios_ + 1));
}

void TimeLeft::Observe(double elapsed, std::int32_t center, std::int64_t done) {
  if (center < from_ || center > to_) return;
  if (center != center_) {
    if (center_ != 0) Finish(center_, elapsed - centerStart_);
    center_ = center;
    centerStart_ = elapsed;
    samples_.clear();
    fitted_ = false;
    centerKind_ = KindOf(center);
    centerForecast_ = Forecast(center, correction_);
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

double TimeLeft::SecondsLeft() const {
  if (center_ == 0) return -1;
  const double x = samples_.empty() ? 0 : samples_.back().x;
  // The center under way: a forecast from its mirror leads while little of it
  // is done and gives way to the fit as it goes on (a derived center's by a
  // quarter of it); one from the trend only stands in until there is a fit.
  const double forecastScale = centerForecast_ > 0 ? centerForecast_ / Shape(1) : 0;
  double scale = 0;
  if (forecastScale > 0 && fitted_ && centerKind_ != FromTrend) {
    const double weight = centerKind_ == Derived ? std::min(1.0, 4 * x) : x;
    scale = (1 - weight) * forecastScale + weight * scale_;
  } else {
    scale = fitted_ ? scale_ : forecastScale;
  }
  if (scale <= 0) return -1;
  double left = scale * (Shape(1) - Shape(x));

  // A derived center under way corrects the share of those to come.
  Corrections correction = correction_;
  if (centerKind_ == Derived && centerForecast_ > 0 && fitted_) {
    const double observed = correction_[centerKind_] * scale_ * Shape(1) / centerForecast_;
    // A share forecast before any derived center was seen may be far off: the
    // center's own pace takes over by a quarter of it.
    const double weight = std::min(1.0, 4 * x);
    correction[centerKind_] = (1 - weight) * correction_[centerKind_] + weight * observed;
  }
  for (std::int32_t c = center_ + 1; c <= to_; ++c) {
    const double forecast = Forecast(c, correction);
    if (forecast < 0) return -1;
    left += forecast;
  }
  return left;
}

}  // namespace ferolin::cli
