// One run as both front ends make it: the output opened and locked (a new file
// with the backup rule, or an interrupted file continued), the records written
// through platform::RecordsFile, each center's records made durable before its
// result line is given out and before the tables count it, the tables, and
// how the run ended.
//
// The order a front end follows:
//   RunSession session(settings);
//   session.Open(stop)          every check that can refuse the run, then the
//                               output opened and locked; nothing is created,
//                               renamed or changed before the checks pass
//   session.SetResume(point)    --resume only: where the locked file goes on,
//                               found by the front end reading outputFd()
//   session.Run(run, control, passes, onLine, onShown)
// A refused session leaves every file as it was.
#pragma once

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/existing_file.h"
#include "platform/records_file.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/square_record.h"
#include "worker/square_stats.h"
#include "worker/stats_tables.h"

namespace ferolin {

struct SessionSettings {
  std::int32_t from = 1, to = 1;
  std::string output;  // empty: no records file
  bool resume = false;  // continue the records already in `output`
  std::string stats, positions;  // empty: that table is not written
  unsigned onlyTypes = 0;        // type bits; 0: every square is written
  // A FIFO output waits for its reader (until the stop token says stop); false:
  // opened as OpenOutputFile does.
  bool waitForReader = true;
  // CommitHeld() may be called from another thread while the run goes on, and
  // a pause commits what the file holds.
  bool commitFromOtherThreads = false;
  // Every square is handed to onShown, also without a file (the window shows them).
  bool needSquares = false;
  // An output whose name ends in ".zst" is written as zstd frames (false: as
  // plain text whatever its name).
  bool compressByName = false;
};

// Where a resumed file goes on, as the front end found it in the locked file.
struct ResumeAt {
  std::int64_t fileBytes = 0;
  std::int64_t keepBytes = 0;  // up to the end of the last whole record; the rest is cut
  std::int32_t center = 0;     // the last whole record's center and count; 0: none kept
  std::int32_t count = 0;
  std::array<std::int32_t, 25> cells{};
  // The complete centers before `center`, with their counts, from the file.
  std::vector<std::pair<std::int32_t, std::int64_t>> doneCenters;
  // What is said when the file is cut back to keepBytes (the front end's words).
  std::string cutNotice;
};

struct SessionRefusal {
  int status = 0;          // 0: not refused; 1 a file cannot be used, 2 the input is wrong
  std::string message;     // the reason, naming the file
  std::string backupPath;  // where an existing output was moved aside, if it was
  bool stoppedWaiting = false;  // the stop token ended a wait for a FIFO's reader
};

enum class SessionEnd {
  kCompleted,     // every center searched, its records durable and its line given out
  kStopped,       // the control stopped it (the user, a signal)
  kWriteFailed,   // writing or syncing the records failed: `error`, `message`
  kOutputGone,    // the records file was deleted or replaced during the run: `message`
  kLineFailed,    // onLine reported an error: `error`
  kTableFailed,   // a table could not be written: `message`
  kNotThisRun,    // the resumed file's last record is not this run's: `refusedFound`
  kSearchFailed,  // the search could not go on (no memory, no threads): `message`
};

struct SessionReport {
  SessionEnd end = SessionEnd::kStopped;
  int error = 0;
  std::string message;
  // What the records file holds: every center up to lastWholeCenter whole (0:
  // none), then `cutCount` records of `cutCenter` (0: none) when the run was
  // cut inside a center.
  std::int32_t lastWholeCenter = 0;
  std::int32_t cutCenter = 0;
  std::int64_t cutCount = 0;
  std::int32_t found = 0;          // squares handed over for the last center searched
  std::int32_t refusedFound = 0;   // kNotThisRun: squares of the center the search found
  std::int64_t cutTailBytes = 0;   // bytes cut after the resumed file's last whole record
  bool fileTouched = false;        // the records file was cut or written
};

class RunSession {
 public:
  explicit RunSession(SessionSettings settings);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // The checks that can refuse the run (the tables' paths and folders, the
  // output's kind and lock), then the output opened: a new file (an existing
  // one moved aside to its backup name) or, to resume, the existing file as it
  // is, locked. Nothing is created, renamed or changed when it refuses.
  SessionRefusal Open(const platform::StopToken& stop);

