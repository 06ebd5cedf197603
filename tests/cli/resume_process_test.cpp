// ferolin-cli --resume as a user runs it: a two-center run interrupted in each
// way a run can be (Ctrl-C, SIGTERM, kill -9, a full disk, a torn or garbage
// tail), then resumed, gives the bytes and the result lines of an
// uninterrupted run; files that are not a prefix of the run are refused with
// status 2 and left as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_text.h"
#include "process_run.h"
#include "stop_message.h"
#include "scratch_mounts.h"
#include "two_center_run.h"

namespace {

namespace fs = std::filesystem;

bool SameBytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  return true;
}

class ResumeProcess : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const WholeRun whole = MakeWholeRun("ferolin-resume-cli");
    dir_ = whole.dir, reference_ = whole.file, referenceLines_ = whole.lines;
    ASSERT_NE(referenceLines_.find("Center=2 "), std::string::npos);
    center1Bytes_ = 0;  // where center 2 begins
    std::ifstream in(reference_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("1 ", 0) == 0 && center1Bytes_ > 0) break;
      center1Bytes_ += line.size() + 1;
    }
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void TearDown() override { mount_.reset(); }

  // `asOther`: as a user other than root when the test runs as root (through
  // setpriv), so that file permissions apply.
  static proc::Child Start(std::vector<std::string> args, const std::vector<std::string>& more,
                           bool asOther = false) {
    if (!asOther || ::geteuid() != 0) return StartCli(std::move(args), more);
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               FEROLIN_CLI_PATH});
    return proc::Start("setpriv", std::move(args));
  }

  // Resumes the run in `f`; expects a whole run's lines and bytes.
  void ResumeAndCompare(const fs::path& f) {
    proc::Child p = Start(kRun, {"--output", f.string(), "--resume"});
    ASSERT_EQ(p.Wait(), 0) << p.Err();
    EXPECT_EQ(p.Out(), referenceLines_);
    EXPECT_TRUE(SameBytes(f, reference_)) << "resumed file differs from an uninterrupted run's";
    EXPECT_FALSE(fs::exists(f.parent_path() / (f.stem().string() + ".BAK")));
  }

  // Until `f` holds `bytes`; false if the run ended first.
  static bool AwaitSize(const proc::Child& p, const fs::path& f, std::uintmax_t bytes) {
    return proc::WaitUntilWhileRunning(p, [&] { return proc::SizeOf(f) >= bytes; });
  }

  static fs::path dir_, reference_;
  static std::string referenceLines_;
  static std::uintmax_t center1Bytes_;
  std::unique_ptr<scratch::Mount> mount_;
};

fs::path ResumeProcess::dir_, ResumeProcess::reference_;
std::string ResumeProcess::referenceLines_;
std::uintmax_t ResumeProcess::center1Bytes_ = 0;

// Stopped by a signal in center 1 (no center complete) or in center 2 (center
// 1's line then comes from the file).
TEST_F(ResumeProcess, AfterASignal) {
  struct Case {
    int signal;
    std::uintmax_t after;  // bytes written before the signal is sent
    int status;
  };
  ASSERT_GT(center1Bytes_, 20u << 20);
  const Case cases[] = {
      {SIGINT, 20u << 20, 130},
      {SIGTERM, center1Bytes_ + (20u << 20), 143},
      {SIGKILL, center1Bytes_ + (30u << 20), 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    const fs::path f = dir_ / ("signal" + std::to_string(c.signal) + ".txt");
    proc::Child p = Start(kRun, {"--output", f.string()});
    ASSERT_TRUE(AwaitSize(p, f, c.after)) << "the run ended before the signal";
    p.Signal(c.signal);
    ASSERT_EQ(p.Wait(), c.status);
    ASSERT_LT(fs::file_size(f), fs::file_size(reference_)) << "the run ended before the signal";
    ResumeAndCompare(f);
    fs::remove(f);
  }
}

// The tables of a resumed run are those of a whole run: the records the file
// keeps are counted, then the rest as the run goes on. The whole run's tables
// come from a run without a file, which counts without making the squares.
TEST_F(ResumeProcess, TablesOfAResumedRunAreThoseOfAWholeOne) {
  const fs::path stats = dir_ / "whole-stats.csv", positions = dir_ / "whole-positions.csv";
  proc::Child whole = Start(kRun, {"--stats", stats.string(), "--positions", positions.string()});
  ASSERT_EQ(whole.Wait(), 0) << whole.Err();
  EXPECT_EQ(whole.Out(), referenceLines_);
  for (const int signal : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal);
    const fs::path f = dir_ / "tables.txt";
    const fs::path s = dir_ / "stats.csv", q = dir_ / "positions.csv";
    const std::vector<std::string> tables = {"--stats", s.string(), "--positions", q.string()};
    std::vector<std::string> first = {"--output", f.string()};
    first.insert(first.end(), tables.begin(), tables.end());
    proc::Child p = Start(kRun, first);
    ASSERT_TRUE(AwaitSize(p, f, center1Bytes_ + (20u << 20))) << "the run ended before the signal";
    p.Signal(signal);
    p.Wait();
    ASSERT_LT(fs::file_size(f), fs::file_size(reference_)) << "the run ended before the signal";
    first.push_back("--resume");
    proc::Child r = Start(kRun, first);
    ASSERT_EQ(r.Wait(), 0) << r.Err();
    EXPECT_EQ(r.Out(), referenceLines_);
    EXPECT_TRUE(SameBytes(f, reference_));
    EXPECT_EQ(Read(s), Read(stats));
    EXPECT_EQ(Read(q), Read(positions));
    fs::remove(f), fs::remove(s), fs::remove(q);
  }
}

