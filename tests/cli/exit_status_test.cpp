// What ferolin-cli returns for each way a run can end.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>

#include "cli/cli_run.h"

namespace ferolin::cli {
namespace {

TEST(ExitStatus, FailuresFirstThenTheSignalOfARunCutShort) {
  struct Case {
    const char* what;
    RunEnd end;
    int status;
  };
  // Fields in order: completed, signal, error on the records file, error on stdout, search failed;
  // the last case also sets a seventh field, for a deleted records file. Any failure gives 1, even
  // with a signal. A run cut short gives 128 plus the signal, and EPIPE gives 141, which is 128
  // plus SIGPIPE.
  const Case cases[] = {
      {"completed", {true, 0, 0, 0, false}, 0},
      // Every record and line written: the signal lost nothing.
      {"completed, SIGINT during the final flush", {true, SIGINT, 0, 0, false}, 0},
      {"cut short by SIGINT", {false, SIGINT, 0, 0, false}, 130},
      {"cut short by SIGTERM", {false, SIGTERM, 0, 0, false}, 143},
      {"cut short by SIGHUP", {false, SIGHUP, 0, 0, false}, 129},
      {"disk full", {false, 0, ENOSPC, 0, false}, 1},
      {"disk full, then SIGINT", {false, SIGINT, ENOSPC, 0, false}, 1},
      {"close failed after a completed run", {true, 0, EIO, 0, false}, 1},
      {"result line not written", {false, 0, 0, ENOSPC, false}, 1},
      {"records reader went away", {false, 0, EPIPE, 0, false}, 141},
      {"stdout reader went away", {false, 0, 0, EPIPE, false}, 141},
      {"search failed", {false, 0, 0, 0, true}, 1},
      {"records file deleted, then SIGINT", {false, SIGINT, 0, 0, false, false, true}, 1},
  };
  // Each mismatch is reported with the case's description.
  for (const Case& c : cases) EXPECT_EQ(ExitStatus(c.end), c.status) << c.what;
}

}  // namespace
}  // namespace ferolin::cli
