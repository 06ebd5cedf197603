// ferolin-cli verify on zstd-compressed records files, as a user gives them:
// a run's .zst file from a file and from a pipe gives the run's lines; a byte
// flipped inside a frame, a torn last frame, and frames that belong elsewhere
// (repeated from earlier in the file, or put out of order) each fail with
// exit 1 and one line naming the frame or the record; a plain file named
// .zst is checked as plain.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "kept_run.h"
#include "zstd_frames.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

void Write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ZstdVerify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("ferolin-zstd-verify-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    // Center 25 with "1/4": about 82 MB of records, about 20 frames.
    const KeptRun kept =
        KeepRun("center25.zst", {"--from", "25", "--to", "25", "--count", "1/4", "--quiet"});
    run_ = new Ran{fs::exists(kept.file) ? 0 : -1, kept.lines, ""};
    runFile_ = new fs::path(kept.file);
    bytes_ = new std::string(Read(kept.file));
    frames_ = new zstd_frames::Frames(zstd_frames::ReadFrames(*bytes_));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete dir_, delete run_, delete runFile_, delete bytes_, delete frames_;
  }
  void SetUp() override {
    ASSERT_EQ(run_->status, 0) << run_->err;
    ASSERT_EQ(frames_->error, "");
    ASSERT_GE(frames_->frames.size(), 4u);
  }

  static std::string Path(const std::string& name) { return (*dir_ / name).string(); }
  // The run's .zst file (kept_run.h: only read).
  static std::string RunPath() { return runFile_->string(); }

  // Runs a shell command line, with ferolin-cli as $CLI.
  static Ran Shell(std::string line) {
    for (std::size_t p; (p = line.find("$CLI")) != std::string::npos;)
      line.replace(p, 4, "'" FEROLIN_CLI_PATH "'");
    const std::string cmd = "(" + line + ") >'" + Path("out") + "' 2>'" + Path("err") + "'";
    Ran r;
    const int s = std::system(cmd.c_str());
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    r.out = Read(*dir_ / "out");
    r.err = Read(*dir_ / "err");
    return r;
  }

  // The compressed bytes of frame i.
  static std::string FrameBytes(std::size_t i) {
    const zstd_frames::Frame& f = frames_->frames[i];
    return bytes_->substr(f.offset, f.size);
  }

  static fs::path* dir_;
  static Ran* run_;
  static fs::path* runFile_;
  static std::string* bytes_;
  static zstd_frames::Frames* frames_;
};

fs::path* ZstdVerify::dir_ = nullptr;
Ran* ZstdVerify::run_ = nullptr;
fs::path* ZstdVerify::runFile_ = nullptr;
std::string* ZstdVerify::bytes_ = nullptr;
zstd_frames::Frames* ZstdVerify::frames_ = nullptr;

TEST_F(ZstdVerify, AWholeFileGivesTheRunsLinesFromAFileAndAPipe) {
  for (const std::string& line :
       {"$CLI verify " + RunPath(), "cat " + RunPath() + " | $CLI verify",
        // A pipe that hands over a byte, then the rest.
        "(head -c 1 " + RunPath() + "; sleep 0.2; tail -c +2 " + RunPath() +
            ") | $CLI verify -"}) {
    SCOPED_TRACE(line);
    const Ran v = Shell(line);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, run_->out);
    EXPECT_EQ(v.err, "");
  }
  // A plain records file is checked as plain whatever its name.
  Write(*dir_ / "plain.zst", frames_->plain);
  const Ran v = Shell("$CLI verify " + Path("plain.zst"));
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, run_->out);
}

TEST_F(ZstdVerify, DamagedTornAndMisplacedFramesFail) {
  const std::vector<zstd_frames::Frame>& f = frames_->frames;
  const std::string& whole = *bytes_;
  std::string flipped = whole;
  const std::size_t flipAt = f[2].offset + f[2].size / 2;
  flipped[flipAt] = static_cast<char>(flipped[flipAt] ^ 0x10);
  // Frame 0 again after frame 2: a frame that belongs elsewhere.
  const std::string repeated = whole.substr(0, f[3].offset) + FrameBytes(0) + whole.substr(f[3].offset);
  // Frames 2 and 3 swapped.
  const std::string swapped =
      whole.substr(0, f[2].offset) + FrameBytes(3) + FrameBytes(2) + whole.substr(f[4].offset);
  const std::size_t last = f.size() - 1;
  const std::string torn = whole.substr(0, f[last].offset + f[last].size / 2);

  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // in the stderr line
  };
  const Case cases[] = {
      {"flipped", flipped, "the zstd frame at byte offset " + std::to_string(f[2].offset) + " is damaged"},
      {"torn", torn, "the file ends inside the zstd frame at byte offset " + std::to_string(f[last].offset)},
      {"repeated", repeated,
       "byte offset " + std::to_string(f[3].plainStart) + " of the decompressed records"},
      {"swapped", swapped,
       "byte offset " + std::to_string(f[2].plainStart) + " of the decompressed records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".zst");
    Write(path, c.bytes);
    for (const std::string& line : {"$CLI verify " + path, "cat " + path + " | $CLI verify"}) {
      SCOPED_TRACE(line);
      const Ran v = Shell(line);
      EXPECT_EQ(v.status, 1);
      EXPECT_NE(v.err.find(c.expected), std::string::npos) << v.err;
      EXPECT_EQ(std::count(v.err.begin(), v.err.end(), '\n'), 1) << v.err;
    }
  }
}

// A file is read frame by frame, but a frame without its content size, or
// larger than a read buffer, is read as a stream from there on: a file whose
// first frames are the run's and whose rest is one such frame passes, and a
// byte flipped in that frame is told at that frame's offset, after the
// records before it.
TEST_F(ZstdVerify, FramesWithoutTheirSizeOrLargerThanABufferAreReadAsAStream) {
  const std::vector<zstd_frames::Frame>& f = frames_->frames;
  const std::string head = bytes_->substr(0, f[2].offset);
  const std::string rest = frames_->plain.substr(f[2].plainStart);
  ASSERT_GT(rest.size(), std::size_t{8} << 20) << "the rest must be larger than a read buffer";
  for (const bool withSize : {false, true}) {
    SCOPED_TRACE(withSize ? "one large frame with its size" : "one frame without its size");
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, withSize ? 1 : 0);
    if (withSize) ZSTD_CCtx_setPledgedSrcSize(c, rest.size());
    std::string frame(ZSTD_compressBound(rest.size()), '\0');
    ZSTD_outBuffer out{frame.data(), frame.size(), 0};
    ZSTD_inBuffer in{rest.data(), rest.size(), 0};
    ASSERT_EQ(ZSTD_compressStream2(c, &out, &in, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(c);
    frame.resize(out.pos);
    const std::string path = Path(withSize ? "large.zst" : "unsized.zst");
    Write(path, head + frame);
    Ran v = Shell("$CLI verify " + path);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, run_->out);

    std::string flipped = head + frame;
    flipped[head.size() + frame.size() / 2] ^= 0x10;
    Write(path, flipped);
    v = Shell("$CLI verify " + path);
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(
        v.err.find("the zstd frame at byte offset " + std::to_string(f[2].offset) + " is damaged"),
        std::string::npos)
        << v.err;
  }
}

}  // namespace
