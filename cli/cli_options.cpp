#include "cli/cli_options.h"

#include <sched.h>

#include <CLI/CLI.hpp>

#include "engine/square_model.h"
#include "worker/square_stats.h"

namespace ferolin::cli {

bool ParseTypeList(const std::string& list, unsigned& types, std::string& bad) {
  types = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma - start);
    if (name == "associative")
      types |= AssociativeType;
    else if (name == "pandiagonal")
      types |= PandiagonalType;
    else if (name == "ultramagic")
      types |= UltramagicType;
    else {
      bad = name;
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

ParsedOptions ParseCliOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  CliOptions& o = out.options;
  CLI::App app{"Enumerates the magic squares of order 5, one center value at a time.",
               "ferolin-cli"};
  std::string count = "all";
  app.add_option("--from", o.from, "first center value, 1 to 25 (default 1)")
      ->type_name("N")
      ->check(CLI::Range(1, 25));
  app.add_option("--to", o.to, "last center value, 1 to 25 (default 25)")
      ->type_name("N")
      ->check(CLI::Range(1, 25));
  app.add_option("--count", count,
                 "all: every square, once up to rotation and reflection; 1/4: the first "
                 "3 of the 12 main-diagonal arrangements (default all)")
      ->type_name("all|1/4")
      ->check(CLI::IsMember({"all", "1/4"}));
  app.add_option("--output", o.output,
                 "write every square to FILE; an existing file is first renamed to its "
                 ".BAK name beside it")
      ->type_name("FILE");
  app.add_option("--stats", o.stats,
                 "write the squares found and how many are associative, pandiagonal and "
                 "ultramagic, per center and in total, as a CSV table to FILE")
      ->type_name("FILE");
  app.add_option("--positions", o.positions,
                 "write how often each value sits in each class of cells, as a CSV table to FILE")
      ->type_name("FILE");
  std::string only;
  CLI::Option* onlyOption =
      app.add_option("--only", only,
                     "write only the squares of these types to --output (associative, "
                     "pandiagonal, ultramagic, separated by commas)")
          ->type_name("TYPES")
          ->needs("--output");
  app.add_option("--threads", o.threads, "search threads (default: every available core)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  app.add_flag("--quiet", o.quiet, "no progress line on stderr");

  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out.exitCode = 0;
    out.message = app.help();
    return out;
  } catch (const CLI::ParseError& e) {
    out.exitCode = 2;
    out.message = std::string("ferolin-cli: ") + e.what();
    return out;
  }
  o.diagonalPasses = count == "1/4" ? QuarterPasses : AllPasses;
  if (onlyOption->count() > 0) {
    std::string bad;
    if (!ParseTypeList(only, o.onlyTypes, bad)) {
      out.exitCode = 2;
      out.message = "ferolin-cli: --only: '" + bad +
                    "' is not a type; give associative, pandiagonal or ultramagic, "
                    "separated by commas";
      return out;
    }
  }
  // One file named twice would have one writer replace what the other wrote.
  const std::string* named[] = {&o.output, &o.stats, &o.positions};
  const char* names[] = {"--output", "--stats", "--positions"};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (!named[i]->empty() && *named[i] == *named[j]) {
        out.exitCode = 2;
        out.message = std::string("ferolin-cli: ") + names[i] + " and " + names[j] +
                      " name the same file '" + *named[i] + "'";
        return out;
      }
  if (o.to < o.from) {
    out.exitCode = 2;
    out.message = "ferolin-cli: --to " + std::to_string(o.to) + " is below --from " +
                  std::to_string(o.from) + "; the range must run upwards";
    return out;
  }
  if (o.threads == 0) o.threads = AvailableCores();
  return out;
}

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
