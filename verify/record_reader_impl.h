// The fast record reader's parts, shared by its portable and its AVX2
// translation units. Everything here has internal linkage, so each unit keeps
// its own copy, compiled for its own instruction set.
#pragma once

#include <cstdint>
#include <cstring>

#include "verify/record_reader.h"

#define FEROLIN_INLINE inline __attribute__((always_inline))

namespace ferolin::verify::detail {

namespace {

using Mask = unsigned __int128;

// Bit i of each mask stands for byte i of a record's window.
struct ByteMasks {
  Mask space;  // ' '
  Mask valid;  // a digit or a space
  Mask zero;   // '0'
  Mask lf;     // LF
};

// Bytes after the end the reader may read from a record's start.
constexpr std::ptrdiff_t kSlack = static_cast<std::ptrdiff_t>(kReaderWindow - kRecordScanLimit);

FEROLIN_INLINE std::uint64_t Load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Portable: eight bytes at a time in a 64-bit word.
struct PortableOps {
  static constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  static constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  static constexpr std::uint64_t kHigh = 0x8080808080808080ull;

  // The high bit of each byte of x that is c; exact, no carry crosses a byte.
  static FEROLIN_INLINE std::uint64_t Equal(std::uint64_t x, unsigned char c) {
    const std::uint64_t t = x ^ (kOnes * c);
    return ~(((t & kLow7) + kLow7) | t) & kHigh;
  }
  // The high bits of the bytes as one bit per byte, byte 0 lowest: the
  // products of the multiplication all land on distinct bits.
  static FEROLIN_INLINE Mask Gather(std::uint64_t high, int word) {
    return Mask{((high >> 7) * 0x0102040810204080ull) >> 56} << (8 * word);
  }
  static FEROLIN_INLINE ByteMasks Masks(const char* p) {
    ByteMasks m{0, 0, 0, 0};
    for (int w = 0; w < 10; ++w) {  // 80 bytes: a record's LF is among them
      const std::uint64_t x = Load8(p + 8 * w);
      const std::uint64_t low = x & kLow7;
      // '0' to '9': at least 0x30, below 0x3A, high bit clear.
      const std::uint64_t digit = (low + kOnes * 0x50) & ~(low + kOnes * 0x46) & ~x & kHigh;
      const std::uint64_t space = Equal(x, ' ');
      m.space |= Gather(space, w);
      m.valid |= Gather(space | digit, w);
      m.zero |= Gather(Equal(x, '0'), w);
      m.lf |= Gather(Equal(x, '\n'), w);
    }
    return m;
  }
  static FEROLIN_INLINE int Popcount(std::uint64_t x);
  static FEROLIN_INLINE bool Cells(const char* p, Mask spaces, std::uint8_t* cells);
};

// A cell's value from the byte of the space after it: its last digit and the
// byte before, which is its first digit or a space (whose low four bits are 0).
FEROLIN_INLINE unsigned CellEndingAt(const char* p, int space) {
  return (static_cast<unsigned>(p[space - 1]) & 15u) +
         10u * (static_cast<unsigned>(p[space - 2]) & 15u);
}

FEROLIN_INLINE int Ctz(std::uint64_t x) { return __builtin_ctzll(x); }

FEROLIN_INLINE int PortableOps::Popcount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((x * kOnes) >> 56);
}

// The cells of a record of the right form whose spaces are `spaces`: cell 1,
// then cells 2 to 25 from a 64-bit window after cell 1's space (cells of 1 to
// 25 take at most 64 bytes there). False when a cell is over 25 or the window
// does not hold them.
FEROLIN_INLINE bool PortableOps::Cells(const char* p, Mask spaces, std::uint8_t* cells) {
  const Mask afterCount = spaces & (spaces - 1);
  const int first = Ctz(static_cast<std::uint64_t>(afterCount));  // within the first 12 bytes
  unsigned v = CellEndingAt(p, first);
  unsigned largest = v;
  cells[0] = static_cast<std::uint8_t>(v);
  std::uint64_t rest = static_cast<std::uint64_t>(spaces >> (first + 1));
  if (Popcount(rest) != 24) return false;
  const int base = first + 1;
  for (int k = 1; k < 25; ++k) {
    v = CellEndingAt(p, base + Ctz(rest));
    rest &= rest - 1;
    largest = largest > v ? largest : v;
    cells[k] = static_cast<std::uint8_t>(v);
  }
  return largest <= 25;
}

// Reads one record at `p` if it is of the right form; nullptr otherwise.
template <class Ops>
FEROLIN_INLINE const char* ReadOne(const char* p, ParsedRecord& r) {
  const ByteMasks m = Ops::Masks(p);
  // The cells of a record take 66 bytes, so its LF is at byte 69 or later:
  // never among the first 64.
  const auto lfLow = static_cast<std::uint64_t>(m.lf);
  const auto lfHigh = static_cast<std::uint64_t>(m.lf >> 64) & 0xFFFFu;  // bytes 64 to 79
  if (lfLow != 0 || lfHigh == 0) return nullptr;
  const int f = 64 + Ctz(lfHigh);  // the LF
  if (p[f - 1] != '\r') return nullptr;
  const Mask body = (Mask{1} << (f - 1)) - 1;  // the bytes before CR
  const Mask s = m.space & body;
  const Mask fieldStart = (s << 1) | 1;
  const Mask digits = body & ~s;
  const Mask threeDigits = digits & (digits >> 1) & (digits >> 2);
  const auto sLow = static_cast<std::uint64_t>(s), sHigh = static_cast<std::uint64_t>(s >> 64);
  const int countSpace = Ctz(sLow | (std::uint64_t{1} << 63));
  bool ok = (m.valid & body) == body;  // digits and spaces only
  ok &= Ops::Popcount(sLow) + Ops::Popcount(sHigh) == 26;
  ok &= static_cast<bool>((s >> (f - 2)) & 1);   // a space before CR
  ok &= (s & fieldStart) == 0;                   // no field empty
  ok &= (m.zero & body & fieldStart) == 0;       // none begins with 0
  ok &= countSpace <= 8;                         // a count of 1 to 8 digits
  ok &= (threeDigits >> (countSpace + 1)) == 0;  // cells of 1 or 2 digits
  if (!ok) return nullptr;

  // The count: its digits moved to the top of a word below leading zeros,
  // then joined in pairs, fours and eights.
  std::uint64_t x = (Load8(p) << (8 * (8 - countSpace))) & 0x0F0F0F0F0F0F0F0Full;
  x = x * 10 + (x >> 8);
  x = (((x & 0x000000FF000000FFull) * 0x000F424000000064ull) +
       (((x >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
      32;
  r.count = static_cast<std::uint32_t>(x);

  if (!Ops::Cells(p, s, r.cells)) return nullptr;
  return p + f + 1;
}

template <class Ops>
FEROLIN_INLINE int ReadBatch(const char* p, const char* end, RecordBatch& batch) {
  int n = 0;
  while (n < kBatchRecords && end - p > kSlack) {
    __builtin_prefetch(p + 1024);
    const char* next = ReadOne<Ops>(p, batch.records[n]);
    if (next == nullptr) break;
    batch.lengths[n] = static_cast<std::uint8_t>(next - p);
    p = next;
    ++n;
  }
  return n;
}

}  // namespace

}  // namespace ferolin::verify::detail
