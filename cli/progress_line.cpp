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
                   const std::array<bool, 26>& derived, bool writes, bool compressed)
    : from_(from), to_(to), triples_(triples), derived_(derived), writes_(writes) {
  priorShare_ = !writes ? CountedTwinShare : compressed ? CompressedTwinShare : WrittenTwinShare;
  correction_[Derived] = priorShare_;
}

double TimeLeft::Shape(double x) { return x + CostGrowth * x * x / 2; }

TimeLeft::Kind TimeLeft::KindOf(std::int32_t c) const {
  if (derived_[c]) return Derived;
  const std::int32_t m = 26 - c;
  return m != c && seconds_[m] > 0 && !derived_[m] ? FromMirror : FromTrend;
}

bool TimeLeft::MirrorFirst(std::int32_t c) const {
  return writes_ && c > 13 && !derived_[c] && 26 - c < from_;
}

double TimeLeft::FittedTotal() const {
  if (!fitted_ || samples_.empty()) return -1;
  return samples_.back().t + scale_ * (Shape(1) - Shape(samples_.back().x));
}

double TimeLeft::DerivedShareWith(double logShare, double weight) const {
  const double n = shares_ + weight;
  if (n <= 0) return priorShare_;
  // The share measured on this engine gives way to the run's own as the
  // first derived center goes on (wholly from a quarter of it on).
  const double prior = std::max(0.0, 1 - n);
  return std::exp((prior * std::log(priorShare_) + logShares_ + weight * logShare) / (prior + n));
}

double TimeLeft::TrendCost(std::int32_t c) const {
  // Weighted least squares of log(cost per triple / RelativeCost) against
  // d = min(k, 26 - k) over the searched centers seen, the latest weighing
  // most so that a change in the machine's speed shows soon, the slope held
  // near 0 by SlopePrior.
  double w = 0, wd = 0, wy = 0, wdd = 0, wdy = 0;
  const auto add = [&](std::int32_t k, double perTriple, double weight) {
    const double d = std::min(k, 26 - k);
    const double y = std::log(perTriple / RelativeCost[static_cast<std::size_t>(d)]);
    w += weight, wd += weight * d, wy += weight * y, wdd += weight * d * d, wdy += weight * d * y;
  };
  // The center under way, as far as its fit goes, weighs by its share done.
  if (center_ > 0 && centerKind_ != Derived && triples_[center_] > 0 && !samples_.empty()) {
    const double total = FittedTotal();
    const double triples = static_cast<double>(triples_[center_]);
    if (total > 0) add(center_, total / triples, samples_.back().x * triples);
  }
  double weight = 1;
  // (The center under way has a time of search once its first step of two is done.)
  for (std::int32_t k = center_; k >= from_; --k) {
    if (searchSeconds_[k] <= 0 || triples_[k] <= 0) continue;
    const double triples = static_cast<double>(triples_[k]);
    add(k, searchSeconds_[k] / triples, weight * triples);
    weight *= RecentWeight;
  }
  if (w <= 0) return -1;
  const double mean = wd / w, level = wy / w;
  const double slope = (wdy - wd * wy / w) / (wdd - wd * wd / w + SlopePrior * w);
  const double limit = std::log(MaxSlopeFactor);
  const std::int32_t dc = std::min(c, 26 - c);
  const double shift = std::clamp(slope * (dc - mean), -limit, limit);
  return RelativeCost[static_cast<std::size_t>(dc)] * std::exp(level + shift);
}

double TimeLeft::Forecast(std::int32_t c, const Corrections& correction, bool searchOnly) const {
  const std::int32_t m = 26 - c;
  switch (KindOf(c)) {
    case FromMirror:
      return seconds_[m] * static_cast<double>(triples_[c]) / static_cast<double>(triples_[m]) *
             correction[FromMirror];
    case Derived: {
      // A share of what searching the mirror costs at the machine's current
      // pace (the trend, rather than the mirror's own time, which a lull or a
      // rush of other work may have cut or stretched). A center and its
      // mirror hold the same triples, also when the mirror lies outside the
      // run's range.
      const double cost = TrendCost(m);
      return cost > 0 ? cost * static_cast<double>(triples_[c]) * correction[Derived] : -1;
    }
    default: {
      const double cost = TrendCost(c);
      const double making = MirrorFirst(c) && !searchOnly ? correction[Derived] : 0;
      return cost > 0 ? cost * static_cast<double>(triples_[c]) * (1 + making) : -1;
    }
  }
}