// The disk fills in center 2; once there is room again the run goes on.
TEST_F(ResumeProcess, AfterAFullDisk) {
  mount_ = std::make_unique<scratch::Mount>(
      dir_ / "small", "tmpfs", "size=" + std::to_string(center1Bytes_ + (16u << 20)));
  if (!mount_->ok()) GTEST_SKIP() << mount_->error;
  const fs::path f = mount_->path() / "run.txt";
  proc::Child p = Start(kRun, {"--output", f.string()});
  ASSERT_EQ(p.Wait(), 1);
  EXPECT_NE(p.Err().find("No space left on device"), std::string::npos) << p.Err();
  ASSERT_GT(fs::file_size(f), center1Bytes_);
  // It says how many records of center 2 the file holds: fewer than were made.
  ExpectItNamesTheLastRecord(p.Err(), Read(f));
  ASSERT_TRUE(mount_->Remount("size=400m"));
  ResumeAndCompare(f);
}

// What a crash or a hand leaves after the records: a torn record, zero bytes,
// text; and a file already finished, with or without such a tail.
TEST_F(ResumeProcess, AfterATornOrGarbageTail) {
  const std::string whole = Read(reference_);
  const std::size_t inCenter2 = whole.find("\r\n", center1Bytes_ + (5u << 20)) + 2;
  struct Case {
    std::string name, bytes;
  };
  const Case cases[] = {
      {"a torn record", whole.substr(0, inCenter2 + 37)},
      {"zero bytes", whole.substr(0, inCenter2) + std::string(65536, '\0')},
      {"a torn record and zero bytes", whole.substr(0, inCenter2 + 12) + std::string(9000, '\0')},
      {"text", whole.substr(0, inCenter2) + "some words\r\n and more\r\n"},
      {"a torn end of center 1", whole.substr(0, center1Bytes_ - 3)},
      {"the whole run", whole},
      {"the whole run and zero bytes", whole + std::string(4096, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir_ / "tail.txt";
    fs::remove(f);
    std::ofstream(f, std::ios::binary) << c.bytes;
    const auto before = fs::last_write_time(f);
    ResumeAndCompare(f);
    if (c.bytes == whole) {
      EXPECT_EQ(fs::last_write_time(f), before) << "a finished file was written";
    }
  }
}

// Records damaged inside the file, where no crash puts them, refuse the
// resume with the line and byte offset of the first one, and the file is left
// as it was: a block of 4 MiB zeroed inside center 2 of a file cut later in
// that center, a cell changed from 4 to 5 in record 5000, a record repeated.
TEST_F(ResumeProcess, DamagedRecordsAreRefusedAndLeftAsTheyWere) {
  const std::string whole = Read(reference_);
  const std::size_t cutAt = whole.find("\r\n", center1Bytes_ + (40u << 20)) + 2 + 30;
  const std::size_t holeAt = center1Bytes_ + (20u << 20);
  std::string holed = whole.substr(0, cutAt);
  std::fill(holed.begin() + static_cast<std::ptrdiff_t>(holeAt),
            holed.begin() + static_cast<std::ptrdiff_t>(holeAt + (4u << 20)), '\0');
  const std::size_t holeLineStart = whole.rfind("\r\n", holeAt - 1) + 2;

  std::size_t record5000 = 0;  // where line 5000 starts
  for (int line = 1; line < 5000; ++line) record5000 = whole.find("\r\n", record5000) + 2;
  const std::size_t end5000 = whole.find("\r\n", record5000);
  std::string changed = whole.substr(0, center1Bytes_ + 777);
  const std::size_t four = changed.find(" 4 ", record5000);
  ASSERT_LT(four, end5000);
  changed[four + 1] = '5';

  const std::size_t record6000 = whole.find("\r\n", record5000 + 70 * 1000) + 2;
  const std::string record =
      whole.substr(record6000, whole.find("\r\n", record6000) + 2 - record6000);
  const std::string repeated =
      whole.substr(0, record6000) + record + whole.substr(record6000, 5 << 20);

  struct Case {
    std::string name, bytes;
    std::int64_t line;
    std::size_t offset;
    std::string says;
  };
  const Case cases[] = {
      {"4 MiB zeroed inside center 2", holed,
       static_cast<std::int64_t>(std::count(
           whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(holeLineStart), '\n')) +
           1,
       holeLineStart, "zero bytes"},
      {"a cell changed from 4 to 5 in record 5000", changed, 5000, record5000,
       "not a magic square"},
      {"a record repeated", repeated,
       static_cast<std::int64_t>(std::count(
           whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(record6000), '\n')) +
           2,
       record6000 + record.size(), "repeated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir_ / "damaged.txt";
    fs::remove(f);
    std::ofstream(f, std::ios::binary) << c.bytes;
    const auto before = fs::last_write_time(f);
    proc::Child p = Start(kRun, {"--output", f.string(), "--resume"});
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_EQ(p.Out(), "");
    const std::string err = p.Err();
    EXPECT_NE(err.find("line " + std::to_string(c.line) + " (byte offset " +
                       std::to_string(c.offset) + ")"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_TRUE(Read(f) == c.bytes) << "the file was changed";
    EXPECT_EQ(fs::last_write_time(f), before);
  }
}

// The names in a folder with what each holds (a link: its target), to see
// that nothing was created, renamed or changed.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::path p = e.path();
    const auto status = fs::symlink_status(p);
    out[p.filename()] = fs::is_symlink(status)        ? "link " + fs::read_symlink(p).string()
                        : fs::is_regular_file(status) ? "file " + Read(p)
                                                      : "other";
  }
  return out;
}

// --resume refuses what a new run refuses, and the tables follow the same
// rule as the records file: a link to a file (a records file that could be
// continued), a link to nothing, a folder, a file or free name in /dev/shm.
// Each way of naming an output exits 1 and leaves every file as it was.
TEST_F(ResumeProcess, EveryOutputFollowsOneRuleOfPlaces) {
  const fs::path places = dir_ / "places";
  fs::create_directories(places / "folder");
  const std::string whole = Read(reference_);
  const std::string prefix = whole.substr(0, whole.find("\r\n", 70 * 1000) + 2);
  std::ofstream(places / "real.txt", std::ios::binary) << prefix;
  fs::create_symlink("real.txt", places / "link.txt");
  fs::create_symlink("none.txt", places / "dangling.txt");
  std::vector<fs::path> names = {places / "link.txt", places / "dangling.txt", places / "folder"};
  const fs::path shm = "/dev/shm";
  const std::string tag = "ferolin-resume-place-" + std::to_string(::getpid());
  const bool haveShm = fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0;
  if (haveShm) {
    std::ofstream(shm / (tag + "-run.txt"), std::ios::binary) << prefix;
    names.push_back(shm / (tag + "-run.txt"));
    names.push_back(shm / (tag + "-new.csv"));
  }
  const auto shmNames = [&] {
    return haveShm ? FilesNamed(shm, tag) : std::map<std::string, std::string>{};
  };
  const std::vector<std::vector<std::string>> ways = {
      {"--output"}, {"--resume", "--output"}, {"--stats"}, {"--positions"}};
  for (const fs::path& name : names)
    for (const auto& way : ways) {
      std::vector<std::string> args = way;
      args.push_back(name.string());
      SCOPED_TRACE(args[0] + " " + args.back());
      const auto before = Snapshot(places);
      const auto shmBefore = shmNames();
      proc::Child p = Start(kRun, args);
      EXPECT_EQ(p.Wait(), 1);
      EXPECT_EQ(p.Out(), "");
      const std::string err = p.Err();
      EXPECT_NE(err.find(name.string()), std::string::npos) << err;
      EXPECT_EQ(Snapshot(places), before);
      EXPECT_EQ(shmNames(), shmBefore);
    }
  if (haveShm) fs::remove(shm / (tag + "-run.txt"));
  fs::remove_all(places);
}

// A file this user may not read or write, in a folder it may not change:
// --resume gives the status a new run gives, 1, and both leave it as it was.
TEST_F(ResumeProcess, AnUnreadableFileIsAPermissionProblemForEveryRun) {
  if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "as root, needs setpriv to run as another user";
  const fs::path locked = dir_ / "locked";
  fs::create_directories(locked);
  const fs::path f = locked / "run.txt";
  const std::string whole = Read(reference_);
  const std::string prefix = whole.substr(0, whole.find("\r\n", 70 * 1000) + 2);
  std::ofstream(f, std::ios::binary) << prefix;
  fs::permissions(f, fs::perms::none);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume ? "--resume" : "a new run");
    std::vector<std::string> args = {"--output", f.string()};
    if (resume) args.push_back("--resume");
    proc::Child p = Start(kRun, args, true);
    EXPECT_EQ(p.Wait(), 1);
    const std::string err = p.Err();
    EXPECT_NE(err.find(f.string()), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(p.Out(), "");
  }
  fs::permissions(locked, fs::perms::owner_all);
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read(f), prefix);
  EXPECT_EQ(fs::directory_iterator(locked)->path(), f);
  fs::remove_all(locked);
}

// A run of centers above 13, each made from its twin (searched first in a
// resumed run, since the run then starts above 13), cut inside center 24 and
// inside center 25, and resumed: the bytes and lines of the whole run.
TEST_F(ResumeProcess, InsideACenterMadeFromItsTwin) {
  const std::vector<std::string> twins = {"--from",  "24",  "--to",   "25",
                                          "--count", "1/4", "--quiet"};
  const fs::path whole = dir_ / "twins-whole.txt";
  proc::Child p = Start(twins, {"--output", whole.string()});
  ASSERT_EQ(p.Wait(), 0) << p.Err();
  const std::string lines = p.Out();
  const std::string bytes = Read(whole);
  const std::size_t center25 = bytes.find("\r\n1 ") + 2;
  ASSERT_NE(center25, std::string::npos + 2);
  for (const std::size_t cut : {center25 / 2, center25 + (bytes.size() - center25) / 2}) {
    SCOPED_TRACE(cut);
    const fs::path f = dir_ / "twins.txt";
    fs::remove(f);
    std::ofstream(f, std::ios::binary) << bytes.substr(0, bytes.find("\r\n", cut) + 2 + 20);
    proc::Child r = Start(twins, {"--output", f.string(), "--resume"});
    ASSERT_EQ(r.Wait(), 0) << r.Err();
    EXPECT_EQ(r.Out(), lines);
    EXPECT_TRUE(SameBytes(f, whole));
  }
  fs::remove(whole);
}

// Files that are not a prefix of the run are refused before anything is
// written, and left as they were.
TEST_F(ResumeProcess, OtherFilesAreRefusedAndLeftAsTheyWere) {
  const std::string whole = Read(reference_);
  const std::size_t early = whole.find("\r\n", 70 * 1000) + 2;  // about square 1000 of center 1
  std::string swapped = whole.substr(0, early);
  {
    // The last record's square replaced by the one before it: a magic square,
    // numbered right, but not the run's square there.
    const std::size_t lastStart = swapped.rfind("\r\n", swapped.size() - 3) + 2;
    const std::size_t prevStart = swapped.rfind("\r\n", lastStart - 3) + 2;
    const std::string count = swapped.substr(lastStart, swapped.find(' ', lastStart) - lastStart);
    const std::string prevCells = swapped.substr(swapped.find(' ', prevStart) + 1,
                                                 lastStart - swapped.find(' ', prevStart) - 1);
    swapped = swapped.substr(0, lastStart) + count + " " + prevCells;
  }
  struct Case {
    std::string name, bytes;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<std::string> all = {"--from", "1", "--to", "2", "--count", "all", "--quiet"};
  const std::vector<std::string> range = {"--from", "2", "--to", "3", "--count", "1/4", "--quiet"};
  const std::vector<std::string> shorter = {"--from",  "1",   "--to",   "1",
                                            "--count", "1/4", "--quiet"};
  const Case cases[] = {
      {"another count", whole.substr(0, early), all, "not the square this run finds there"},
      {"another range", whole.substr(0, early), range, "center 2"},
      {"a shorter range", whole.substr(0, center1Bytes_ + 700), shorter, "outside"},
      {"a finished file of another count", whole.substr(0, center1Bytes_), all, "not the square"},
      {"not a records file", "my notes\r\n" + std::string(200, 'x'), kRun, "no whole record"},
      {"a last record that is not the run's", swapped, kRun, "not the square this run finds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = dir_ / "other.txt";
    fs::remove(f);
    std::ofstream(f, std::ios::binary) << c.bytes;
    const auto before = fs::last_write_time(f);
    proc::Child p = Start(c.args, {"--output", f.string(), "--resume"});
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_EQ(p.Out(), "");
    const std::string err = p.Err();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find(f.string()), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Read(f) == c.bytes) << "the file was changed";
    EXPECT_EQ(fs::last_write_time(f), before);
    EXPECT_FALSE(fs::exists(dir_ / "other.BAK"));
  }
}

}  // namespace
