#include "verify/verify_stream.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/existing_file.h"
#include "platform/output_file.h"

namespace ferolin::verify {

namespace {

// Room before a block's data for the incomplete record carried over from the
// block before, and after it for the zeros the checker stops at.
constexpr std::size_t kHead = 128;
constexpr std::size_t kTail = 128;
static_assert(kHead >= kRecordScanLimit && kTail >= kRecordScanLimit);

constexpr int kBlocks = 3;  // one being read, one waiting, one being checked

struct Block {
  // Not zeroed: the pages are touched only as far as reads fill them.
  std::unique_ptr<char[]> memory;
  std::size_t size = 0;
  bool end = false;  // the input ends here (nothing was read)
  int error = 0;     // errno of a failed read
  char* data() { return memory.get() + kHead; }
};

// Shared by the reader and the checker; the reader may outlive the call when
// the check stops at a fault while it waits in read() on a pipe.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block*> empty, full;
  bool quit = false;
  Block blocks[kBlocks];
};

void ReadBlocks(int fd, std::size_t blockBytes, std::shared_ptr<Shared> s) {
  for (;;) {
    Block* b = nullptr;
    {
      std::unique_lock lock(s->mutex);
      s->changed.wait(lock, [&] { return s->quit || !s->empty.empty(); });
      if (s->quit) return;
      b = s->empty.front();
      s->empty.pop_front();
    }
    const std::int64_t n = platform::ReadSome(fd, b->data(), blockBytes);
    b->error = n < 0 ? static_cast<int>(-n) : 0;
    b->size = n < 0 ? 0 : static_cast<std::size_t>(n);
    b->end = n <= 0;
    {
      std::lock_guard lock(s->mutex);
      s->full.push_back(b);
    }
    s->changed.notify_all();
    if (b->end) return;
  }
}

}  // namespace

StreamResult VerifyStream(int fd, RecordsChecker::OnCenter onCenter, std::size_t blockBytes,
                          unsigned onlyTypes) {
  if (blockBytes < kRecordScanLimit) blockBytes = kRecordScanLimit;
  StreamResult result;
  std::unique_ptr<RecordsChecker> checker;
  std::shared_ptr<Shared> shared;
  std::thread reader;
  try {
    checker = std::make_unique<RecordsChecker>(std::move(onCenter), onlyTypes);
    shared = std::make_shared<Shared>();
    for (Block& b : shared->blocks) {
      b.memory.reset(new char[kHead + blockBytes + kTail]);
      shared->empty.push_back(&b);
    }
    reader = std::thread(ReadBlocks, fd, blockBytes, shared);
  } catch (const std::bad_alloc&) {
    result.memoryError = "not enough memory for " + std::to_string(kBlocks) + " read buffers of " +
                         std::to_string(blockBytes >> 10) + " KiB";
    return result;
  } catch (const std::system_error& e) {
    result.memoryError = std::string("cannot start the reading thread: ") + e.what();
    return result;
  }

  Block* previous = nullptr;  // checked, holding the carried-over bytes
  const char* carry = nullptr;
  std::size_t carried = 0;
  bool done = false;
  while (!done) {
    Block* b = nullptr;
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return !shared->full.empty(); });
      b = shared->full.front();
      shared->full.pop_front();
    }
    // The incomplete record from the block before goes right in front of this one.
    char* begin = b->data() - carried;
    if (carried > 0) std::memmove(begin, carry, carried);
    if (previous != nullptr) {
      {
        std::lock_guard lock(shared->mutex);
        shared->empty.push_back(previous);
      }
      shared->changed.notify_all();
    }
    if (b->error != 0) {
      result.readError = platform::SystemReason(b->error);
      break;
    }
    char* end = b->data() + b->size;
    std::memset(end, 0, kRecordScanLimit);
    const char* stop = checker->Check(begin, end, b->end);
    result.bytes += static_cast<std::int64_t>(b->size);
    if (stop == nullptr) {
      result.fault = checker->fault();
      break;
    }
    carry = stop;
    carried = static_cast<std::size_t>(end - stop);
    previous = b;
    done = b->end;
    result.ok = done;
  }
  {
    std::lock_guard lock(shared->mutex);
    shared->quit = true;
  }
  shared->changed.notify_all();
  if (result.ok)
    reader.join();
  else
    reader.detach();  // it may be waiting for a pipe; it ends on its own or with the process
  result.records = checker->records();
  return result;
}

}  // namespace ferolin::verify
