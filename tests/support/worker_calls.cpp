/*
 * Compiles the worker entry points once with std::function callbacks, so tests do not instantiate
 * them for each lambda. Each function only forwards its arguments, in the same order, to the
 * matching Run method and returns its result unchanged.
 */
#include "worker_calls.h"

#include <cstdint>

#include "worker/center_search.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/run_session.h"

namespace ferolin {

CenterResult RunCenter(CenterSearcher& searcher, std::int32_t center, std::int32_t passes,
                       RunControl& control, CenterProgress& progress, const SquareFn& onSquare) {
  return searcher.Run(center, passes, control, progress, onSquare);
}

RangeOutcome RunRange(RangeRun& run, std::int32_t first, std::int32_t last, std::int32_t passes,
                      RunControl& control, const SquareFn& onSquare,
                      const CenterDoneFn& onCenterDone) {
  // first, last and passes are not checked or changed here, so RangeRun::Run alone decides what a
  // reversed or empty range does.
  return run.Run(first, last, passes, control, onSquare, onCenterDone);
}

SessionReport RunSessionWith(RunSession& session, RangeRun& run, RunControl& control,
                             std::int32_t passes, const LineFn& onLine, const SquareFn& onShown,
                             const NoticeFn& onNotice) {
  return session.Run(run, control, passes, onLine, onShown, onNotice);
}

}  // namespace ferolin
