// The records checker on small real files (slices of centers, made by the
// program's search and record formatter) and on copies of them with one fault
// each: the fault found, its line and byte offset, for any block size the file
// is read in; and its own account of the search's form and order, set against
// the engine's.
#include "verify/records_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/fast_arrangements.h"
#include "engine/line_tables.h"
#include "verify/square_order.h"
#include "verify/verify_stream.h"
#include "worker/center_search.h"
#include "worker/square_record.h"
#include "worker/square_stats.h"

namespace ferolin::verify {
namespace {

namespace fs = std::filesystem;
using Square = std::array<int, 25>;

struct Line {
  std::size_t start, length;
};

struct Fixture {
  std::string text;
  std::vector<std::pair<int, std::int64_t>> centers;
  std::vector<Line> lines;  // of text

  std::string Record(std::size_t i) const { return text.substr(lines[i].start, lines[i].length); }
  std::size_t LineOfCenter(int center, std::int64_t count) const {
    std::size_t line = 0;
    for (const auto& [c, n] : centers) {
      if (c == center) return line + static_cast<std::size_t>(count) - 1;
      line += static_cast<std::size_t>(n);
    }
    return line;
  }
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    lines.push_back({pos, end + 1 - pos});
    pos = end + 1;
  }
  return lines;
}

// Squares of `centers`, DiagA `first` to `last`, with `passes`, numbered
// from 1 within each center as a run numbers them.
Fixture MakeFile(std::vector<int> centers, std::int32_t first, std::int32_t last,
                 std::int32_t passes) {
  Fixture made;
  CenterSearcher searcher(1);
  RunControl control;
  CenterProgress progress;
  for (int center : centers) {
    searcher.SetDiagARange({first, last});
    const CenterResult r =
        searcher.Run(center, passes, control, progress, [&](const std::uint8_t* c, std::int32_t n) {
          char buf[SquareRecordCapacity];
          made.text.append(buf, FormatSquareRecord(buf, n, c));
        });
    made.centers.emplace_back(center, r.found);
  }
  made.lines = SplitLines(made.text);
  return made;
}

// DiagA 20 to 22 of centers 1, 3 and 4 with "1/4": a few hundred squares each.
const Fixture& RealFile() {
  static const Fixture f = MakeFile({1, 3, 4}, 20, 22, QuarterPasses);
  return f;
}

// DiagA 150 and 151 of center 13 with every pass: squares of passes 4 to 12
// too, handed on in the order of their keys.
const Fixture& AllPassesFile() {
  static const Fixture f = MakeFile({13}, 150, 151, AllPasses);
  return f;
}

Square Parse(const std::string& record, int* count = nullptr) {
  Square s{};
  std::size_t pos = 0;
  const int n = std::stoi(record, &pos);
  if (count) *count = n;
  for (int& v : s) {
    std::size_t used = 0;
    v = std::stoi(record.substr(pos), &used);
    pos += used;
  }
  return s;
}

std::string Format(int count, const Square& s) {
  std::string r = std::to_string(count) + " ";
  for (int v : s) r += std::to_string(v) + " ";
  return r + "\r\n";
}

Square Rotate(const Square& s) {  // a quarter turn
  Square t{};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) t[5 * c + (4 - r)] = s[5 * r + c];
  return t;
}
Square Mirror(const Square& s) {  // left to right
  Square t{};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) t[5 * r + (4 - c)] = s[5 * r + c];
  return t;
}

// Image k (0..7) of s: k quarter turns, then mirrored if k >= 4.
Square Image(Square s, int k) {
  for (int i = 0; i < (k & 3); ++i) s = Rotate(s);
  return k >= 4 ? Mirror(s) : s;
}

struct Outcome {
  bool ok = false;
  Fault fault;
  std::vector<std::pair<int, std::int64_t>> centers;
  std::vector<CenterReport> reports;
};

