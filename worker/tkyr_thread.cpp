/*
 * Runs one range of centers on its own thread. Execute searches each center in order with the live
 * RunControl and passes every square to ReportSquare. ReportSquare feeds the optional record
 * writer and the event queue. A CenterDone event follows each finished center, and one RunEnded
 * event follows the last. Resume, Suspend and Terminate only start the thread or signal control_.
 * The output descriptor belongs to the worker: Execute closes it after the search, or the
 * destructor does when no thread ever started.
 */
#include "worker/tkyr_thread.h"

#include <chrono>

#include "platform/output_file.h"

namespace ferolin {

namespace {

// Wall-clock milliseconds, stamped on timed squares and on the run's end.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

TkyrThread::TkyrThread(const RunSettings& settings,
                       const std::atomic<std::int32_t>& displayInterval,
                       const std::atomic<std::int32_t>& diagonalPasses, RunEventQueue& events)
    : settings_(settings),
      displayInterval_(displayInterval),
      diagonalPasses_(diagonalPasses),
      events_(events),
      searcher_(settings.searchThreads) {
  searcher_.SetDiagARange(settings.diagARange);
  if (settings_.outputFd >= 0) writer_.emplace(settings_.outputFd, 0);
}

TkyrThread::~TkyrThread() {
  Terminate();
  WaitFor();
  // A started thread has already closed the descriptor and set it to -1 in Execute.
  if (!started_.load() && settings_.outputFd >= 0) platform::CloseFile(settings_.outputFd);
}

void TkyrThread::Resume() {
  if (!started_.load()) {
    // started_ is set only after the thread exists, so a throw here leaves the destructor to close
    // the file.
    thread_ = std::thread([this] { Execute(); });  // may throw: then still not started
    started_.store(true);
    return;
  }
  control_.Resume();
}

void TkyrThread::Suspend() { control_.Pause(); }

// A worker whose thread never started counts as suspended.
bool TkyrThread::Suspended() const { return !started_.load() || control_.paused(); }

std::string TkyrThread::SetPriorityLevel(int level) { return control_.SetPriorityLevel(level); }

void TkyrThread::Terminate() { control_.Stop(); }

void TkyrThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TkyrThread::Execute() {
  control_.EnterSearchThread();
  std::int32_t foundCount = 0;
  bool stopped = false;
  try {
    // With firstCenter above lastCenter no center runs, and RunEnded reports count 0 and not
    // stopped.
    for (std::int32_t center = settings_.firstCenter; settings_.lastCenter >= center; ++center) {
      // The pass count is read afresh for each center.
      const CenterResult result = searcher_.Run(
          center, diagonalPasses_.load(), control_, progress_,
          [this](const std::uint8_t* cells, std::int32_t n) { ReportSquare(cells, n); });
      // Keeps the latest center's count, which RunEnded reports.
      foundCount = result.found;
      if (result.stopped) {  // an interrupted center has no result line
        stopped = true;
        break;
      }
      RunEvent done;
      done.kind = RunEvent::Kind::CenterDone;
      done.center = center;
      done.count = foundCount;
      events_.Push(done);
    }
  } catch (const std::exception& e) {
    failure_ = e.what();
    stopped = true;
  }
  control_.LeaveSearchThread();

  if (settings_.outputFd >= 0) {
    const int closeError = platform::CloseFile(settings_.outputFd);
    settings_.outputFd = -1;
    // A close error is reported only if no write error was, so a run sends at most one FileError
    // event.
    if (closeError != 0 && !fileErrorReported_) ReportFileError(closeError);
  }
  RunEvent end;
  end.kind = RunEvent::Kind::RunEnded;
  end.count = foundCount;
  end.stopped = stopped;
  end.timeMs = NowMs();
  events_.Push(end);
}

void TkyrThread::ReportSquare(const std::uint8_t* cells, std::int32_t foundCount) {
  if (writer_) {
    writer_->Append(foundCount, cells);
    // After a failed write the writer tries no more; the search goes on.
    if (writer_->error() != 0 && !fileErrorReported_) ReportFileError(writer_->error());
  }
  const std::int32_t interval = displayInterval_.load(std::memory_order_relaxed);
  // Example: interval 100 shows square 300 with a time stamp and skips 301. Interval 1 shows every
  // square with no stamp. The check interval > 1 comes before the remainder, so a zero interval
  // never divides.
  const bool timed = interval > 1 && foundCount % interval == 0;
  if (interval == 1 || timed) {
    std::int32_t shown[25];
    for (int k = 0; k < 25; ++k) shown[k] = cells[k];
    events_.PushSquare(shown, foundCount, timed, timed ? NowMs() : 0);
  }
}

void TkyrThread::ReportFileError(int error) {
  // The flag is set first so that later errors send no second event.
  fileErrorReported_ = true;
  RunEvent e;
  e.kind = RunEvent::Kind::FileError;
  e.error = error;
  events_.Push(e);
}

}  // namespace ferolin
