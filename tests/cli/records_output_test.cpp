// ferolin-cli's records file wherever it lives: on a disk that takes direct
// I/O, an ext4 image, a tmpfs, a ramfs that refuses direct I/O, a pipe and a
// FIFO the bytes are those of the records formatted one after another; a full
// file system or the file size limit leaves whole records and exit 1 with no
// result line for records that were not written; a stop leaves whole records;
// a FIFO without a reader, or with one that reads nothing, gives way to SIGINT
// or SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "scratch_mounts.h"
#include "square_checker.h"
#include "worker/center_search.h"
#include "worker/square_record.h"

namespace {

namespace fs = std::filesystem;

// The records of center 25 with "1/4", formatted one after another in memory.
const std::string& Center25Quarter() {
  static const std::string records = [] {
    std::string s;
    ferolin::RunControl control;
    ferolin::CenterProgress progress;
    ferolin::CenterSearcher searcher(2);
    char buf[ferolin::SquareRecordCapacity];
    searcher.Run(25, ferolin::QuarterPasses, control, progress,
                 [&](const std::uint8_t* cells, std::int32_t n) {
                   s.append(buf, ferolin::FormatSquareRecord(buf, n, cells));
                 });
    return s;
  }();
  return records;
}

// Empty when `text` is whole records of one center, numbered from 1, each a
// magic square; otherwise what is wrong.
std::string WholeRecordsFault(const std::string& text, int center) {
  if (text.empty()) return "no records";
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) return "torn last record";
  std::istringstream lines(text);
  std::string line;
  long expected = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line.back() != '\r') return "no CR LF: " + line;
    std::istringstream fields(line);
    long count = 0;
    checker::Grid g;
    fields >> count;
    for (int& v : g) fields >> v;
    if (fields.fail() || count != ++expected || g[12] != center || !checker::Fault(g).empty())
      return "bad record " + std::to_string(expected) + ": " + line;
  }
  return "";
}

class RecordsOutputTest : public ::testing::Test {
 protected:
  // ferolin-cli with stdout and stderr captured, `fd3` (if >= 0) as its
  // descriptor 3, and a file size limit (0: none).
  static proc::Child Start(std::vector<std::string> args, int fd3 = -1, rlim_t sizeLimit = 0) {
    proc::Options o;
    if (fd3 >= 0) o.fds.push_back({fd3, 3});
    o.fileSizeLimit = sizeLimit;
    return proc::Start(FEROLIN_CLI_PATH, std::move(args), o);
  }

  scratch::TestFolder folder_{"ferolin-records"};
  const fs::path dir_ = folder_.path();
};

// Reads a pipe's or FIFO's read end to its end on a thread of its own.
class Drain {
 public:
  explicit Drain(std::function<int()> open) {
    thread_ = std::thread([this, open] {
      const int fd = open();
      char buf[1 << 16];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) text_.append(buf, n);
      if (fd >= 0) ::close(fd);
    });
  }
  std::string Take() {
    thread_.join();
    return std::move(text_);
  }

 private:
  std::thread thread_;
  std::string text_;
};

TEST_F(RecordsOutputTest, SameBytesWhereverTheFileLives) {
  struct Case {
    const char* kind;  // a file system, or "pipe" (descriptor 3) or "fifo"
    const char* options;
  };
  const Case cases[] = {
      {"disk", ""},  {"ext4", "128M"}, {"tmpfs", "size=128m"},
      {"ramfs", ""}, {"pipe", ""},     {"fifo", ""},
  };
  const std::string& reference = Center25Quarter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string kind = c.kind;
    std::string out, text;
    int status = -1;
    if (kind == "pipe") {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      Drain drain([&] { return p[0]; });
      proc::Child run =
          Start({"--from", "25", "--to", "25", "--count", "1/4", "--output", "/dev/fd/3"}, p[1]);
      ::close(p[1]);
      status = run.Wait();
      text = drain.Take();
      out = run.Out();
    } else if (kind == "fifo") {
      const fs::path fifo = dir_ / "fifo";
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      proc::Child run =
          Start({"--from", "25", "--to", "25", "--count", "1/4", "--output", fifo.string()});
      Drain drain([&] { return ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); });
      status = run.Wait();
      text = drain.Take();
      out = run.Out();
      EXPECT_TRUE(fs::is_fifo(fifo));
    } else {
      const std::optional<fs::path> folder = folder_.On(kind, c.options);
      if (!folder) continue;
      const fs::path f = *folder / "run.txt";
      proc::Child run =
          Start({"--from", "25", "--to", "25", "--count", "1/4", "--output", f.string()});
      status = run.Wait();
      text = Read(f);
      out = run.Out();
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "Center=25 1091448 kyrs\n");
    EXPECT_EQ(text.size(), reference.size());
    EXPECT_TRUE(text == reference) << "not the same bytes";
  }
}

