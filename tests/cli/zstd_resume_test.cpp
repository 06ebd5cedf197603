// ferolin-cli --resume on a .zst records file: a two-center run stopped by
// Ctrl-C, kill -9 or a full disk, and files with a torn, zeroed or damaged
// last frame, are continued to a file whose decompressed bytes and result
// lines are an uninterrupted run's; a damaged frame with sound frames after
// it is refused (status 2) and the file left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "file_text.h"
#include "zstd_frames.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Process {
  pid_t pid = -1;
  fs::path out, err;
  int Wait() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Two whole centers: 185 MB of records, about 44 MB compressed.
const std::vector<std::string> kRun = {"--from", "1", "--to", "2", "--count", "1/4", "--quiet"};

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ZstdResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("ferolin-zstd-resume-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Process plain = Start(kRun, {"--output", (dir_ / "reference.txt").string()});
    ASSERT_EQ(plain.Wait(), 0) << Read(plain.err);
    lines_ = Read(plain.out);
    plain_ = Read(dir_ / "reference.txt");
    fs::remove(dir_ / "reference.txt");
    Process z = Start(kRun, {"--output", (dir_ / "reference.zst").string()});
    ASSERT_EQ(z.Wait(), 0) << Read(z.err);
    zstd_ = Read(dir_ / "reference.zst");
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
  void TearDown() override {
    if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
  }

  static Process Start(std::vector<std::string> args, const std::vector<std::string>& more) {
    static int runs = 0;
    args.insert(args.end(), more.begin(), more.end());
    Process p;
    p.out = dir_ / ("stdout" + std::to_string(runs));
    p.err = dir_ / ("stderr" + std::to_string(runs++));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    args.insert(args.begin(), FEROLIN_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    return p;
  }

  // Resumes the run in `f`; expects a whole run's lines and decompressed bytes,
  // a file that verify passes, and no backup made.
  void ResumeAndCompare(const fs::path& f) {
    Process p = Start(kRun, {"--output", f.string(), "--resume"});
    ASSERT_EQ(p.Wait(), 0) << Read(p.err);
    EXPECT_EQ(Read(p.out), lines_);
    const zstd_frames::Frames frames = zstd_frames::ReadFrames(Read(f));
    EXPECT_EQ(frames.error, "");
    EXPECT_TRUE(frames.plain == plain_) << "resumed file differs from an uninterrupted run's";
    EXPECT_FALSE(fs::exists(f.parent_path() / (f.stem().string() + ".BAK")));
    Process v = Start({"verify", f.string()}, {});
    EXPECT_EQ(v.Wait(), 0) << Read(v.err);
  }

  static void WaitForSize(const fs::path& f, std::uintmax_t bytes) {
    for (int i = 0; i < 1200; ++i) {
      std::error_code ec;
      if (fs::file_size(f, ec) >= bytes && !ec) return;
      std::this_thread::sleep_for(50ms);
    }
  }

  static fs::path dir_;
  static std::string lines_, plain_, zstd_;
  static std::size_t center1Compressed_;
  std::string mounted_;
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
    Process p = Start(kRun, {"--output", f.string()});
    WaitForSize(f, c.after);
    ::kill(p.pid, c.signal);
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
  const fs::path mnt = dir_ / "small";
  fs::create_directories(mnt);
  const std::string size = "size=" + std::to_string(center1Compressed_ + (4u << 20));
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, size.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
  mounted_ = mnt.string();
  const fs::path f = mnt / "run.zst";
  Process p = Start(kRun, {"--output", f.string()});
  ASSERT_EQ(p.Wait(), 1);
  EXPECT_NE(Read(p.err).find("No space left on device"), std::string::npos) << Read(p.err);
  const zstd_frames::Frames left = zstd_frames::ReadFrames(Read(f));
  EXPECT_EQ(left.error, "");
  ASSERT_GT(left.wholeBytes, center1Compressed_);
  ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT, "size=200m"), 0);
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
  Process r = Start(kRun, {"--output", p.string(), "--resume"});
  EXPECT_EQ(r.Wait(), 2);
  EXPECT_NE(Read(r.err).find("truncate -s " + std::to_string(frame.offset)), std::string::npos)
      << Read(r.err);
  EXPECT_TRUE(Read(p) == refused);
}

}  // namespace
