// Entry point of the headless front end: a run, or `verify` to check a records file.
#include <string_view>

#include "cli/cli_run.h"
#include "cli/verify_command.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "verify")
    return ferolin::cli::RunVerify(argc - 1, argv + 1);
  return ferolin::cli::RunCli(argc, argv);
}
