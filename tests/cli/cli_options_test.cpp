/*
 * Checks ParseCliOptions and ParseTypeList from tables of argument lists. An exitCode of -1 means
 * the options were taken and the run goes on, 0 is --help and 2 is a refusal. The tests cover the
 * defaults, the spellings accepted for numbers, counts and names, the exact one-line message of
 * each refusal, the cap on threads per core, and the type list taken by --only. Each failure
 * prints the case's first argument so the failing row can be found.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include "worker/square_stats.h"

namespace ferolin::cli {
namespace {

TEST(CliOptions, DefaultsAndAcceptedValues) {
  const ParsedOptions d = ParseCliOptions({});
  EXPECT_EQ(d.exitCode, -1);
  EXPECT_EQ(d.options.from, 1);
  EXPECT_EQ(d.options.to, 25);
  EXPECT_EQ(d.options.diagonalPasses, 12);
  EXPECT_EQ(d.options.output, "");
  EXPECT_FALSE(d.options.quiet);
  // The default depends on the machine's cores, so only its lower bound is checked.
  EXPECT_GE(d.options.threads, 1);

  const ParsedOptions p = ParseCliOptions({"--from", "13", "--to", "13", "--count", "1/4",
                                           "--output", "o.txt", "--quiet", "--threads", "3"});
  EXPECT_EQ(p.exitCode, -1) << p.message;
  EXPECT_EQ(p.options.from, 13);
  EXPECT_EQ(p.options.to, 13);
  // "--count 1/4" is expected to give 3 passes where the default gives 12.
  EXPECT_EQ(p.options.diagonalPasses, 3);
  EXPECT_EQ(p.options.output, "o.txt");
  EXPECT_TRUE(p.options.quiet);
  EXPECT_EQ(p.options.threads, 3);

  EXPECT_EQ(ParseCliOptions({"--help"}).exitCode, 0);
}

// Numbers are plain decimal (leading zeros too), counts any letter case, and a
// file name that begins with "-" is given as ./-name.
TEST(CliOptions, ValuesAreReadAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::int32_t from, to, passes;
    std::string output;
  };
  // Leading zeros are accepted and dropped ("0009" is 9), "--name=value" equals two arguments,
  // counts ignore letter case, and "./--quiet" is taken as a name because it does not begin with
  // "-".
  const Case cases[] = {
      {{"--from", "012", "--to", "012"}, 12, 12, AllPasses, ""},
      {{"--from", "08", "--to", "0009"}, 8, 9, AllPasses, ""},
      {{"--from=3", "--to=5"}, 3, 5, AllPasses, ""},
      {{"--count", "ALL"}, 1, 25, AllPasses, ""},
      {{"--count", "All"}, 1, 25, AllPasses, ""},
      {{"--count=1/4"}, 1, 25, QuarterPasses, ""},
      {{"--output", "./--quiet"}, 1, 25, AllPasses, "./--quiet"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = ParseCliOptions(c.args);
    // ASSERT stops a refused case before its unparsed fields are compared; none of these rows may
    // produce a notice.
    ASSERT_EQ(p.exitCode, -1) << c.args[0] << ": " << p.message;
    EXPECT_EQ(p.options.from, c.from) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(p.options.to, c.to) << c.args[0];
    EXPECT_EQ(p.options.diagonalPasses, c.passes) << c.args[0];
    EXPECT_EQ(p.options.output, c.output) << c.args[0];
    EXPECT_EQ(p.notice, "");
  }
}

// Every refusal is exit status 2 and one line that says what is wrong.
TEST(CliOptions, RefusalsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // after "ferolin-cli: "
  };
  const std::string center = "a center from 1 to 25";
  // "-5" is read as a value that is not a whole number, not as an option, while "-" alone counts
  // as one. A sign, a space or a hex prefix is not a whole number. "000" parses to 0, so the
  // message shows 0, while a number too large for the type is reported out of range with its
  // digits as given. A missing value after a name, an empty value after "=", and a following
  // option all give "needs a value", the last naming the option it saw.
  const Case cases[] = {
      {{"--from", "0x19"}, "--from '0x19' is not a whole number; give " + center},
      {{"--from", "+25"}, "--from '+25' is not a whole number; give " + center},
      {{"--from", " 25"}, "--from ' 25' is not a whole number; give " + center},
      {{"--from", "abc"}, "--from 'abc' is not a whole number; give " + center},
      {{"--to", "1x"}, "--to '1x' is not a whole number; give " + center},
      {{"--from", "-5"}, "--from '-5' is not a whole number; give " + center},
      {{"--from", "26"}, "--from 26 is out of range; give " + center},
      {{"--to", "000"}, "--to 0 is out of range; give " + center},
      {{"--from", "99999999999999999999"},
       "--from 99999999999999999999 is out of range; give " + center},
      {{"--from"}, "--from needs a value, " + center},
      {{"--from="}, "--from needs a value, " + center},
      {{"--to", "5", "--from"}, "--from needs a value, " + center},
      {{"--from", "--to", "5"},
       "--from needs a value, " + center + " ('--to' looks like an option)"},
      {{"--output", ""}, "--output: empty file name; give the name of the file for the squares"},
      {{"--output="}, "--output: empty file name; give the name of the file for the squares"},
      {{"--output", "--quiet"},
       "--output needs a value, the name of the file for the squares ('--quiet' looks like an "
       "option)"},
      {{"--output", "-"},
       "--output needs a value, the name of the file for the squares ('-' looks like an option)"},
      {{"--count", "half"}, "--count 'half' is not a count; give all or 1/4"},
      {{"--count"}, "--count needs a value, all or 1/4"},
      {{"--threads", "0"}, "--threads 0 is out of range; give a number of search threads from 1"},
      {{"--from", "1", "--from", "2"}, "--from is given more than once; give it once"},
      {{"a", "b", "c"}, "unexpected arguments 'a' 'b' 'c'"},
      {{"--from", "3", "--bogus"}, "unexpected argument '--bogus'"},
      {{"--from", "7", "--to", "3"}, "--to 3 is below --from 7; the range must run upwards"},
  };
  // Every refusal must also carry the program-name prefix and nothing else after the message.
  for (const Case& c : cases) {
    const ParsedOptions p = ParseCliOptions(c.args);
    EXPECT_EQ(p.exitCode, 2) << c.args[0];
    EXPECT_EQ(p.message, "ferolin-cli: " + c.message);
  }
}

TEST(CliOptions, ThreadsAreCutToAFewPerCore) {
  // With most at 32, for example, asking for 1024 gives 32 and a notice containing "cut to 32".
  const int most = MaxThreadsPerCore * AvailableCores();
  const ParsedOptions p = ParseCliOptions({"--threads", "1024"});
  ASSERT_EQ(p.exitCode, -1) << p.message;
  EXPECT_EQ(p.options.threads, std::min(1024, most));
  // On a machine where 1024 does not exceed the cap nothing is cut, so no notice is looked for.
  if (1024 > most) {
    EXPECT_NE(p.notice.find("cut to " + std::to_string(most)), std::string::npos);
  }
  // The cap itself is kept as asked.
  EXPECT_EQ(ParseCliOptions({"--threads", std::to_string(most)}).options.threads, most);
  EXPECT_NE(ParseCliOptions({"--help"}).message.find("at most 4 per core"), std::string::npos);
}

TEST(CliOptions, OnlyTakesTypeNamesSeparatedByCommas) {
  struct Case {
    const char* list;
    bool ok;
    unsigned types;
    const char* bad;
  };
  // A repeated name sets its bit once; a trailing comma or an empty list fails with an empty bad
  // name; names are matched with their letter case, and a space does not separate names, so the
  // whole text is the bad name.
  const Case cases[] = {
      {"associative", true, AssociativeType, ""},
      {"pandiagonal,associative", true, AssociativeType | PandiagonalType, ""},
      {"ultramagic", true, UltramagicType, ""},
      {"ultramagic,ultramagic", true, UltramagicType, ""},
      {"associative,", false, 0, ""},
      {"", false, 0, ""},
      {"pandiagonal,Associative", false, 0, "Associative"},
      {"associative pandiagonal", false, 0, "associative pandiagonal"},
  };
  for (const Case& c : cases) {
    unsigned types = 0;
    // "unset" shows whether ParseTypeList wrote bad: each failing case expects it overwritten,
    // with "" when the fault is an empty name.
    std::string bad = "unset";
    EXPECT_EQ(ParseTypeList(c.list, types, bad), c.ok) << c.list;
    if (c.ok) {
      EXPECT_EQ(types, c.types) << c.list;
    } else {
      EXPECT_EQ(bad, c.bad) << c.list;
    }
  }
  const ParsedOptions p = ParseCliOptions(
      {"--output", "o.txt", "--only", "pandiagonal", "--stats", "s.csv", "--positions", "p.csv"});
  EXPECT_EQ(p.exitCode, -1) << p.message;
  EXPECT_EQ(p.options.onlyTypes, PandiagonalType);
  EXPECT_EQ(p.options.stats, "s.csv");
  EXPECT_EQ(p.options.positions, "p.csv");
  // Without --only no type bits are set.
  EXPECT_EQ(ParseCliOptions({"--output", "o.txt"}).options.onlyTypes, 0u);
}

}  // namespace
}  // namespace ferolin::cli
