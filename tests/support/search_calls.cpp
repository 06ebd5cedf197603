/*
 * Instantiates the search template once for the std::function callback types, so every test links
 * one compiled copy. Each wrapper passes its arguments through unchanged.
 */
#include "search_calls.h"

#include <cstdint>

#include "engine/search.h"
#include "engine/search_state.h"
#include "engine/search_types.h"

namespace ferolin {

SearchOutcome SearchEach(SearchState& s, DiagARange range, std::int32_t passes,
                         const SquareFn& onSquare, const PollFn& poll) {
  // An empty PollFn becomes a poll that answers false, because calling an empty std::function
  // would throw.
  return Search(s, range, passes, onSquare, [&poll] { return poll ? poll() : false; });
}

SearchOutcome SearchEachEveryPass(SearchState& s, DiagARange range, std::int32_t passes,
                                  const SquareFn& onSquare, const PollFn& poll) {
  // Same as SearchEach except for the LaterPasses::Searched template argument.
  return Search<LaterPasses::Searched>(s, range, passes, onSquare,
                                       [&poll] { return poll ? poll() : false; });
}

}  // namespace ferolin
