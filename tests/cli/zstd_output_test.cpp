// ferolin-cli --output FILE.zst: a zstd stream whose decompressed bytes are the
// plain file's, for several ranges, counts and thread numbers; frames that say
// their content size, end at records' ends and at every center's end; at most
// a quarter of the plain size; and the backup rule, --stats and --only as
// with a plain file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "zstd_frames.h"

namespace {

namespace fs = std::filesystem;

class ZstdOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ferolin-zstd-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs ferolin-cli with `args`; its exit status, with stdout in `out`.
  int Run(std::vector<std::string> args, std::string* out = nullptr) {
    const proc::Result r = proc::Run(FEROLIN_CLI_PATH, std::move(args));
    if (out != nullptr) *out = r.out;
    err_ = r.err;
    return r.status;
  }

  fs::path dir_;
  std::string err_;
};

// The decompressed offsets where a center's records end.
std::set<std::size_t> CenterEnds(const std::string& plain) {
  std::set<std::size_t> ends;
  std::string last;
  std::size_t at = 0;
  while (at < plain.size()) {
    const std::size_t lf = plain.find('\n', at);
    if (lf == std::string::npos) break;
    // The center is field 14: after the count and the first 12 cells.
    std::size_t f = at;
    for (int i = 0; i < 13; ++i) f = plain.find(' ', f) + 1;
    const std::string center = plain.substr(f, plain.find(' ', f) - f);
    if (!last.empty() && center != last) ends.insert(at);
    last = center;
    at = lf + 1;
  }
  ends.insert(plain.size());
  return ends;
}

TEST_F(ZstdOutputTest, DecompressesToThePlainRunsBytes) {
  struct Case {
    int from, to;
    const char* count;
    int threads;
  };
  const Case cases[] = {
      {25, 25, "1/4", 1},
      {24, 25, "1/4", 2},
      {1, 1, "all", 2},
  };
  for (const Case& c : cases) {
    const std::string range = std::to_string(c.from) + ".." + std::to_string(c.to) + " " +
                              c.count + " threads " + std::to_string(c.threads);
    SCOPED_TRACE(range);
    const std::vector<std::string> common = {"--from",  std::to_string(c.from),
                                             "--to",    std::to_string(c.to),
                                             "--count", c.count,
                                             "--quiet"};
    const fs::path plainPath = dir_ / "run.txt", zstdPath = dir_ / "run.zst";
    std::vector<std::string> plainArgs = common, zstdArgs = common;
    plainArgs.insert(plainArgs.end(), {"--output", plainPath.string()});
    zstdArgs.insert(zstdArgs.end(),
                    {"--output", zstdPath.string(), "--threads", std::to_string(c.threads)});
    std::string plainLines, zstdLines;
    ASSERT_EQ(Run(plainArgs, &plainLines), 0) << err_;
    ASSERT_EQ(Run(zstdArgs, &zstdLines), 0) << err_;
    EXPECT_EQ(zstdLines, plainLines);

    const std::string plain = Read(plainPath), compressed = Read(zstdPath);
    ASSERT_FALSE(plain.empty());
    const zstd_frames::Frames f = zstd_frames::ReadFrames(compressed);
    EXPECT_EQ(f.error, "");
    EXPECT_EQ(f.wholeBytes, compressed.size());
    EXPECT_TRUE(f.plain == plain) << "decompressed " << f.plain.size() << " bytes, plain "
                                  << plain.size();
    EXPECT_LE(compressed.size() * 4, plain.size());

    // Frames end at records' ends, at every center's end, and every few MB.
    std::set<std::size_t> frameEnds;
    for (const zstd_frames::Frame& frame : f.frames) {
      ASSERT_GT(frame.plainSize, 0u);
      EXPECT_EQ(plain[frame.plainStart + frame.plainSize - 1], '\n');
      EXPECT_LE(frame.plainSize, std::size_t{64} << 20);
      frameEnds.insert(frame.plainStart + frame.plainSize);
    }
    for (std::size_t end : CenterEnds(plain)) EXPECT_TRUE(frameEnds.count(end)) << end;
    fs::remove(plainPath), fs::remove(zstdPath);
  }
}

TEST_F(ZstdOutputTest, BackupStatsAndOnlyAsWithAPlainFile) {
  const std::vector<std::string> common = {"--from", "25", "--to", "25", "--count", "1/4",
                                           "--quiet"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const fs::path plain = dir_ / "p.txt", zstd = dir_ / "z.zst";
  ASSERT_EQ(Run(with({"--output", plain.string(), "--stats", (dir_ / "p.csv").string(), "--only",
                      "pandiagonal"})),
            0)
      << err_;
  // An existing file of the name is moved aside to its .BAK name first.
  {
    std::FILE* f = std::fopen(zstd.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("kept\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(Run(with({"--output", zstd.string(), "--stats", (dir_ / "z.csv").string(), "--only",
                      "pandiagonal"})),
            0)
      << err_;
  EXPECT_EQ(Read(dir_ / "z.BAK"), "kept\n");
  EXPECT_EQ(Read(dir_ / "z.csv"), Read(dir_ / "p.csv"));
  const zstd_frames::Frames f = zstd_frames::ReadFrames(Read(zstd));
  EXPECT_EQ(f.error, "");
  EXPECT_FALSE(f.plain.empty());
  EXPECT_TRUE(f.plain == Read(plain));
  // The run's refusals are a plain file's: a second run into the same backup name is refused.
  EXPECT_EQ(Run(with({"--output", zstd.string()})), 1);
  EXPECT_NE(err_.find("z.BAK"), std::string::npos) << err_;
  EXPECT_TRUE(zstd_frames::ReadFrames(Read(zstd)).plain == Read(plain));
}

}  // namespace
