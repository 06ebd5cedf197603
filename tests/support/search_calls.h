// The search templates reached through one callback type each, compiled once
// in search_calls.cpp for every test that links it. A test that handed its own
// lambdas to Search, CenterSearcher::Run, RangeRun::Run or RunSession::Run
// would compile the whole search again for each of them, which is most of
// the tests' build time, above all with the sanitizers. The code run is the
// same: only the callbacks' type differs.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/search_state.h"
#include "engine/search_types.h"

namespace ferolin {

// onSquare(cells, foundCount): the 25 cells row by row, numbered from 1.
using SquareFn = std::function<void(const std::uint8_t*, std::int32_t)>;
// Asked between pairs whether to stop; an empty one never stops.
using PollFn = std::function<bool()>;

// Search(s, range, passes, onSquare, poll) with the later passes derived.
SearchOutcome SearchEach(SearchState& s, DiagARange range, std::int32_t passes,
                         const SquareFn& onSquare, const PollFn& poll = {});
// The same search with every pass searched rather than derived.
SearchOutcome SearchEachEveryPass(SearchState& s, DiagARange range, std::int32_t passes,
                                  const SquareFn& onSquare, const PollFn& poll = {});

}  // namespace ferolin
