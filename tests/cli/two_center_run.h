// The whole run the resume and file-promise tests interrupt and compare with:
// two whole centers with "1/4", 2.5 million records, 185 MB.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kept_run.h"
#include "process_run.h"

inline const std::vector<std::string> kRun = {"--from",  "1",   "--to",   "2",
                                              "--count", "1/4", "--quiet"};

// ferolin-cli with `run`, then `more`, its stdout and stderr captured.
inline proc::Child StartCli(std::vector<std::string> run, const std::vector<std::string>& more) {
  run.insert(run.end(), more.begin(), more.end());
  return proc::Start(FEROLIN_CLI_PATH, std::move(run));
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
  const KeptRun kept = KeepRun("reference.txt", kRun);
  w.file = kept.file;
  w.lines = kept.lines;
  return w;
}
