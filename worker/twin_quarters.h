// The squares of the first three diagonal passes of every (DiagA, DiagB) pair
// of a center, kept after its search so that its twin 26 - center can be made
// from them (engine/twin_search.h) later in the run.
//
// A square of the walk is spelt, within its pair, by its MidColumn line and
// the schedule steps of its three lines, the middle row's x1 and x3, Cell(0,1)
// and Cell(1,0): the other cells follow from the line sums. So each square is
// kept in 5 bytes (40 bits), in the binding order (docs/design.md, glossary),
// and the squares of a pair are found by an index over the pairs.
//
// Memory: as worker/unit_pool.h states (tests/slow measures it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/line_tables.h"

namespace ferolin {

// The squares of the first three passes of centers 1 to 12 together: a quarter
// of their 128,112,740 squares.
inline constexpr std::size_t KeptTwinSquares = 32028185;
inline constexpr std::size_t KeptSquareBytes = 5;
inline constexpr std::size_t KeptCenterOverhead = std::size_t{1} << 20;

class TwinQuarters {
 public:
  explicit TwinQuarters(std::int32_t center);

  std::int32_t center() const { return tables_->CenterValue; }

  // Offered every square of the center's search, in the binding order (with
  // 3 or more passes); keeps those of the first three passes.
  void Offer(const std::uint8_t* cells);

  // The squares kept of the pair (diagA, diagB) (CenterLines indices, diagA >
  // diagB), 25 bytes each, into `out`; returns how many. Safe to call from
  // several threads at once.
  std::int32_t Pair(std::int32_t diagA, std::int32_t diagB, std::uint8_t (*out)[25]) const;

  std::size_t squares() const { return count_; }
  // The memory the kept squares take, with their tables and index.
  std::size_t bytes() const;

 private:
  static constexpr std::size_t BlockSquares = std::size_t{1} << 16;

  std::size_t PairIndex(std::int32_t diagA, std::int32_t diagB) const {
    return static_cast<std::size_t>(diagA) * lines_ + static_cast<std::size_t>(diagB);
  }
  const std::uint8_t* At(std::size_t i) const {
    return &blocks_[i / BlockSquares][(i % BlockSquares) * KeptSquareBytes];
  }

  std::unique_ptr<LineTables> tables_;
  std::size_t lines_ = 0;             // LastCenterLine + 1
  std::vector<std::uint32_t> first_;  // by pair index, up to lastPair_: its first square
  std::size_t lastPair_ = 0;          // pair index of the last square kept
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t count_ = 0;
};

}  // namespace ferolin
