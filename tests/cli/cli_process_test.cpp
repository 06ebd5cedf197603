// ferolin-cli as a user runs it: exit statuses, stdout, stderr and the files it
// leaves, for bad input, the backup rule, a full disk, stop signals, closed or
// failing descriptors, a reader that goes away and two runs on one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "scratch_mounts.h"
#include "square_checker.h"

namespace {

namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "elsewhere"); }

  // ferolin-cli in the test's folder, its stdout and stderr captured.
  proc::Child Start(std::vector<std::string> args, proc::Options o = {}) {
    o.cwd = dir_;
    return proc::Start(FEROLIN_CLI_PATH, std::move(args), o);
  }
  proc::Result Run(std::vector<std::string> args, proc::Options o = {}) {
    o.cwd = dir_;
    return proc::Run(FEROLIN_CLI_PATH, std::move(args), o);
  }

  // Until the run has written records to `f`, after moving the earlier file
  // aside to `backup` if one is named (false if the run ended first).
  static bool AwaitRecords(const proc::Child& p, const fs::path& f, const fs::path& backup = {}) {
    return proc::WaitUntilWhileRunning(
        p, [&] { return (backup.empty() || fs::exists(backup)) && proc::SizeOf(f) > 0; });
  }

  scratch::TestFolder folder_{"ferolin-cli"};
  const fs::path dir_ = folder_.path();
};

// The text holds only whole records: each a magic square, numbered from 1
// within its center, the centers ascending from `first`. Returns the centers seen.
std::vector<int> ExpectWholeRecords(const std::string& text, int first) {
  std::vector<int> centers;
  EXPECT_FALSE(text.empty());
  if (text.empty()) return centers;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::istringstream lines(text);
  std::string line;
  long expected = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.back(), '\r') << line;
    std::istringstream fields(line);
    long count;
    checker::Grid g;
    fields >> count;
    for (int& v : g) fields >> v;
    EXPECT_FALSE(fields.fail()) << line;
    if (centers.empty() || g[12] != centers.back()) {
      EXPECT_GT(g[12], centers.empty() ? first - 1 : centers.back()) << line;
      centers.push_back(g[12]);
      expected = 0;
    }
    EXPECT_EQ(count, ++expected) << line;
    EXPECT_EQ(checker::Fault(g), "") << line;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(centers.empty() ? 0 : centers.front(), first);
  return centers;
}

TEST_F(CliTest, BadInputIsRefusedBeforeAnyFileIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  };
  const Case cases[] = {
      {{"--from", "0"}, "0"},
      {{"--from", "26"}, "26"},
      {{"--to", "99"}, "99"},
      {{"--from", "abc"}, "abc"},
      {{"--from", "7", "--to", "3"}, "3"},
      {{"--count", "half"}, "half"},
      {{"--bogus"}, "--bogus"},
      {{"--from"}, "--from"},
      {{"--threads", "0"}, "0"},
      {{"--from", "1x"}, "1x"},
      {{"--from", "0x19"}, "not a whole number"},
      {{"--count", "quarter"}, "quarter"},
      {{"--from", "3", "stray", "words"}, "unexpected arguments 'stray' 'words'"},
  };
  const fs::path f = dir_ / "kept.txt";
  std::ofstream(f) << "earlier squares";
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--output", f.string()});
    const proc::Result r = Run(args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_EQ(Read(f), "earlier squares");
  EXPECT_FALSE(fs::exists(dir_ / "kept.BAK"));

  // An output name that is empty or looks like an option starts nothing.
  for (const char* name : {"", "--quiet"}) {
    const proc::Result r = Run({"--from", "25", "--output", name, "--count", "1/4"});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("--output"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "--quiet"));
  }
}

