// The watcher of a ferolin-cli run: takes the stop signals on a thread of its
// own (they are blocked everywhere else) and, on a terminal, redraws the
// progress line a few times a second; result lines go out through it so they
// never tangle with the progress line.
#pragma once

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "cli/cli_options.h"
#include "cli/progress_line.h"
#include "engine/line_tables.h"
#include "engine/triple_count.h"
#include "platform/output_file.h"
#include "platform/records_file.h"
#include "worker/center_search.h"
#include "worker/run_control.h"

namespace ferolin::cli {

// The signals that stop a run at its next safe point, leaving whole records,
// flushed: Ctrl-C, kill, a closed terminal or session, Ctrl-\ and the user and
// alarm signals, whose default would end the process with records unwritten.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

sigset_t StopSignalSet();

// The terminal's width in columns, read anew for every redraw so a resized
// window is followed.
int TerminalWidth();

using Clock = std::chrono::steady_clock;

// Watches for the stop signals (blocked in every thread, taken here with
// sigtimedwait, so no handler runs in the middle of the search) and, on a
// terminal, redraws the progress line a few times a second.
class Watcher {
 public:
  Watcher(const CliOptions& o, RunControl& control, const CenterProgress& progress,
          bool showProgress)
      : options_(o), control_(control), progress_(progress), show_(showProgress) {
    thread_ = std::thread([this] { Loop(); });
  }
  ~Watcher() { Finish(); }

  void Finish() {
    if (!thread_.joinable()) return;
    finished_.store(true);
    thread_.join();
    EraseLine();
  }

  int signal() const { return signal_.load(); }

  // Writes a result line on stdout without tangling it with the progress
  // line; returns 0 or the errno of the failed write.
  int PrintResult(const std::string& line) {
    std::lock_guard lock(terminal_);
    EraseLineLocked();
    return platform::WriteAll(STDOUT_FILENO, line.data(), line.size());
  }

 private:
  void Loop() {
    const sigset_t set = StopSignalSet();
    const auto start = Clock::now();
    auto lastDraw = start;
    std::optional<TimeLeft> timeLeft;
    if (show_)
      timeLeft.emplace(options_.from, options_.to, CountRunTriples(), DerivedCenters(),
                       WritesSquares(), platform::CompressedRecordsName(options_.output));
    while (!finished_.load()) {
      const timespec wait{0, 100'000'000};
      const int sig = sigtimedwait(&set, nullptr, &wait);
      if (sig > 0) {
        int none = 0;
        signal_.compare_exchange_strong(none, sig);
        control_.Stop();
      }
      const auto now = Clock::now();
      if (show_ && now - lastDraw >= std::chrono::milliseconds(250)) {
        lastDraw = now;
        Draw(std::chrono::duration<double>(now - start).count(), *timeLeft);
      }
    }
  }

  // The run hands its squares on to a file rather than only count them.
  bool WritesSquares() const { return !options_.output.empty() || options_.resume; }

  // The centers the run makes from their twin 26 - c rather than search, as
  // RangeRun does: those above 13 whose twin the run searches too, unless a
  // count with "1/4" keeps tables (the quarter of a twin is not the twin's).
  std::array<bool, 26> DerivedCenters() const {
    std::array<bool, 26> derived{};
    const bool countOnly = !WritesSquares();
    const bool tables = !options_.stats.empty() || !options_.positions.empty();
    if (countOnly && options_.diagonalPasses != AllPasses && tables) return derived;
    for (int c = 14; c <= options_.to; ++c)
      derived[c] = c >= options_.from && 26 - c >= options_.from;
    return derived;
  }

  std::array<std::int64_t, 26> CountRunTriples() {
    std::array<std::int64_t, 26> triples{};
    auto tables = std::make_unique<LineTables>();
    auto counts = std::make_unique<TripleCounts>();
    for (int c = options_.from; c <= options_.to && !finished_.load(); ++c) {
      PrepareLineTables(*tables, c);
      CountTriples(*tables, *counts);
      triples[c] = counts->total;
    }
    return triples;
  }

  void Draw(double elapsed, TimeLeft& timeLeft) {
    ProgressSnapshot p;
    p.center = progress_.center.load(std::memory_order_relaxed);
    if (p.center == 0) return;
    p.centerTriplesDone = progress_.triplesDone.load(std::memory_order_relaxed);
    p.centerTriplesTotal = progress_.triplesTotal.load(std::memory_order_relaxed);
    p.centerSquares = progress_.squares.load(std::memory_order_relaxed);
    p.elapsedSeconds = elapsed;
    timeLeft.Observe(elapsed, p.center, p.centerTriplesDone);
    p.secondsLeft = timeLeft.SecondsLeft();
    const int width = TerminalWidth();
    std::lock_guard lock(terminal_);
    // A failed write of the progress line (a closed terminal) loses nothing.
    const std::string bytes = status_.Draw(FormatProgressLine(p, width), width);
    platform::WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
  }

  void EraseLine() {
    std::lock_guard lock(terminal_);
    EraseLineLocked();
  }
  void EraseLineLocked() {
    const std::string bytes = status_.Erase(TerminalWidth());
    if (!bytes.empty()) platform::WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
  }

  const CliOptions& options_;
  RunControl& control_;
  const CenterProgress& progress_;
  const bool show_;
  std::atomic<bool> finished_{false};
  std::atomic<int> signal_{0};
  std::mutex terminal_;
  StatusLine status_{TerminalTakesEscapes(std::getenv("TERM"))};
  std::thread thread_;
};

}  // namespace ferolin::cli
