// The worker of one run: drives the run's RunSession (the records file, each
// center's records durable before its count is reported) over the center
// values from first to last, shows squares to the window at the display
// interval and, per center, its count; at the end it reports the end of the
// run. Suspend() commits what the records file holds, so a paused run's file
// holds every square handed over so far.
//
// Created suspended: the first Resume() starts the thread. Suspend() pauses the
// search at its next safe point and Resume() continues it exactly there.
// Terminate() ends the run at the next safe point, also from a pause. The
// worker never waits for the window: everything goes through RunEventQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/search_types.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/run_events.h"
#include "worker/run_session.h"

namespace ferolin {

struct RunSettings {
  std::int32_t firstCenter = 1;
  std::int32_t lastCenter = 1;
  int searchThreads = 1;
  DiagARange diagARange{};  // each center's DiagA stretch; the whole table by default
};

class RunWorker {
 public:
  // displayInterval (1, 100, 1000) is read for every square and may change at
  // any time. diagonalPasses (3: "1/4", 12: all) is read once, when the first
  // Resume() starts the thread, and holds for the whole run, every center
  // alike; a later change applies to the next run. Both outlive the worker.
  // `session` is the run's opened session (made with commitFromOtherThreads
  // and needSquares), or nullptr for a run without a file.
  RunWorker(const RunSettings& settings, std::unique_ptr<RunSession> session,
            const std::atomic<std::int32_t>& displayInterval,
            const std::atomic<std::int32_t>& diagonalPasses, RunEventQueue& events);
  ~RunWorker();  // Terminate() and WaitFor()

  RunWorker(const RunWorker&) = delete;
  RunWorker& operator=(const RunWorker&) = delete;

  void Resume();
  void Suspend();
  bool Suspended() const;

  // +2 (highest) .. -2 (lowest). Empty on success, else the system's reason,
  // and the worker keeps its previous priority.
  std::string SetPriorityLevel(int level);
  int PriorityLevel() const { return control_.priorityLevel(); }

  void Terminate();
  void WaitFor();  // returns once the thread has ended (at once if never started)

  // After WaitFor(): why the search failed (it could not start its threads,
  // say), or empty. A failed run ends like a stopped one.
  const std::string& Failure() const { return failure_; }

  // After WaitFor(): why the records could not be kept (a failed write, the
  // file deleted during the run), naming the file, or empty. Such a run ends
  // like a stopped one; the file holds whole records only.
  const std::string& FileProblem() const { return fileProblem_; }

 private:
  void Execute();  // the worker's thread body
  void ShowSquare(const std::uint8_t* cells, std::int32_t foundCount);

  RunSettings settings_;
  const std::atomic<std::int32_t>& displayInterval_;
  const std::atomic<std::int32_t>& diagonalPasses_;
  RunEventQueue& events_;
  RunControl control_;
  RangeRun run_;
  std::unique_ptr<RunSession> session_;
  std::string failure_;
  std::string fileProblem_;
  std::thread thread_;
  std::atomic<bool> started_{false};
};

}  // namespace ferolin
