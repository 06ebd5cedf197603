/*
 * Hands out the batch record reader: the portable one, or the AVX2 one when the running processor
 * reports both AVX2 and popcnt.
 */
#include "verify/record_reader.h"

#include "verify/record_reader_impl.h"

namespace ferolin::verify::detail {

namespace {

// A plain function, so that the template instance can be returned as a ReadBatchFn pointer.
int ReadBatchPortable(const char* p, const char* end, RecordBatch& batch) {
  return ReadBatch<PortableOps>(p, end, batch);
}

}  // namespace

ReadBatchFn PortableReader() { return ReadBatchPortable; }

ReadBatchFn BestReader() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return ReadBatchAvx2;
#endif
  return ReadBatchPortable;
}

}  // namespace ferolin::verify::detail
