// What the search (engine/search.h) and the derivation from the twin
// (engine/twin_search.h) share: the walk over the (DiagA, DiagB) pairs of a
// range with the poll at each triple and the stop, and the keys that put a
// pair's squares in the binding order.
#pragma once

#include <cstdint>

#include "engine/line_tables.h"
#include "engine/search_state.h"
#include "engine/search_types.h"
#include "engine/square_model.h"

namespace ferolin {

namespace pairs {

// Key layout, high to low: 302 - MidColumn (9 bits), pass, DiagB step (4 bits
// each), MidColumn step, x1, x3, Cell(0,1), 31 - Cell(1,0) (5 bits each), then
// the source: quarter square (13 bits), image (0 itself, 1 + t for image t) and
// turn (2 bits each).
inline constexpr int SourceBits = 17;
inline constexpr int PassShift = SourceBits + 29;
inline constexpr int MidColumnShift = SourceBits + 33;
static_assert(PairQuarterCapacity <= (1 << 13));

inline std::uint64_t OrderKey(std::int32_t midColumn, std::int32_t pass, std::int32_t diagBStep,
                              std::int32_t midColumnStep, std::uint32_t x1, std::uint32_t x3,
                              std::uint32_t cell01, std::uint32_t cell10) {
  const std::uint64_t k = std::uint64_t(CenterLinesCapacity - midColumn) << 33 |
                          std::uint64_t(pass) << 29 | std::uint64_t(diagBStep) << 25 |
                          std::uint64_t(midColumnStep) << 20 | x1 << 15 | x3 << 10 | cell01 << 5 |
                          (31 - cell10);
  return k << SourceBits;
}

inline std::int32_t MidColumnOfKey(std::uint64_t key) {
  return CenterLinesCapacity - static_cast<std::int32_t>(key >> MidColumnShift);
}
inline std::int32_t PassOfKey(std::uint64_t key) {
  return static_cast<std::int32_t>(key >> PassShift) & 15;
}

// The code of four cells' arrangement: the rank of each value among them.
inline int CodeOfCells(const std::uint8_t* q, int a, int b, int c, int d) {
  const ValueMask set = Bit(q[a]) | Bit(q[b]) | Bit(q[c]) | Bit(q[d]);
  auto rank = [set](std::uint32_t v) { return __builtin_popcount(set & (Bit(v) - 1)); };
  return rank(q[a]) * 64 + rank(q[b]) * 16 + rank(q[c]) * 4 + rank(q[d]);
}

// The admitted triples of the current pair (s.DiagA, s.DiagB), MidColumn
// descending, and how many of them come before a stop (all without one).
struct PairTriples {
  std::int32_t mids[CenterLinesCapacity + 1];
  std::int32_t count;
  std::int32_t searched;

  bool stopped() const { return searched < count; }
  // The squares of the triples before a stop have a MidColumn above this.
  std::int32_t bound() const { return stopped() ? mids[searched] : 0; }
};

// Walks the pairs of `range` of the prepared center in order, with s.DiagA and
// s.DiagB naming the pair: polls its triples in order (poll() true stops at
// that triple) and, when at least one comes before the stop, calls
// onPair(const PairTriples&). After a stop the outcome names the first triple
// not searched, and s.MidColumn holds it.
template <class Poll, class OnPair>
SearchOutcome WalkPairs(SearchState& s, DiagARange range, Poll& poll, OnPair&& onPair) {
  const LineTables& t = s.Tables;
  const ValueMask cb = t.CenterBit;
  const std::int32_t first = range.first > 0 ? range.first : t.FirstCenterLine;
  const std::int32_t last = range.last > 0 ? range.last : t.LastCenterLine;
  const std::int32_t firstB =
      range.diagBFirst > t.FirstCenterLine ? range.diagBFirst : t.FirstCenterLine;
  SearchOutcome out;
  PairTriples p;
  for (s.DiagA = first; s.DiagA <= last; ++s.DiagA) {
    const ValueMask ma = t.CenterLineMask[s.DiagA];
    const std::int32_t lastB =
        range.diagBLast > 0 && range.diagBLast < s.DiagA ? range.diagBLast : s.DiagA - 1;
    for (s.DiagB = firstB; s.DiagB <= lastB; ++s.DiagB) {
      const ValueMask mb = t.CenterLineMask[s.DiagB];
      if ((ma & mb) != cb) continue;
      p.count = 0;
      for (std::int32_t m = t.LastCenterLine; m >= t.FirstCenterLine; --m) {
        const ValueMask mm = t.CenterLineMask[m];
        p.mids[p.count] = m;
        p.count += (ma & mm) == cb && (mb & mm) == cb;
      }
      p.searched = 0;
      while (p.searched < p.count && !poll()) ++p.searched;
      if (p.searched > 0) onPair(static_cast<const PairTriples&>(p));
      out.triples += p.searched;
      if (p.stopped()) {
        out.stopped = true;
        s.MidColumn = p.mids[p.searched];
        out.diagA = s.DiagA, out.diagB = s.DiagB, out.midColumn = s.MidColumn;
        return out;
      }
    }
  }
  return out;
}

// Calls onKey(key) for the keys in [keys, end) of squares the pair hands on:
// those of the triples before a stop and of the passes below `passes`. Sorted
// keys end at the first beyond the stop.
template <bool Sorted, class OnKey>
inline void ForEachKeptKey(const std::uint64_t* keys, const std::uint64_t* end,
                           const PairTriples& p, std::int32_t passes, OnKey&& onKey) {
  const std::int32_t bound = p.bound();
  for (const std::uint64_t* k = keys; k != end; ++k) {
    if (MidColumnOfKey(*k) <= bound) {
      if constexpr (Sorted) break;
      continue;
    }
    if (PassOfKey(*k) >= passes) continue;
    onKey(*k);
  }
}

}  // namespace pairs

}  // namespace ferolin