void TimeLeft::Finish(std::int32_t c, double seconds, double stepSeconds) {
  seconds_[c] = seconds;
  const Kind kind = centerKind_;
  if (kind != Derived) searchSeconds_[c] = seconds;
  if (kind == FromTrend || centerForecast_ <= 0 || stepSeconds <= 0) return;
  // How far the forecast was off. A mirror's cost is corrected by the mean of
  // these ratios (in logarithms) with the forecast itself counted once among
  // them, so one center run in a lull or a rush of other work does not swing
  // the rest. The derived centers' share is the mean of those they showed.
  const double ratio = correction_[kind] * stepSeconds / centerForecast_;
  if (kind == Derived) {
    logShares_ += std::log(ratio);
    ++shares_;
    correction_[kind] = DerivedShareWith(0, 0);
    return;
  }
  logRatios_ += std::log(ratio);
  ++ratios_;
  correction_[kind] = std::exp(logRatios_ / (ratios_ + 1));
}

void TimeLeft::Observe(double elapsed, std::int32_t center, std::int64_t done) {
  if (center < from_ || center > to_) return;
  const double total = static_cast<double>(triples_[center]);
  const double x = total > 0 ? static_cast<double>(done) / total : 0;
  if (center != center_) {
    // The first center seen began with the run. A later one began between
    // the latest sample and this one: the gap is split by what each center
    // was expected to take of it.
    double start = 0;
    if (center_ != 0) {
      const double oldTotal = FittedTotal();
      const double oldLeft = oldTotal > 0 ? oldTotal - samples_.back().t : 0;
      const double forecast = Forecast(center, correction_, true);
      const double newDone = forecast > 0 ? forecast * Shape(x) / Shape(1) : 0;
      const double share = oldLeft + newDone > 0 ? oldLeft / (oldLeft + newDone) : 0.5;
      start = lastElapsed_ + (elapsed - lastElapsed_) * share;
      Finish(center_, start - centerStart_, start - stepStart_);
    }
    center_ = center;
    centerStart_ = stepStart_ = start;
    making_ = false;
    samples_.clear();
    fitted_ = false;
    centerKind_ = KindOf(center);
    centerForecast_ = Forecast(center, correction_, true);
  } else if (MirrorFirst(center) && !making_ && done < lastDone_) {
    // The mirror's quarter is searched; from here on the squares are made
    // from it, at a share of the search's time.
    stepStart_ = (lastElapsed_ + elapsed) / 2;
    searchSeconds_[center] = stepStart_ - centerStart_;
    making_ = true;
    samples_.clear();
    fitted_ = false;
    centerKind_ = Derived;
    centerForecast_ = searchSeconds_[center] * correction_[Derived];
  }
  lastElapsed_ = elapsed;
  lastDone_ = done;
  if (total <= 0 || x <= 0) return;
  samples_.push_back({x, elapsed - stepStart_});

  // Least squares of t = a Shape(x) over the samples.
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
  // The center under way: its forecast leads while little of it is done and
  // gives way to the fit of its own samples as it goes on (a derived center's
  // by a quarter of it).
  const double forecastLeft =
      centerForecast_ > 0 ? centerForecast_ * (Shape(1) - Shape(x)) / Shape(1) : -1;
  const double fitTotal = FittedTotal();
  const double fitLeft = fitTotal < 0 ? -1 : fitTotal - samples_.back().t;
  double left = -1;
  if (forecastLeft >= 0 && fitLeft >= 0) {
    const double weight = std::min(1.0, (centerKind_ == Derived ? 4 : 2) * x);
    left = (1 - weight) * forecastLeft + weight * fitLeft;
  } else {
    left = fitLeft >= 0 ? fitLeft : forecastLeft;
  }
  if (left < 0) return -1;
  // The second step of a center made in two.
  if (MirrorFirst(center_) && !making_) {
    const double elapsedInStep = samples_.empty() ? 0 : samples_.back().t;
    left += (elapsedInStep + left) * correction_[Derived];
  }

  // A derived center under way corrects the share of those to come.
  Corrections correction = correction_;
  if (centerKind_ == Derived && centerForecast_ > 0 && fitTotal > 0) {
    // Its own pace counts as fully as a finished center's from a quarter of it on.
    const double observed = correction_[centerKind_] * fitTotal / centerForecast_;
    correction[centerKind_] = DerivedShareWith(std::log(observed), std::min(1.0, 4 * x));
  }
  for (std::int32_t c = center_ + 1; c <= to_; ++c) {
    const double forecast = Forecast(c, correction);
    if (forecast < 0) return -1;
    left += forecast;
  }
  return left;
}

}  // namespace ferolin::cli
