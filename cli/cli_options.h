// Command-line options of ferolin-cli and their checking. Every option is
// defined in one place (DefineOptions in cli_options.cpp): its name, its help
// and the check of its value. A new option taking a value is one
// ValueChecks::Add there (its check returns "" or the refusal in full); a flag
// is one add_flag.
//
// Values are read strictly: a center or a thread count is plain decimal digits
// (leading zeros are decimal), a value that looks like an option ("--quiet")
// is refused rather than taken as a value, an empty file name is refused, and
// the count is accepted in any letter case. Every refusal is one line and
// exit status 2.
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
  bool resume = false;                      // continue the records already in `output`
  bool quiet = false;
  int threads = 0;  // 0: every core the process may use
};

struct ParsedOptions {
  CliOptions options;
  int exitCode = -1;    // >= 0: stop now with this status (help, or bad input: 2)
  std::string message;  // what to print: usage on stdout, or a one-line error on stderr
  std::string notice;   // a note for stderr on a run that goes ahead (threads cut), or empty
};

ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// Search threads per available core that --threads may ask for; more are cut
// to this many: beyond it threads only add switching and memory.
inline constexpr int MaxThreadsPerCore = 4;

// Reads "associative,pandiagonal" into type bits; false, with the first name
// that is not a type in `bad`, if there is one (an empty name included).
bool ParseTypeList(const std::string& list, unsigned& types, std::string& bad);

// The number of cores this process may run on.
int AvailableCores();

}  // namespace ferolin::cli
