// Command-line options of ferolin-cli and their checking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/square_model.h"

namespace ferolin::cli {

struct CliOptions {
  std::int32_t from = 1;
  std::int32_t to = 25;
  std::int32_t diagonalPasses = AllPasses;  // --count all
  std::string output;                       // empty: no records
  std::string stats, positions;             // empty: that table is not written
  unsigned onlyTypes = 0;                   // type bits (square_stats.h); 0: every square
  bool quiet = false;
  int threads = 0;  // 0: every core the process may use
};

struct ParsedOptions {
  CliOptions options;
  int exitCode = -1;    // >= 0: stop now with this status (help, or bad input: 2)
  std::string message;  // what to print: usage on stdout, or a one-line error on stderr
};

ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// Reads "associative,pandiagonal" into type bits; false, with the first name
// that is not a type in `bad`, if there is one (an empty name included).
bool ParseTypeList(const std::string& list, unsigned& types, std::string& bad);

// The number of cores this process may run on.
int AvailableCores();

}  // namespace ferolin::cli
