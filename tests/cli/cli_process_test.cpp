// ferolin-cli as a user runs it: exit statuses, stdout, stderr and the files it
// leaves, for bad input, the backup rule, a full disk, stop signals, closed or
// failing descriptors, a reader that goes away and two runs on one file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "square_checker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Process {
  pid_t pid = -1;
  fs::path out, err;

  bool exited = false;  // it ended by exit, not killed by a signal

  // Waits for the process; returns its exit status (128 + n if killed by signal n).
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    exited = WIFEXITED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Where the child's stdout goes: a file (read back as Process::out), the
// write end of a pipe, or nowhere (closed).
struct Stdout {
  enum class Kind { File, Fd, Closed } kind = Kind::File;
  int fd = -1;
  std::string path;  // File: another path than the default one
};

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ferolin-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "elsewhere");
  }
  void TearDown() override {
    if (mounted_) ::umount2(mounted_->c_str(), MNT_DETACH);
    fs::remove_all(dir_);
  }

  // Starts ferolin-cli in `cwd` with its stdout and stderr going to files.
  Process Start(std::vector<std::string> args, const fs::path& cwd, Stdout to = {}) {
    Process p;
    p.out = to.path.empty() ? dir_ / ("stdout" + std::to_string(runs_)) : fs::path(to.path);
    p.err = dir_ / ("stderr" + std::to_string(runs_++));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (to.kind == Stdout::Kind::File)
      posix_spawn_file_actions_addopen(&fa, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else if (to.kind == Stdout::Kind::Fd)
      posix_spawn_file_actions_adddup2(&fa, to.fd, 1);
    else
      posix_spawn_file_actions_addclose(&fa, 1);
    posix_spawn_file_actions_addopen(&fa, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    args.insert(args.begin(), FEROLIN_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&p.pid, FEROLIN_CLI_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }

  int Run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr,
          Stdout to = {}) {
    Process p = Start(std::move(args), dir_, to);
    const int status = p.Wait();
    if (out && to.kind == Stdout::Kind::File) *out = Read(p.out);
    if (err) *err = Read(p.err);
    return status;
  }

  static void WaitForBytes(const fs::path& f) {
    for (int i = 0; i < 600 && !(fs::exists(f) && fs::file_size(f) > 0); ++i)
      std::this_thread::sleep_for(100ms);
  }

  fs::path dir_;
  int runs_ = 0;
  std::optional<fs::path> mounted_;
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
    std::string out, err;
    EXPECT_EQ(Run(args, &out, &err), 2) << c.args[0];
    EXPECT_EQ(out, "") << c.args[0];
    EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(Read(f), "earlier squares");
  EXPECT_FALSE(fs::exists(dir_ / "kept.BAK"));

  // An output name that is empty or looks like an option starts nothing.
  for (const char* name : {"", "--quiet"}) {
    std::string err;
    EXPECT_EQ(Run({"--from", "25", "--output", name, "--count", "1/4"}, nullptr, &err), 2) << name;
    EXPECT_NE(err.find("--output"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir_ / "--quiet"));
  }
}

TEST_F(CliTest, ExistingBackupKeepsTheFileAndNothingIsSearched) {
  const fs::path f = dir_ / "elsewhere" / "run.txt";
  std::ofstream(f) << "second";
  std::ofstream(dir_ / "elsewhere" / "run.BAK") << "first";
  std::string out, err;
  EXPECT_EQ(Run({"--from", "13", "--to", "13", "--output", f.string()}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(f.string()), std::string::npos) << err;
  EXPECT_NE(err.find("File exists"), std::string::npos) << err;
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
    Process p = Start({"--from", "13", "--to", "25", "--output", f.string()}, dir_);
    for (int i = 0; i < 100 && !fs::exists(dir_ / "elsewhere" / "run.BAK"); ++i)
      std::this_thread::sleep_for(50ms);
    WaitForBytes(f);
    ASSERT_GT(fs::file_size(f), 0u) << "no records written in time";
    ::kill(p.pid, sig);
    EXPECT_EQ(p.Wait(), 128 + sig);
    EXPECT_TRUE(p.exited) << "killed by the signal, records found since the last write lost";
    EXPECT_EQ(Read(dir_ / "elsewhere" / "run.BAK"), "earlier");
    EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
    EXPECT_EQ(Read(p.out), "");

    EXPECT_EQ(ExpectWholeRecords(Read(f), 13), std::vector<int>{13});
  }
}

TEST_F(CliTest, FullDiskIsAnErrorNamingTheFile) {
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  mounted_ = mnt;
  const fs::path f = mnt / "squares.txt";
  std::string out, err;
  EXPECT_EQ(Run({"--from", "13", "--to", "13", "--output", f.string()}, &out, &err), 1);
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(f.string()), std::string::npos) << err;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
}

