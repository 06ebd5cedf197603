// ferolin-cli: runs the search over a range of center values without a window.
// stdout gets one result line per center; stderr a live progress line (on a
// terminal) and errors. See ExitStatus for what the program returns.
#pragma once

namespace ferolin::cli {

// How a run ended, as far as its exit status is concerned.
struct RunEnd {
  bool completed = false;     // every center searched, its records written and its line printed
  int signal = 0;             // the first stop signal received, or 0
  int recordError = 0;        // errno of the first failed write or close of the records file
  int resultError = 0;        // errno of a failed write of a result line to stdout
  bool searchFailed = false;  // the search could not go on (no memory, no threads)
  bool tableFailed = false;   // a --stats or --positions table could not be written
  bool outputLost = false;    // the records file was deleted or replaced during the run
};

// 1 after a failed write (records, result line or table), a records file lost
// during the run or a failed search, 141
// when the failure is a reader that went away (EPIPE); otherwise 128 + the
// signal when a signal cut the run short, and 0 when it completed, also when a
// signal came after its last record was written.
int ExitStatus(const RunEnd& end);

int RunCli(int argc, char** argv);

}  // namespace ferolin::cli
