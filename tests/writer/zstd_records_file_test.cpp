// RecordsFile writing zstd frames: to a regular file (also one continued from
// an offset) and to a pipe, the frames decompress to the records appended, end
// at every Commit() and at records' ends, and a failed write leaves whole
// frames only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "file_text.h"
#include "platform/records_file.h"
#include "worker/square_record.h"
#include "zstd_frames.h"

namespace ferolin::platform {
namespace {

namespace fs = std::filesystem;

std::size_t FormatTestRecord(char* out, std::int32_t n) {
  std::int32_t cells[25];
  for (int i = 0; i < 25; ++i) cells[i] = (n * 7 + i * 3) % 25 + 1;
  return FormatSquareRecord(out, n * 37 % 100000, cells);
}

RecordsFileOptions Compressed(int threads = 0) {
  RecordsFileOptions o;
  o.bufferBytes = std::size_t{1} << 20;
  o.compress = true;
  o.compressThreads = threads;
  return o;
}

// Appends records 1..n, committing after each record in `commits`; returns the
// plain bytes and, in `ends`, the plain offsets where each commit was.
std::string AppendAll(RecordsFile& w, std::int32_t n, const std::set<std::int32_t>& commits,
                      std::set<std::size_t>* ends) {
  std::string plain;
  char buf[SquareRecordCapacity];
  for (std::int32_t i = 1; i <= n; ++i) {
    EXPECT_TRUE(w.Append(SquareRecordCapacity, [i](char* out) { return FormatTestRecord(out, i); }));
    plain.append(buf, FormatTestRecord(buf, i));
    if (commits.count(i)) {
      EXPECT_EQ(w.Commit(), 0);
      ends->insert(plain.size());
    }
  }
  return plain;
}

class ZstdRecordsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ferolin-zstd-writer-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ZstdRecordsFile, FramesHoldTheRecordsAndEndAtEveryCommit) {
  const std::set<std::int32_t> commits = {1, 777, 20000, 20001, 90000};
  // Frames compressed by one thread, and by several at once that must still
  // write them in order.
  for (const auto& [pipe, threads] : {std::pair{false, 1}, {false, 4}, {true, 1}, {true, 4}}) {
    SCOPED_TRACE(std::string(pipe ? "pipe, " : "file, ") + std::to_string(threads) + " threads");
    const fs::path path = dir_ / "r.zst";
    // A file continued after bytes already there: the frames start at its offset.
    const std::string before = zstd_frames::CompressFrame("1 earlier frame\r\n");
    std::string got;
    std::thread reader;
    int fd = -1;
    if (pipe) {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
      fd = p[1];
      reader = std::thread([&got, in = p[0]] {
        char b[1 << 16];
        for (ssize_t n; (n = ::read(in, b, sizeof b)) > 0;) got.append(b, static_cast<std::size_t>(n));
        ::close(in);
      });
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    }
    std::set<std::size_t> ends;
    std::string plain;
    std::uint64_t written = 0;
    {
      RecordsFile w(fd, nullptr, Compressed(threads));
      EXPECT_TRUE(w.compressed());
      plain = AppendAll(w, 100000, commits, &ends);
      ASSERT_EQ(w.Close(), 0);
      written = w.bytesWritten();
    }
    if (pipe) {
      reader.join();  // the reader has all once the writer's end is closed
      EXPECT_EQ(written, got.size());
    } else {
      EXPECT_EQ(written + before.size(), fs::file_size(path));
      got = Read(path);
      ASSERT_EQ(got.compare(0, before.size(), before), 0);
      got.erase(0, before.size());
    }
    const zstd_frames::Frames f = zstd_frames::ReadFrames(got);
    EXPECT_EQ(f.error, "");
    EXPECT_TRUE(f.plain == plain) << f.plain.size() << " of " << plain.size() << " bytes";
    std::set<std::size_t> frameEnds;
    for (const zstd_frames::Frame& frame : f.frames) {
      EXPECT_EQ(f.plain[frame.plainStart + frame.plainSize - 1], '\n');
      EXPECT_LE(frame.plainSize, (std::size_t{1} << 20) + RecordsFile::MaxRecordBytes);
      frameEnds.insert(frame.plainStart + frame.plainSize);
    }
    for (std::size_t end : ends) EXPECT_TRUE(frameEnds.count(end)) << end;
    EXPECT_GT(f.frames.size(), ends.size());  // frames also between the commits
  }
}

// Writes records 1..n to `path` compressed; the first error (Close()).
int WriteCompressed(const fs::path& path, std::int32_t n) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  RecordsFile w(fd, nullptr, Compressed());
  for (std::int32_t i = 1; i <= n; ++i)
    if (!w.Append(SquareRecordCapacity, [i](char* out) { return FormatTestRecord(out, i); })) break;
  return w.Close();
}

TEST_F(ZstdRecordsFile, AFailedWriteLeavesWholeFrames) {
  const fs::path whole = dir_ / "whole.zst", limited = dir_ / "limited.zst";
  ASSERT_EQ(WriteCompressed(whole, 400000), 0);
  const zstd_frames::Frames all = zstd_frames::ReadFrames(Read(whole));
  ASSERT_GE(all.frames.size(), 4u);
  // The file size limit stops the writes part way through a frame.
  const zstd_frames::Frame& cut = all.frames[all.frames.size() / 2];
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = cut.offset + cut.size / 2;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int error = WriteCompressed(limited, 400000);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(error, EFBIG);
  const std::string bytes = Read(limited);
  EXPECT_EQ(bytes.size(), cut.offset);
  const zstd_frames::Frames f = zstd_frames::ReadFrames(bytes);
  EXPECT_EQ(f.error, "");
  EXPECT_EQ(f.wholeBytes, bytes.size());
  EXPECT_TRUE(f.plain == all.plain.substr(0, cut.plainStart));
}

}  // namespace
}  // namespace ferolin::platform
