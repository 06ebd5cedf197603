// Runs a program as a user would for tests: its arguments, its standard
// streams (captured in files, a path, a descriptor of ours, or closed), more
// descriptors, environment, working folder and file size limit; then its exit
// status (128 + n when signal n killed it), signals, and waiting with a limit.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wait_until.h"

namespace proc {

// Where one of the child's standard descriptors goes.
struct Stream {
  enum class Kind { kCapture, kInherit, kPath, kFd, kClosed } kind = Kind::kCapture;
  std::string path;  // kPath: opened for writing (created, emptied), or reading for stdin
  int fd = -1;       // kFd: a descriptor of ours

  static Stream Inherit() { return {Kind::kInherit, {}, -1}; }
  static Stream Path(std::string p) { return {Kind::kPath, std::move(p), -1}; }
  static Stream Fd(int fd) { return {Kind::kFd, {}, fd}; }
  static Stream Closed() { return {Kind::kClosed, {}, -1}; }
};

struct Options {
  std::filesystem::path cwd;  // empty: this process's
  Stream in = Stream::Inherit();
  Stream out, err;  // kCapture: a file read back by Child::Out() / Err()
  // More descriptors: {ours, theirs}, e.g. {pipeEnd, 3}.
  std::vector<std::pair<int, int>> fds;
  // NAME=value, added to this process's environment (replacing a NAME there).
  std::vector<std::string> env;
  rlim_t fileSizeLimit = 0;  // RLIMIT_FSIZE; 0: this process's
};

// A started program. A child still running when the object goes is killed
// and reaped, so a failed test leaves no process behind.
class Child {
 public:
  Child() = default;
  Child(Child&& other) noexcept { *this = std::move(other); }
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // Waits for the end; the exit status, or 128 + n when signal n killed it.
  int Wait();
  // The same if it ends within `limit`, else nothing (it goes on).
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  // Whether it has not ended yet (an ended child is not reaped by this).
  bool Running() const;
  // Whether it ended by exit rather than killed by a signal (after Wait).
  bool exited() const { return exited_; }
  void Signal(int sig) const;

  // What it wrote to a captured stdout or stderr (so far).
  std::string Out() const;
  std::string Err() const;

 private:
  friend Child Start(const std::string&, std::vector<std::string>, const Options&);
  int Reap(int waitStatus);
  void Release();  // kills a running child, reaps it and removes the captured files

  pid_t pid_ = -1;
  std::optional<int> status_;
  bool exited_ = false;
  std::filesystem::path out_, err_;
};

// Starts `program` (searched in PATH when it holds no '/') with `args`. A
// child that could not be started is not started() and has status 127.
Child Start(const std::string& program, std::vector<std::string> args, const Options& o = {});

struct Result {
  int status = -1;
  std::string out, err;
};

// Starts and waits.
Result Run(const std::string& program, std::vector<std::string> args, const Options& o = {});

using waiting::Until;

// Waits until `ready` holds while `child` runs; false if the child ended first
// (or the bound passed).
template <class Ready>
bool WaitUntilWhileRunning(const Child& child, Ready ready,
                           std::chrono::milliseconds limit = std::chrono::minutes(5)) {
  bool ended = false;
  const bool held = Until(
      [&] {
        if (ready()) return true;
        ended = !child.Running();
        return ended;
      },
      limit);
  return held && !ended;
}

// The size of the file at `path`; 0 while there is none.
std::uintmax_t SizeOf(const std::filesystem::path& path);

}  // namespace proc
