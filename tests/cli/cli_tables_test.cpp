// ferolin-cli's tables of types and positions and its --only filter, as a user
// runs them: the tables against the records file counted independently, the
// filtered file against the full one, a run stopped midway, bad input and
// files that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "scratch_mounts.h"
#include "square_checker.h"
#include "table_text.h"
#include "worker/stats_tables.h"

namespace ferolin {
namespace {

namespace fs = std::filesystem;

// One line of a records file: its text, the number read first, and the grid cells read after it in
// row-major order.
struct Record {
  std::string line;  // without CR LF
  long count = 0;
  checker::Grid grid;
};

// Splits the text at each CR LF, and any text after the last CR LF fails the test and is dropped.
// Each line is read as the leading count and then the grid cells, each strtol call continuing
// where the last one stopped.
std::vector<Record> Records(const std::string& text) {
  std::vector<Record> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "unfinished record";
      break;
    }
    Record r;
    r.line = text.substr(pos, end - pos);
    char* next = nullptr;
    r.count = std::strtol(r.line.c_str(), &next, 10);
    for (int& v : r.grid) v = static_cast<int>(std::strtol(next, &next, 10));
    out.push_back(std::move(r));
    pos = end + 2;
  }
  return out;
}

// The definitions with coordinates, independent of the program's tables.
bool Associative(const checker::Grid& g) {
  // Each cell and its point reflection through the center sum to 26; for example (0,1), index 1,
  // pairs with (4,3), index 23.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      if (g[5 * r + c] + g[5 * (4 - r) + (4 - c)] != 26) return false;
  return true;
}
// Each of the five broken diagonals in both directions sums to 65; for d = 1 the downward one
// takes (0,1), (1,2), (2,3), (3,4) and (4,0).
bool Pandiagonal(const checker::Grid& g) {
  for (int d = 0; d < 5; ++d) {
    int down = 0, up = 0;
    for (int r = 0; r < 5; ++r) down += g[5 * r + (r + d) % 5], up += g[5 * r + (d + 5 - r) % 5];
    if (down != 65 || up != 65) return false;
  }
  return true;
}
// Position class by row and column distance from the center, the same whichever distance comes
// first. The center is class 0 and the corners class 1, while (0,1) has distances 2 and 1 and so
// class 5.
int ClassOf(int r, int c) {
  const int dr = std::abs(r - 2), dc = std::abs(c - 2);
  const int byDistance[3][3] = {{0, 4, 3}, {4, 2, 5}, {3, 5, 1}};
  return byDistance[dr][dc];
}

class CliTablesTest : public ::testing::Test {
 protected:
  static proc::Child Start(std::vector<std::string> args) {
    return proc::Start(FEROLIN_CLI_PATH, std::move(args));
  }
  static proc::Result Run(std::vector<std::string> args) {
    return proc::Run(FEROLIN_CLI_PATH, std::move(args));
  }
  // A path inside the test's scratch folder.
  std::string P(const char* name) const { return (dir_ / name).string(); }

  // Declared before dir_, which is initialized from it.
  scratch::TestFolder folder_{"ferolin-tables-cli"};
  const fs::path dir_ = folder_.path();
};