// A finished run: one line per center on stdout, one record per square found,
// numbered from 1 within each center, and the same bytes on one or two threads.
TEST_F(CliTest, CompleteRunGivesOneLinePerCenterAndTheSameBytesOnAnyThreadCount) {
  std::string out1, out2, err;
  const fs::path f1 = dir_ / "one.txt", f2 = dir_ / "two.txt";
  ASSERT_EQ(
      Run({"--from", "1", "--to", "2", "--count", "1/4", "--threads", "1", "--output", f1.string()},
          &out1, &err),
      0)
      << err;
  ASSERT_EQ(
      Run({"--from", "1", "--to", "2", "--count", "1/4", "--threads", "2", "--output", f2.string()},
          &out2, &err),
      0)
      << err;
  EXPECT_EQ(err, "");  // not a terminal: no progress line
  EXPECT_EQ(out1, out2);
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
  std::string err;
  Stdout closed;
  closed.kind = Stdout::Kind::Closed;
  EXPECT_EQ(Run({"--from", "25", "--count", "1/4", "--output", f.string()}, nullptr, &err, closed),
            0)
      << err;
  EXPECT_EQ(Read(f).find("Center="), std::string::npos);
  EXPECT_EQ(ExpectWholeRecords(Read(f), 25), std::vector<int>{25});

  Stdout full;
  full.path = "/dev/full";
  EXPECT_EQ(Run({"--from", "25", "--count", "1/4"}, nullptr, &err, full), 1);
  EXPECT_NE(err.find("cannot write a result line to stdout: No space left on device"),
            std::string::npos)
      << err;
}

// A run holds its file: a second run on the same output is refused before it
// touches anything, and the first goes on. A run killed outright leaves no
// lock behind.
TEST_F(CliTest, ASecondRunOnTheSameOutputIsRefused) {
  const fs::path f = dir_ / "run.txt";
  Process first = Start({"--from", "13", "--to", "25", "--output", f.string()}, dir_);
  WaitForBytes(f);
  struct stat before {};
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  std::string out, err;
  EXPECT_EQ(Run({"--from", "25", "--count", "1/4", "--output", f.string()}, &out, &err), 1);
  EXPECT_NE(err.find("in use by another run"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  struct stat after {};
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_FALSE(fs::exists(dir_ / "run.BAK"));
  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(first.Wait(), 143);
  ExpectWholeRecords(Read(f), 13);

  Process killed = Start({"--from", "13", "--to", "25", "--output", f.string()}, dir_);
  for (int i = 0; i < 200 && !fs::exists(dir_ / "run.BAK"); ++i) std::this_thread::sleep_for(50ms);
  WaitForBytes(f);
  ::kill(killed.pid, SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  fs::remove(dir_ / "run.BAK");
  EXPECT_EQ(Run({"--from", "25", "--count", "1/4", "--output", f.string()}, nullptr, &err), 0)
      << err;
}

// A reader that goes away ends the run like SIGTERM: whole records in the
// file, a message, status 141. First the result lines' reader (| head -n 1),
// then a pipe given as --output.
TEST_F(CliTest, AReaderThatGoesAwayEndsTheRun) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const fs::path f = dir_ / "run.txt";
  Stdout toPipe;
  toPipe.kind = Stdout::Kind::Fd;
  toPipe.fd = fds[1];
  Process p =
      Start({"--from", "24", "--to", "25", "--count", "1/4", "--output", f.string()}, dir_, toPipe);
  ::close(fds[1]);
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  EXPECT_EQ(line.rfind("Center=24 ", 0), 0u) << line;
  EXPECT_EQ(p.Wait(), 141);
  EXPECT_NE(Read(p.err).find("its reader went away"), std::string::npos) << Read(p.err);
  // Center 25's line was refused: its records are written, no line after it.
  EXPECT_EQ(ExpectWholeRecords(Read(f), 24), (std::vector<int>{24, 25}));

  const fs::path fifo = dir_ / "records.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Process q = Start({"--from", "13", "--to", "13", "--output", fifo.string()}, dir_);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::size_t got = 0;
  char buf[4096];
  for (int i = 0; i < 6000 && got < 100000; ++i) {
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else
      std::this_thread::sleep_for(10ms);
  }
  ::close(reader);
  EXPECT_GE(got, 100000u);
  EXPECT_EQ(q.Wait(), 141);
  EXPECT_NE(Read(q.err).find("its reader went away"), std::string::npos) << Read(q.err);
  EXPECT_EQ(Read(q.out), "");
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
