// The whole run the resume and file-promise tests interrupt and compare with:
// two whole centers with "1/4", 2.5 million records, 185 MB.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file_text.h"
#include "process_run.h"

inline const std::vector<std::string> kRun = {"--from",  "1",   "--to",   "2",
                                              "--count", "1/4", "--quiet"};

// ferolin-cli with `run`, then `more`, its stdout and stderr captured.
inline proc::Child StartCli(std::vector<std::string> run, const std::vector<std::string>& more) {
  run.insert(run.end(), more.begin(), more.end());
  return proc::Start(FEROLIN_CLI_PATH, std::move(run));
}

// The records and result lines of kRun written by this build of ferolin-cli to
// `name` (a name ending in ".zst" gives the compressed file), kept in
// FEROLIN_KEPT_RUNS_DIR. The first test process that asks makes them; the
// others, here or in later ctest runs, read them: the resume and file-promise
// tests start a process each, and making the same run again in each was most
// of their time. A lock makes concurrent processes wait for the one making
// it, and a run kept from another build of ferolin-cli is made again. The
// kept file is only read: tests copy what they change.
struct KeptRun {
  std::filesystem::path file;
  std::string lines;
};

inline KeptRun KeepRun(const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = FEROLIN_KEPT_RUNS_DIR;
  fs::create_directories(dir);
  KeptRun kept{dir / name, {}};
  // The build of ferolin-cli: it is linked again, to a new time, when it changes.
  struct stat cli {};
  EXPECT_EQ(::stat(FEROLIN_CLI_PATH, &cli), 0);
  const std::string build = std::to_string(cli.st_ino) + " " + std::to_string(cli.st_size) + " " +
                            std::to_string(cli.st_mtim.tv_sec) + "." +
                            std::to_string(cli.st_mtim.tv_nsec);
  const int lock = ::open((dir / (name + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(lock, 0);
  EXPECT_EQ(::flock(lock, LOCK_EX), 0);
  const fs::path stamp = dir / (name + ".build"), lines = dir / (name + ".lines");
  if (Read(stamp) != build || !fs::exists(kept.file)) {
    fs::remove(stamp);
    // A name of the same ending, so that it is compressed alike.
    const fs::path part = dir / ("part-" + name);
    fs::remove(part);
    proc::Child p = StartCli(kRun, {"--output", part.string()});
    const int status = p.Wait();
    EXPECT_EQ(status, 0) << p.Err();
    if (status == 0) {
      fs::rename(part, kept.file);
      std::ofstream(lines, std::ios::binary) << p.Out();
      std::ofstream(stamp, std::ios::binary) << build;
    }
  }
  kept.lines = Read(lines);
  ::close(lock);
  return kept;
}

struct WholeRun {
  std::filesystem::path dir;   // <temp>/<prefix>-<process>, for the suite
  std::filesystem::path file;  // the whole run's records (KeepRun's: only read)
  std::string lines;           // its result lines
};

// Makes the suite's folder, and finds the whole run's records file.
inline WholeRun MakeWholeRun(const std::string& prefix) {
  WholeRun w;
  w.dir = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(w.dir);
  const KeptRun kept = KeepRun("reference.txt");
  w.file = kept.file;
  w.lines = kept.lines;
  return w;
}
