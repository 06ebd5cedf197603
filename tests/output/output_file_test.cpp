#include "platform/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "platform/existing_file.h"
#include "platform/records_file.h"
#include "platform/replace_file.h"
#include "scratch_mounts.h"
#include "worker/stats_tables.h"

namespace ferolin::platform {
namespace {

namespace fs = std::filesystem;

TEST(BackupName, BaseNameWithBakExtension) {
  struct Case {
    const char* path;
    const char* name;
    const char* backupPath;
  };
  const Case cases[] = {
      {"run.txt", "run.BAK", "run.BAK"},
      {"results", "results.BAK", "results.BAK"},
      {"a.b.txt", "a.b.BAK", "a.b.BAK"},
      {".log", ".BAK", ".BAK"},
      {"/tmp/out/run.txt", "run.BAK", "/tmp/out/run.BAK"},
      {"dir.d/plain", "plain.BAK", "dir.d/plain.BAK"},
      // Only '/' separates: a backslash or a drive-like "C:" is part of the name.
      {"C:squares.txt", "C:squares.BAK", "C:squares.BAK"},
      {"x\\y\\z.txt", "x\\y\\z.BAK", "x\\y\\z.BAK"},
      {"out/x\\y.txt", "x\\y.BAK", "out/x\\y.BAK"},
      {"a\\b.d/c.txt", "c.BAK", "a\\b.d/c.BAK"},
      {"C:/d/e.txt", "e.BAK", "C:/d/e.BAK"},
      {"dir/", ".BAK", "dir/.BAK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackupNameFor(c.path), c.name) << c.path;
    EXPECT_EQ(BackupPathFor(c.path), c.backupPath) << c.path;
  }
  // Too long for ".BAK" within 255 bytes: the base name is cut to fit, never
  // inside a UTF-8 character.
  EXPECT_EQ(BackupNameFor(std::string(300, 'n') + ".txt"), std::string(251, 'n') + ".BAK");
  EXPECT_EQ(BackupNameFor(std::string(254, 'n')), std::string(251, 'n') + ".BAK");
  EXPECT_EQ(BackupNameFor(std::string(251, 'n') + ".txt"), std::string(251, 'n') + ".BAK");
  const std::string e = "\xC3\xA9";  // é, two bytes
  EXPECT_EQ(BackupNameFor(std::string(250, 'n') + e + "nn"), std::string(250, 'n') + ".BAK");
  EXPECT_EQ(BackupNameFor(std::string(249, 'n') + e + "nn"), std::string(249, 'n') + e + ".BAK");
  // A backslash counts as a byte of the name, so the whole name is cut to fit.
  const std::string backslashed = "a\\" + std::string(253, 'n');
  EXPECT_EQ(BackupNameFor(backslashed), backslashed.substr(0, 251) + ".BAK");
  EXPECT_EQ(BackupNameFor("dir/" + backslashed + ".txt"), backslashed.substr(0, 251) + ".BAK");
}

class OutputFileTest : public ::testing::Test {
 protected:
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  scratch::TestFolder folder_{"ferolin-out"};
  const fs::path dir_ = folder_.path();
};

TEST_F(OutputFileTest, NewFileIsCreatedWithoutBackup) {
  const fs::path f = dir_ / "new.txt";
  OpenedFile o = OpenOutputFile(f.string());
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_TRUE(o.backupPath.empty());
  EXPECT_EQ(WriteAll(o.fd, "abc", 3), 0);
  EXPECT_EQ(CloseFile(o.fd), 0);
  EXPECT_EQ(Read(f), "abc");
  EXPECT_FALSE(fs::exists(dir_ / "new.BAK"));
}

TEST_F(OutputFileTest, ExistingFileIsMovedAsideBesideIt) {
  const fs::path f = dir_ / "run.txt";
  Write(f, "old records");
  OpenedFile o = OpenOutputFile(f.string());
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_EQ(o.backupPath, (dir_ / "run.BAK").string());
  CloseFile(o.fd);
  EXPECT_EQ(Read(dir_ / "run.BAK"), "old records");
  EXPECT_EQ(Read(f), "");
}

// A 255-byte name holding a backslash: its backup name is the whole name, cut
// to fit, in the same folder, and the run goes ahead.
TEST_F(OutputFileTest, NameWithBackslashIsBackedUpWithinTheNameLimit) {
  const std::string name = "old\\" + std::string(251, 'n');
  ASSERT_EQ(name.size(), 255u);
  const fs::path f = dir_ / name;
  Write(f, "old records");
  OpenedFile o = OpenOutputFile(f.string());
  ASSERT_TRUE(o.ok()) << o.error;
  const fs::path backup = dir_ / (name.substr(0, 251) + ".BAK");
  EXPECT_EQ(o.backupPath, backup.string());
  CloseFile(o.fd);
  EXPECT_EQ(Read(backup), "old records");
  EXPECT_EQ(Read(f), "");
}

TEST_F(OutputFileTest, ExistingBackupKeepsTheFileUntouched) {
  const fs::path f = dir_ / "run.txt";
  Write(f, "second run");
  Write(dir_ / "run.BAK", "first run");
  OpenedFile o = OpenOutputFile(f.string());
  EXPECT_FALSE(o.ok());
  EXPECT_NE(o.error.find("run.BAK"), std::string::npos) << o.error;
  EXPECT_NE(o.error.find("File exists"), std::string::npos) << o.error;
  EXPECT_EQ(Read(f), "second run");
  EXPECT_EQ(Read(dir_ / "run.BAK"), "first run");
}

TEST_F(OutputFileTest, FolderAndUnwritablePlacesAreRefused) {
  EXPECT_FALSE(OpenOutputFile(dir_.string()).ok());
  OpenedFile o = OpenOutputFile((dir_ / "missing" / "x.txt").string());
  EXPECT_FALSE(o.ok());
  EXPECT_NE(o.error.find("No such file or directory"), std::string::npos) << o.error;
}

TEST_F(OutputFileTest, PipeIsWrittenAsItIsNeverRenamed) {
  const fs::path f = dir_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
  // A reader must hold the pipe open for the writer's open to return.
  const int reader = ::open(f.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  OpenedFile o = OpenOutputFile(f.string());
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_TRUE(o.backupPath.empty());
  EXPECT_EQ(WriteAll(o.fd, "xy", 2), 0);
  char buf[4] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 2);
  CloseFile(o.fd);
  ::close(reader);
  EXPECT_TRUE(fs::is_fifo(f));
  EXPECT_FALSE(fs::exists(dir_ / "pipe.BAK"));
}

TEST_F(OutputFileTest, DeviceIsWrittenAsItIs) {
  OpenedFile o = OpenOutputFile("/dev/null");
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_TRUE(o.backupPath.empty());
  CloseFile(o.fd);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// What the folder holds: each name with its kind, link target or contents.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const fs::path p = e.path();
    std::string what;
    if (fs::is_symlink(fs::symlink_status(p)))
      what = "link to " + fs::read_symlink(p).string();
    else if (fs::is_regular_file(p)) {
      std::ifstream in(p, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      what = "file " + ss.str();
    } else
      what = "other";
    out[p.filename().string()] = what;
  }
  return out;
}

// A symbolic link is never moved aside: one that names a pipe or a device is
// written through as it is; one to a regular file (also one like /dev/stdout
// when stdout is a file), a folder or nothing is refused with the folder left
// exactly as it was.
TEST_F(OutputFileTest, SymbolicLinksAreNeverMovedAside) {
  const int stdoutLike = ::open((dir_ / "shell-output.txt").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(stdoutLike, 0);
  ASSERT_EQ(::write(stdoutLike, "from the shell", 14), 14);
  struct Case {
    const char* name;
    std::string target;
    bool opens;
    const char* mentions;
  };
  Write(dir_ / "real.txt", "earlier squares");
  fs::create_directories(dir_ / "folder");
  const Case cases[] = {
      {"to-file.txt", "real.txt", false, "symbolic link to 'real.txt'"},
      {"stdout", "/proc/self/fd/" + std::to_string(stdoutLike), false, "symbolic link"},
      {"dangling.txt", "nowhere/none.txt", false, "does not exist"},
      {"to-folder", "folder", false, "symbolic link"},
      {"to-null", "/dev/null", true, ""},
  };
  for (const Case& c : cases) fs::create_symlink(c.target, dir_ / c.name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(dir_);
    OpenedFile o = OpenOutputFile((dir_ / c.name).string());
    EXPECT_EQ(o.ok(), c.opens) << o.error;
    EXPECT_NE(o.error.find(c.mentions), std::string::npos) << o.error;
    EXPECT_TRUE(o.backupPath.empty());
    if (o.ok()) {
      EXPECT_EQ(WriteAll(o.fd, "xy", 2), 0);
    }
    CloseFile(o.fd);
    EXPECT_EQ(Snapshot(dir_), before);
  }
  ::close(stdoutLike);
  EXPECT_EQ(Read(dir_ / "shell-output.txt"), "from the shell");
}

// Nothing in /dev or /proc is moved aside or created, even a regular file
// (/dev/shm is a folder of regular files on most systems).
TEST_F(OutputFileTest, NothingUnderDevIsMovedAsideOrCreated) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || ::access(shm.c_str(), W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/shm";
  const fs::path f = shm / ("ferolin-out-" + std::to_string(::getpid()) + ".txt");
  const fs::path bak = shm / ("ferolin-out-" + std::to_string(::getpid()) + ".BAK");
  OpenedFile fresh = OpenOutputFile(f.string());
  EXPECT_FALSE(fresh.ok());
  EXPECT_FALSE(fs::exists(f));
  Write(f, "kept");
  OpenedFile existing = OpenOutputFile(f.string());
  EXPECT_FALSE(existing.ok());
  EXPECT_NE(existing.error.find("/dev"), std::string::npos) << existing.error;
  EXPECT_EQ(Read(f), "kept");
  EXPECT_FALSE(fs::exists(bak));
  fs::remove(f);
}

// One rule for every output and every way of opening one: each place a
// records file may not be (a link to a file, a folder or nothing, a folder, a
// file or free name under /dev) is refused by every opening (a new records
// file, a FIFO-aware one, a resumed one, a table replaced whole, the tables'
// check before a run), naming the path, with the folder, the link's target
// and /dev/shm left exactly as they were.
TEST_F(OutputFileTest, EveryOpeningRefusesThePlacesNoOutputMayBe) {
  Write(dir_ / "real.txt", "earlier squares");
  fs::create_directories(dir_ / "folder");
  fs::create_symlink("real.txt", dir_ / "to-file.txt");
  fs::create_symlink("folder", dir_ / "to-folder");
  fs::create_symlink("nowhere/none.txt", dir_ / "dangling.txt");
  std::vector<fs::path> places = {dir_ / "to-file.txt", dir_ / "to-folder", dir_ / "dangling.txt",
                                  dir_ / "folder"};
  const fs::path shm = "/dev/shm";
  const std::string tag = "ferolin-place-" + std::to_string(::getpid());
  const bool haveShm = fs::is_directory(shm) && ::access(shm.c_str(), W_OK) == 0;
  if (haveShm) {
    Write(shm / (tag + "-kept.csv"), "kept");
    places.push_back(shm / (tag + "-new.csv"));
    places.push_back(shm / (tag + "-kept.csv"));
  }
  struct Opening {
    const char* name;
    std::function<std::string(const std::string&)> open;  // the error, empty if it opened
  };
  const auto opened = [](OpenedFile o) {
    CloseFile(o.fd);
    return o.ok() ? std::string() : o.error;
  };
  const Opening openings[] = {
      {"a new records file", [&](const std::string& p) { return opened(OpenOutputFile(p)); }},
      {"a records output",
       [&](const std::string& p) { return opened(OpenRecordsOutput(p, [] { return true; })); }},
      {"a resumed records file",
       [](const std::string& p) {
         const ContinuedFile out = OpenToContinue(p, 0);
         CloseFile(out.fd);
         return out.ok() ? std::string() : out.error;
       }},
      {"a table replaced whole",
       [](const std::string& p) {
         return ReplaceFileAtomically(p, std::string(TypesTableHeader) + "\ntotal,0,0,0,0\n");
       }},
      {"the types table's check",
       [](const std::string& p) { return RunTables(p, "").CheckPaths(); }},
      {"the positions table's check",
       [](const std::string& p) { return RunTables("", p).CheckPaths(); }},
  };
  const auto shmNames = [&] {
    return haveShm ? FilesNamed(shm, tag) : std::map<std::string, std::string>{};
  };
  for (const fs::path& place : places)
    for (const Opening& o : openings) {
      SCOPED_TRACE(place.string() + ", " + o.name);
      const auto before = Snapshot(dir_);
      const auto shmBefore = shmNames();
      const std::string error = o.open(place.string());
      EXPECT_NE(error, "");
      EXPECT_NE(error.find(place.string()), std::string::npos) << error;
      EXPECT_EQ(Snapshot(dir_), before);
      EXPECT_EQ(shmNames(), shmBefore);
    }
  EXPECT_EQ(Read(dir_ / "real.txt"), "earlier squares");
  if (haveShm) fs::remove(shm / (tag + "-kept.csv"));
}

// A file held by a run is refused to a second run before anything is touched;
// once the first run closes it, the next run moves it aside as usual.
TEST_F(OutputFileTest, AFileHeldByARunIsRefusedToAnother) {
  const fs::path f = dir_ / "run.txt";
  for (bool earlierFile : {false, true}) {
    SCOPED_TRACE(earlierFile);
    fs::remove(f);
    fs::remove(dir_ / "run.BAK");
    if (earlierFile) Write(f, "earlier");
    OpenedFile first = OpenOutputFile(f.string());
    ASSERT_TRUE(first.ok()) << first.error;
    ASSERT_EQ(WriteAll(first.fd, "first run", 9), 0);
    const auto before = Snapshot(dir_);
    OpenedFile second = OpenOutputFile(f.string());
    EXPECT_FALSE(second.ok());
    EXPECT_NE(second.error.find("in use by another run"), std::string::npos) << second.error;
    EXPECT_EQ(Snapshot(dir_), before);
    CloseFile(first.fd);
    if (earlierFile) fs::remove(dir_ / "run.BAK");
    OpenedFile third = OpenOutputFile(f.string());
    ASSERT_TRUE(third.ok()) << third.error;
    CloseFile(third.fd);
    EXPECT_EQ(Read(dir_ / "run.BAK"), "first run");
  }
}

// Names of 252 to 255 bytes: the file can be created, and moved aside later
// under a backup name cut to fit.
TEST_F(OutputFileTest, LongestNamesCanBeBackedUp) {
  for (std::size_t length : {251u, 252u, 254u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path f = dir_ / std::string(length, 'q');
    OpenedFile first = OpenOutputFile(f.string());
    ASSERT_TRUE(first.ok()) << first.error;
    WriteAll(first.fd, "one", 3);
    CloseFile(first.fd);
    OpenedFile second = OpenOutputFile(f.string());
    ASSERT_TRUE(second.ok()) << second.error;
    CloseFile(second.fd);
    EXPECT_EQ(second.backupPath, (dir_ / (std::string(251, 'q') + ".BAK")).string());
    EXPECT_EQ(Read(second.backupPath), "one");
    fs::remove(second.backupPath);
  }
}

}  // namespace
}  // namespace ferolin::platform