// Checks `text` read from a file in blocks of `blockBytes`.
Outcome CheckText(const std::string& text, std::size_t blockBytes, unsigned onlyTypes = 0) {
  const fs::path p =
      fs::temp_directory_path() / ("ferolin-verify-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(p, std::ios::binary) << text;
  FILE* file = std::fopen(p.c_str(), "rb");
  Outcome o;
  const StreamResult r = VerifyStream(
      fileno(file),
      [&](const CenterReport& c) {
        o.centers.emplace_back(c.center, c.records);
        o.reports.push_back(c);
      },
      blockBytes, onlyTypes);
  std::fclose(file);
  fs::remove(p);
  EXPECT_EQ(r.readError, "");
  EXPECT_EQ(r.memoryError, "");
  o.ok = r.ok;
  o.fault = r.fault;
  return o;
}

constexpr std::size_t kBlockSizes[] = {97, 4096, kDefaultBlockBytes};

// The slices are right in any block size, and each center is told incomplete:
// a slice holds far fewer than the center's published total.
TEST(RecordsCheck, TheRealFilesAreRightAndTheirCentersIncomplete) {
  for (const Fixture* f : {&RealFile(), &AllPassesFile()}) {
    for (const auto& [c, n] : f->centers) ASSERT_GT(n, 20) << "center " << c;
    for (std::size_t block : kBlockSizes) {
      const Outcome o = CheckText(f->text, block);
      EXPECT_TRUE(o.ok) << block << ": line " << o.fault.line << ": " << o.fault.what;
      EXPECT_EQ(o.centers, f->centers) << block;
      for (const CenterReport& r : o.reports) {
        EXPECT_EQ(r.end, CenterEnd::Incomplete) << r.center;
        EXPECT_EQ(r.wholeAll, WholeCenterSquares(r.center));
        EXPECT_EQ(r.wholeQuarter, WholeCenterSquares(r.center) / 4);
      }
    }
  }
  // Squares beyond the first three passes show a file of every pass.
  const Outcome all = CheckText(AllPassesFile().text, 4096);
  ASSERT_EQ(all.reports.size(), 1u);
  EXPECT_EQ(all.reports[0].count, Count::All);
  EXPECT_EQ(CheckText(RealFile().text, 4096).reports[0].count, Count::Unknown);
}

// The faults in a table: each a change to the real file, the line and byte
// offset the checker must name, and a word of what it must say.
TEST(RecordsCheck, EachFaultIsFoundAtItsLineAndOffset) {
  const Fixture& f = RealFile();
  const std::string& t = f.text;
  const auto start = [&](std::size_t line) { return f.lines[line].start; };
  const auto replaceLine = [&](std::size_t line, const std::string& record) {
    std::string u = t;
    u.replace(start(line), f.lines[line].length, record);
    return u;
  };
  // The byte offset of cell k (1-based) of a line.
  const auto cellOffset = [&](std::size_t line, int k) {
    std::size_t p = start(line);
    for (int i = 0; i < k; ++i) p = t.find(' ', p) + 1;
    return p;
  };
  const std::size_t last = f.lines.size() - 1;
  const std::size_t center3 = f.LineOfCenter(3, 1);
  const std::size_t center4 = f.LineOfCenter(4, 1);

  struct Case {
    std::string name;
    std::string text;
    std::size_t line;  // 0-based
    std::size_t offset;
    std::string says;
  };
  std::vector<Case> cases;
  {
    int n = 0;
    Square s = Parse(f.Record(4), &n);
    s[6] = s[6] == 1 ? 2 : 1;  // one changed cell: now a value appears twice
    cases.push_back({"one changed cell", replaceLine(4, Format(n, s)), 4, start(4), "twice"});
    s = Parse(f.Record(6), &n);
    std::swap(s[0], s[1]);  // the row keeps its sum, two columns lose theirs
    cases.push_back({"two cells exchanged", replaceLine(6, Format(n, s)), 6, start(6), "column"});
    s = Parse(f.Record(8), &n);
    std::swap(s[0], s[5]);
    cases.push_back(
        {"two cells of a column exchanged", replaceLine(8, Format(n, s)), 8, start(8), "row 1"});
  }
  // An earlier square of the center again, as each of its eight images: in the
  // middle of a center, as the last record of a center, and at the end of the
  // file. Seven images are not in the search's form; the eighth is out of its order.
  for (int k = 0; k < 8; ++k) {
    const std::string says = k == 0 ? "out of the search's order" : "not in the form";
    const Square earlier = Parse(f.Record(2));
    const std::size_t at[] = {10, center3 - 1};
    for (std::size_t line : at) {
      int n = 0;
      Parse(f.Record(line), &n);
      cases.push_back(
          {"image " + std::to_string(k) + " of line 3 at line " + std::to_string(line + 1),
           replaceLine(line, Format(n, Image(earlier, k))), line, start(line), says});
    }
    int n = 0;
    Parse(f.Record(last), &n);
    cases.push_back({"image " + std::to_string(k) + " at the end",
                     replaceLine(last, Format(n, Image(Parse(f.Record(center4 + 1)), k))), last,
                     start(last), says});
  }
  // A square in its own place in each of its seven other forms.
  for (int k = 1; k < 8; ++k) {
    int n = 0;
    const Square s = Parse(f.Record(12), &n);
    cases.push_back({"image " + std::to_string(k) + " of a square in its place",
                     replaceLine(12, Format(n, Image(s, k))), 12, start(12), "not in the form"});
  }
  {
    // Two squares exchanged, their numbers kept: the second is out of order.
    int n14 = 0, n15 = 0;
    const Square s14 = Parse(f.Record(14), &n14), s15 = Parse(f.Record(15), &n15);
    std::string u = replaceLine(14, Format(n14, s15));
    u.replace(start(15), f.lines[15].length, Format(n15, s14));
    cases.push_back(
        {"two squares exchanged, numbers kept", u, 15, start(15), "out of the search's order"});
    // The same square twice, numbered on.
    int n16 = 0;
    Parse(f.Record(16), &n16);
    cases.push_back({"a square repeated, numbered on", replaceLine(16, Format(n16, s15)), 16,
                     start(16), "repeats the one on the line before"});
    // A square of the center moved to its end, the numbers kept in order.
    int nEnd = 0;
    Parse(f.Record(center3 - 1), &nEnd);
    int n30 = 0;
    const Square s30 = Parse(f.Record(30), &n30);
    u = t;
    u.replace(start(center3 - 1), f.lines[center3 - 1].length, Format(nEnd, s30));
    cases.push_back({"an earlier square again at the center's end", u, center3 - 1,
                     start(center3 - 1), "out of the search's order"});
  }
  {
    std::string u = t;
    u.erase(start(7), f.lines[7].length);
    cases.push_back({"a gap in the numbering", u, 7, start(7), "count 9, expected 8"});
  }
  {
    std::string u = t;
    u.erase(start(center3) - 2, 1);
    cases.push_back({"a record without CR", u, center3 - 1, start(center3) - 2, "expected CR"});
    u = t;
    u.erase(start(5) + f.lines[5].length - 1, 1);
    cases.push_back({"a record without LF", u, 5, start(6) - 1, "expected LF"});
  }
  cases.push_back(
      {"a torn last record", t.substr(0, start(last) + 40), last, start(last), "torn last record"});
  cases.push_back({"a torn last record ending in CR", t.substr(0, t.size() - 1), last, start(last),
                   "torn last record"});
  cases.push_back({"an empty file", "", 0, 0, "empty"});
  cases.push_back({"zero bytes after the last record", t + std::string(4096, '\0'), last + 1,
                   t.size(), "zero byte"});
  cases.push_back({"zero bytes in place of records",
                   t.substr(0, start(20)) + std::string(300, '\0'), 20, start(20), "zero byte"});
  cases.push_back({"not a records file", "Hello, world\r\n", 0, 0, "'H'"});
  {
    std::string u = t;
    u.insert(cellOffset(12, 3), 1, '0');
    cases.push_back({"a leading zero", u, 12, cellOffset(12, 3), "leading zero"});
    u = t;
    u.insert(start(13), 1, '0');
    cases.push_back({"a leading zero in the count", u, 13, start(13), "leading zero"});
    u = t;
    u.insert(cellOffset(14, 5), 1, ' ');
    cases.push_back({"an extra space", u, 14, cellOffset(14, 5), "expected cell 5"});
    u = t;
    u.insert(start(16) + f.lines[16].length - 2, 1, ' ');
    cases.push_back({"a space after the last cell's", u, 16, start(16) + f.lines[16].length - 2,
                     "expected CR"});
    u = t;
    u.replace(cellOffset(18, 1), t.find(' ', cellOffset(18, 1)) - cellOffset(18, 1), "26");
    cases.push_back({"a cell above 25", u, 18, cellOffset(18, 1), "outside 1 to 25"});
    u = t;
    u.replace(start(19), 1, "\n");
    cases.push_back({"a stray LF", u, 19, start(19), "LF"});
  }
  {
    // Center 4's records before center 3's.
    const std::string c1 = t.substr(0, start(center3));
    const std::string c3 = t.substr(start(center3), start(center4) - start(center3));
    const std::string c4 = t.substr(start(center4));
    const std::size_t line = center3 + (f.lines.size() - center4);  // center 3's first, now
    cases.push_back({"centers out of order", c1 + c4 + c3, line, c1.size() + c4.size(),
                     "center 3 follows center 4"});
    // The first record of center 3 numbered on from center 1.
    int n = 0;
    const Square s = Parse(f.Record(center3), &n);
    cases.push_back({"a new center not numbered from 1",
                     replaceLine(center3, Format(static_cast<int>(center3) + 1, s)), center3,
                     start(center3), "expected 1"});
  }

  for (const Case& c : cases) {
    for (std::size_t block : kBlockSizes) {
      SCOPED_TRACE(c.name + ", blocks of " + std::to_string(block));
      const Outcome o = CheckText(c.text, block);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.fault.line, static_cast<std::int64_t>(c.line) + 1) << o.fault.what;
      EXPECT_EQ(o.fault.offset, static_cast<std::int64_t>(c.offset)) << o.fault.what;
      EXPECT_NE(o.fault.what.find(c.says), std::string::npos) << o.fault.what;
      // Only centers that ended before the fault are reported.
      for (const auto& [center, n] : o.centers)
        EXPECT_LT(f.LineOfCenter(center, n), c.line) << center;
    }
  }
}

