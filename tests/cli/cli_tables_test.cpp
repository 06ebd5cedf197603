// ferolin-cli's tables of types and positions and its --only filter, as a user
// runs them: the tables against the records file counted independently, the
// filtered file against the full one, a run stopped midway, bad input and
// files that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "square_checker.h"
#include "table_text.h"
#include "worker/stats_tables.h"

extern char** environ;

namespace ferolin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Record {
  std::string line;  // without CR LF
  long count = 0;
  checker::Grid grid;
};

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
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      if (g[5 * r + c] + g[5 * (4 - r) + (4 - c)] != 26) return false;
  return true;
}
bool Pandiagonal(const checker::Grid& g) {
  for (int d = 0; d < 5; ++d) {
    int down = 0, up = 0;
    for (int r = 0; r < 5; ++r) down += g[5 * r + (r + d) % 5], up += g[5 * r + (d + 5 - r) % 5];
    if (down != 65 || up != 65) return false;
  }
  return true;
}
int ClassOf(int r, int c) {
  const int dr = std::abs(r - 2), dc = std::abs(c - 2);
  const int byDistance[3][3] = {{0, 4, 3}, {4, 2, 5}, {3, 5, 1}};
  return byDistance[dr][dc];
}

class CliTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ferolin-tables-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (mounted_) ::umount2(mounted_->c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  pid_t Start(std::vector<std::string> args, int run) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = (dir_ / ("stdout" + std::to_string(run))).string();
    const std::string err = (dir_ / ("stderr" + std::to_string(run))).string();
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), FEROLIN_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, FEROLIN_CLI_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    const int run = runs_++;
    const int status = Wait(Start(std::move(args), run));
    if (out) *out = Read(dir_ / ("stdout" + std::to_string(run)));
    if (err) *err = Read(dir_ / ("stderr" + std::to_string(run)));
    return status;
  }
  std::string P(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  int runs_ = 0;
  std::optional<fs::path> mounted_;
};

// Center 1 with "1/4": the tables agree with the records file counted here;
// then centers 1 and 2 with --only: the filtered file is exactly the records
// of those types, with the numbers of the full file, and stdout is unchanged.
TEST_F(CliTablesTest, TablesAgreeWithTheRecordsAndOnlyKeepsTheirNumbers) {
  std::string out, err;
  ASSERT_EQ(Run({"--from", "1", "--to", "1", "--count", "1/4", "--output", P("full.txt"), "--stats",
                 P("types.csv"), "--positions", P("positions.csv")},
                &out, &err),
            0)
      << err;
  const std::vector<Record> full = Records(Read(dir_ / "full.txt"));
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(out, "Center=1 " + std::to_string(full.size()) + " kyrs\n");

  TypeCounts counted;
  ClassCounts classes{};
  std::vector<std::string> pandiagonal;
  for (const Record& r : full) {
    const bool a = Associative(r.grid), p = Pandiagonal(r.grid);
    ++counted.squares;
    counted.associative += a;
    counted.pandiagonal += p;
    counted.ultramagic += a && p;
    for (int k = 0; k < 25; ++k) ++classes[r.grid[k]][ClassOf(k / 5, k % 5)];
    if (p) pandiagonal.push_back(r.line);
  }
  EXPECT_EQ(tables::TypesRows(Read(dir_ / "types.csv")), (std::vector<CenterTypes>{{1, counted}}));
  EXPECT_EQ(tables::PositionRows(Read(dir_ / "positions.csv")), classes);
  ASSERT_GT(counted.pandiagonal, 0u);

  std::string outOnly;
  ASSERT_EQ(Run({"--from", "1", "--to", "2", "--count", "1/4", "--only", "pandiagonal", "--output",
                 P("only.txt"), "--stats", P("types2.csv")},
                &outOnly, &err),
            0)
      << err;
  EXPECT_EQ(outOnly.substr(0, out.size()), out);
  const std::vector<Record> only = Records(Read(dir_ / "only.txt"));
  const auto read = tables::TypesRows(Read(dir_ / "types2.csv"));
  ASSERT_TRUE(read);
  const std::vector<CenterTypes>& rows = *read;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].types, counted);
  EXPECT_EQ(outOnly, out + "Center=2 " + std::to_string(rows[1].types.squares) + " kyrs\n");
  ASSERT_EQ(only.size(), rows[0].types.pandiagonal + rows[1].types.pandiagonal);
  for (std::size_t i = 0; i < only.size(); ++i) {
    EXPECT_TRUE(Pandiagonal(only[i].grid)) << only[i].line;
    EXPECT_EQ(checker::Fault(only[i].grid), "") << only[i].line;
    if (i < pandiagonal.size()) {
      EXPECT_EQ(only[i].line, pandiagonal[i]);
    }
  }
  ASSERT_GT(only.size(), pandiagonal.size());
  EXPECT_EQ(only[pandiagonal.size()].grid[12], 2);

  // Several types: a square of any of them.
  ASSERT_EQ(Run({"--from", "1", "--to", "1", "--count", "1/4", "--only",
                 "ultramagic,associative,pandiagonal", "--output", P("any.txt")},
                nullptr, &err),
            0)
      << err;
  EXPECT_EQ(Records(Read(dir_ / "any.txt")).size(), pandiagonal.size());
}