TEST_F(CliTest, ExistingBackupKeepsTheFileAndNothingIsSearched) {
  const fs::path f = dir_ / "elsewhere" / "run.txt";
  std::ofstream(f) << "second";
  std::ofstream(dir_ / "elsewhere" / "run.BAK") << "first";
  const proc::Result r = Run({"--from", "13", "--to", "13", "--output", f.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(f.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File exists"), std::string::npos) << r.err;
  EXPECT_EQ(Read(f), "second");
  EXPECT_EQ(Read(dir_ / "elsewhere" / "run.BAK"), "first");
}

// Stopped by a signal: the earlier file lies beside the new one as .BAK (not in
// the current folder), the new one holds only whole records numbered from 1,
// no result line is printed for the unfinished center, and the status says
// which signal stopped it. A closed terminal (SIGHUP), Ctrl-\\ and the user
// signals stop the same way rather than lose the records found.
TEST_F(CliTest, SignalStopsAtASafePointLeavingWholeRecords) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(sig);
    const fs::path f = dir_ / "elsewhere" / "run.txt";
    fs::remove(dir_ / "elsewhere" / "run.BAK");
    std::ofstream(f) << "earlier";
    proc::Child p = Start({"--from", "13", "--to", "25", "--output", f.string()});
    ASSERT_TRUE(AwaitRecords(p, f, dir_ / "elsewhere" / "run.BAK")) << "ended early: " << p.Err();
    p.Signal(sig);
    EXPECT_EQ(p.Wait(), 128 + sig);
    EXPECT_TRUE(p.exited()) << "killed by the signal, records found since the last write lost";
    EXPECT_EQ(Read(dir_ / "elsewhere" / "run.BAK"), "earlier");
    EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
    EXPECT_EQ(p.Out(), "");

    EXPECT_EQ(ExpectWholeRecords(Read(f), 13), std::vector<int>{13});
  }
}

TEST_F(CliTest, FullDiskIsAnErrorNamingTheFile) {
  const std::optional<fs::path> small = folder_.On("tmpfs", "size=64k");
  if (!small) GTEST_SKIP() << "no small tmpfs here";
  const fs::path f = *small / "squares.txt";
  const proc::Result r = Run({"--from", "13", "--to", "13", "--output", f.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(f.string()), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// A finished run: one line per center on stdout, one record per square found,
// numbered from 1 within each center, and the same bytes on one or two threads.
TEST_F(CliTest, CompleteRunGivesOneLinePerCenterAndTheSameBytesOnAnyThreadCount) {
  const fs::path f1 = dir_ / "one.txt", f2 = dir_ / "two.txt";
  const proc::Result one =
      Run({"--from", "1", "--to", "2", "--count", "1/4", "--threads", "1", "--output", f1.string()});
  ASSERT_EQ(one.status, 0) << one.err;
  const proc::Result two =
      Run({"--from", "1", "--to", "2", "--count", "1/4", "--threads", "2", "--output", f2.string()});
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(one.err + two.err, "");  // not a terminal: no progress line
  EXPECT_EQ(one.out, two.out);
  const std::string& out1 = one.out;
  const std::string text = Read(f1);
  ASSERT_TRUE(text == Read(f2)) << "record streams differ between 1 and 2 threads";

  // Count the records of each center: field 14 is the center, field 1 restarts at 1.
  long counts[3] = {0, 0, 0};
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    // Field 1, then skip 13 fields to reach the center.
    const char* p = text.data() + pos;
    char* next = nullptr;
    const long n = std::strtol(p, &next, 10);
    long center = 0;
    for (int i = 0; i < 13; ++i) center = std::strtol(next, &next, 10);
    ASSERT_TRUE(center == 1 || center == 2) << text.substr(pos, end - pos);
    ASSERT_EQ(n, ++counts[center]);
    pos = end + 2;
  }
  EXPECT_GT(counts[1], 0);
  EXPECT_EQ(out1, "Center=1 " + std::to_string(counts[1]) + " kyrs\nCenter=2 " +
                      std::to_string(counts[2]) + " kyrs\n");
}

// A closed stdout gets /dev/null before anything is opened, so the records
// file never becomes descriptor 1 and receives no result line; a stdout that
// fails a write is an error that says so.
TEST_F(CliTest, ResultLinesNeverLandInTheRecordsFileAndTheirFailureIsAnError) {
  const fs::path f = dir_ / "cl.txt";
  proc::Options closed;
  closed.out = proc::Stream::Closed();
  const proc::Result r = Run({"--from", "25", "--count", "1/4", "--output", f.string()}, closed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Read(f).find("Center="), std::string::npos);
  EXPECT_EQ(ExpectWholeRecords(Read(f), 25), std::vector<int>{25});

  proc::Options full;
  full.out = proc::Stream::Path("/dev/full");
  const proc::Result onFull = Run({"--from", "25", "--count", "1/4"}, full);
  EXPECT_EQ(onFull.status, 1);
  EXPECT_NE(onFull.err.find("cannot write a result line to stdout: No space left on device"),
            std::string::npos)
      << onFull.err;
}

// A run holds its file: a second run on the same output is refused before it
// touches anything, and the first goes on. A run killed outright leaves no
// lock behind.
TEST_F(CliTest, ASecondRunOnTheSameOutputIsRefused) {
  const fs::path f = dir_ / "run.txt";
  proc::Child first = Start({"--from", "13", "--to", "25", "--output", f.string()});
  ASSERT_TRUE(AwaitRecords(first, f)) << first.Err();
  struct stat before {};
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  const proc::Result second = Run({"--from", "25", "--count", "1/4", "--output", f.string()});
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("in use by another run"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
  struct stat after {};
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 143);
  ExpectWholeRecords(Read(f), 13);

  // The earlier file is moved aside before the new one is written.
  proc::Child killed = Start({"--from", "13", "--to", "25", "--output", f.string()});
  ASSERT_TRUE(AwaitRecords(killed, f, dir_ / "run.BAK")) << killed.Err();
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  fs::remove(dir_ / "run.BAK");
  const proc::Result again = Run({"--from", "25", "--count", "1/4", "--output", f.string()});
  EXPECT_EQ(again.status, 0) << again.err;
}

// A reader that goes away ends the run like SIGTERM: whole records in the
// file, a message, status 141. First the result lines' reader (| head -n 1),
// then a pipe given as --output.
TEST_F(CliTest, AReaderThatGoesAwayEndsTheRun) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const fs::path f = dir_ / "run.txt";
  proc::Options toPipe;
  toPipe.out = proc::Stream::Fd(fds[1]);
  proc::Child p = Start({"--from", "24", "--to", "25", "--count", "1/4", "--output", f.string()},
                        toPipe);
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  EXPECT_EQ(line.rfind("Center=24 ", 0), 0u) << line;
  EXPECT_EQ(p.Wait(), 141);
  EXPECT_NE(p.Err().find("its reader went away"), std::string::npos) << p.Err();
  // Center 25's line was refused: its records are written, no line after it.
  EXPECT_EQ(ExpectWholeRecords(Read(f), 24), (std::vector<int>{24, 25}));

  const fs::path fifo = dir_ / "records.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  proc::Child q = Start({"--from", "13", "--to", "13", "--output", fifo.string()});
  // Opened without waiting for the run; each read then waits for bytes.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::size_t got = 0;
  char buf[4096];
  while (got < 100000) {
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 300'000), 1) << "nothing to read";
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n <= 0) break;  // the run closed the FIFO
    got += static_cast<std::size_t>(n);
  }
  ::close(reader);
  EXPECT_GE(got, 100000u);
  EXPECT_EQ(q.Wait(), 141);
  EXPECT_NE(q.Err().find("its reader went away"), std::string::npos) << q.Err();
  EXPECT_EQ(q.Out(), "");
}

// /dev/stdout is a link; with stdout redirected to a file it names a regular
// file, which is never moved aside: the run is refused and nothing in /dev is
// renamed. Run as in the report, in a private mount namespace with a /dev of
// its own (needs root).
TEST_F(CliTest, DevStdoutLinkingToAFileIsRefusedAndDevIsLeftAlone) {
  if (::geteuid() != 0 || std::system("command -v unshare >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and unshare";
  const std::string script =
      "cd '" + dir_.string() +
      "' && mount -t tmpfs tmpfs /dev && ln -s /proc/self/fd/1 /dev/stdout && "
      "{ '" FEROLIN_CLI_PATH
      "' --from 25 --to 25 --count 1/4 --output /dev/stdout > so.txt 2> err.txt; "
      "echo \\$? > status.txt; ls -A /dev > dev.txt; }";
  const std::string command = "unshare -m sh -c \"" + script + "\"";
  if (std::system(command.c_str()) != 0 || !fs::exists(dir_ / "status.txt"))
    GTEST_SKIP() << "cannot make a private mount namespace here";
  EXPECT_EQ(Read(dir_ / "status.txt"), "1\n");
  EXPECT_EQ(Read(dir_ / "dev.txt"), "stdout\n");
  EXPECT_EQ(Read(dir_ / "so.txt"), "");
  EXPECT_NE(Read(dir_ / "err.txt").find("symbolic link"), std::string::npos)
      << Read(dir_ / "err.txt");
}

}  // namespace
