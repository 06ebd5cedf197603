// ferolin-cli --resume on a .zst records file: a two-center run stopped by
// Ctrl-C, kill -9 or a full disk, and files with a torn, zeroed or damaged
// last frame, are continued to a file whose decompressed bytes and result
// lines are an uninterrupted run's; a damaged frame with sound frames after
// it is refused (status 2) and the file left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "stop_message.h"
#include "scratch_mounts.h"
#include "two_center_run.h"
#include "zstd_frames.h"

namespace {

namespace fs = std::filesystem;

// The run is two_center_run.h's kRun: 185 MB of records, about 44 MB compressed.

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ZstdResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("ferolin-zstd-resume-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const KeptRun plain = KeepRun("reference.txt", kRun);
    lines_ = plain.lines;
    plain_ = Read(plain.file);
    zstd_ = Read(KeepRun("reference.zst", kRun).file);
    // Where center 2 begins, in the compressed file (a frame ends there).
    const zstd_frames::Frames f = zstd_frames::ReadFrames(zstd_);
    const std::size_t center2 = plain_.find("\n1 ", plain_.size() / 4) + 1;
    for (const zstd_frames::Frame& frame : f.frames)
      if (frame.plainStart == center2) center1Compressed_ = frame.offset;
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    ASSERT_NE(lines_.find("Center=2 "), std::string::npos);
    ASSERT_GT(center1Compressed_, 8u << 20);
  }
  static proc::Child Start(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return proc::Start(FEROLIN_CLI_PATH, std::move(args));
  }

  // Resumes the run in `f`; expects a whole run's lines and decompressed bytes,
  // a file that verify passes, and no backup made.
  void ResumeAndCompare(const fs::path& f) {
    proc::Child p = Start(kRun, {"--output", f.string(), "--resume"});
    ASSERT_EQ(p.Wait(), 0) << p.Err();
    EXPECT_EQ(p.Out(), lines_);
    const zstd_frames::Frames frames = zstd_frames::ReadFrames(Read(f));
    EXPECT_EQ(frames.error, "");
    EXPECT_TRUE(frames.plain == plain_) << "resumed file differs from an uninterrupted run's";
    EXPECT_FALSE(fs::exists(f.parent_path() / (f.stem().string() + ".BAK")));
    proc::Child v = Start({"verify", f.string()}, {});
    EXPECT_EQ(v.Wait(), 0) << v.Err();
  }

  static fs::path dir_;
  static std::string lines_, plain_, zstd_;
  static std::size_t center1Compressed_;
};

fs::path ZstdResume::dir_;
std::string ZstdResume::lines_, ZstdResume::plain_, ZstdResume::zstd_;
std::size_t ZstdResume::center1Compressed_ = 0;

TEST_F(ZstdResume, AfterASignal) {
  struct Case {
    int signal;
    std::uintmax_t after;  // compressed bytes written before the signal is sent
    int status;
  };
  const Case cases[] = {
      {SIGINT, 4u << 20, 130},
      {SIGKILL, center1Compressed_ + (4u << 20), 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const fs::path f = dir_ / ("signal" + std::to_string(c.signal) + ".zst");
    proc::Child p = Start(kRun, {"--output", f.string()});
    ASSERT_TRUE(proc::WaitUntilWhileRunning(p, [&] { return proc::SizeOf(f) >= c.after; }))
        << "the run ended before it wrote " << c.after << " bytes";
    p.Signal(c.signal);
    ASSERT_EQ(p.Wait(), c.status);
    const std::string left = Read(f);
    ASSERT_LT(left.size(), zstd_.size()) << "the run ended before the signal";
    // A stop leaves whole frames only.
    if (c.signal == SIGINT) {
      EXPECT_EQ(zstd_frames::ReadFrames(left).error, "");
    }
    ResumeAndCompare(f);
    fs::remove(f);
  }
}

// The disk fills in center 2: the file is cut back to its last whole frame;
// once there is room again the run goes on.
TEST_F(ZstdResume, AfterAFullDisk) {
  scratch::Mount small(dir_ / "small", "tmpfs",
                       "size=" + std::to_string(center1Compressed_ + (4u << 20)));
  if (!small.ok()) GTEST_SKIP() << small.error;
  const fs::path f = small.path() / "run.zst";
  proc::Child p = Start(kRun, {"--output", f.string()});
  ASSERT_EQ(p.Wait(), 1);
  EXPECT_NE(p.Err().find("No space left on device"), std::string::npos) << p.Err();
  const zstd_frames::Frames left = zstd_frames::ReadFrames(Read(f));
  EXPECT_EQ(left.error, "");
  ASSERT_GT(left.wholeBytes, center1Compressed_);
  // It says how many records of center 2 the file holds: fewer than were made.
  ExpectItNamesTheLastRecord(p.Err(), left.plain);
  ASSERT_TRUE(small.Remount("size=200m"));
  ResumeAndCompare(f);
}

// What a crash leaves after the frames (a torn frame, zero bytes, a last frame
// whose bytes were not all written) is cut; a damaged frame with sound frames
// after it is refused and the file left as it was.
TEST_F(ZstdResume, TornAndDamagedFrames) {
  const zstd_frames::Frames f = zstd_frames::ReadFrames(zstd_);
  ASSERT_EQ(f.error, "");
  std::size_t k = 0;  // a frame in center 2, with at least two after it
  while (k + 3 < f.frames.size() && f.frames[k].offset <= center1Compressed_ + (2u << 20)) ++k;
  ASSERT_LT(k + 2, f.frames.size());
  const zstd_frames::Frame& frame = f.frames[k];
  const std::string upTo = zstd_.substr(0, frame.offset);
  std::string damaged = zstd_.substr(0, frame.offset + frame.size);
  damaged[frame.offset + frame.size / 2] ^= 0x01;
  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {
      {"a torn frame", zstd_.substr(0, frame.offset + frame.size / 3)},
      {"a torn frame header", zstd_.substr(0, frame.offset + 5)},
      {"zero bytes", upTo + std::string(70000, '\0')},
      {"a damaged last frame", damaged},
      {"a torn first frame", zstd_.substr(0, f.frames[0].size / 2)},
      {"the whole run", zstd_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir_ / "tail.zst";
    fs::remove(p);
    Write(p, c.bytes);
    ResumeAndCompare(p);
  }

  // Sound frames after the damaged one: refused, nothing changed.
  const fs::path p = dir_ / "damaged.zst";
  std::string refused = zstd_;
  refused[frame.offset + frame.size / 2] ^= 0x01;
  refused.resize(f.frames[k + 2].offset);
  Write(p, refused);
  proc::Child r = Start(kRun, {"--output", p.string(), "--resume"});
  EXPECT_EQ(r.Wait(), 2);
  EXPECT_NE(r.Err().find("truncate -s " + std::to_string(frame.offset)), std::string::npos)
      << r.Err();
  EXPECT_TRUE(Read(p) == refused);
}

}  // namespace
