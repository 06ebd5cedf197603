// Waiting in a test for a condition itself rather than for a fixed time.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace waiting {

// Asks `ready` every few milliseconds until it holds; false if `limit` passes
// first (only a bound for a test that would otherwise hang).
template <class Ready>
bool Until(Ready ready, std::chrono::milliseconds limit = std::chrono::minutes(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether every thread of this process but the calling one sleeps: none is
// running or in an uninterruptible wait (read from /proc/self/task).
inline bool OtherThreadsAsleep() {
  namespace fs = std::filesystem;
  const std::string self = std::to_string(::gettid());
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == self) continue;
    std::ifstream in(it->path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stat.empty()) continue;  // the thread has ended
    // The state is the first field after the command name in parentheses.
    const std::size_t at = stat.rfind(')') + 2;
    if (at < 2 || at >= stat.size()) return false;
    if (stat[at] == 'R' || stat[at] == 'D') return false;
  }
  return !ec;
}

}  // namespace waiting
