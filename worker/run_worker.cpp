/*
 * Runs one session on its own thread for the window. The first Resume starts the thread, later
 * ones lift a pause, and Terminate stops it for good. The thread turns finished centers and
 * sampled squares into queue events, then reports file trouble and the run's end. Display interval
 * and diagonal passes are atomics the caller owns, so they can change mid-run.
 */
#include "worker/run_worker.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ferolin {

namespace {

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

RunWorker::RunWorker(const RunSettings& settings, std::unique_ptr<RunSession> session,
                     const std::atomic<std::int32_t>& displayInterval,
                     const std::atomic<std::int32_t>& diagonalPasses, RunEventQueue& events)
    : settings_(settings),
      displayInterval_(displayInterval),
      diagonalPasses_(diagonalPasses),
      events_(events),
      run_(settings.searchThreads, settings.diagARange),
      session_(std::move(session)) {
  // Without a session there is no output. needSquares makes the session hand every square to
  // ShowSquare instead of only counting. commitFromOtherThreads lets Suspend call CommitHeld.
  if (!session_) {
    SessionSettings none;
    none.from = settings.firstCenter, none.to = settings.lastCenter;
    none.needSquares = true;
    none.commitFromOtherThreads = true;
    session_ = std::make_unique<RunSession>(none);
  }
}

RunWorker::~RunWorker() {
  // Stopping first wakes a paused search, so the join does not wait forever.
  Terminate();
  WaitFor();
}

void RunWorker::Resume() {
  if (!started_.load()) {
    thread_ = std::thread([this] { Execute(); });  // may throw: then still not started
    started_.store(true);
    return;
  }
  control_.Resume();
}

void RunWorker::Suspend() {
  control_.Pause();
  // What was handed over before the pause goes to the file now; the search
  // thread commits again when it reaches its pause, for what came meanwhile.
  if (started_.load()) session_->CommitHeld();
}

// Before the first Resume the worker counts as suspended.
bool RunWorker::Suspended() const { return !started_.load() || control_.paused(); }

std::string RunWorker::SetPriorityLevel(int level) { return control_.SetPriorityLevel(level); }

void RunWorker::Terminate() { control_.Stop(); }

void RunWorker::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void RunWorker::Execute() {
  control_.EnterSearchThread();
  SessionReport report;
  try {
    report = session_->Run(
        run_, control_, diagonalPasses_,
        [this](std::int32_t center, std::int64_t found, const std::string&) {
          // Each finished center becomes a CenterDone event. Returning 0 tells the session the
          // line was given out.
          RunEvent done;
          done.kind = RunEvent::Kind::CenterDone;
          done.center = center;
          done.count = static_cast<std::int32_t>(found);
          events_.Push(done);
          return 0;
        },
        [this](const std::uint8_t* cells, std::int32_t n) { ShowSquare(cells, n); },
        [](const std::string&) {});
  } catch (const std::exception& e) {
    // Anything that escapes Run itself is reported as a search failure.
    report.end = SessionEnd::kSearchFailed;
    report.message = e.what();
  }
  // The thread leaves the priority list before its last events, so later priority changes no
  // longer reach it.
  control_.LeaveSearchThread();

  if (report.end == SessionEnd::kSearchFailed) failure_ = report.message;
  if (report.end == SessionEnd::kWriteFailed || report.end == SessionEnd::kOutputGone ||
      report.end == SessionEnd::kTableFailed) {
    fileProblem_ = report.message;
    RunEvent e;
    e.kind = RunEvent::Kind::FileError;
    e.error = report.error;
    events_.Push(e);
  }
  RunEvent end;
  end.kind = RunEvent::Kind::RunEnded;
  end.count = report.found;
  end.stopped = report.end != SessionEnd::kCompleted;  // an interrupted center has no line
  end.timeMs = NowMs();
  events_.Push(end);
}

void RunWorker::ShowSquare(const std::uint8_t* cells, std::int32_t foundCount) {
  const std::int32_t interval = displayInterval_.load(std::memory_order_relaxed);
  const bool every = interval == 1;
  // Interval 1 shows every square without a time. Interval 100 shows found counts 100, 200 and so
  // on, with the time. Zero or a negative interval shows none.
  if (!every && !(interval > 0 && foundCount % interval == 0)) return;
  std::int32_t shown[25];
  for (int i = 0; i < 25; ++i) shown[i] = cells[i];
  if (every)
    events_.PushSquare(shown, foundCount, false, 0);
  else
    events_.PushSquare(shown, foundCount, true, NowMs());
}

}  // namespace ferolin
