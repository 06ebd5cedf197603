// What ferolin-cli promises about its files, tried as a hostile user would:
// every opening of an output takes the run's lock first; a refused run leaves
// every file (records, backups, tables) as it was; two spellings of one file
// are one file; a stop says what the file holds and how to continue it; and a
// center's records are on the disk before its line is printed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "file_text.h"
#include "process_run.h"
#include "stop_message.h"
#include "two_center_run.h"
#include "worker/square_stats.h"
#include "worker/stats_tables.h"

namespace ferolin::cli {
namespace {

namespace fs = std::filesystem;

// Every file under `dir` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    files[e.path().lexically_relative(dir).string()] =
        e.is_regular_file() ? Read(e.path()) : std::string("<not a file>");
  return files;
}

class RunPromises : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const WholeRun whole = MakeWholeRun("ferolin-promises");
    top_ = whole.dir, reference_ = whole.file, referenceLines_ = whole.lines;
  }
  static void TearDownTestSuite() { fs::remove_all(top_); }
  void SetUp() override {
    dir_ = top_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }

  // The first `bytes` of the reference, cut back to a whole record.
  static std::string Prefix(std::size_t bytes) {
    const std::string whole = Read(reference_);
    return whole.substr(0, whole.rfind('\n', bytes) + 1);
  }

  static fs::path top_, reference_;
  static std::string referenceLines_;
  fs::path dir_;
};

fs::path RunPromises::top_, RunPromises::reference_;
std::string RunPromises::referenceLines_;

// A file another run holds (the test takes the same lock a run takes): a plain
// run and a --resume run are both refused, and nothing is moved or cut. A
// --resume run holds its file: a plain run started meanwhile is refused and the
// resumed run ends with a whole run's file.
TEST_F(RunPromises, EveryOpeningOfAnOutputTakesTheLock) {
  const fs::path f = dir_ / "busy.txt";
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "--resume" : "plain");
    std::ofstream(f, std::ios::binary) << Prefix(1 << 20);
    const int held = ::open(f.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto before = Snapshot(dir_);
    std::vector<std::string> args = {"--output", f.string()};
    if (resume) args.push_back("--resume");
    proc::Child p = StartCli(kRun, args);
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_NE(p.Err().find("in use by another run"), std::string::npos) << p.Err();
    EXPECT_EQ(Snapshot(dir_), before);
    ::close(held);
  }

  std::ofstream(f, std::ios::binary) << Prefix(10 << 20);
  proc::Child resumed = StartCli(kRun, {"--output", f.string(), "--resume"});
  ASSERT_TRUE(proc::WaitUntilWhileRunning(resumed, [&] { return proc::SizeOf(f) >= (30u << 20); }))
      << "the resumed run ended before it was seen writing";
  proc::Child plain = StartCli(kRun, {"--output", f.string()});
  EXPECT_EQ(plain.Wait(), 1);
  EXPECT_NE(plain.Err().find("in use by another run"), std::string::npos) << plain.Err();
  EXPECT_FALSE(fs::exists(dir_ / "busy.BAK"));
  ASSERT_EQ(resumed.Wait(), 0) << resumed.Err();
  EXPECT_TRUE(Read(f) == Read(reference_)) << "the resumed run's file differs from a whole run's";
  EXPECT_EQ(resumed.Out(), referenceLines_);
}

// Each way a run is refused, with and without tables from an earlier run:
// every file in the folder keeps its bytes and nothing is created.
TEST_F(RunPromises, ARefusedRunTouchesNothing) {
  const fs::path out = dir_ / "out.txt", stats = dir_ / "stats.csv",
                 positions = dir_ / "positions.csv";
  ClassCounts classes{};
  for (int v = 1; v <= 25; ++v) classes[v][0] = 7;
  const std::string typesText = TypesTableText({{1, {7, 1, 2, 3}}});
  const std::string positionsText = PositionsTableText(classes);
  const std::string ours = Prefix(100000);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // The last: this run's first records continued with every arrangement, which
  // the search refuses only once it reaches the file's last record.
  const std::vector<std::string> allCount = {"--from",  "1",   "--to",   "2",
                                             "--count", "all", "--quiet"};
  const Case cases[] = {
      {".BAK taken", {"--output", out.string()}, 1, "cannot move"},
      {"file in use", {"--output", out.string()}, 1, "in use by another run"},
      {"folder missing", {"--output", (dir_ / "missing" / "out.txt").string()}, 1, "cannot"},
      {"--resume of a file of text", {"--output", out.string(), "--resume"}, 2, "not a prefix"},
      {"--resume of another count's records",
       {"--output", out.string(), "--resume"},
       2,
       "not a prefix"},
  };
  for (const Case& c : cases) {
    for (const bool tables : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (tables ? ", tables present" : ", no tables"));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      const std::string name = c.name;
      std::ofstream(out, std::ios::binary)
          << (name.find("text") != std::string::npos ? std::string("some words\r\n") : ours);
      if (name == ".BAK taken") std::ofstream(dir_ / "out.BAK") << "an older run\r\n";
      if (tables) {
        std::ofstream(stats, std::ios::binary) << typesText;
        std::ofstream(positions, std::ios::binary) << positionsText;
      }
      const int lock = name == "file in use" ? ::open(out.c_str(), O_RDONLY) : -1;
      if (lock >= 0) {
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
      }
      const auto before = Snapshot(dir_);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--stats", stats.string(), "--positions", positions.string()});
      proc::Child p = StartCli(name.find("count") != std::string::npos ? allCount : kRun, args);
      EXPECT_EQ(p.Wait(), c.status) << p.Err();
      EXPECT_NE(p.Err().find(c.says), std::string::npos) << p.Err();
      EXPECT_EQ(Snapshot(dir_), before);
      if (lock >= 0) ::close(lock);
    }
  }
}

