// The fast record reader for processors with AVX2; this unit alone is
// compiled for AVX2, and BestReader calls into it only when the processor
// has it.
#include <immintrin.h>

#include "verify/record_reader.h"
#include "verify/record_reader_impl.h"

namespace ferolin::verify::detail {

namespace {

// AVX2: 32 bytes at a time.
struct Avx2Ops {
  static FEROLIN_INLINE std::uint32_t Bits(__m256i x) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(x));
  }
  static FEROLIN_INLINE ByteMasks Masks(const char* p) {
    ByteMasks m{0, 0, 0, 0};
    const __m256i space = _mm256_set1_epi8(' '), zero = _mm256_set1_epi8('0');
    const __m256i lf = _mm256_set1_epi8('\n'), nine = _mm256_set1_epi8(9);
    for (int i = 0; i < 3; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const __m256i d = _mm256_sub_epi8(v, zero);  // a digit: 0 to 9
      const __m256i isSpace = _mm256_cmpeq_epi8(v, space);
      const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d);
      const int shift = 32 * i;
      m.space |= Mask{Bits(isSpace)} << shift;
      m.valid |= Mask{Bits(_mm256_or_si256(isSpace, isDigit))} << shift;
      m.zero |= Mask{Bits(_mm256_cmpeq_epi8(v, zero))} << shift;
      m.lf |= Mask{Bits(_mm256_cmpeq_epi8(v, lf))} << shift;
    }
    return m;
  }
  static FEROLIN_INLINE int Popcount(std::uint64_t x) { return __builtin_popcountll(x); }
  static FEROLIN_INLINE bool Cells(const char* p, Mask spaces, std::uint8_t* cells);
};

// For each 8-bit mask, the indices of its set bits in ascending order, then
// 0x80 (a zero byte to a byte shuffle).
struct CompressTable {
  std::uint64_t indices[256];
  constexpr CompressTable() : indices{} {
    for (int m = 0; m < 256; ++m) {
      std::uint64_t v = 0;
      int k = 0;
      for (int b = 0; b < 8; ++b)
        if (m & (1 << b)) v |= std::uint64_t(b) << (8 * k++);
      for (; k < 8; ++k) v |= std::uint64_t{0x80} << (8 * k);
      indices[m] = v;
    }
  }
};
constexpr CompressTable kCompress;

// The cells of a record of the right form whose spaces are `spaces`. The
// two-character value at every byte i, 10 * (byte i) + byte i + 1 (a space
// counting 0), is a cell's value at the byte two before its space; those
// bytes are then packed together eight at a time. False when a cell is over 25.
FEROLIN_INLINE bool Avx2Ops::Cells(const char* p, Mask spaces, std::uint8_t* cells) {
  alignas(32) std::uint8_t pairs[96];
  const __m256i low4 = _mm256_set1_epi8(15), max = _mm256_set1_epi8(25);
  const Mask cellAt = (spaces & (spaces - 1)) >> 2;  // without the count's space
  Mask over = 0;
  for (int i = 0; i < 3; ++i) {
    const __m256i a =
        _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i)), low4);
    const __m256i b = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 1)), low4);
    // 10a + b within each byte: a is at most 15, so no bit leaves its byte.
    const __m256i v =
        _mm256_add_epi8(_mm256_add_epi8(_mm256_slli_epi16(a, 3), _mm256_slli_epi16(a, 1)), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(pairs + 32 * i), v);
    over |= Mask{Bits(_mm256_cmpgt_epi8(v, max))} << (32 * i);
  }
  if ((over & cellAt) != 0) return false;
  alignas(16) std::uint8_t packed[48];
  int k = 0;
  for (int j = 0; j < 10; ++j) {
    const unsigned m = static_cast<unsigned>(cellAt >> (8 * j)) & 0xFFu;
    const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + 8 * j));
    const __m128i order = _mm_cvtsi64_si128(static_cast<long long>(kCompress.indices[m]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + k), _mm_shuffle_epi8(chunk, order));
    k += __builtin_popcount(m);
  }
  std::memcpy(cells, packed, 25);
  return true;
}

}  // namespace

int ReadBatchAvx2(const char* p, const char* end, RecordBatch& batch) {
  return ReadBatch<Avx2Ops>(p, end, batch);
}

}  // namespace ferolin::verify::detail
