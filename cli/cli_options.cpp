/*
 * Turns ferolin-cli's arguments into CliOptions, or into an exit status with the message to print.
 * DefineOptions registers every option with CLI11, and ValueChecks wraps each value check in a
 * validator that refuses a repeated option or an option-like value and keeps the first refusal's
 * full text. ParseCliOptions runs in three steps. It first scans the raw arguments for a value
 * option left without a value, then lets CLI11 parse, then applies rules that span options: --only
 * with --output, distinct output files, --to not below --from, the thread count and --resume.
 * Every refusal sets exit status 2 and a message starting "ferolin-cli: ".
 */
#include "cli/cli_options.h"

#include <sched.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "engine/square_model.h"
#include "ferolin_version.h"
#include "platform/output_file.h"
#include "worker/square_stats.h"

namespace ferolin::cli {

// Each name ORs its bit into `types`. A leading, doubled or trailing comma gives an empty name,
// which is refused. Example "associative,ultramagic": the first pass finds the comma at 11 and
// sets start to 12; the second finds npos and returns true.
bool ParseTypeList(const std::string& list, unsigned& types, std::string& bad) {
  types = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // When `comma` is npos, `comma - start` is huge, so substr takes the rest of the list.
    const std::string name = list.substr(start, comma - start);
    if (name == "associative")
      types |= AssociativeType;
    else if (name == "pandiagonal")
      types |= PandiagonalType;
    else if (name == "ultramagic")
      types |= UltramagicType;
    else {
      // Bits set by earlier names stay in `types` when false is returned.
      bad = name;
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

namespace {

// The checks of the options that take a value. Each check writes its refusal in
// full into `error` (the first one wins), so the user reads that rather than
// the parser's generic text; it also refuses an option given twice.
class ValueChecks {
 public:
  using Check = std::function<std::string(std::string& value)>;  // "" or a refusal

  // Adds a value option: `wants` completes "--from needs a value, ...".
  template <class T>
  CLI::Option* Add(CLI::App& app, const std::string& name, T& target, const std::string& type,
                   const std::string& wants, const std::string& help, Check check) {
    // These maps keep an option's phrase and check so MissingValue can word a refusal for an
    // argument that no validator sees.
    wants_[name] = wants;
    checks_[name] = check;
    // A counter per option, shared by every copy of the validator that CLI11 keeps. A second value
    // for the same option raises it past 1.
    auto seen = std::make_shared<int>(0);
    const std::string w = wants;
    CLI::Validator validator(
        [this, name, w, seen, check](std::string& value) -> std::string {
          std::string refusal;
          // The order of the tests decides which refusal is shown: a repeat comes first, then an
          // option-like value, and only then the option's own check.
          if (++*seen > 1)
            refusal = name + " is given more than once; give it once";
          else if (LooksLikeOption(value))
            refusal = name + " needs a value, " + w + " ('" + value + "' looks like an option)";
          else
            refusal = check(value);
          // Only the first refusal is kept, so a later failure in the same parse cannot replace
          // the message the user reads.
          if (!refusal.empty() && error.empty()) error = refusal;
          return refusal;
        },
        "");
    // As a transform, the check may rewrite the value (WholeNumber strips leading zeros) before
    // CLI11 converts it into `target`.
    return app.add_option(name, target, help)->type_name(type)->transform(validator);
  }

  // The refusal for a value option that ends the command line or is given as
  // "--name=" with nothing after the '=', or "" if there is none.
  std::string MissingValue(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // A known value option as the last argument has nothing after it to take.
      if (const auto it = checks_.find(a); it != checks_.end() && i + 1 == args.size())
        return a + " needs a value, " + wants_.at(a);
      if (a.size() > 1 && a.back() == '=') {
        const std::string name = a.substr(0, a.size() - 1);
        if (const auto it = checks_.find(name); it != checks_.end()) {
          std::string empty;
          // For "--name=" the option's own check is run on an empty value, so its specific wording
          // is used. A check that accepts empty, like that of --only, falls back to the generic
          // text.
          const std::string refusal = it->second(empty);
          return refusal.empty() ? name + " needs a value, " + wants_.at(name) : refusal;
        }
      }
    }
    return "";
  }

  static bool LooksLikeOption(const std::string& v) {
    // "-5" is a (refused) number, not an option.
    return !v.empty() && v[0] == '-' &&
           (v.size() == 1 || !std::isdigit(static_cast<unsigned char>(v[1])));
  }

  std::string error;

 private:
  std::map<std::string, std::string> wants_;
  std::map<std::string, Check> checks_;
};

// Plain decimal digits, leading zeros decimal, within [lo, hi]; rewrites the
// value without leading zeros so the parser cannot read it as octal.
ValueChecks::Check WholeNumber(const std::string& name, const std::string& wants, long long lo,
                               long long hi) {
  return [=](std::string& v) -> std::string {
    // Testing for empty first also keeps `v.size() - 1` below from wrapping.
    if (v.empty()) return name + " needs a value, " + wants;
    if (!std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return name + " '" + v + "' is not a whole number; give " + wants;
    // "007" erases two characters and becomes "7". "000" finds npos, which is clamped to size-1 =
    // 2, so it keeps "0".
    const std::size_t first = std::min(v.find_first_not_of('0'), v.size() - 1);
    v.erase(0, first);
    // The length test runs before stoll, so stoll never sees more than 18 digits and cannot
    // overflow a long long.
    if (v.size() > 18 || std::stoll(v) < lo || std::stoll(v) > hi)
      return name + " " + v + " is out of range; give " + wants;
    return "";
  };
}

// Every option of ferolin-cli, in the order --help lists them.
void DefineOptions(CLI::App& app, ValueChecks& checks, CliOptions& o, std::string& count,
                   std::string& only) {
  const std::string center = "a center from 1 to 25";
  checks.Add(app, "--from", o.from, "N", center, "first center value, 1 to 25 (default 1)",
             WholeNumber("--from", center, 1, 25));
  checks.Add(app, "--to", o.to, "N", center, "last center value, 1 to 25 (default 25)",
             WholeNumber("--to", center, 1, 25));
  checks.Add(app, "--count", count, "all|1/4", "all or 1/4",
             "all: every square, once up to rotation and reflection; 1/4: the first 3 of the 12 "
             "main-diagonal arrangements (default all; any letter case)",
             [](std::string& v) -> std::string {
               std::string lower = v;
               for (char& c : lower)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
               if (lower == "all" || lower == "1/4") {
                 // The lowercase form is written back, so ParseCliOptions compares `count` only
                 // with "all" and "1/4".
                 v = lower;
                 return "";
               }
               if (v.empty()) return "--count needs a value, all or 1/4";
               return "--count '" + v + "' is not a count; give all or 1/4";
             });
  checks.Add(app, "--output", o.output, "FILE", "the name of the file for the squares",
             "write every square to FILE; an existing regular file is first renamed to its "
             ".BAK name beside it; a pipe or device is written as it is; a symbolic link to a "
             "file is refused. A name ending in .zst is written zstd-compressed (frames of about "
             "4 MB, each ending with a record; zstd -dc gives the plain records; verify and "
             "--resume read it)",
             [](std::string& v) -> std::string {
               if (v.empty())
                 return "--output: empty file name; give the name of the file for the squares";
               return "";
             });
  const std::string table = "the name of the file for the table";
  checks.Add(app, "--stats", o.stats, "FILE", table,
             "write the squares found and how many are associative, pandiagonal and "
             "ultramagic, one row per center, as a CSV table to FILE",
             [](std::string& v) -> std::string {
               return v.empty() ? "--stats: empty file name; give the name of the file for "
                                  "the table"
                                : "";
             });
  checks.Add(app, "--positions", o.positions, "FILE", table,
             "write how often each value sits in each class of cells, as a CSV table to FILE",
             [](std::string& v) -> std::string {
               return v.empty() ? "--positions: empty file name; give the name of the file for "
                                  "the table"
                                : "";
             });
  checks.Add(app, "--only", only, "TYPES", "associative, pandiagonal or ultramagic",
             "with --output: write only the squares of these types to FILE (associative, "
             "pandiagonal, ultramagic, separated by commas: a square of any of them)",
             [](std::string&) -> std::string { return ""; });
  const std::string threads = "a number of search threads from 1";
  checks.Add(app, "--threads", o.threads, "N", threads,
             "search threads (default: every core the process may use; at most " +
                 std::to_string(MaxThreadsPerCore) +
                 " per core, more are cut to that, as they would only slow the run)",
             WholeNumber("--threads", threads, 1, 1'000'000'000));
  app.add_flag("--resume", o.resume,
               "continue an interrupted run in its --output FILE (same --from, --to and "
               "--count): the file is checked, cut back to its last whole record and "
               "continued, never moved aside");
  app.add_flag("--quiet", o.quiet, "no progress line on stderr");
  app.set_version_flag("--version", "ferolin-cli " FEROLIN_VERSION, "print the version and exit");
}

}  // namespace

ParsedOptions ParseCliOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  CliOptions& o = out.options;
  CLI::App app{"Enumerates the magic squares of order 5, one center value at a time.",
               "ferolin-cli"};
  app.footer(
      "On stdout, one line per center value as soon as it is done, for example\n"
      "  Center=13 19079744 kyrs\n"
      "says that center 13 has 19,079,744 squares: \"kyrs\" is this program's word for the\n"
      "squares it counts (each once up to rotation and reflection; with --count 1/4, those of\n"
      "the quarter searched). A live progress line goes to stderr when it is a terminal.\n"
      "\n"
      "ferolin-cli verify [--only TYPES] [FILE] checks a records file (ferolin-cli verify "
      "--help).");
  // Unknown arguments are left in remaining() instead of failing the parse, so they are all
  // reported together in one refusal line.
  app.allow_extras();
  ValueChecks checks;
  std::string count = "all";
  std::string only;
  DefineOptions(app, checks, o, count, only);

  const auto refuse = [&](const std::string& why) {
    out.exitCode = 2;
    out.message = "ferolin-cli: " + why;
    return out;
  };
  // This runs before parsing because a value option with no value never reaches its validator.
  if (const std::string missing = checks.MissingValue(args); !missing.empty())
    return refuse(missing);
  // CLI11's parse of a vector takes the arguments from its back, so they are handed over in
  // reverse.
  std::vector<std::string> reversed(args.rbegin(), args.rend());  // the parser takes them so
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out.exitCode = 0;
    out.message = app.help();
    return out;
  } catch (const CLI::CallForVersion& e) {
    out.exitCode = 0;
    out.message = std::string(e.what()) + "\n";
    return out;
  } catch (const CLI::ParseError& e) {
    // The check's own wording wins over CLI11's generic text whenever a validator refused.
    return refuse(checks.error.empty() ? e.what() : checks.error);
  }
  if (const std::vector<std::string> extra = app.remaining(); !extra.empty()) {
    std::string list;
    for (const std::string& a : extra) list += " '" + a + "'";
    return refuse((extra.size() == 1 ? "unexpected argument" : "unexpected arguments") + list);
  }
  // `count` stays "all" unless the check accepted and lowercased "1/4".
  o.diagonalPasses = count == "1/4" ? QuarterPasses : AllPasses;
  if (app.count("--only") > 0) {
    if (o.output.empty())
      return refuse("--only filters the squares written to a file; give --output FILE too");
    std::string bad;
    // An empty list, as from "--only ''", gives an empty `bad`, and the quotes in the message show
    // nothing between them.
    if (!ParseTypeList(only, o.onlyTypes, bad)) {
      out.exitCode = 2;
      out.message = "ferolin-cli: --only: '" + bad +
                    "' is not a type; give associative, pandiagonal or ultramagic, "
                    "separated by commas";
      return out;
    }
  }
  // One file named twice would have one writer replace what the other wrote:
  // names are compared by the file they name ("s.csv" and "./s.csv" are one).
  const std::string* named[] = {&o.output, &o.stats, &o.positions};
  const char* names[] = {"--output", "--stats", "--positions"};
  // Checks the three pairs (0,1), (0,2) and (1,2). The second spelling is added to the message
  // only when it differs from the first.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (!named[i]->empty() && !named[j]->empty() &&
          platform::NameSameOutput(*named[i], *named[j])) {
        out.exitCode = 2;
        out.message = std::string("ferolin-cli: ") + names[i] + " and " + names[j] +
                      " name the same file '" + *named[i] + "'" +
                      (*named[i] == *named[j] ? "" : " (as '" + *named[j] + "')");
        return out;
      }
  // Tested after parsing, so the defaults of 1 and 25 take part when either is omitted.
  if (o.to < o.from)
    return refuse("--to " + std::to_string(o.to) + " is below --from " + std::to_string(o.from) +
                  "; the range must run upwards");
  const int cores = AvailableCores();
  if (o.threads == 0) o.threads = cores;
  // Example: with 8 cores and --threads 100, the cap is 4×8 = 32, so the run goes on with 32
  // threads and a notice.
  if (o.threads > MaxThreadsPerCore * cores) {
    out.notice = "--threads " + std::to_string(o.threads) + " cut to " +
                 std::to_string(MaxThreadsPerCore * cores) + ", " +
                 std::to_string(MaxThreadsPerCore) + " per core of the " + std::to_string(cores) +
                 " this process may use";
    o.threads = MaxThreadsPerCore * cores;
  }
  // With a filter the file holds only some squares, so there is no whole-run file to continue.
  if (o.resume && o.onlyTypes != 0)
    return refuse("--resume continues a file of every square; give --only to a whole run");
  if (o.resume && o.output.empty()) {
    out.exitCode = 2;
    out.message = "ferolin-cli: --resume needs --output FILE, the file to continue";
    return out;
  }
  return out;
}

// Counts the CPUs in the calling thread's affinity mask, and gives 1 if the call fails or the mask
// counts none.
int AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return 1;
}

}  // namespace ferolin::cli
