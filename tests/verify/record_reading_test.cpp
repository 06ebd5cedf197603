// The checker's ways of reading records (byte by byte; whole records in
// portable code; the fastest this processor has) tell the same outcome for
// the same bytes: the same records pass, and every damage to a record, at any
// byte of records of several lengths, is told with the same line, byte offset
// and words. The byte-by-byte reading is the one whose words the other
// verify tests pin down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "verify/records_check.h"
#include "verify/verify_stream.h"
#include "worker/center_search.h"
#include "worker/square_record.h"

namespace ferolin::verify {
namespace {

constexpr RecordReading kReadings[] = {RecordReading::Bytewise, RecordReading::Portable,
                                       RecordReading::Fastest};

const char* Name(RecordReading how) {
  switch (how) {
    case RecordReading::Bytewise:
      return "byte by byte";
    case RecordReading::Portable:
      return "portable";
    case RecordReading::Fastest:
      return "fastest";
  }
  return "?";
}

// Puts the reading back to the fastest when a test ends, however it ends.
struct Reading {
  explicit Reading(RecordReading how) { SetRecordReading(how); }
  ~Reading() { SetRecordReading(RecordReading::Fastest); }
};

// The records of center 1, DiagA 20 to 22, with "1/4", as a run writes them.
const std::string& RealText() {
  static const std::string text = [] {
    std::string made;
    CenterSearcher searcher(1);
    RunControl control;
    CenterProgress progress;
    searcher.SetDiagARange({20, 22});
    searcher.Run(1, QuarterPasses, control, progress, [&](const std::uint8_t* c, std::int32_t n) {
      char buf[SquareRecordCapacity];
      made.append(buf, FormatSquareRecord(buf, n, c));
    });
    return made;
  }();
  return text;
}

std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos) + 1;
    out.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

struct Outcome {
  bool ok = false;
  std::int64_t records = 0, line = 0, offset = 0;
  std::string what;
  std::vector<std::pair<int, std::int64_t>> centers;

