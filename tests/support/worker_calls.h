// CenterSearcher::Run, RangeRun::Run and RunSession::Run through one callback
// type each, compiled once in worker_calls.cpp for every test that links it
// (see search_calls.h: the same code runs, without compiling the search again
// for each test's lambdas).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "search_calls.h"
#include "worker/center_search.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/run_session.h"

namespace ferolin {

// onCenterDone(center, found).
using CenterDoneFn = std::function<void(std::int32_t, std::int32_t)>;
// onLine(center, found, line): 0 or the errno of a failure.
using LineFn = std::function<int(std::int32_t, std::int64_t, const std::string&)>;
using NoticeFn = std::function<void(const std::string&)>;

CenterResult RunCenter(CenterSearcher& searcher, std::int32_t center, std::int32_t passes,
                       RunControl& control, CenterProgress& progress, const SquareFn& onSquare);

RangeOutcome RunRange(RangeRun& run, std::int32_t first, std::int32_t last, std::int32_t passes,
                      RunControl& control, const SquareFn& onSquare,
                      const CenterDoneFn& onCenterDone);

SessionReport RunSessionWith(RunSession& session, RangeRun& run, RunControl& control,
                             std::int32_t passes, const LineFn& onLine, const SquareFn& onShown,
                             const NoticeFn& onNotice);

}  // namespace ferolin
