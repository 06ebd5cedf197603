/*
 * Builds the run's one searcher, limited to the given DiagA stretch.
 */
#include "worker/range_run.h"

namespace ferolin {

RangeRun::RangeRun(int threads, DiagARange range) : searcher_(threads) {
  searcher_.SetDiagARange(range);
}

}  // namespace ferolin