// Center 1 with "1/4": the tables agree with the records file counted here;
// then centers 1 and 2 with --only: the filtered file is exactly the records
// of those types, with the numbers of the full file, and stdout is unchanged.
TEST_F(CliTablesTest, TablesAgreeWithTheRecordsAndOnlyKeepsTheirNumbers) {
  // Center 1 alone, a quarter of its work, writing the records and both tables.
  const proc::Result first = Run({"--from", "1", "--to", "1", "--count", "1/4", "--output",
                                  P("full.txt"), "--stats", P("types.csv"), "--positions",
                                  P("positions.csv")});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string& out = first.out;
  const std::vector<Record> full = Records(Read(dir_ / "full.txt"));
  ASSERT_FALSE(full.empty());
  // Stdout holds one line per finished center, with its square count.
  EXPECT_EQ(out, "Center=1 " + std::to_string(full.size()) + " kyrs\n");

  TypeCounts counted;
  ClassCounts classes{};
  std::vector<std::string> pandiagonal;
  for (const Record& r : full) {
    // Ultramagic is counted as associative and pandiagonal together.
    const bool a = Associative(r.grid), p = Pandiagonal(r.grid);
    ++counted.squares;
    counted.associative += a;
    counted.pandiagonal += p;
    counted.ultramagic += a && p;
    // classes is indexed first by cell value, then by the class of the cell it sits in.
    for (int k = 0; k < 25; ++k) ++classes[r.grid[k]][ClassOf(k / 5, k % 5)];
    if (p) pandiagonal.push_back(r.line);
  }
  // TypesRows yields an optional, so comparing it with a vector also fails when the table could
  // not be read.
  EXPECT_EQ(tables::TypesRows(Read(dir_ / "types.csv")), (std::vector<CenterTypes>{{1, counted}}));
  EXPECT_EQ(tables::PositionRows(Read(dir_ / "positions.csv")), classes);
  // Without a pandiagonal square at center 1, the filtered run below would prove little.
  ASSERT_GT(counted.pandiagonal, 0u);

  const proc::Result filtered = Run({"--from", "1", "--to", "2", "--count", "1/4", "--only",
                                     "pandiagonal", "--output", P("only.txt"), "--stats",
                                     P("types2.csv")});
  ASSERT_EQ(filtered.status, 0) << filtered.err;
  const std::string& outOnly = filtered.out;
  // The filter changes only the records file: center 1's stdout line and type counts stay those of
  // the full run.
  EXPECT_EQ(outOnly.substr(0, out.size()), out);
  const std::vector<Record> only = Records(Read(dir_ / "only.txt"));
  const auto read = tables::TypesRows(Read(dir_ / "types2.csv"));
  ASSERT_TRUE(read);
  const std::vector<CenterTypes>& rows = *read;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].types, counted);
  EXPECT_EQ(outOnly, out + "Center=2 " + std::to_string(rows[1].types.squares) + " kyrs\n");
  // The records of both centers, exactly as many as their pandiagonal counts.
  ASSERT_EQ(only.size(), rows[0].types.pandiagonal + rows[1].types.pandiagonal);
  for (std::size_t i = 0; i < only.size(); ++i) {
    EXPECT_TRUE(Pandiagonal(only[i].grid)) << only[i].line;
    // An empty fault from the checker means the grid passed it.
    EXPECT_EQ(checker::Fault(only[i].grid), "") << only[i].line;
    // Center 1's records come first and match the full file line for line, numbers included.
    if (i < pandiagonal.size()) {
      EXPECT_EQ(only[i].line, pandiagonal[i]);
    }
  }
  ASSERT_GT(only.size(), pandiagonal.size());
  // The first record after them belongs to center 2; index 12 is the middle cell.
  EXPECT_EQ(only[pandiagonal.size()].grid[12], 2);

  // Several types: a square of any of them.
  const proc::Result any = Run({"--from", "1", "--to", "1", "--count", "1/4", "--only",
                                "ultramagic,associative,pandiagonal", "--output", P("any.txt")});
  ASSERT_EQ(any.status, 0) << any.err;
  // Expecting the pandiagonal count means every associative square here must also be pandiagonal.
  EXPECT_EQ(Records(Read(dir_ / "any.txt")).size(), pandiagonal.size());
}

