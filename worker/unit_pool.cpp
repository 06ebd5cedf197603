/*
 * Runs one center's search on a fixed set of threads and hands the results back in unit order.
 * Start cuts the work into units and launches Work on each thread. Each thread takes the next unit
 * index, fills the ring slot for that index, and marks the slot's state. The caller reads slots in
 * order through NextUnit and frees each with ReleaseUnit, which lets threads blocked at the window
 * move on. The mutex guards next_, head_, the slot states, searching_ and error_. Finish raises
 * abort_ and joins the threads.
 */
#include "worker/unit_pool.h"

#include "engine/search.h"
#include "engine/twin_search.h"

namespace ferolin {

namespace {
// Triples a thread counts before it adds them to the shared progress counter.
constexpr std::int64_t kProgressStep = 64;
}  // namespace

// Counts below 1 are raised to 1, so there is always at least one slot and one SearchState.
UnitPool::UnitPool(int threads, int unitsInFlight)
    : slots_(static_cast<std::size_t>(unitsInFlight < 1 ? 1 : unitsInFlight)) {
  for (int i = 0; i < (threads < 1 ? 1 : threads); ++i)
    states_.push_back(std::make_unique<SearchState>());
}

UnitPool::~UnitPool() { Finish(); }

void UnitPool::Start(std::int32_t center, const LineTables& tables, std::int32_t firstDiagA,
                     std::int32_t lastDiagA, std::int32_t diagonalPasses, bool countOnly,
                     RunControl& control, std::atomic<std::int64_t>& triplesDone, bool countStats,
                     const TwinQuarters* twin) {
  // Joins any earlier search first, so no old thread still reads the fields reset below.
  Finish();
  // Twin derivation is dropped in a counting run, since counting searches directly.
  twin_ = countOnly ? nullptr : twin;
  countStats_ = countOnly && countStats;
  // Stats objects are made on the first counting start that asks for them, one per thread, and
  // reused afterwards.
  if (countStats_ && stats_.empty())
    for (std::size_t t = 0; t < states_.size(); ++t)
      stats_.push_back(std::make_unique<SquareStats>());
  for (const std::unique_ptr<SquareStats>& stats : stats_) stats->Clear();
  center_ = center;
  PlanUnits(tables, firstDiagA, lastDiagA, threads(), units_);
  diagonalPasses_ = diagonalPasses;
  countOnly_ = countOnly;
  largestUnit_ = 0;
  control_ = &control;
  triplesDone_ = &triplesDone;
  next_ = head_ = 0;
  abort_.store(false);
  cutShort_ = false;
  error_ = nullptr;
  for (Slot& slot : slots_) slot.state = UnitState::kOpen;
  if (units_.empty()) return;
  // Set before any thread starts, so NextUnit cannot see searching_ at 0 and give up early.
  searching_ = threads();
  try {
    for (std::size_t t = 0; t < states_.size(); ++t)
      running_.emplace_back(&UnitPool::Work, this, t);
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      // Threads that were never created are taken off searching_, so it counts only threads that
      // will actually leave.
      searching_ -= threads() - static_cast<int>(running_.size());
    }
    Finish();
    throw;
  }
}

