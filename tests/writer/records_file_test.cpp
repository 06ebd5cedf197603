// RecordsFile wherever the file lives: the bytes are those of ordinary writes,
// each Commit() leaves exactly what was appended in the file, a failed write
// leaves whole records, and a stuck pipe or a FIFO without a reader gives way
// to the stop token.
#include "platform/records_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "file_text.h"
#include "scratch_mounts.h"
#include "worker/square_record.h"

namespace ferolin::platform {
namespace {

namespace fs = std::filesystem;
using Mode = RecordsFile::Mode;

// Record n: a valid record shape whose length varies with n (70 to 79 bytes).
std::size_t FormatTestRecord(char* out, std::int32_t n) {
  std::int32_t cells[25];
  for (int i = 0; i < 25; ++i) cells[i] = (n * 7 + i * 3) % 25 + 1;
  return FormatSquareRecord(out, n * 37 % 100000, cells);
}

std::string Reference(std::int32_t records) {
  std::string s;
  char buf[SquareRecordCapacity];
  for (std::int32_t n = 1; n <= records; ++n) s.append(buf, FormatTestRecord(buf, n));
  return s;
}

bool AppendTestRecord(RecordsFile& w, std::int32_t n) {
  return w.Append(SquareRecordCapacity, [n](char* out) { return FormatTestRecord(out, n); });
}

// Bytes of `p` held in the page cache.
std::size_t CachedBytes(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  struct stat st {};
  ::fstat(fd, &st);
  std::size_t cached = 0;
  if (st.st_size > 0) {
    void* map = ::mmap(nullptr, st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> in((st.st_size + page - 1) / page);
    if (map != MAP_FAILED && ::mincore(map, st.st_size, in.data()) == 0)
      for (unsigned char c : in) cached += (c & 1) ? page : 0;
    if (map != MAP_FAILED) ::munmap(map, st.st_size);
  }
  ::close(fd);
  return cached;
}

class RecordsFileTest : public ::testing::Test {
 protected:
  scratch::TestFolder folder_{"ferolin-writer"};
  const fs::path dir_ = folder_.path();
};

// Small buffers, so that records cross buffers often, and commits at uneven
// points, so that tails are written and rewritten: after every commit the file
// holds exactly the records appended so far, and at the end the same bytes as
// the records formatted one after another.
TEST_F(RecordsFileTest, SameBytesAsOrdinaryWritesWhereverTheFileLives) {
  struct Case {
    const char* kind;
    const char* options;
    Mode mode;
    const char* before;  // already in the file, which is written on from its end
  };
  const Case cases[] = {
      {"disk", "", Mode::kDirect, ""},    {"disk", "", Mode::kBuffered, "unaligned start\n"},
      {"ext4", "16M", Mode::kDirect, ""}, {"tmpfs", "size=16m", Mode::kBuffered, ""},
      {"ramfs", "", Mode::kBuffered, ""},
  };
  constexpr std::int32_t kRecords = 60000;  // about 4.5 MB
  const std::string reference = Reference(kRecords);
  const std::int32_t commitAfter[] = {1, 2, 55, 56, 57, 1000, 1001, 29999, 30000, 45678};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (*c.before ? " with text before" : ""));
    const std::optional<fs::path> folder = folder_.On(c.kind, c.options);
    if (!folder) continue;
    const fs::path f = *folder / (std::string("records") + (*c.before ? "-before" : ""));
    const std::string before = c.before;
    std::ofstream(f, std::ios::binary) << before;
    const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);
    RecordsFileOptions o;
    o.bufferBytes = 8192;
    o.buffers = 3;
    RecordsFile w(fd, nullptr, o);
    EXPECT_EQ(w.mode(), c.mode);
    std::size_t appended = 0;
    const std::int32_t* next = std::begin(commitAfter);
    char buf[SquareRecordCapacity];
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      ASSERT_TRUE(AppendTestRecord(w, n));
      appended += FormatTestRecord(buf, n);
      if (next != std::end(commitAfter) && *next == n) {
        ++next;
        ASSERT_EQ(w.Commit(), 0);
        ASSERT_EQ(w.bytesWritten(), appended);
        ASSERT_TRUE(Read(f) == before + reference.substr(0, appended)) << "after record " << n;
      }
    }
    EXPECT_EQ(w.mode(), c.mode);
    ASSERT_EQ(w.Close(), 0);
    EXPECT_TRUE(Read(f) == before + reference);
  }
}

