// The benchmark slice searched by the program's engine gives the signature
// bench/signatures.txt records: every byte of its record stream is as it was.
// README.md quotes the same signature.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "bench/slice.h"
#include "tests/signature/signatures_file.h"

namespace ferolin {
namespace {

std::string Hex(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

TEST(Signature, SliceOfTheProgramsEngineMatchesTheRecordedSignature) {
  const testing::RecordedSignatures recorded = testing::ReadRecordedSignatures();
  ASSERT_EQ(recorded.slice.size(), 16u) << "no slice line in bench/signatures.txt";
  bench::RecordSignature signature;
  const bench::LegResult r = bench::RunSlice<bench::FastLeg>(signature);
  EXPECT_EQ(r.triples, 6 * bench::SliceTriples);
  EXPECT_EQ(Hex(signature.Value()), recorded.slice);
}

TEST(Signature, ReadmeQuotesTheRecordedSignatures) {
  const testing::RecordedSignatures recorded = testing::ReadRecordedSignatures();
  const std::string readme = testing::ReadmeText();
  EXPECT_NE(readme.find("bench/signatures.txt"), std::string::npos);
  EXPECT_NE(readme.find(recorded.slice), std::string::npos) << "README.md quotes another signature";
}

}  // namespace
}  // namespace ferolin