  // --resume: the opened file's descriptor (for reading only; -1 when there was
  // no file, which the run then starts) and where it goes on.
  int outputFd() const { return fd_; }
  void SetResume(const ResumeAt& at) { resume_ = at; }

  // The run's tables (nullptr without --stats or --positions): a resumed run
  // counts the records the file keeps into them before Run.
  RunTables* tables() { return tables_ ? &*tables_ : nullptr; }

  // The result line of a center, as every front end gives it.
  static std::string ResultLine(std::int32_t center, std::int64_t squares);

  // Runs centers settings.from..to (from the resume point when resuming).
  // onLine(center, found, line) gives out a center's result line once its
  // records are durable and returns 0 or the errno of a failure; onShown(cells,
  // n) sees every square handed over (after it was appended). onNotice(text)
  // takes a remark for the user (a cut tail).
  template <class OnLine, class OnShown, class OnNotice>
  SessionReport Run(RangeRun& run, RunControl& control, std::int32_t diagonalPasses,
                    OnLine&& onLine, OnShown&& onShown, OnNotice&& onNotice);

  // Commits what the records file holds so far; safe from another thread when
  // settings.commitFromOtherThreads (a paused window run keeps every square
  // found so far in its file). Returns 0 or the errno.
  int CommitHeld();

  // Bytes and write calls of the records file so far.
  std::uint64_t bytesWritten() const { return records_ ? records_->bytesWritten() : 0; }
  std::uint64_t writeCalls() const { return records_ ? records_->writeCalls() : 0; }