// One file under two names is refused as one, whatever the spelling; two
// files are two.
TEST_F(RunPromises, OneFileUnderTwoNamesIsOneFile) {
  const std::string d = dir_.string();
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "t.csv") << "";
  fs::create_symlink(dir_ / "t.csv", dir_ / "link.csv");
  struct Case {
    std::vector<std::string> args;
    bool same;
  };
  const Case cases[] = {
      {{"--stats", d + "/s.csv", "--positions", d + "/./s.csv"}, true},
      {{"--stats", d + "/s.csv", "--positions", d + "/sub/../s.csv"}, true},
      {{"--stats", d + "/t.csv", "--positions", d + "/link.csv"}, true},
      {{"--output", d + "/run.txt", "--positions", d + "//run.txt"}, true},
      {{"--output", d + "/t.csv", "--stats", d + "/sub/../link.csv"}, true},
      {{"--stats", d + "/s.csv", "--positions", d + "/sub/s.csv"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    const ParsedOptions p = ParseCliOptions(c.args);
    if (c.same) {
      EXPECT_EQ(p.exitCode, 2);
      EXPECT_NE(p.message.find("name the same file"), std::string::npos) << p.message;
    } else {
      EXPECT_EQ(p.exitCode, -1) << p.message;
    }
  }
}

// A stop signal in center 1 or in center 2: stderr says what the file holds,
// which the file bears out, and the command that continues it, which does.
TEST_F(RunPromises, AStopSaysWhatTheFileHoldsAndHowToContinue) {
  const std::string whole = Read(reference_);
  const std::size_t center2 = whole.find("\n1 ") + 1;
  struct Case {
    int signal;
    std::size_t after;
    const char* holds;
  };
  const Case cases[] = {
      {SIGINT, 20u << 20, "holds no whole center, then "},
      {SIGTERM, center2 + (20u << 20), "holds the records of center 1 whole, then "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const fs::path f = dir_ / ("stopped " + std::to_string(c.signal) + ".txt");
    proc::Child p = StartCli(kRun, {"--output", f.string()});
    ASSERT_TRUE(proc::WaitUntilWhileRunning(p, [&] { return proc::SizeOf(f) >= c.after; }))
        << "the run ended before the signal";
    p.Signal(c.signal);
    ASSERT_EQ(p.Wait(), 128 + c.signal);
    const std::string err = p.Err();
    ASSERT_NE(err.find(c.holds), std::string::npos) << err;
    // "..., then N records of center C, where the run stopped; to continue it: COMMAND"
    const std::string kept = Read(f);
    ASSERT_FALSE(kept.empty());
    ExpectItNamesTheLastRecord(err, kept);
    EXPECT_EQ(RecordNamedIn(err).center, c.signal == SIGINT ? 1 : 2) << err;
    const std::string marker = "to continue it: ";
    ASSERT_NE(err.find(marker), std::string::npos) << err;
    std::string command = err.substr(err.find(marker) + marker.size());
    command = command.substr(0, command.find('\n'));
    EXPECT_NE(command.find("--resume"), std::string::npos) << command;
    const fs::path out = dir_ / "continued.out";
    const std::string shell = command + " > '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(shell.c_str()), 0) << command << "\n" << Read(out);
    EXPECT_TRUE(Read(f) == whole) << "the continued file differs from a whole run's";
    EXPECT_EQ(Read(out), referenceLines_);
    fs::remove(f);
  }
}

// Under strace: each center's records are written and fdatasync'ed before its
// result line goes to stdout.
TEST_F(RunPromises, ACentersRecordsAreOnTheDiskBeforeItsLine) {
  if (proc::Run("strace", {"-V"}).status != 0) GTEST_SKIP() << "strace is not installed";
  const fs::path f = dir_ / "synced.txt", trace = dir_ / "trace.txt";
  std::vector<std::string> args = {
      "-f", "-qq", "-e", "trace=openat,fdatasync,pwrite64,write", "-o", trace.string(),
      FEROLIN_CLI_PATH};
  args.insert(args.end(), kRun.begin(), kRun.end());
  args.insert(args.end(), {"--output", f.string()});
  // LeakSanitizer cannot work under ptrace: the sanitized build's leak check is
  // left to the other tests.
  proc::Options o;
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  const proc::Result r = proc::Run("strace", args, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, referenceLines_);
  std::ifstream in(trace);
  std::string line, fd;
  bool dirty = false;  // records written since the last fdatasync
  int lines = 0;
  while (std::getline(in, line)) {
    if (fd.empty() && line.find("openat(") != std::string::npos &&
        line.find("\"synced.txt\"") != std::string::npos &&
        line.find("O_CREAT") != std::string::npos) {
      fd = line.substr(line.rfind("= ") + 2);
      continue;
    }
    if (fd.empty()) continue;
    if (line.find("pwrite64(" + fd + ",") != std::string::npos) dirty = true;
    if (line.find("fdatasync(" + fd + ")") != std::string::npos) dirty = false;
    if (line.find("write(1, \"Center=") != std::string::npos) {
      ++lines;
      EXPECT_FALSE(dirty) << "a line was printed before its records were synced: " << line;
    }
  }
  EXPECT_FALSE(fd.empty()) << "the records file was not seen opened";
  EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace ferolin::cli
