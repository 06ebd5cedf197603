// A run of ferolin-cli made once per build of it and kept for the tests that
// only read its output: test suites that start a process per test made the
// same run again in each, and that was most of their time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "process_run.h"

struct KeptRun {
  std::filesystem::path file;  // the records; only read: tests copy what they change
  std::string lines;           // the result lines
};

// The records and result lines of ferolin-cli with `args` and
// "--output <name>" (a name ending in ".zst" gives the compressed file), kept
// in FEROLIN_KEPT_RUNS_DIR with the build of ferolin-cli (FEROLIN_CLI_PATH)
// and the arguments that made them. The first test process that asks makes
// them, the others (here or in later ctest runs) read them; a lock makes
// concurrent processes wait for the one making them, and a run kept from
// another build or with other arguments is made again.
inline KeptRun KeepRun(const std::string& name, const std::vector<std::string>& args) {
  namespace fs = std::filesystem;
  const fs::path dir = FEROLIN_KEPT_RUNS_DIR;
  fs::create_directories(dir);
  KeptRun kept{dir / name, {}};
  // The build of ferolin-cli: it is linked again, to a new time, when it changes.
  struct stat cli {};
  EXPECT_EQ(::stat(FEROLIN_CLI_PATH, &cli), 0);
  std::string made = std::to_string(cli.st_ino) + " " + std::to_string(cli.st_size) + " " +
                     std::to_string(cli.st_mtim.tv_sec) + "." + std::to_string(cli.st_mtim.tv_nsec);
  for (const std::string& a : args) made += " " + a;
  const int lock = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX), 0);
  const fs::path stamp = dir / (name + ".made"), lines = dir / (name + ".lines");
  if (Read(stamp) != made || !fs::exists(kept.file)) {
    fs::remove(stamp);
    // A name of the same ending, so that it is compressed alike.
    const fs::path part = dir / ("part-" + name);
    fs::remove(part);
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--output", part.string()});
    proc::Child p = proc::Start(FEROLIN_CLI_PATH, std::move(all));
    const int status = p.Wait();
    EXPECT_EQ(status, 0) << p.Err();
    if (status == 0) {
      fs::rename(part, kept.file);
      std::ofstream(lines, std::ios::binary) << p.Out();
      std::ofstream(stamp, std::ios::binary) << made;
    }
  }
  kept.lines = Read(lines);
  ::close(lock);
  return kept;
}
