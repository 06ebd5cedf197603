/*
 * Starts a program with fork and execve, wiring its standard streams and extra descriptors as
 * Options asks, and tracks it through a Child that owns the pid, the cached status and any capture
 * files. Start builds argv, envp, paths and the file size limit before forking, because the child
 * may then make only async-signal-safe calls; a child that cannot be set up or exec'd exits with
 * 127. Wait, WaitFor and Running watch for the end, and Reap caches the status so later calls
 * return it without waiting again. Release, run by the destructor and by move assignment, kills
 * and reaps a live child and removes its captured files.
 */
#include "process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "file_text.h"

// The current environment, which Environment copies into the child's.
extern char** environ;

namespace proc {

namespace fs = std::filesystem;

namespace {

// The program's path as execve needs it: as given when it holds a '/',
// otherwise the first executable of that name in PATH.
std::string Resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // Using <= lets a trailing ':' yield a last empty entry. An empty entry stands for the current
  // folder, so "/bin:" tries "/bin/prog" and then "./prog".
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate =
        (end == start ? std::string(".") : dirs.substr(start, end - start)) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  // With no executable found, the bare name goes to execve, which fails, and the child exits with
  // 127.
  return program;
}

std::vector<std::string> Environment(const std::vector<std::string>& more) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The name keeps its '=', so adding "PATH=x" replaces PATH but not PATHX. An entry without '='
    // gives an empty name, which every added entry starts with, so that entry is dropped whenever
    // `more` is not empty.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& m : more) replaced = replaced || m.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// In the child, between fork and exec: only async-signal-safe calls.
void PlaceStream(const Stream& s, const char* captured, int target, bool input) {
  int fd = -1;
  switch (s.kind) {
    case Stream::Kind::kInherit:
      return;
    case Stream::Kind::kClosed:
      ::close(target);
      return;
    case Stream::Kind::kFd:
      fd = s.fd;
      break;
    case Stream::Kind::kCapture:
    case Stream::Kind::kPath: {
      const char* path = s.kind == Stream::Kind::kPath ? s.path.c_str() : captured;
      fd = input ? ::open(path, O_RDONLY) : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) ::_exit(127);
      break;
    }
  }
  // dup2 onto itself leaves the close-on-exec flag as it is. The flag is cleared directly so the
  // descriptor stays open across execve.
  if (fd == target) {
    if (::fcntl(fd, F_SETFD, 0) != 0) ::_exit(127);
  } else if (::dup2(fd, target) < 0) {
    ::_exit(127);
  }
}

int StatusOf(int waitStatus, bool& exited) {
  exited = WIFEXITED(waitStatus);
  // For example, a child killed by SIGKILL (9) gives 137.
  return exited ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    exited_ = other.exited_;
    out_ = std::exchange(other.out_, {});
    err_ = std::exchange(other.err_, {});
  }
  return *this;
}

Child::~Child() { Release(); }

void Child::Release() {
  // Only a started child that has not been reaped is killed. Wait then reaps it so no zombie
  // remains.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
  std::error_code ec;
  if (!out_.empty()) fs::remove(out_, ec);
  if (!err_.empty()) fs::remove(err_, ec);
  pid_ = -1;
  status_.reset();
  out_.clear();
  err_.clear();
}

int Child::Reap(int waitStatus) {
  status_ = StatusOf(waitStatus, exited_);
  return *status_;
}

int Child::Wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return 127;
  int waitStatus = 0;
  // EINTR is retried. Any other error gives 127 and caches nothing.
  while (::waitpid(pid_, &waitStatus, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  return Reap(waitStatus);
}

std::optional<int> Child::WaitFor(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ <= 0) return 127;
  // A descriptor of the process becomes readable when it ends.
  const int pidfd = ::pidfd_open(pid_, 0);
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    // Only a timeout returns nothing. A poll error also goes on to Wait, which blocks until the
    // child is reaped.
    if (ready == 0) return std::nullopt;
    return Wait();
  }
  // Used when pidfd_open is unavailable or fails: Running is polled until the limit.
  const bool ended = Until([&] { return !Running(); }, limit);
  if (!ended) return std::nullopt;
  return Wait();
}

bool Child::Running() const {
  if (status_ || pid_ <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves the child reapable, so Wait still gets its status. An si_pid of 0 means it has
  // not ended.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return false;
  return info.si_pid == 0;
}

void Child::Signal(int sig) const {
  // A reaped pid is never signalled, since it may belong to another process by then.
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::string Child::Out() const { return out_.empty() ? std::string() : Read(out_); }
std::string Child::Err() const { return err_.empty() ? std::string() : Read(err_); }

Child Start(const std::string& program, std::vector<std::string> args, const Options& o) {
  static std::atomic<int> runs{0};
  Child c;
  // The pid keeps names distinct across test processes, and the counter keeps them distinct within
  // one.
  const std::string tag = "ferolin-run-" + std::to_string(::getpid()) + "-" +
                          std::to_string(runs.fetch_add(1));
  if (o.out.kind == Stream::Kind::kCapture) c.out_ = fs::temp_directory_path() / (tag + ".out");
  if (o.err.kind == Stream::Kind::kCapture) c.err_ = fs::temp_directory_path() / (tag + ".err");

  // Everything the child needs is made here: after fork it may only call
  // async-signal-safe functions.
  const std::string path = Resolve(program);
  // argv[0] is the program as given, not the path resolved from PATH.
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = Environment(o.env);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string cwd = o.cwd.string();
  const std::string out = c.out_.string(), err = c.err_.string();
  rlimit limit{};
  if (o.fileSizeLimit != 0) {
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes; the hard limit comes from getrlimit.
    limit.rlim_cur = o.fileSizeLimit;
  }

  c.pid_ = ::fork();
  if (c.pid_ == 0) {
    PlaceStream(o.in, nullptr, 0, true);
    PlaceStream(o.out, out.c_str(), 1, false);
    PlaceStream(o.err, err.c_str(), 2, false);
    for (const auto& [ours, theirs] : o.fds) PlaceStream(Stream::Fd(ours), nullptr, theirs, false);
    if (o.fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // A failed fork leaves a negative pid, so started() is false and the status reads 127.
  if (c.pid_ < 0) c.status_ = 127;
  return c;
}

Result Run(const std::string& program, std::vector<std::string> args, const Options& o) {
  Child c = Start(program, std::move(args), o);
  Result r;
  // Waiting first means the captured files hold all the output before they are read.
  r.status = c.Wait();
  r.out = c.Out();
  r.err = c.Err();
  return r;
}

std::uintmax_t SizeOf(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

}  // namespace proc
