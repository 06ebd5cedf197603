// The benchmark slice searched by the program's engine gives the signature
// README.md records: every byte of its record stream is as it was.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "bench/slice.h"
#include "tests/signature/readme_figures.h"

namespace ferolin {
namespace {

std::string Hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

TEST(Signature, SliceOfTheProgramsEngineMatchesTheReadme) {
  const testing::ReadmeFigures readme = testing::ReadReadmeFigures();
  ASSERT_EQ(readme.sliceSignature.size(), 16u) << "no signature line in README.md";
  bench::RecordSignature signature;
  const bench::LegResult r = bench::RunSlice<bench::FastLeg>(signature);
  EXPECT_EQ(r.triples, 6 * bench::SliceTriples);
  EXPECT_EQ(Hex(signature.Value()), readme.sliceSignature);
}

}  // namespace
}  // namespace ferolin
