// The run session both front ends drive: its records are the searcher's,
// written in large pieces; a center's line comes only once its records are in
// the file; a file deleted or replaced during the run ends it with the reason;
// a full disk leaves whole records and says so; a pause commits what was
// handed over.
#include "worker/run_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"
#include "scratch_mounts.h"
#include "wait_until.h"
#include "worker_calls.h"
#include "engine/square_model.h"
#include "worker/center_search.h"
#include "worker/range_run.h"
#include "worker/run_control.h"
#include "worker/square_record.h"

namespace ferolin {
namespace {

namespace fs = std::filesystem;

constexpr DiagARange kSlice{0, 100};  // center 1, "1/4": 76,437 squares

class RunSessionTest : public ::testing::Test {
 protected:
  // The records of centers from..to over kSlice, one record at a time.
  static std::string Reference(std::int32_t from, std::int32_t to) {
    std::string out;
    CenterSearcher searcher(1);
    searcher.SetDiagARange(kSlice);
    for (std::int32_t c = from; c <= to; ++c) {
      RunControl control;
      CenterProgress progress;
      RunCenter(searcher, c, QuarterPasses, control, progress, [&](const auto* cells, std::int32_t n) {
        char record[SquareRecordCapacity];
        out.append(record, FormatSquareRecord(record, n, cells));
      });
    }
    return out;
  }

  static SessionSettings FileSettings(const fs::path& file, std::int32_t from, std::int32_t to) {
    SessionSettings s;
    s.from = from, s.to = to;
    s.output = file.string();
    return s;
  }

