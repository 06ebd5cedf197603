// FindResumePoint on a small real records file (slices of centers 1 to 3 made
// by the program's search and record formatter) cut at many places, with and
// without a torn or garbage tail, and on files it must refuse.
#include "cli/resume.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/line_tables.h"
#include "worker/center_search.h"
#include "worker/square_record.h"

namespace ferolin::cli {
namespace {

namespace fs = std::filesystem;

struct Line {
  std::size_t start, end;
  int center, count;
};

struct Fixture {
  std::string text;
  std::vector<Line> lines;
};

// DiagA 20 to 22 of centers 1, 2 and 3 with "1/4": a few hundred squares each,
// numbered from 1 within each center as a run numbers them.
const Fixture& RealFile() {
  static const Fixture f = [] {
    Fixture made;
    CenterSearcher searcher(1);
    searcher.SetDiagARange({20, 22});
    RunControl control;
    CenterProgress progress;
    const std::int32_t passes = QuarterPasses;
    for (int center : {1, 2, 3}) {
      searcher.Run(center, passes, control, progress, [&](const std::uint8_t* c, std::int32_t n) {
        char buf[SquareRecordCapacity];
        const std::size_t len = FormatSquareRecord(buf, n, c);
        made.lines.push_back({made.text.size(), made.text.size() + len, center, n});
        made.text.append(buf, len);
      });
    }
    return made;
  }();
  return f;
}

class ResumePointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("ferolin-resume-" + std::to_string(::getpid()) + ".txt");
  }
  void TearDown() override { fs::remove_all(path_); }

  ResumePoint Look(const std::string& bytes, int from = 1, int to = 3) {
    fs::remove(path_);  // a new file each time: emptying one makes the file system flush it
    std::ofstream(path_, std::ios::binary) << bytes;
    return FindResumePoint(path_.string(), from, to);
  }

  fs::path path_;
};

// Cut after every few bytes, with nothing, zero bytes or garbage after the
// cut: the point is the last whole record before the cut, and the lines of
// the centers before its center carry their counts as the file holds them.
TEST_F(ResumePointTest, TheLastWholeRecordAndTheCompleteCentersOfAnyPrefix) {
  const Fixture& f = RealFile();
  ASSERT_GT(f.lines.size(), 300u);
  int lastCount[4] = {};
  for (const Line& l : f.lines) lastCount[l.center] = l.count;
  for (int c = 1; c <= 3; ++c) ASSERT_GT(lastCount[c], 20) << c;

  const std::string tails[] = {"", std::string(5000, '\0'), "garbage\r\n", "1 2 3 \r\n\r\n"};
  for (std::size_t cut = 75; cut <= f.text.size(); cut += cut < 400 ? 1 : 997) {
    // The last line ending at or before the cut.
    std::size_t k = 0;
    while (k + 1 < f.lines.size() && f.lines[k + 1].end <= cut) ++k;
    if (f.lines[k].end > cut) continue;
    const Line& last = f.lines[k];
    for (const std::string& tail : tails) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + " tail " + std::to_string(tail.size()));
      const ResumePoint p = Look(f.text.substr(0, cut) + tail);
      ASSERT_EQ(p.refusal, "");
      EXPECT_TRUE(p.exists);
      EXPECT_EQ(p.keepBytes, static_cast<std::int64_t>(last.end));
      EXPECT_EQ(p.fileBytes, static_cast<std::int64_t>(cut + tail.size()));
      EXPECT_EQ(p.center, last.center);
      EXPECT_EQ(p.count, last.count);
      EXPECT_EQ(p.line, static_cast<std::int64_t>(k) + 1);
      std::vector<std::string> done;
      for (int c = 1; c < last.center; ++c) done.push_back(ResultLine(c, lastCount[c]));
      EXPECT_EQ(p.doneLines, done);
      EXPECT_EQ(p.FirstCenter(1), last.center);
      std::int32_t cells[25];
      std::size_t pos = last.start;
      std::stoi(f.text.substr(pos, 12), &pos);
      pos += last.start;
      for (int& v : cells) {
        std::size_t used = 0;
        v = std::stoi(f.text.substr(pos, 4), &used);
        pos += used;
      }
      EXPECT_TRUE(SameSquare(p, cells));
      cells[0] = cells[0] % 25 + 1;
      EXPECT_FALSE(SameSquare(p, cells));
    }
  }
}

