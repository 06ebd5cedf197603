#include "cli/verify_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/existing_file.h"
#include "verify/verify_stream.h"

namespace ferolin::cli {

int RunVerify(int argc, char** argv) {
  CLI::App app{
      "Checks a records file: the exact form of every line, the numbering within each center, "
      "the centers in ascending order, every square magic on 1 to 25, and no square repeated "
      "(up to rotation and reflection) within a center. Prints one line per complete center "
      "like a run's; at the first fault, one line on stderr naming the line, the byte offset "
      "and the fault, and exit status 1.",
      "ferolin-cli verify"};
  std::string path = "-";
  app.add_option("FILE", path, "the records file; - or none: standard input");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "ferolin-cli verify: %s\n", e.what());
    return 2;
  }
  const std::string name = path == "-" ? "standard input" : path;

  const platform::InputFile in = platform::OpenInputFile(path);
  if (!in.ok()) {
    std::fprintf(stderr, "ferolin-cli verify: %s\n", in.error.c_str());
    return 1;
  }
  const verify::StreamResult r = verify::VerifyStream(in.fd, [](int center, std::int64_t n) {
    std::printf("Center=%d %lld kyrs\n", center, static_cast<long long>(n));
    std::fflush(stdout);
  });
  platform::CloseInput(in.fd);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "ferolin-cli verify: cannot write the result lines to stdout\n");
    return 1;
  }
  if (!r.readError.empty()) {
    std::fprintf(stderr, "ferolin-cli verify: cannot read '%s': %s\n", name.c_str(),
                 r.readError.c_str());
    return 1;
  }
  if (!r.ok) {
    std::fprintf(stderr, "ferolin-cli verify: %s: line %lld, byte offset %lld: %s\n", name.c_str(),
                 static_cast<long long>(r.fault.line), static_cast<long long>(r.fault.offset),
                 r.fault.what.c_str());
    return 1;
  }
  return 0;
}

}  // namespace ferolin::cli