 private:
  // Guards the records file when another thread may commit it.
  class Guard {
   public:
    Guard(std::atomic<bool>& busy, bool on) : busy_(on ? &busy : nullptr) {
      if (busy_ == nullptr) return;
      while (busy_->exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    ~Guard() {
      if (busy_ != nullptr) busy_->store(false, std::memory_order_release);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    std::atomic<bool>* busy_;
  };

  // At the resume point: the last square already in the file was found again.
  // Cuts the file's tail, starts writing, gives out the lines of the centers
  // the file holds and writes the tables. False when the run cannot go on.
  template <class OnLine, class OnNotice>
  bool ContinueFile(const std::uint8_t* cells, std::int32_t n, OnLine& onLine,
                    OnNotice& onNotice);
  // Starts the records file on fd_ (from its current offset).
  void StartRecords();
  // The end of a center: records committed and durable, the file still there,
  // the line given out, the tables written. False when the run cannot go on.
  template <class OnLine>
  bool FinishCenter(std::int32_t center, std::int32_t found, OnLine& onLine);
  bool DurableCenterEnd();  // commit, sync and the file check; sets report_ on failure
  bool WriteTables();
  void FailWrite(int error);
  void EndRecords();

  SessionSettings settings_;
  std::optional<RunTables> tables_;
  int fd_ = -1;
  std::optional<ResumeAt> resume_;
  std::unique_ptr<platform::RecordsFile> records_;
  RunControl* control_ = nullptr;
  SessionReport report_;
  bool ended_ = false;     // report_.end is decided
  bool appending_ = false;  // records are taken (the file is written and has not failed)
  std::int32_t searching_ = 0;  // the center whose squares come now
  std::int64_t appended_ = 0;   // records of `searching_` appended
  std::atomic<bool> busy_{false};
};

template <class OnLine, class OnNotice>
bool RunSession::ContinueFile(const std::uint8_t* cells, std::int32_t n, OnLine& onLine,
                              OnNotice& onNotice) {
  for (int i = 0; i < 25; ++i)
    if (cells[i] != resume_->cells[i]) {
      report_.end = SessionEnd::kNotThisRun, ended_ = true;
      report_.refusedFound = n;
      return false;
    }
  searching_ = resume_->center;
  if (resume_->fileBytes > resume_->keepBytes) {
    report_.cutTailBytes = resume_->fileBytes - resume_->keepBytes;
    if (!resume_->cutNotice.empty()) onNotice(resume_->cutNotice);
  }
  report_.fileTouched = true;
  if (const int err = platform::CutAndSeek(fd_, resume_->keepBytes); err != 0) {
    FailWrite(err);
    return false;
  }
  StartRecords();
  appended_ = n;
  for (const auto& [center, count] : resume_->doneCenters) {
    if (const int err = onLine(center, count, ResultLine(center, count)); err != 0) {
      report_.end = SessionEnd::kLineFailed, report_.error = err, ended_ = true;
      return false;
    }
    report_.lastWholeCenter = center;
  }
  return WriteTables();
}

template <class OnLine>
bool RunSession::FinishCenter(std::int32_t center, std::int32_t found, OnLine& onLine) {
  if (resume_ && resume_->count > 0 && center == resume_->center && found < resume_->count) {
    report_.end = SessionEnd::kNotThisRun, ended_ = true;
    report_.refusedFound = found;
    return false;
  }
  if (records_ && !DurableCenterEnd()) return false;
  searching_ = center + 1;
  appended_ = 0;
  if (const int err = onLine(center, found, ResultLine(center, found)); err != 0) {
    report_.end = SessionEnd::kLineFailed, report_.error = err, ended_ = true;
    return false;
  }
  report_.lastWholeCenter = center;
  if (tables_) {
    tables_->FinishCenter(center);
    if (!WriteTables()) return false;
  }
  return true;
}

template <class OnLine, class OnShown, class OnNotice>
SessionReport RunSession::Run(RangeRun& run, RunControl& control, std::int32_t diagonalPasses,
                              OnLine&& onLine, OnShown&& onShown, OnNotice&& onNotice) {
  control_ = &control;
  const bool resuming = resume_ && resume_->count > 0;
  const std::int32_t first = resuming ? resume_->center : settings_.from;
  searching_ = first;
  if (resume_ && !resume_->doneCenters.empty())
    report_.lastWholeCenter = resume_->doneCenters.back().first;
  if (settings_.commitFromOtherThreads) control.SetPauseHook([this] { CommitHeld(); });
  try {
    if (!resuming) {
      // A new file, or a resumed one with no whole record: it starts now.
      if (fd_ >= 0) {
        if (settings_.resume) {
          report_.fileTouched = true;
          if (resume_ && !resume_->cutNotice.empty()) onNotice(resume_->cutNotice);
          if (const int err = platform::CutAndSeek(fd_, 0); err != 0) FailWrite(err);
        }
        if (!ended_) StartRecords();
      }
      if (!ended_) WriteTables();
    }
    SquareStats* stats = tables_ ? &tables_->center() : nullptr;
    const auto onCenterDone = [&](std::int32_t center, std::int32_t found) {
      if (!FinishCenter(center, found, onLine)) control.Stop();
    };
    if (!ended_) {
      RangeOutcome outcome;
      if (settings_.output.empty() && !settings_.needSquares) {
        // Without a file only the counts are wanted: the search counts the
        // squares it would otherwise derive, and the tables count them too.
        outcome = run.Count(first, settings_.to, diagonalPasses, control, onCenterDone, stats);
      } else {
        const unsigned only = settings_.onlyTypes;
        outcome = run.Run(
            first, settings_.to, diagonalPasses, control,
            [&](const std::uint8_t* cells, std::int32_t n) {
              if (resuming && searching_ == resume_->center && n <= resume_->count) {
                // Already in the file: the last one must be the file's last.
                if (n == resume_->count && !ContinueFile(cells, n, onLine, onNotice))
                  control.Stop();
                return;
              }
              const unsigned types = stats ? stats->Add(cells) : only ? SquareTypes(cells) : 0;
              if (appending_ && (only == 0 || (types & only) != 0)) {
                Guard guard(busy_, settings_.commitFromOtherThreads);
                if (records_->Append(SquareRecordCapacity, [&](char* out) {
                      return FormatSquareRecord(out, n, cells);
                    })) {
                  ++appended_;
                } else {
                  appending_ = false;
                  if (records_->error() != 0) {
                    FailWrite(records_->error());
                    control.Stop();
                  }
                }
              }
              onShown(cells, n);
            },
            onCenterDone);
      }
      report_.found = outcome.found;
      if (!ended_) {
        report_.end = outcome.stopped ? SessionEnd::kStopped : SessionEnd::kCompleted;
        ended_ = true;
      }
    }
  } catch (const std::exception& e) {
    if (!ended_ || report_.end == SessionEnd::kCompleted) {
      report_.end = SessionEnd::kSearchFailed;
      report_.message = e.what();
      ended_ = true;
    }
  }
  if (settings_.commitFromOtherThreads) control.SetPauseHook({});
  EndRecords();
  return report_;
}

}  // namespace ferolin