// Stopped during a later center, the tables hold the centers finished, and
// nothing else is left in the folder.
TEST_F(CliTablesTest, StoppedRunLeavesTheTablesOfFinishedCenters) {
  // All 25 centers take far longer than the wait below, so the run is stopped midway.
  proc::Child run = Start({"--from", "1", "--to", "25", "--count", "1/4", "--stats",
                           P("types.csv"), "--positions", P("positions.csv")});
  // Polls while the child runs until types.csv holds a row, that is, until a center is finished.
  ASSERT_TRUE(proc::WaitUntilWhileRunning(run, [&] {
    const auto rows = tables::TypesRows(Read(dir_ / "types.csv"));
    return rows && !rows->empty();
  })) << "ended before a center was finished: " << run.Err();
  run.Signal(SIGINT);
  // A run cut short by SIGINT returns 128 plus the signal.
  EXPECT_EQ(run.Wait(), 128 + SIGINT);
  const auto read = tables::TypesRows(Read(dir_ / "types.csv"));
  const auto readClasses = tables::PositionRows(Read(dir_ / "positions.csv"));
  ASSERT_TRUE(read && readClasses);
  const std::vector<CenterTypes>& rows = *read;
  const ClassCounts& classes = *readClasses;
  const std::string out = run.Out();
  std::string expected;
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The rows are the finished centers, in order from 1.
    EXPECT_EQ(rows[i].center, static_cast<std::int32_t>(i + 1));
    expected +=
        "Center=" + std::to_string(i + 1) + " " + std::to_string(rows[i].types.squares) + " kyrs\n";
    squares += rows[i].types.squares;
  }
  EXPECT_EQ(out, expected);  // exactly the finished centers
  std::uint64_t rowSum = 0;
  // Each square holds the value 1 in one cell, so its counts over all classes add up to the
  // squares of the finished centers.
  for (std::uint64_t n : classes[1]) rowSum += n;
  EXPECT_EQ(rowSum, squares);
  std::vector<std::string> names;
  // No temporary or partial file is left beside the tables.
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"positions.csv", "types.csv"}));
}

TEST_F(CliTablesTest, BadInputAndUnwritableTablesStopBeforeSearching) {
  // After every case this file's content is checked, to show that it was neither overwritten nor
  // backed up.
  std::ofstream(dir_ / "run.txt") << "1 2 3 \r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string mentions;
  };
  // Status 2 is for arguments rejected as given and 1 for a table file the run cannot use, with
  // the text each error must contain. A trailing comma names an empty type, which is shown as ''.
  const Case cases[] = {
      {{"--only", "pandiagonal"}, 2, "--output"},
      {{"--only", "magic", "--output", P("o.txt")}, 2, "magic"},
      {{"--only", "associative,", "--output", P("o.txt")}, 2, "''"},
      {{"--stats", P("run.txt"), "--output", P("run.txt")}, 2, "same file"},
      {{"--stats", P("t.csv"), "--positions", P("t.csv")}, 2, "same file"},
      {{"--stats", P("run.txt")}, 1, "run.txt"},
      {{"--positions", P("run.txt")}, 1, "run.txt"},
      {{"--stats", P("types.csv"), "--positions", P("no/where.csv"), "--output", P("run.txt")},
       1,
       "where.csv"},
  };
  for (const Case& c : cases) {
    // Each case runs center 1 with a quarter count, so only the flags differ.
    std::vector<std::string> args = {"--from", "1", "--to", "1", "--count", "1/4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const proc::Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // In every case the run stops before touching any file: run.txt keeps its bytes, and neither a
    // backup nor o.txt appears.
    EXPECT_EQ(Read(dir_ / "run.txt"), "1 2 3 \r\n");
    EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
    EXPECT_FALSE(fs::exists(dir_ / "o.txt"));
  }

  // A full file system: the error names the table and gives the reason.
  const std::optional<fs::path> mounted = folder_.On("tmpfs", "size=64k");
  // Skipped where a small tmpfs cannot be mounted.
  if (!mounted) GTEST_SKIP() << "no small tmpfs here";
  const fs::path small = *mounted;
  // Filling the 64 KiB mount leaves no room for the table.
  std::ofstream(small / "filler") << std::string(64 * 1024, 'x');
  const proc::Result r = Run({"--from", "1", "--to", "1", "--count", "1/4", "--positions",
                              (small / "positions.csv").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("positions.csv"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  // The table that could not be written is removed.
  EXPECT_FALSE(fs::exists(small / "positions.csv"));
}

}  // namespace
}  // namespace ferolin
