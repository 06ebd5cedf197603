/*
 * Builds the signal set the watcher waits on with sigtimedwait and finds the terminal width for
 * each progress redraw.
 */
#include "cli/watcher.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace ferolin::cli {

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

int TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  // Used when neither stderr's window nor a positive COLUMNS gives a width.
  return 80;
}

}  // namespace ferolin::cli