  bool operator==(const Outcome&) const = default;
};

std::string Show(const Outcome& o) {
  return (o.ok ? "ok, "
               : "fault at line " + std::to_string(o.line) + ", offset " +
                     std::to_string(o.offset) + ": " + o.what + ", ") +
         std::to_string(o.records) + " records";
}

// Checks `text` in one piece, followed by zeros as Check wants.
Outcome CheckWhole(const std::string& text, RecordReading how, unsigned onlyTypes = 0) {
  const Reading reading(how);
  Outcome o;
  RecordsChecker checker(
      [&](const CenterReport& r) { o.centers.emplace_back(r.center, r.records); }, onlyTypes);
  std::vector<char> buffer(text.size() + kRecordScanLimit, '\0');
  std::memcpy(buffer.data(), text.data(), text.size());
  o.ok = checker.Check(buffer.data(), buffer.data() + text.size(), true) != nullptr;
  o.records = checker.records();
  if (!o.ok)
    o.line = checker.fault().line, o.offset = checker.fault().offset, o.what = checker.fault().what;
  return o;
}

// Every reading tells `text` alike; returns the byte-by-byte outcome.
Outcome CheckAlike(const std::string& text, const std::string& name, unsigned onlyTypes = 0) {
  const Outcome bytewise = CheckWhole(text, RecordReading::Bytewise, onlyTypes);
  for (RecordReading how : kReadings) {
    const Outcome o = CheckWhole(text, how, onlyTypes);
    EXPECT_EQ(o, bytewise) << name << ", " << Name(how) << ": " << Show(o)
                           << "; byte by byte: " << Show(bytewise);
  }
  return bytewise;
}

TEST(RecordReading, ARealFilePassesAlikeInEveryReading) {
  const std::string& text = RealText();
  ASSERT_GT(Records(text).size(), 100u);
  const Outcome o = CheckAlike(text, "the real file");
  EXPECT_TRUE(o.ok) << Show(o);
  EXPECT_EQ(o.records, static_cast<std::int64_t>(Records(text).size()));
}

// Each of the first records (of different lengths) damaged at every byte:
// replaced by each byte of a table, deleted, or with a byte put before it.
// The records after it stay, so a reading that took a damaged record for a
// right one would go on and tell something else.
TEST(RecordReading, EveryDamageAtEveryByteIsToldAlike) {
  const std::vector<std::string> records = Records(RealText());
  std::vector<std::size_t> picked;  // the first record of each length
  for (std::size_t i = 0; i < records.size(); ++i) {
    bool seen = false;
    for (std::size_t j : picked) seen |= records[j].size() == records[i].size();
    if (!seen) picked.push_back(i);
  }
  ASSERT_GE(picked.size(), 3u);
  const std::string replacements = std::string(" 0123456789\r\n/:x\t", 18) + '\0' + "\x80\xff\xb0";
  const std::string insertions = " 05\r\n";
  int faults = 0;
  for (std::size_t i : picked) {
    std::string before, after;
    for (std::size_t j = 0; j < i; ++j) before += records[j];
    for (std::size_t j = i + 1; j < records.size() && j < i + 4; ++j) after += records[j];
    const std::string& r = records[i];
    for (std::size_t at = 0; at < r.size(); ++at) {
      std::vector<std::pair<std::string, std::string>> damaged;
      for (char c : replacements)
        if (c != r[at]) {
          std::string d = r;
          d[at] = c;
          damaged.emplace_back("byte " + std::to_string(at) + " made " +
                                   std::to_string(static_cast<unsigned char>(c)),
                               d);
        }
      damaged.emplace_back("byte " + std::to_string(at) + " deleted",
                           r.substr(0, at) + r.substr(at + 1));
      for (char c : insertions)
        damaged.emplace_back("byte " + std::to_string(static_cast<unsigned char>(c)) +
                                 " put before byte " + std::to_string(at),
                             r.substr(0, at) + c + r.substr(at));
      for (const auto& [what, d] : damaged) {
        const std::string name = "record " + std::to_string(i + 1) + " (" +
                                 std::to_string(r.size()) + " bytes), " + what;
        const Outcome o = CheckAlike(before + d + after, name);
        faults += !o.ok;
        if (o.ok) continue;
        // The fault is told in the damaged record, or (a record split in two
        // by an LF, or two joined) on the line after it.
        EXPECT_GE(o.line, static_cast<std::int64_t>(i) + 1) << name;
        EXPECT_LE(o.line, static_cast<std::int64_t>(i) + 2) << name;
      }
    }
  }
  EXPECT_GT(faults, 1000);
}

// Counts of every length: the count's value shows in the fault ("count N,
// expected 1"), so a count read wrong shows. Nine digits are right, ten not.
TEST(RecordReading, CountsOfEveryLengthAreReadAlike) {
  const std::string first = Records(RealText())[0];
  const std::string cells = first.substr(first.find(' '));
  for (const char* count :
       {"1", "9", "10", "99", "100", "4096", "12345", "654321", "9999999", "10000000", "87654321",
        "99999999", "100000000", "999999999", "1000000000", "4294967295", "01", "0"}) {
    const Outcome o = CheckAlike(count + cells + RealText().substr(first.size()), count);
    if (std::string(count) == "1") {
      EXPECT_TRUE(o.ok) << Show(o);
    } else {
      EXPECT_FALSE(o.ok) << count;
      EXPECT_EQ(o.line, 1) << count;
    }
  }
  // With a type filter the counts need only ascend: long counts that pass.
  const std::string square =
      "1 1 15 24 8 17 23 7 16 5 14 20 4 13 22 6 12 21 10 19 3 9 18 2 11 25 \r\n";
  for (const char* count : {"7", "1234567", "12345678", "123456789"}) {
    std::string text = count + square.substr(1);
    CheckAlike(text, std::string("--only pandiagonal, count ") + count, kPandiagonal);
  }
}

// A real file read through the stream in blocks of many sizes: records cross
// the blocks' ends, where the whole-record reading hands over to the
// byte-by-byte one; every reading passes it and counts its records.
TEST(RecordReading, BlockEndsAnywhereAreReadAlike) {
  const std::string& text = RealText();
  char path[] = "/tmp/ferolin-reading-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  for (RecordReading how : kReadings) {
    const Reading reading(how);
    for (std::size_t block : {88, 89, 96, 97, 150, 160, 1000, 4096}) {
      ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
      const StreamResult r = VerifyStream(
          fd, [](const CenterReport&) {}, block);
      EXPECT_TRUE(r.ok) << Name(how) << ", blocks of " << block << ": line " << r.fault.line << ": "
                        << r.fault.what;
      EXPECT_EQ(r.records, static_cast<std::int64_t>(Records(text).size()));
    }
  }
  ::close(fd);
  ::unlink(path);
}

}  // namespace
}  // namespace ferolin::verify
