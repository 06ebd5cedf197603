/*
 * Runs the verify subcommand: it reads the arguments, opens the file or standard input, sizes the
 * read buffer, and hands the descriptor to verify::VerifyStream. The stream calls back once per
 * center; CenterLine turns each report into a stdout line and records incomplete and undecidable
 * centers in a Summary. Once the stream ends, the result is turned into an exit status in a fixed
 * order: a stdout write failure, then memory, read, frame and record faults (1), then no records,
 * incomplete centers, and undecidable centers (3), otherwise 0.
 */
#include "cli/verify_command.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "platform/existing_file.h"
#include "verify/verify_stream.h"
#include "worker/square_stats.h"

namespace ferolin::cli {

namespace {

constexpr const char* kUsage = "ferolin-cli verify [--only TYPES] [FILE]";

constexpr const char* kHelp =
    "Usage: ferolin-cli verify [--only TYPES] [FILE]\n"
    "\n"
    "Checks a records file (FILE; standard input for - or no FILE), reading it once:\n"
    "the exact form of every line, the numbering within each center, the centers in\n"
    "ascending order, every square magic on 1 to 25, each square in the one of its\n"
    "eight rotations and reflections that the search writes, and the squares of each\n"
    "center in the search's order, each after the one before (so none repeated). A\n"
    "center whose records then number its published total is exactly what a run\n"
    "writes (with \"1/4\", a quarter of it).\n"
    "\n"
    "A zstd-compressed file (as --output FILE.zst writes; known by its first bytes,\n"
    "also on standard input) is decompressed as it is read and checked the same way;\n"
    "each frame's checksum is checked too, and a damaged or torn frame is a fault.\n"
    "\n"
    "Prints one line per center: the run's result line (Center=13 19079744 kyrs) when\n"
    "the center is whole, otherwise what it holds and that it is incomplete. At the\n"
    "first fault, one line on stderr naming the line, the byte offset and the fault.\n"
    "\n"
    "Options:\n"
    "  --only TYPES  check a file written with --only TYPES (associative, pandiagonal,\n"
    "                ultramagic, separated by commas): the whole run's numbering,\n"
    "                every square of one of the types, and all of them when the\n"
    "                number is known\n"
    "  -h, --help    print this help and exit\n"
    "\n"
    "Exit status:\n"
    "  0  every center in the file is whole and right\n"
    "  1  a fault in the records or a damaged or torn zstd frame, the file cannot be\n"
    "     read, or memory is short\n"
    "  2  bad usage\n"
    "  3  every record is right, but the file is not a whole run's: a center ends\n"
    "     early (or, with --only and \"1/4\", whether it is whole cannot be told)\n";

// Puts a comma before each group of three digits, counted from the right: for 19079744 the digits
// number 8, and commas go in at i=2 and i=5, giving "19,079,744".
std::string Thousands(std::int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// "associative or pandiagonal" for type bits.
std::string EitherType(unsigned types) {
  // Each comma becomes " or ". The search restarts from the front each time, which ends because
  // the replacement holds no comma.
  std::string names = verify::TypeNames(types);
  for (std::size_t p; (p = names.find(',')) != std::string::npos;) names.replace(p, 1, " or ");
  return names;
}

// Returns 2, the bad-usage exit status, so callers can return its result directly.
int Usage(const std::string& why) {
  std::fprintf(stderr, "ferolin-cli verify: %s; usage: %s (ferolin-cli verify --help)\n",
               why.c_str(), kUsage);
  return 2;
}

// Filled by CenterLine while the stream runs, and read only after it ends to choose exit status 3
// and its stderr line.
struct Summary {
  std::vector<std::string> incomplete;  // "13 (995,212 of 19,079,744 squares)"
  std::vector<int> unknown;
};

// The line for a center, and what the summary keeps of it.
std::string CenterLine(const verify::CenterReport& r, unsigned onlyTypes, Summary& summary) {
  using verify::CenterEnd;
  using verify::Count;
  const std::string center = "Center=" + std::to_string(r.center);
  const std::string n = std::to_string(r.records);
  const bool quarter = r.count == Count::Quarter;
  // The total a whole center would have, under the counting the report names: the quarter total
  // with "1/4", otherwise the full one.
  const std::int64_t whole = quarter ? r.wholeQuarter : r.wholeAll;
  // A whole center without --only prints its record count as the run's result line. With --only it
  // prints the center's total squares, then the typed records found.
  if (r.end == CenterEnd::Whole) {
    const std::int64_t squares = quarter ? r.centerQuarter : r.centerAll;
    if (onlyTypes == 0) return center + " " + n + " kyrs";
    return center + " " + std::to_string(squares) + " kyrs: all " + n + " " +
           EitherType(onlyTypes) + " are in the file";
  }
  // The center is kept in summary.unknown, so that with no incomplete center the exit status is
  // still 3.
  if (r.end == CenterEnd::Unknown) {
    summary.unknown.push_back(r.center);
    return center + ": " + n + " " + EitherType(onlyTypes) +
           " (whole or not cannot be told: " + Thousands(r.wholeAll) +
           " in a whole center, and with \"1/4\" the number is not known)";
  }
  std::string in = Thousands(whole) + " in a whole center";
  if (quarter) in += " with \"1/4\"";
  // When the counting cannot be told and a quarter total exists, both totals are named, since the
  // file could be either kind.
  if (r.count == Count::Unknown && r.wholeQuarter >= 0)
    in += ", " + Thousands(r.wholeQuarter) + " with \"1/4\"";
  // Builds a summary entry such as "13 (995,212 of 19,079,744 squares)". Under --only the type
  // names go before "squares".
  summary.incomplete.push_back(std::to_string(r.center) + " (" + Thousands(r.records) + " of " +
                               Thousands(whole) + (onlyTypes ? " " + EitherType(onlyTypes) : "") +
                               " squares)");
  if (onlyTypes == 0) return center + " " + n + " kyrs (incomplete: " + in + ")";
  return center + ": " + n + " " + EitherType(onlyTypes) + " (incomplete: " + in + ")";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

int RunVerify(int argc, char** argv) {
  // Options and the file in any order; "--" ends the options.
  std::string path = "-";  // standard input when no file is given
  bool havePath = false;
  std::string only;
  bool haveOnly = false, optionsEnded = false;
  // Options and the file name may come in any order. Only the first "--" ends option parsing;
  // after it every argument is taken as the file.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!optionsEnded && (a == "-h" || a == "--help")) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    std::string value;
    bool isOnly = false;
    // The next argument is taken as the value even when it begins with '-'.
    if (!optionsEnded && a == "--only") {
      if (i + 1 == argc)
        return Usage("--only needs a value: associative, pandiagonal or ultramagic");
      value = argv[++i];
      isOnly = true;
    } else if (!optionsEnded && a.rfind("--only=", 0) == 0) {
      value = a.substr(7);
      isOnly = true;
    } else if (!optionsEnded && a == "--") {
      optionsEnded = true;
      continue;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return Usage("'" + a +
                   "' is not an option of verify, which takes --only TYPES and one file (a file "
                   "whose name begins with - is given as ./NAME)");
    } else {
      if (havePath) return Usage("one file at a time: '" + path + "' and '" + a + "' were given");
      path = a;
      havePath = true;
      continue;
    }
    // The list is checked here so the usage error can name the bad type. The parsed bits are
    // discarded and worked out again after the loop.
    if (isOnly) {
      if (haveOnly) return Usage("--only given twice");
      unsigned types = 0;
      std::string bad;
      if (!ParseTypeList(value, types, bad))
        return Usage("--only: '" + bad +
                     "' is not a type; give associative, pandiagonal or ultramagic, separated by "
                     "commas");
      only = value;
      haveOnly = true;
    }
  }
  if (path.empty()) return Usage("empty file name");
  unsigned onlyTypes = 0;
  if (haveOnly) {
    unsigned types = 0;
    std::string bad;
    // The list already passed ParseTypeList in the loop, so its result is not checked. Each CLI
    // type bit is mapped to the matching verify bit.
    ParseTypeList(only, types, bad);
    if (types & AssociativeType) onlyTypes |= verify::kAssociative;
    if (types & PandiagonalType) onlyTypes |= verify::kPandiagonal;
    if (types & UltramagicType) onlyTypes |= verify::kUltramagic;
  }
  // The name used in every later stderr message; "-" reads better as "standard input".
  const std::string name = path == "-" ? "standard input" : path;

  const platform::InputFile in = platform::OpenInputFile(path);
  if (!in.ok()) {
    std::fprintf(stderr, "ferolin-cli verify: %s\n", in.error.c_str());
    return 1;
  }
  // A file smaller than a block needs buffers of its size only.
  std::size_t blockBytes = verify::kDefaultBlockBytes;
  struct stat st {};
  if (::fstat(in.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      static_cast<std::uint64_t>(st.st_size) < blockBytes - 4096)
    blockBytes = static_cast<std::size_t>(st.st_size) + 4096;
  Summary summary;
  // The callback prints and flushes each center's line as soon as it is reported, so lines appear
  // during a long read and come before any fault message.
  const verify::StreamResult r = verify::VerifyStream(
      in.fd,
      [&](const verify::CenterReport& c) {
        std::printf("%s\n", CenterLine(c, onlyTypes, summary).c_str());
        std::fflush(stdout);
      },
      blockBytes, onlyTypes);
  platform::CloseInput(in.fd);
  // Checked before the stream's own errors, so output that could not be written always exits 1,
  // even if every record was right.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ferolin-cli verify: cannot write the result lines to stdout\n");
    return 1;
  }
  if (!r.memoryError.empty()) {
    std::fprintf(stderr, "ferolin-cli verify: %s: %s\n", name.c_str(), r.memoryError.c_str());
    return 1;
  }
  if (!r.readError.empty()) {
    std::fprintf(stderr, "ferolin-cli verify: cannot read '%s': %s\n", name.c_str(),
                 r.readError.c_str());
    return 1;
  }
  // framePlainStart is the decompressed length of the records before the failing frame. A torn
  // frame (the file ends inside it) is told apart from a damaged one.
  if (!r.frameError.empty()) {
    const std::string whole = "records before it (" + std::to_string(r.framePlainStart) +
                              " bytes decompressed) are right";
    if (r.tornFrame)
      std::fprintf(stderr,
                   "ferolin-cli verify: %s: the file ends inside the zstd frame at byte offset "
                   "%" PRId64 " (a torn frame: its run was stopped or its disk full; --resume cuts "
                   "it away); the %s\n",
                   name.c_str(), r.frameOffset, whole.c_str());
    else
      std::fprintf(stderr,
                   "ferolin-cli verify: %s: the zstd frame at byte offset %" PRId64
                   " is damaged (%s); the %s\n",
                   name.c_str(), r.frameOffset, r.frameError.c_str(), whole.c_str());
    return 1;
  }
  // For a zstd file the byte offset counts decompressed bytes, which the message says.
  if (!r.ok) {
    std::fprintf(stderr, "ferolin-cli verify: %s: line %" PRId64 ", byte offset %" PRId64 "%s: %s\n",
                 name.c_str(), r.fault.line, r.fault.offset,
                 r.compressed ? " of the decompressed records" : "", r.fault.what.c_str());
    return 1;
  }
  // A stream with no fault and no records exits 3, not 0.
  if (r.records == 0) {
    std::fprintf(stderr,
                 "ferolin-cli verify: %s: no records: a run with --only %s found no square of "
                 "those types in its range, or wrote nothing\n",
                 name.c_str(), only.c_str());
    return kVerifyNotWhole;
  }
  // Incomplete centers are reported ahead of undecidable ones, and only the first of these that
  // applies is printed.
  if (!summary.incomplete.empty()) {
    std::fprintf(stderr,
                 "ferolin-cli verify: %s: every record is right, but the file is not a whole "
                 "run's: center%s %s\n",
                 name.c_str(), summary.incomplete.size() == 1 ? "" : "s",
                 Join(summary.incomplete).c_str());
    return kVerifyNotWhole;
  }
  if (!summary.unknown.empty()) {
    std::vector<std::string> centers;
    for (int c : summary.unknown) centers.push_back(std::to_string(c));
    std::fprintf(stderr,
                 "ferolin-cli verify: %s: every record is right; whether center%s %s %s whole "
                 "cannot be told: the number of %s squares \"1/4\" writes is not known\n",
                 name.c_str(), centers.size() == 1 ? "" : "s", Join(centers).c_str(),
                 centers.size() == 1 ? "is" : "are", EitherType(onlyTypes).c_str());
    return kVerifyNotWhole;
  }
  return 0;
}

}  // namespace ferolin::cli
