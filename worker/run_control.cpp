/*
 * Holds one run state (running, paused, stopped) that search threads poll and controllers change,
 * plus the nice value of each registered search thread. Resume and Stop change the state under
 * mutex_ before waking waiters, so a waiting thread cannot miss the change.
 */
#include "worker/run_control.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/output_file.h"

namespace ferolin {

namespace {
pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

int CurrentNice() {
  // getpriority can return -1 as a real value, so errno is cleared first to tell a failure apart;
  // on failure the levels count from nice 0.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);  // this thread's, on Linux
  return errno == 0 ? nice : 0;
}
}  // namespace

RunControl::RunControl() : baseNice_(CurrentNice()) {}

int RunControl::NiceForLevel(int level) const {
  static constexpr int kSteps[5] = {-10, -5, 0, 5, 10};  // +2 .. -2
  // kSteps runs from level +2 down: with baseNice_ 0, level 2 gives -10 and level -2 gives 10;
  // levels outside -2..2 act as the nearest end, and base 15 at level -2 gives 25, clamped to 19.
  return std::clamp(baseNice_ + kSteps[2 - std::clamp(level, -2, 2)], -20, 19);
}

void RunControl::Pause() {
  int expected = kRunning;
  // Only a running state becomes paused; a stopped one stays stopped.
  state_.compare_exchange_strong(expected, kPaused);
}

void RunControl::Resume() {
  {
    std::lock_guard lock(mutex_);
    int expected = kPaused;
    state_.compare_exchange_strong(expected, kRunning);
  }
  wake_.notify_all();
}

void RunControl::Stop() {
  {
    std::lock_guard lock(mutex_);
    state_.store(kStopped);
  }
  wake_.notify_all();
}

void RunControl::SetPauseHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  pauseHook_ = std::move(hook);
  hookThread_ = std::this_thread::get_id();
}

bool RunControl::WaitWhilePaused() {
  std::unique_lock lock(mutex_);
  // Only the thread that set the hook runs it, on a copy with the lock released, so the hook may
  // take long or be replaced meanwhile.
  if (state_.load() == kPaused && pauseHook_ && std::this_thread::get_id() == hookThread_) {
    const std::function<void()> hook = pauseHook_;
    lock.unlock();
    hook();
    lock.lock();
  }
  wake_.wait(lock, [&] { return state_.load() != kPaused; });
  // True only once stopped; after a Resume the caller goes on.
  return state_.load() == kStopped;
}

std::string RunControl::SetPriorityLevel(int level) {
  std::lock_guard lock(mutex_);
  const int nice = NiceForLevel(level);
  const int old = NiceForLevel(level_);
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threads_[i]), nice) != 0) {
      const int err = errno;
      // Threads already changed go back to the old level's nice value, so a failure leaves them as
      // before.
      for (std::size_t j = 0; j < i; ++j)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(threads_[j]), old);
      return platform::SystemReason(err);
    }
  }
  level_ = level;
  return {};
}

int RunControl::priorityLevel() const {
  std::lock_guard lock(mutex_);
  return level_;
}

void RunControl::EnterSearchThread() {
  std::lock_guard lock(mutex_);
  const pid_t tid = ThisThreadId();
  // At level 0 the thread keeps the nice value it started with.
  if (level_ != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceForLevel(level_));
  threads_.push_back(tid);
}

void RunControl::LeaveSearchThread() {
  std::lock_guard lock(mutex_);
  std::erase(threads_, ThisThreadId());
}

}  // namespace ferolin