// Stopped during a later center, the tables hold the centers finished, and
// nothing else is left in the folder.
TEST_F(CliTablesTest, StoppedRunLeavesTheTablesOfFinishedCenters) {
  const pid_t pid = Start({"--from", "1", "--to", "25", "--count", "1/4", "--stats", P("types.csv"),
                           "--positions", P("positions.csv")},
                          0);
  std::optional<std::vector<CenterTypes>> read;
  for (int i = 0; i < 1200 && !((read = tables::TypesRows(Read(dir_ / "types.csv"))) && !read->empty());
       ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(read && !read->empty()) << "no center finished in time";
  ::kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid), 128 + SIGINT);
  read = tables::TypesRows(Read(dir_ / "types.csv"));
  const auto readClasses = tables::PositionRows(Read(dir_ / "positions.csv"));
  ASSERT_TRUE(read && readClasses);
  const std::vector<CenterTypes>& rows = *read;
  const ClassCounts& classes = *readClasses;
  const std::string out = Read(dir_ / "stdout0");
  std::string expected;
  std::uint64_t squares = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].center, static_cast<std::int32_t>(i + 1));
    expected +=
        "Center=" + std::to_string(i + 1) + " " + std::to_string(rows[i].types.squares) + " kyrs\n";
    squares += rows[i].types.squares;
  }
  EXPECT_EQ(out, expected);  // exactly the finished centers
  std::uint64_t rowSum = 0;
  for (std::uint64_t n : classes[1]) rowSum += n;
  EXPECT_EQ(rowSum, squares);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"positions.csv", "stderr0", "stdout0", "types.csv"}));
}

TEST_F(CliTablesTest, BadInputAndUnwritableTablesStopBeforeSearching) {
  std::ofstream(dir_ / "run.txt") << "1 2 3 \r\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string mentions;
  };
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
    std::vector<std::string> args = {"--from", "1", "--to", "1", "--count", "1/4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(Run(args, &out, &err), c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    EXPECT_EQ(Read(dir_ / "run.txt"), "1 2 3 \r\n");
    EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
    EXPECT_FALSE(fs::exists(dir_ / "o.txt"));
  }

  // A full file system: the error names the table and gives the reason.
  const fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  mounted_ = small;
  std::ofstream(small / "filler") << std::string(64 * 1024, 'x');
  std::string out, err;
  EXPECT_EQ(Run({"--from", "1", "--to", "1", "--count", "1/4", "--positions",
                 (small / "positions.csv").string()},
                &out, &err),
            1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("positions.csv"), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(small / "positions.csv"));
}

}  // namespace
}  // namespace ferolin
