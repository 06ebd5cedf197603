// ferolin-cli over all 25 centers with every diagonal pass and both tables:
// the published numbers of associative, pandiagonal and ultramagic squares, and
// a position table whose rows each add up to every square and which is the
// same for v and 26 - v (the complement 26 - x of a magic square is one). The
// tables are kept in the build folder (whole_run_types.csv,
// whole_run_positions.csv) for the README.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "table_text.h"
#include "worker/stats_tables.h"

namespace ferolin {
namespace {

namespace fs = std::filesystem;

TEST(WholeRunTables, PublishedTypeCountsAndASymmetricPositionTable) {
  const fs::path dir = FEROLIN_SLOW_OUTPUT_DIR;
  const fs::path types = dir / "whole_run_types.csv", positions = dir / "whole_run_positions.csv";
  const fs::path out = dir / "whole_run_stdout.txt";
  fs::remove(types);
  fs::remove(positions);
  proc::Options o;
  o.out = proc::Stream::Path(out.string());
  o.err = proc::Stream::Inherit();
  ASSERT_EQ(proc::Run(FEROLIN_CLI_PATH,
                      {"--count", "all", "--stats", types.string(), "--positions",
                       positions.string(), "--quiet"},
                      o)
                .status,
            0);

  const auto readRows = tables::TypesRows(Read(types));
  const auto readClasses = tables::PositionRows(Read(positions));
  ASSERT_TRUE(readRows && readClasses);
  const std::vector<CenterTypes>& rows = *readRows;
  const ClassCounts& classes = *readClasses;
  ASSERT_EQ(rows.size(), 25u);
  TypeCounts total;
  std::string lines;
  for (const CenterTypes& r : rows) {
    lines +=
        "Center=" + std::to_string(r.center) + " " + std::to_string(r.types.squares) + " kyrs\n";
    total.squares += r.types.squares;
    total.associative += r.types.associative;
    total.pandiagonal += r.types.pandiagonal;
    total.ultramagic += r.types.ultramagic;
    // The complement maps center c onto 26 - c and keeps every type.
    EXPECT_EQ(r.types, rows[25 - r.center].types) << r.center;
    if (r.center != 13) {
      EXPECT_EQ(r.types.associative, 0u) << r.center;
    }
  }
  EXPECT_EQ(Read(out), lines);
  EXPECT_EQ(total, (TypeCounts{275305224, 48544, 3600, 16}));
  for (int v = 1; v <= 25; ++v) {
    std::uint64_t sum = 0;
    for (std::uint64_t n : classes[v]) sum += n;
    EXPECT_EQ(sum, 275305224u) << v;
    EXPECT_EQ(classes[v], classes[26 - v]) << v;
    EXPECT_EQ(classes[v][CenterClass], rows[v - 1].types.squares) << v;
  }
}

}  // namespace
}  // namespace ferolin