void UnitPool::Work(std::size_t thread) {
  RunControl& control = *control_;
  control.EnterSearchThread();
  SearchState& s = *states_[thread];
  PrepareCenter(s, center_);
  if (twin_ != nullptr) PrepareTwinLines(s);
  std::unique_lock lock(mutex_);
  for (;;) {
    // The window keeps at most slots_.size() units between head_ and next_. With 4 slots and head_
    // at 3, units up to 6 may be taken. Unit 7 would reuse unit 3's slot (7 % 4 == 3), so its
    // thread waits here.
    windowOpen_.wait(lock, [&] {
      return abort_.load(std::memory_order_relaxed) || next_ == units_.size() ||
             next_ - head_ < slots_.size();
    });
    // A stopped control takes no new unit: the caller emits the units before it.
    if (abort_.load(std::memory_order_relaxed) || next_ == units_.size() || control.stopped())
      break;
    const std::size_t unit = next_++;
    Slot& slot = SlotOf(unit);
    lock.unlock();

    // The slot is this thread's until it marks the unit finished.
    slot.squares.count = 0;
    // Stays kFailed only if an exception escapes the search.
    UnitState finished = UnitState::kFailed;
    std::exception_ptr error;
    try {
      std::int64_t counted = 0, polls = 0;
      auto poll = [&] {
        // Progress goes into the shared counter in steps of 64. counted records how much has
        // already been added.
        if (++polls - counted == kProgressStep) {
          triplesDone_->fetch_add(kProgressStep, std::memory_order_relaxed);
          counted = polls;
        }
        return abort_.load(std::memory_order_relaxed) || control.ShouldStop();
      };
      SearchOutcome out;
      if (countStats_) {
        SquareStats& stats = *stats_[thread];
        out = CountSquares(s, units_[unit].Range(), diagonalPasses_, poll,
                           [&stats](const auto* cells, bool withImages) {
                             if (withImages)
                               stats.AddWithImages(cells);
                             else
                               stats.Add(cells);
                           });
        slot.squares.count = static_cast<std::size_t>(s.FoundCount);
      } else if (countOnly_) {
        out = CountSquares(s, units_[unit].Range(), diagonalPasses_, poll);
        slot.squares.count = static_cast<std::size_t>(s.FoundCount);
      } else if (twin_ != nullptr) {
        out = DeriveFromTwin(
            s, units_[unit].Range(), diagonalPasses_,
            [&](std::int32_t a, std::int32_t b) { return twin_->Pair(a, b, s.Quarter); },
            [&](const std::uint8_t* cells, std::int32_t) { slot.squares.Append(cells); }, poll);
      } else {
        out = Search(
            s, units_[unit].Range(), diagonalPasses_,
            [&](const std::uint8_t* cells, std::int32_t) { slot.squares.Append(cells); }, poll);
      }
      // Adds the triples of the unit that the polls have not yet added.
      triplesDone_->fetch_add(out.triples - counted, std::memory_order_relaxed);
      finished = out.stopped ? UnitState::kCutShort : UnitState::kDone;
    } catch (...) {
      error = std::current_exception();
    }

    lock.lock();
    slot.state = finished;
    if (error && !error_) error_ = error;
    unitDone_.notify_one();
    // After a cut-short or failed unit the thread leaves. NextUnit stops at that unit, so later
    // units are never emitted.
    if (finished != UnitState::kDone) break;
  }
  --searching_;
  // Wakes a caller waiting on a slot that no remaining thread will fill.
  unitDone_.notify_one();
  lock.unlock();
  control.LeaveSearchThread();
}

const UnitSquares* UnitPool::NextUnit() {
  std::unique_lock lock(mutex_);
  if (head_ == units_.size()) return nullptr;
  Slot& slot = SlotOf(head_);
  // The second condition covers a unit never taken because every thread left after a stop.
  unitDone_.wait(lock, [&] { return slot.state != UnitState::kOpen || searching_ == 0; });
  if (slot.state == UnitState::kDone) {
    // Only units that hold squares count toward largestUnit_.
    if (!countOnly_ && slot.squares.count > largestUnit_) largestUnit_ = slot.squares.count;
    return &slot.squares;
  }
  // error_ is set here, because this slot failed and the first failure is always recorded.
  if (slot.state == UnitState::kFailed) std::rethrow_exception(error_);
  // Cut short, or never taken because every thread has left after a stop.
  cutShort_ = true;
  return nullptr;
}

void UnitPool::TakeStats(SquareStats& into) {
  for (const std::unique_ptr<SquareStats>& stats : stats_) {
    into.Merge(*stats);
    stats->Clear();
  }
}

void UnitPool::ReleaseUnit() {
  {
    std::lock_guard lock(mutex_);
    // Reopening the slot makes NextUnit wait again when the slot is reused. Its blocks are kept.
    SlotOf(head_).state = UnitState::kOpen;
    ++head_;
  }
  windowOpen_.notify_all();
}

void UnitPool::Finish() {
  {
    std::lock_guard lock(mutex_);
    // The flag is set under the lock, so a thread between its predicate check and its wait cannot
    // miss the notify.
    abort_.store(true);
  }
  windowOpen_.notify_all();
  for (std::thread& t : running_) t.join();
  running_.clear();
}

}  // namespace ferolin
