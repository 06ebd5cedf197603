/*
 * Stores the squares of one center's quarter search compactly and rebuilds them grouped by their
 * pair of diagonal lines. Offer takes squares in ascending pair order and keeps only those whose
 * first diagonal step is below QuarterPasses. It packs each kept square into a KeptSquareBytes
 * code, and first_ records where each pair starts. Pair decodes one pair's codes back into whole
 * squares, taking both diagonals from the given lines and deriving eight cells from line sums.
 */
#include "worker/twin_quarters.h"

#include "engine/fast_arrangements.h"
#include "engine/square_images.h"
#include "engine/square_model.h"

namespace ferolin {

namespace {

int CodeOfCells(const std::uint8_t* q, int a, int b, int c, int d) {
  const ValueMask set = Bit(q[a]) | Bit(q[b]) | Bit(q[c]) | Bit(q[d]);
  auto rank = [set](std::uint32_t v) { return __builtin_popcount(set & (Bit(v) - 1)); };
  // Four two-bit fields, base 4, each the popcount of the set under Bit(v) - 1, giving 0..255 for
  // how the four cells are ordered.
  return rank(q[a]) * 64 + rank(q[b]) * 16 + rank(q[c]) * 4 + rank(q[d]);
}

// The same four values without their order, which LineOfValues turns into a line index.
ValueMask MaskOf(const std::uint8_t* q, int a, int b, int c, int d) {
  return Bit(q[a]) | Bit(q[b]) | Bit(q[c]) | Bit(q[d]);
}

}  // namespace

TwinQuarters::TwinQuarters(std::int32_t center) : tables_(std::make_unique<LineTables>()) {
  PrepareLineTables(*tables_, center);
  lines_ = static_cast<std::size_t>(tables_->LastCenterLine) + 1;
  // first_ gets lines_ * lines_ entries, read through PairIndex.
  first_.assign(lines_ * lines_, 0);
}

void TwinQuarters::Offer(const std::uint8_t* q) {
  const int pass = Images.DiagonalStepOf[CodeOfCells(q, 0, 6, 18, 24)];
  // Squares at a later diagonal pass are dropped and counted nowhere.
  if (pass >= QuarterPasses) return;
  const LineTables& t = *tables_;
  const std::size_t pair =
      PairIndex(LineOfValues(t, MaskOf(q, 0, 6, 18, 24)), LineOfValues(t, MaskOf(q, 4, 8, 16, 20)));
  // Pairs come in ascending index: every pair from the last one's successor
  // up to this one starts here.
  for (std::size_t k = count_ == 0 ? 0 : lastPair_ + 1; k <= pair; ++k)
    first_[k] = static_cast<std::uint32_t>(count_);
  lastPair_ = pair;
  // Bits 31 and up hold the middle-column line, 26..30 its step, 24..25 the pass, 20..23 the
  // second diagonal's step, and four five-bit fields hold cells 11, 10, 1 and 5; Pair masks the
  // same widths.
  const std::uint64_t code =
      std::uint64_t(LineOfValues(t, MaskOf(q, 2, 7, 17, 22))) << 31 |
      std::uint64_t(Images.MidColumnStepOf[CodeOfCells(q, 2, 7, 17, 22)]) << 26 |
      std::uint64_t(pass) << 24 |
      std::uint64_t(Images.DiagonalStepOf[CodeOfCells(q, 4, 8, 16, 20)]) << 20 |
      std::uint64_t(q[11]) << 15 | std::uint64_t(q[10]) << 10 | std::uint64_t(q[1]) << 5 | q[5];
  // A block is added whenever count_ reaches a multiple of BlockSquares; earlier blocks never
  // move.
  if (count_ % BlockSquares == 0)
    blocks_.push_back(std::make_unique<std::uint8_t[]>(BlockSquares * KeptSquareBytes));
  std::uint8_t* out = &blocks_[count_ / BlockSquares][(count_ % BlockSquares) * KeptSquareBytes];
  // Low byte first, KeptSquareBytes of them.
  for (std::size_t b = 0; b < KeptSquareBytes; ++b)
    out[b] = static_cast<std::uint8_t>(code >> 8 * b);
  ++count_;
}

std::int32_t TwinQuarters::Pair(std::int32_t diagA, std::int32_t diagB,
                                std::uint8_t (*out)[25]) const {
  const std::size_t k = PairIndex(diagA, diagB);
  // An empty store or a pair beyond the last offered holds no squares.
  if (count_ == 0 || k > lastPair_) return 0;
  // The last pair ends at count_; every other pair ends where the next one begins.
  const std::size_t begin = first_[k], end = k == lastPair_ ? count_ : first_[k + 1];
  const LineTables& t = *tables_;
  const std::int32_t* a = t.CenterLines[diagA];
  const std::int32_t* b = t.CenterLines[diagB];
  std::int32_t n = 0;
  for (std::size_t i = begin; i < end; ++i, ++n) {
    const std::uint8_t* in = At(i);
    std::uint64_t code = 0;
    for (std::size_t j = 0; j < KeptSquareBytes; ++j) code |= std::uint64_t(in[j]) << 8 * j;
    const std::int32_t* m = t.CenterLines[code >> 31];
    const std::int8_t* ml = Unrolled.MidColumn[(code >> 26) & 31];
    const std::int8_t* al = Unrolled.Diagonal[(code >> 24) & 3];
    const std::int8_t* bl = Unrolled.Diagonal[(code >> 20) & 15];
    std::int32_t c[25];
    c[12] = t.CenterValue;
    c[0] = a[1 + al[0]], c[6] = a[1 + al[1]], c[18] = a[1 + al[2]], c[24] = a[1 + al[3]];
    c[4] = b[1 + bl[0]], c[8] = b[1 + bl[1]], c[16] = b[1 + bl[2]], c[20] = b[1 + bl[3]];
    c[2] = m[1 + ml[0]], c[7] = m[1 + ml[1]], c[17] = m[1 + ml[2]], c[22] = m[1 + ml[3]];
    c[11] = (code >> 15) & 31, c[10] = (code >> 10) & 31, c[1] = (code >> 5) & 31, c[5] = code & 31;
    // Order matters: c[21] feeds c[23], and c[3] and c[23] feed c[13], which feeds c[14].
    c[3] = MagicSum - c[0] - c[1] - c[2] - c[4];
    c[21] = MagicSum - c[1] - c[6] - c[11] - c[16];
    c[23] = MagicSum - c[20] - c[21] - c[22] - c[24];
    c[15] = MagicSum - c[0] - c[5] - c[10] - c[20];
    c[9] = MagicSum - c[5] - c[6] - c[7] - c[8];
    c[19] = MagicSum - c[15] - c[16] - c[17] - c[18];
    c[13] = MagicSum - c[3] - c[8] - c[18] - c[23];
    c[14] = MagicSum - c[10] - c[11] - c[12] - c[13];
    // out must have room for every square of the pair.
    for (int j = 0; j < 25; ++j) out[n][j] = static_cast<std::uint8_t>(c[j]);
  }
  return n;
}

std::size_t TwinQuarters::bytes() const {
  // Blocks are counted in full, including the unused tail of the last one.
  return blocks_.size() * BlockSquares * KeptSquareBytes + sizeof(LineTables) +
         first_.size() * sizeof(std::uint32_t);
}

}  // namespace ferolin