// The file ends with a whole record and is a prefix of the run's records;
// ferolin-cli says which file and why, exits 1, and prints no result line: the
// center's last records were not written. The last case fails only in the
// center's last few records, after the search is done.
TEST_F(RecordsOutputTest, FailedWriteLeavesWholeRecordsAndNoResultLine) {
  const std::string& reference = Center25Quarter();
  struct Case {
    const char* kind;
    const char* options;
    rlim_t sizeLimit;
    const char* reason;
  };
  const Case cases[] = {
      {"tmpfs", "size=64k", 0, "No space left on device"},
      {"ext4", "16M", 0, "No space left on device"},
      {"disk", "", 5'000'000, "File too large"},
      {"tmpfs", "size=128m", 3'333'333, "File too large"},
      {"disk", "", reference.size() - 100, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options + " limit " + std::to_string(c.sizeLimit));
    const std::optional<fs::path> folder = folder_.On(c.kind, c.options);
    if (!folder) continue;
    const fs::path f = *folder / ("run" + std::to_string(c.sizeLimit) + ".txt");
    proc::Child p = Start({"--from", "25", "--to", "25", "--count", "1/4", "--output", f.string()},
                          -1, c.sizeLimit);
    EXPECT_EQ(p.Wait(), 1);
    EXPECT_EQ(p.Out(), "");
    const std::string err = p.Err();
    EXPECT_NE(err.find(f.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    const std::string text = Read(f);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_TRUE(text == reference.substr(0, text.size())) << "not a prefix of the records";
    if (c.sizeLimit != 0) {
      EXPECT_GT(text.size() + ferolin::SquareRecordCapacity, c.sizeLimit);
    }
  }
}

TEST_F(RecordsOutputTest, StopInTheMiddleLeavesWholeRecords) {
  for (const char* kind : {"disk", "tmpfs", "pipe"}) {
    SCOPED_TRACE(kind);
    const std::vector<std::string> run = {"--from", "25", "--to", "25", "--count", "all"};
    std::string text;
    if (std::string(kind) == "pipe") {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      std::atomic<std::size_t> got{0};
      std::string received;
      std::thread reader([&] {
        char buf[1 << 16];
        for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) {
          received.append(buf, n);
          got += n;
        }
      });
      std::vector<std::string> args = run;
      args.insert(args.end(), {"--output", "/dev/fd/3"});
      proc::Child cli = Start(args, p[1]);
      ::close(p[1]);
      EXPECT_TRUE(proc::WaitUntilWhileRunning(cli, [&] { return got.load() >= 1'000'000; }));
      cli.Signal(SIGTERM);
      EXPECT_EQ(cli.Wait(), 143);
      EXPECT_EQ(cli.Out(), "");
      reader.join();
      ::close(p[0]);
      text = received;
    } else {
      const std::optional<fs::path> folder = folder_.On(kind, "size=512m");
      if (!folder) continue;
      const fs::path f = *folder / "run.txt";
      std::vector<std::string> args = run;
      args.insert(args.end(), {"--output", f.string()});
      proc::Child cli = Start(args);
      EXPECT_TRUE(
          proc::WaitUntilWhileRunning(cli, [&] { return proc::SizeOf(f) >= 1'000'000; }));
      cli.Signal(SIGTERM);
      EXPECT_EQ(cli.Wait(), 143);
      EXPECT_EQ(cli.Out(), "");
      text = Read(f);
    }
    EXPECT_GE(text.size(), 1'000'000u);
    EXPECT_EQ(WholeRecordsFault(text, 25), "");
  }
}

// Whether the process has blocked `sig` in its main thread, so that the
// run's own watcher takes it rather than the default action.
bool SignalBlocked(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
  return false;
}

// A FIFO nobody opens for reading, or whose reader reads nothing: the run
// waits, and SIGINT or SIGTERM ends the wait with the signal's status and no
// result line (a run that did not give way would hang the test).
TEST_F(RecordsOutputTest, StuckFifoGivesWayToAStop) {
  int fifos = 0;
  for (const bool reader : {false, true}) {
    for (const int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(reader ? "reader that reads nothing" : "no reader") + ", signal " +
                   std::to_string(sig));
      const fs::path fifo = dir_ / ("fifo" + std::to_string(fifos++));
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const int held = reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
      proc::Child p =
          Start({"--from", "25", "--to", "25", "--count", "1/4", "--output", fifo.string()});
      // Stuck for certain: with a reader that reads nothing, once the pipe is
      // full; with none, the run cannot go on at all, and the signal must only
      // reach it after the watcher took the stop signals over.
      ASSERT_TRUE(proc::WaitUntilWhileRunning(p, [&] { return SignalBlocked(p.pid(), sig); }))
          << "ended early";
      if (held >= 0) {
        const int capacity = ::fcntl(held, F_GETPIPE_SZ);
        ASSERT_TRUE(proc::WaitUntilWhileRunning(p, [&] {
          int queued = 0;
          return ::ioctl(held, FIONREAD, &queued) == 0 && queued >= capacity;
        })) << "ended before the pipe was full";
      }
      ASSERT_TRUE(p.Running()) << "ended before the signal";
      p.Signal(sig);
      EXPECT_EQ(p.Wait(), 128 + sig);
      EXPECT_EQ(p.Out(), "");
      if (held >= 0) ::close(held);
      EXPECT_TRUE(fs::is_fifo(fifo));
    }
  }
}

}  // namespace
