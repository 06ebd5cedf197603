// The search of one center value on several threads. The work is cut into
// units (a DiagA, or a stretch of DiagB values within one: see unit_plan.h),
// handed out in the binding order (docs/design.md, glossary); every thread
// searches with its own SearchState and keeps the squares of its unit, 25
// bytes each, until the caller takes the units back in the same order. So the
// squares come out in the order of a search on one thread, whatever the number
// of threads.
//
// Memory, the one statement of the bound: at most `unitsInFlight` units are
// held at once, counting the units being searched, the finished ones waiting
// and the one being emitted; a thread that would run ahead of that window waits
// before taking its next unit. Each unit holds 25 bytes per square in blocks of
// UnitBlockSquares squares, so the squares held never exceed unitsInFlight
// times the largest unit (plus one partly filled block per unit). No unit is
// larger than one DiagA (at most center 13's last, 513,260 squares with every
// pass, 12.8 MB); cut as unit_plan.h does for 2 threads, the largest unit of
// any whole center is LargestUnitSquares (a piece of center 13's DiagA 302,
// 6.5 MB), so with the default 2 units per thread the squares held stay under
// 2 x 2 x 6.5 MB = 26 MB; more threads cut finer (181,836 squares with 3,
// 140,368 with 4, 79,124 with 8). largestUnit() measures it in a run. Each
// search thread also keeps its SearchState (about 0.7 MB). Blocks are kept for
// reuse by later units. A counting run holds counts only. A run that hands
// squares on also keeps the first three passes' squares of each center up to
// 12 whose twin 26 - c it makes later (worker/range_run.h): 5 bytes a square
// (KeptSquareBytes, worker/twin_quarters.h); a whole run keeps centers 1 to 12
// at once after center 12, KeptTwinSquares = 32,028,185 squares (160.1 MB),
// plus at most KeptCenterOverhead (1 MB: tables, pair index, a part-filled
// block) per center kept. RangeRun::largestTwinBytes() measures it in a run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/line_tables.h"
#include "engine/search_state.h"
#include "worker/run_control.h"
#include "worker/square_stats.h"
#include "worker/twin_quarters.h"
#include "worker/unit_plan.h"
#include "worker/unit_squares.h"

namespace ferolin {

// The squares of the largest unit of any whole center with every pass, cut for
// 2 threads (tests/slow measures it).
inline constexpr std::size_t LargestUnitSquares = 261520;

class UnitPool {
 public:
  // threads >= 1 search threads; unitsInFlight >= 1 (see Memory above).
  UnitPool(int threads, int unitsInFlight);
  ~UnitPool();  // ends a search still under way and joins its threads
  UnitPool(const UnitPool&) = delete;
  UnitPool& operator=(const UnitPool&) = delete;

  // Cuts DiagA firstDiagA..lastDiagA (CenterLines indices within `tables`,
  // the tables of `center`; an empty range starts nothing) into units and
  // starts the threads on them. Each thread enters `control` as a search
  // thread, polls it once per triple and adds the triples it has searched to
  // `triplesDone`. countOnly: the units hold their counts, no square; with
  // countStats as well, each thread counts the types and position classes of
  // the squares it counts (TakeStats). With `twin` the units' squares are
  // made from the twin center's kept quarters rather than searched
  // (engine/twin_search.h); never with countOnly. The referenced objects,
  // except `tables`, must outlive Finish().
  void Start(std::int32_t center, const LineTables& tables, std::int32_t firstDiagA,
             std::int32_t lastDiagA, std::int32_t diagonalPasses, bool countOnly,
             RunControl& control, std::atomic<std::int64_t>& triplesDone, bool countStats = false,
             const TwinQuarters* twin = nullptr);

  // After Finish(): adds what the threads counted with countStats to `into`
  // and clears it.
  void TakeStats(SquareStats& into);

  // Waits for the next unit in order and returns its squares, valid until
  // ReleaseUnit(); nullptr when there is none to emit: all units have been
  // emitted, or the next one was cut short by a stop (then cutShort() is true).
  // Rethrows an error that ended the next unit's thread (out of memory).
  const UnitSquares* NextUnit();
  // Gives the unit returned by NextUnit() back and lets the threads move on.
  void ReleaseUnit();
  bool cutShort() const { return cutShort_; }

  // Stops the threads at their next safe point if they are still searching,
  // and joins them. Called after the last unit, after a stop, or on an error.
  void Finish();

  int threads() const { return static_cast<int>(states_.size()); }
  // The most squares one unit held since the last Start.
  std::size_t largestUnit() const { return largestUnit_; }

 private:
  enum class UnitState { kOpen, kDone, kCutShort, kFailed };
  struct alignas(64) Slot {  // own cache line: each is written per square by its thread
    UnitSquares squares;
    UnitState state = UnitState::kOpen;
  };

  void Work(std::size_t thread);
  Slot& SlotOf(std::size_t unit) { return slots_[unit % slots_.size()]; }

  std::vector<std::unique_ptr<SearchState>> states_;  // one per thread
  std::vector<Slot> slots_;                           // unitsInFlight of them
  std::vector<std::thread> running_;

  // The current search; set by Start before the threads begin.
  std::int32_t center_ = 0;
  std::vector<SearchUnit> units_;  // in the binding order
  std::int32_t diagonalPasses_ = 0;
  bool countOnly_ = false;
  bool countStats_ = false;
  const TwinQuarters* twin_ = nullptr;
  std::vector<std::unique_ptr<SquareStats>> stats_;  // one per thread, made when first asked
  RunControl* control_ = nullptr;
  std::atomic<std::int64_t>* triplesDone_ = nullptr;

  std::mutex mutex_;
  std::condition_variable windowOpen_;  // threads wait for room to take a unit
  std::condition_variable unitDone_;    // the caller waits for the next unit
  std::size_t next_ = 0;                // index of the next unit to hand out
  std::size_t head_ = 0;                // index of the next unit to emit
  int searching_ = 0;                   // threads that have not yet left
  std::atomic<bool> abort_{false};
  bool cutShort_ = false;
  std::exception_ptr error_;  // of the first failed unit
  std::size_t largestUnit_ = 0;
};

}  // namespace ferolin