TEST_F(ResumePointTest, NothingYetStartsTheRunInTheFile) {
  const std::string cases[] = {
      "",      "1", "1 3 9 ", std::string(4096, '\0'), "1 3 9 1 19 11 2" + std::string(300, '\0'),
      "1 3 \r"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.substr(0, 20));
    const ResumePoint p = Look(bytes);
    EXPECT_EQ(p.refusal, "");
    EXPECT_TRUE(p.exists);
    EXPECT_EQ(p.keepBytes, 0);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.FirstCenter(1), 1);
  }
  fs::remove(path_);
  const ResumePoint missing = FindResumePoint(path_.string(), 1, 3);
  EXPECT_EQ(missing.refusal, "");
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing.count, 0);
  EXPECT_EQ(missing.FirstCenter(1), 1);
}

TEST_F(ResumePointTest, FilesThatAreNotAPrefixOfTheRunAreRefused) {
  const Fixture& f = RealFile();
  std::size_t first2 = 0, first3 = 0;
  for (std::size_t k = 0; k < f.lines.size(); ++k) {
    if (f.lines[k].center == 2 && first2 == 0) first2 = k;
    if (f.lines[k].center == 3 && first3 == 0) first3 = k;
  }
  const std::string& t = f.text;
  const std::size_t at2 = f.lines[first2].start, at3 = f.lines[first3].start;
  struct Case {
    std::string name, bytes;
    int from, to;
    std::string says;
  };
  const Case cases[] = {
      {"a text file", "Hello, world\r\nthis is not a records file\r\n", 1, 3, "no whole record"},
      {"a piece of a record, then text", "1 3 9 hello" + std::string(100, '\0'), 1, 3,
       "no whole record"},
      {"a stray LF before the first record", std::string(1, '\n') + t.substr(0, f.lines[0].end), 1,
       3,
       "line 1 (byte offset 0) is not a record: it is an empty line; yet whole records follow "
       "from byte offset 1"},
      {"a stray LF before the records", std::string(1, '\n') + t, 1, 3,
       "line 1 (byte offset 0) is not a record"},
      {"another first center", t.substr(at2), 1, 3, "begins with square 1 of center 2"},
      {"another first center (range)", t, 2, 3, "this run with square 1 of center 2"},
      {"a last center beyond the run", t, 1, 2, "outside this run's centers 1 to 2"},
      {"a center left out", t.substr(0, at2) + t.substr(at3), 1, 3,
       "is square 1 of center 3, after square " + std::to_string(f.lines[first2 - 1].count) +
           " of center 1"},
      {"a center without its first squares", t.substr(0, at2) + t.substr(f.lines[first2 + 5].start),
       1, 3, "is square 6 of center 2, after square"},
      {"a last center without its first squares",
       t.substr(0, at3) + t.substr(f.lines[first3 + 5].start, 2000), 1, 3,
       "is square 6 of center 3, after square"},
      {"the last record again", t + t.substr(f.lines.back().start), 1, 3,
       "(a record missing, repeated or changed)"},
      {"a record of center 1 left out", t.substr(0, f.lines[7].start) + t.substr(f.lines[8].start),
       1, 3,
       "line 8 (byte offset " + std::to_string(f.lines[7].start) +
           ") is square 9 of center 1, after square 7 of center 1"},
      {"a record of center 2 twice",
       t.substr(0, f.lines[first2 + 3].end) + t.substr(f.lines[first2 + 3].start), 1, 3,
       "is square 4 of center 2, after square 4 of center 2"},
      {"a record in the middle torn", t.substr(0, at2 + 30) + t.substr(at2 + 31), 1, 3,
       "is not a record: it is not of the record form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResumePoint p = Look(c.bytes, c.from, c.to);
    EXPECT_NE(p.refusal.find(path_.string()), std::string::npos) << p.refusal;
    EXPECT_NE(p.refusal.find(c.says), std::string::npos) << p.refusal;
  }
  EXPECT_NE(FindResumePoint("/dev/null", 1, 3).refusal.find("regular file"), std::string::npos);
}

// Every kept record is checked: a record damaged anywhere in the file (not
// only where a search over the file would look) refuses the file, naming the
// line and byte offset where the records stop being right; a damaged last
// record is only the tail, cut and made again.
TEST_F(ResumePointTest, ADamagedRecordAnywhereIsRefusedNamingItsLine) {
  const Fixture& f = RealFile();
  std::size_t first2 = 0;
  while (f.lines[first2].center != 2) ++first2;
  const std::string& t = f.text;
  const std::size_t k = first2 + 40;  // a record inside center 2
  const Line& at = f.lines[k];
  const std::string record = t.substr(at.start, at.end - at.start);
  const auto with = [&](const std::string& replacement) {
    return t.substr(0, at.start) + replacement + t.substr(at.end);
  };
  // The record with one cell changed from one value to another.
  const auto cellChanged = [&](const std::string& from, const std::string& to) {
    std::string r = record;
    const std::size_t cell = r.find(" " + from + " ");
    EXPECT_NE(cell, std::string::npos);
    return with(r.replace(cell + 1, from.size(), to));
  };
  const std::string cells = record.substr(record.find(' '));
  std::string zeroed = t;
  std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(at.start) + 9,
            zeroed.begin() + static_cast<std::ptrdiff_t>(f.lines[k + 20].start), '\0');
  std::string swapped = record;  // two cells exchanged: 1 to 25 once, but not magic
  {
    const std::size_t a = swapped.find(' ') + 1, b = swapped.find(' ', a) + 1;
    const std::string first = swapped.substr(a, swapped.find(' ', a) - a);
    const std::string second = swapped.substr(b, swapped.find(' ', b) - b);
    swapped = swapped.substr(0, a) + second + " " + first + swapped.substr(b + second.size());
  }
  struct Case {
    std::string name, bytes, says;
  };
  const Case cases[] = {
      {"a block of zero bytes inside a center", zeroed, "it holds zero bytes"},
      {"a cell changed into another value", cellChanged("4", "5"), "not a magic square"},
      {"two cells exchanged", with(swapped), "not a magic square"},
      {"a record repeated", with(record + record).substr(0, t.size() + record.size()),
       "is square " + std::to_string(at.count) + " of center 2, after square " +
           std::to_string(at.count) + " of center 2"},
      {"a record renumbered", with(std::to_string(at.count + 7) + cells),
       "is square " + std::to_string(at.count + 7) + " of center 2, after square " +
           std::to_string(at.count - 1)},
      {"a value twice", cellChanged("2", "1"), "not a magic square"},
      {"a cell with a leading zero", cellChanged("9", "09"), "not of the record form"},
      {"two spaces", cellChanged("7", " 7"), "not of the record form"},
      {"no CR", with(record.substr(0, record.size() - 2) + "\n"), "not of the record form"},
      {"an empty line", with("\r\n" + record), "not of the record form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResumePoint p = Look(c.bytes);
    // "a record repeated" is at fault on the line after the record.
    const std::size_t line = c.name == "a record repeated" ? k + 1 : k;
    const std::size_t offset = c.name == "a record repeated" ? at.end : at.start;
    EXPECT_NE(p.refusal.find("line " + std::to_string(line + 1) + " (byte offset " +
                             std::to_string(offset) + ")"),
              std::string::npos)
        << p.refusal;
    EXPECT_NE(p.refusal.find(c.says), std::string::npos) << p.refusal;
    EXPECT_EQ(p.cannotWrite, "");
  }

  // The same damage in the last record: the tail, cut; the record before is the last kept.
  const std::string cut = cellChanged("4", "5").substr(0, at.end);
  const ResumePoint p = Look(cut);
  EXPECT_EQ(p.refusal, "");
  EXPECT_EQ(p.keepBytes, static_cast<std::int64_t>(at.start));
  EXPECT_EQ(p.count, f.lines[k - 1].count);
  EXPECT_EQ(CutNotice(path_.string(), p),
            "'" + path_.string() + "': cut " + std::to_string(at.end - at.start) +
                " bytes after its last whole record (line " + std::to_string(k) + ")");
}

// What --resume says it cuts, in words that fit the file.
TEST_F(ResumePointTest, TheCutIsToldInWordsThatFit) {
  const Fixture& f = RealFile();
  const std::string name = "'" + path_.string() + "'";
  EXPECT_EQ(CutNotice(path_.string(), Look("1")),
            name +
                " holds no whole record yet: cut its 1 byte (a piece of a first record or "
                "zero bytes) and start from its first record");
  EXPECT_EQ(CutNotice(path_.string(), Look("1 3 9 ")),
            name +
                " holds no whole record yet: cut its 6 bytes (a piece of a first record or "
                "zero bytes) and start from its first record");
  EXPECT_EQ(CutNotice(path_.string(), Look(f.text.substr(0, f.lines[2].end) + "1")),
            name + ": cut 1 byte after its last whole record (line 3)");
  EXPECT_EQ(CutNotice(path_.string(), Look(f.text.substr(0, f.lines[2].end))), "");
  EXPECT_EQ(CutNotice(path_.string(), Look("")), "");
}

TEST(ResumeOption, NeedsTheFileToContinue) {
  EXPECT_FALSE(ParseCliOptions({}).options.resume);
  const ParsedOptions bare = ParseCliOptions({"--resume"});
  EXPECT_EQ(bare.exitCode, 2);
  EXPECT_NE(bare.message.find("--output"), std::string::npos) << bare.message;
  const ParsedOptions p = ParseCliOptions({"--resume", "--output", "run.txt"});
  EXPECT_EQ(p.exitCode, -1) << p.message;
  EXPECT_TRUE(p.options.resume);
}

}  // namespace
}  // namespace ferolin::cli