// On a disk the records do not stay in the page cache, written directly or
// (from an unaligned start) through it.
TEST_F(RecordsFileTest, RecordsLeaveNoCopyInThePageCache) {
  for (const char* before : {"", "unaligned start\n"}) {
    SCOPED_TRACE(before);
    const fs::path f = dir_ / (std::string("records") + (*before ? "-before" : ""));
    std::ofstream(f, std::ios::binary) << before;
    const int fd = ::open(f.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_END);
    RecordsFile w(fd, nullptr);
    for (std::int32_t n = 1; n <= 300000; ++n) {  // 22 MB
      ASSERT_TRUE(AppendTestRecord(w, n));
      if (n == 150000) {
        ASSERT_EQ(w.Commit(), 0);
      }
    }
    ASSERT_EQ(w.Close(), 0);
    EXPECT_GT(fs::file_size(f), 20'000'000u);
    EXPECT_LE(CachedBytes(f), 64u * 1024);
  }
}

// A pipe gets the records as they are, in order, with the writer's buffers.
TEST_F(RecordsFileTest, PipeGetsTheSameBytes) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) got.append(buf, n);
  });
  constexpr std::int32_t kRecords = 50000;
  {
    RecordsFileOptions o;
    o.bufferBytes = 8192;
    RecordsFile w(p[1], nullptr, o);
    EXPECT_EQ(w.mode(), Mode::kStream);
    for (std::int32_t n = 1; n <= kRecords; ++n) {
      ASSERT_TRUE(AppendTestRecord(w, n));
      if (n == 777) {
        ASSERT_EQ(w.Commit(), 0);
      }
    }
    EXPECT_EQ(w.Close(), 0);
  }
  reader.join();
  ::close(p[0]);
  EXPECT_TRUE(got == Reference(kRecords));
}

// A full file system or the file size limit: the first failure is kept and
// reported, and the file is cut back to the last whole record written, which
// is every record but the few that did not fit.
TEST_F(RecordsFileTest, FailedWriteLeavesWholeRecords) {
  struct Case {
    const char* kind;
    const char* options;
    rlim_t sizeLimit;  // 0: none
    int error;
  };
  const Case cases[] = {
      {"tmpfs", "size=64k", 0, ENOSPC},        {"ext4", "8M", 0, ENOSPC},
      {"disk", "", 3'000'000, EFBIG},  // not a multiple of the direct I/O alignment
      {"disk", "", 2'097'152, EFBIG},  // a multiple of it
      {"tmpfs", "size=16m", 1'000'001, EFBIG},
  };
  constexpr std::int32_t kRecords = 200000;  // 15 MB, more than any of them takes
  const std::string reference = Reference(kRecords);
  // Over the limit, a write fails with EFBIG instead of the signal ending the process.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.options + " limit " + std::to_string(c.sizeLimit));
    const std::optional<fs::path> folder = folder_.On(c.kind, c.options);
    if (!folder) continue;
    const fs::path f = *folder / ("records-" + std::to_string(c.sizeLimit));
    const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (c.sizeLimit != 0) {
      rlimit limit = saved;
      limit.rlim_cur = c.sizeLimit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    RecordsFileOptions o;
    o.bufferBytes = 256 * 1024;
    RecordsFile w(fd, nullptr, o);
    std::int32_t n = 1;
    while (n <= kRecords && AppendTestRecord(w, n)) ++n;
    const int error = w.Close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_LE(n, kRecords) << "every record taken";
    EXPECT_EQ(error, c.error) << SystemReason(error);
    const std::string text = Read(f);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_TRUE(text == reference.substr(0, text.size())) << "not a prefix of the records";
    if (c.sizeLimit != 0) {
      EXPECT_GT(text.size() + SquareRecordCapacity, c.sizeLimit);
    }
  }
  ::sigaction(SIGXFSZ, &old, nullptr);
}