  scratch::TestFolder folder_{"ferolin-session"};
  const fs::path dir_ = folder_.path();
};

TEST_F(RunSessionTest, RecordsAreTheSearchersInFewWritesAndEachLineFollowsItsRecords) {
  const fs::path file = dir_ / "run.txt";
  const std::string want = Reference(1, 2);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    RunSession session(FileSettings(file, 1, 2));
    ASSERT_EQ(session.Open({}).status, 0);
    RangeRun run(threads, kSlice);
    RunControl control;
    std::vector<std::string> lines;
    std::vector<std::size_t> bytesAtLine;
    const SessionReport report = RunSessionWith(
        session, run, control, QuarterPasses,
        [&](std::int32_t, std::int64_t, const std::string& line) {
          lines.push_back(line);
          bytesAtLine.push_back(Read(file).size());
          return 0;
        },
        [](const std::uint8_t*, std::int32_t) {}, [](const std::string&) {});
    EXPECT_EQ(report.end, SessionEnd::kCompleted);
    EXPECT_EQ(Read(file), want);
    ASSERT_EQ(lines.size(), 2u);
    const std::size_t center1 = want.find("\n1 ") + 1;  // where center 2 begins
    EXPECT_EQ(lines[0], RunSession::ResultLine(1, 76437));
    EXPECT_EQ(bytesAtLine[0], center1) << "center 1's line came before its records were in";
    EXPECT_EQ(bytesAtLine[1], want.size());
    // A write per record would be tens of thousands of calls.
    EXPECT_LE(session.writeCalls(), 4 * (want.size() / (std::size_t{4} << 20) + 2))
        << want.size() << " bytes";
    fs::remove(dir_ / "run.BAK");
  }
}

// The file unlinked, its folder removed, or another file put in its place
// during center 1: the run ends at that center's end, before its line, with
// the reason naming the file.
TEST_F(RunSessionTest, AnOutputThatGoesAwayEndsTheRunWithTheReason) {
  struct Case {
    const char* name;
    void (*act)(const fs::path& file);
    const char* says;
  };
  const Case cases[] = {
      {"unlinked", [](const fs::path& f) { fs::remove(f); }, "deleted"},
      {"folder removed", [](const fs::path& f) { fs::remove_all(f.parent_path()); }, "deleted"},
      {"moved and replaced",
       [](const fs::path& f) {
         fs::rename(f, f.parent_path() / "moved.txt");
         std::ofstream(f) << "x";
       },
       "another file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "out";
    fs::create_directories(folder);
    const fs::path file = folder / "run.txt";
    RunSession session(FileSettings(file, 1, 2));
    ASSERT_EQ(session.Open({}).status, 0);
    RangeRun run(2, kSlice);
    RunControl control;
    int lines = 0;
    bool acted = false;
    const SessionReport report = RunSessionWith(
        session, run, control, QuarterPasses,
        [&](std::int32_t, std::int64_t, const std::string&) { return ++lines, 0; },
        [&](const std::uint8_t*, std::int32_t n) {
          if (n == 1000 && !acted) c.act(file), acted = true;
        },
        [](const std::string&) {});
    EXPECT_EQ(report.end, SessionEnd::kOutputGone);
    EXPECT_NE(report.message.find(c.says), std::string::npos) << report.message;
    EXPECT_NE(report.message.find(file.string()), std::string::npos) << report.message;
    EXPECT_EQ(lines, 0);
    fs::remove_all(folder);
  }
}

// A disk that fills: the run stops with the errno and the file's name, and the
// file holds whole records that begin the run's stream.
TEST_F(RunSessionTest, AFullDiskLeavesWholeRecordsAndSaysSo) {
  scratch::Mount small(dir_ / "small", "tmpfs", "size=256k");
  if (!small.ok()) GTEST_SKIP() << small.error;
  const fs::path file = small.path() / "run.txt";
  RunSession session(FileSettings(file, 1, 1));
  ASSERT_EQ(session.Open({}).status, 0);
  RangeRun run(2, kSlice);
  RunControl control;
  int lines = 0;
  const SessionReport report = RunSessionWith(
      session, run, control, QuarterPasses,
      [&](std::int32_t, std::int64_t, const std::string&) { return ++lines, 0; },
      [](const std::uint8_t*, std::int32_t) {}, [](const std::string&) {});
  EXPECT_EQ(report.end, SessionEnd::kWriteFailed);
  EXPECT_EQ(report.error, ENOSPC);
  EXPECT_NE(report.message.find(file.string()), std::string::npos) << report.message;
  EXPECT_EQ(lines, 0);
  const std::string kept = Read(file);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(Reference(1, 1).compare(0, kept.size(), kept), 0);
}

// A pause from another thread: once the search waits, the file holds every
// square handed over, though no buffer was full.
TEST_F(RunSessionTest, APauseCommitsEverySquareHandedOver) {
  const fs::path file = dir_ / "run.txt";
  SessionSettings s = FileSettings(file, 13, 13);
  s.commitFromOtherThreads = true;
  s.needSquares = true;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    RunSession session(s);
    ASSERT_EQ(session.Open({}).status, 0);
    RangeRun run(threads, {0, 400});
    RunControl control;
    std::atomic<std::int32_t> shown{0};
    SessionReport report;
    std::thread worker([&] {
      report = RunSessionWith(
          session, run, control, QuarterPasses,
          [](std::int32_t, std::int64_t, const std::string&) { return 0; },
          [&](const std::uint8_t*, std::int32_t n) { shown.store(n); }, [](const std::string&) {});
    });
    while (shown.load() < 5000) std::this_thread::yield();
    control.Pause();
    ASSERT_EQ(session.CommitHeld(), 0);
    // The squares handed over after Pause are committed when the search
    // reaches its pause; until then the file may lag.
    const auto records = [&] {
      const std::string kept = Read(file);
      return static_cast<std::int32_t>(std::count(kept.begin(), kept.end(), '\n'));
    };
    waiting::Until([&] { return records() == shown.load(); });
    EXPECT_EQ(records(), shown.load());
    control.Stop();
    worker.join();
    EXPECT_EQ(report.end, SessionEnd::kStopped);
    fs::remove(dir_ / "run.BAK");
  }
}

}  // namespace
}  // namespace ferolin