// A square in any of its seven other forms is named with the turn or
// reflection that gives the form the search writes, and that one only.
TEST(RecordsCheck, EachOtherFormIsNamedWithWhatGivesTheSearchsForm) {
  const Fixture& f = AllPassesFile();
  LineNumbers lines;
  lines.Make(13);
  for (std::size_t i = 0; i < f.lines.size(); i += 37) {
    const Square s = Parse(f.Record(i));
    std::uint8_t cells[25];
    for (int k = 0; k < 25; ++k) cells[k] = static_cast<std::uint8_t>(s[k]);
    ASSERT_EQ(FormImage(cells, lines), 0) << "line " << i + 1;
    std::set<std::uint64_t> inForm;
    for (int k = 0; k < 8; ++k) {
      std::uint8_t image[25], back[25];
      kImages.Make(cells, k, image);
      const int j = FormImage(image, lines);
      ASSERT_GE(j, 0);
      kImages.Make(image, j, back);
      EXPECT_TRUE(std::equal(back, back + 25, cells)) << "line " << i + 1 << ", image " << k;
      if (PlaceOf(image, lines).InForm()) inForm.insert(k);
    }
    EXPECT_EQ(inForm, std::set<std::uint64_t>{0}) << "line " << i + 1;
  }
}

// The checker's own account of the search set against the engine's: the line
// numbers of every center, the steps of both schedules, and the types.
TEST(RecordsCheck, ItsAccountOfTheSearchIsTheEngines) {
  auto tables = std::make_unique<LineTables>();
  LineNumbers lines;
  for (int center = 1; center <= 25; ++center) {
    PrepareLineTables(*tables, center);
    lines.Make(center);
    EXPECT_EQ(lines.count, tables->LastCenterLine) << center;
    for (int n = tables->FirstCenterLine; n <= tables->LastCenterLine; ++n) {
      std::uint32_t values = 0;
      for (int k = 1; k <= 4; ++k) values |= 1u << tables->CenterLines[n][k];
      EXPECT_EQ(lines.Of(values), n) << "center " << center;
    }
  }
  const auto code = [](const std::int8_t* p) { return p[0] * 64 + p[1] * 16 + p[2] * 4 + p[3]; };
  std::set<int> diagonal;
  for (int k = 0; k < 12; ++k) {
    const std::int8_t* p = Unrolled.Diagonal[k];
    EXPECT_EQ(kSteps.diagonal[code(p)], k);
    diagonal.insert(code(p));
    const std::int8_t reversed[4] = {p[3], p[2], p[1], p[0]};
    EXPECT_EQ(kSteps.diagonal[code(reversed)], -1) << "a diagonal step and its reverse";
  }
  EXPECT_EQ(diagonal.size(), 12u);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(kSteps.column[code(Unrolled.MidColumn[k])], k);
  int made = 0;
  for (int c = 0; c < 256; ++c) made += (kSteps.diagonal[c] >= 0) + (kSteps.column[c] >= 0);
  EXPECT_EQ(made, 36);

  // Types: every square of the slices, and every image of a pandiagonal square
  // (cell (r, c) = 5 ((r + 2c) mod 5) + (2r + c) mod 5 + 1).
  std::vector<Square> squares;
  for (const Fixture* f : {&RealFile(), &AllPassesFile()})
    for (std::size_t i = 0; i < f->lines.size(); ++i) squares.push_back(Parse(f->Record(i)));
  Square p{};
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) p[5 * r + c] = 5 * ((r + 2 * c) % 5) + (2 * r + c) % 5 + 1;
  for (int k = 0; k < 8; ++k) squares.push_back(Image(p, k));
  unsigned seen = 0;
  for (const Square& s : squares) {
    std::uint8_t cells[25];
    for (int k = 0; k < 25; ++k) cells[k] = static_cast<std::uint8_t>(s[k]);
    const unsigned types = TypesOf(cells);
    EXPECT_EQ(types, SquareTypes(cells));
    seen |= types;
  }
  EXPECT_EQ(seen & kPandiagonal, kPandiagonal) << "no pandiagonal square was tried";
}

}  // namespace
}  // namespace ferolin::verify