// A reader that holds the pipe open but reads nothing: the writer waits in
// short polls, and once the stop token says stop, Append gives up waiting for
// a buffer and Close for the pipe (a writer that did not would hang the test).
TEST_F(RecordsFileTest, StuckPipeGivesWayToTheStopToken) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // Full before the writer starts: nothing it is given can leave.
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (::write(p[1], block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);
  // The emitter asks the stop token only while it waits for a free buffer.
  static thread_local bool inEmitter = false;
  std::atomic<bool> stop{false}, emitterWaits{false};
  RecordsFileOptions o;
  o.bufferBytes = 65536;
  o.buffers = 2;
  RecordsFile w(
      p[1],
      [&] {
        if (inEmitter) {
          emitterWaits = true;
          emitterWaits.notify_one();
        }
        return stop.load();
      },
      o);
  std::atomic<bool> appending{true};
  std::atomic<std::int32_t> appended{0};
  std::thread emitter([&] {
    inEmitter = true;
    std::int32_t n = 1;
    while (AppendTestRecord(w, n)) appended = n++;
    appending = false;
  });
  // The writer's buffer and the emitter's fill, then the emitter waits: at
  // least one whole buffer is taken before that, and never more than both.
  emitterWaits.wait(false);
  const std::int32_t oneBuffer = static_cast<std::int32_t>(o.bufferBytes / SquareRecordCapacity);
  EXPECT_GE(appended.load(), oneBuffer);
  EXPECT_TRUE(appending.load());
  stop = true;
  emitter.join();
  EXPECT_LT(appended.load(), 10000) << "more taken than the buffers hold";
  EXPECT_EQ(w.Close(), ECANCELED);
  ::close(p[0]);
}

// A reader that has not started reading, and a stop while the emitter waits
// for a buffer: the records after that are dropped, but what was handed over
// reaches the reader, once it reads, and ends with a whole record, the one
// that crossed the end of the last buffer.
TEST_F(RecordsFileTest, StopWhileWaitingForABufferLeavesWholeRecords) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  std::string got;
  std::atomic<bool> reading{false};
  std::atomic<std::size_t> received{0};
  std::thread reader([&] {
    reading.wait(false);
    char buf[16384];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) {
      got.append(buf, n);
      received += static_cast<std::size_t>(n);
      received.notify_all();
    }
  });
  // Asked by the emitter (this thread) only while it waits for a free buffer:
  // then the reader starts, and once the writer has written again (more than
  // the pipe holds has been read), the stop comes.
  const std::thread::id emitter = std::this_thread::get_id();
  const std::size_t pipeBytes = static_cast<std::size_t>(::fcntl(p[1], F_GETPIPE_SZ));
  std::atomic<bool> stop{false};
  RecordsFileOptions o;
  o.bufferBytes = 256 * 1024;
  o.buffers = 2;
  RecordsFile w(
      p[1],
      [&] {
        if (std::this_thread::get_id() == emitter && !stop.load()) {
          reading = true;
          reading.notify_one();
          for (std::size_t r; (r = received.load()) <= pipeBytes;) received.wait(r);
          stop = true;
        }
        return stop.load();
      },
      o);
  std::int32_t n = 1;
  for (; n <= 1000000 && AppendTestRecord(w, n); ++n) {
  }
  EXPECT_TRUE(stop.load()) << "the emitter never waited for a buffer";
  EXPECT_LT(n, 1000000) << "nothing dropped after the stop";
  EXPECT_EQ(w.Close(), ECANCELED);
  reader.join();
  ::close(p[0]);
  ASSERT_GT(got.size(), 0u);
  EXPECT_EQ(got.back(), '\n');
  EXPECT_TRUE(got == Reference(n).substr(0, got.size())) << "not a prefix of the records";
}

// A FIFO without a reader: the open waits (it is retried) until a reader comes,
// or gives up once the stop token says stop.
TEST_F(RecordsFileTest, FifoOpenWaitsForAReaderOrTheStop) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The token is asked between tries: the third time it says stop.
  int asked = 0;
  OpenedFile none = OpenRecordsOutput(fifo.string(), [&] { return ++asked == 3; });
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(asked, 3) << "gave up before the stop, or went on after it";
  EXPECT_NE(none.error.find("reader"), std::string::npos) << none.error;

  // A reader that comes once the open is waiting for one.
  std::string got;
  std::atomic<bool> waiting{false};
  std::thread reader([&] {
    waiting.wait(false);
    std::ifstream in(fifo, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    got = ss.str();
  });
  OpenedFile opened = OpenRecordsOutput(fifo.string(), [&] {
    waiting = true;
    waiting.notify_one();
    return false;
  });
  ASSERT_TRUE(opened.ok()) << opened.error;
  {
    RecordsFile w(opened.fd, nullptr);
    for (std::int32_t n = 1; n <= 1000; ++n) ASSERT_TRUE(AppendTestRecord(w, n));
    EXPECT_EQ(w.Close(), 0);
  }
  reader.join();
  EXPECT_TRUE(got == Reference(1000));
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced or moved aside";
}

}  // namespace
}  // namespace ferolin::platform
