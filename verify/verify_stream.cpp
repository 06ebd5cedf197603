#include "verify/verify_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <condition_variable>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
// A zstd file read frame by frame has two more: two frames are decompressed
// at a time.
constexpr int kFrameBlocks = 5;

struct Block {
  // Not zeroed: the pages are touched only as far as reads fill them.
  std::unique_ptr<char[]> memory;
  std::size_t size = 0;
  bool end = false;  // the input ends here (nothing was read)
  int error = 0;     // errno of a failed read
  // A zstd stream: the decompressed bytes up to the end of the last frame
  // decoded whole as of this block's end; and a damaged or torn frame, where
  // it starts in the input and in the decompressed bytes (the block's bytes
  // are those decoded before it).
  std::int64_t framesWhole = 0;
  std::string frameError;
  std::int64_t frameOffset = 0, framePlainStart = 0;
  bool torn = false;
  std::int64_t seq = 0;  // the checker takes blocks in this order
  // A zstd file's frame, decompressed whole into the block by a decompressing
  // thread: its compressed bytes, and the size its header gives.
  std::unique_ptr<char[]> input;
  std::size_t inputSize = 0, contentSize = 0;
  char* data() { return memory.get() + kHead; }
};

// Shared by the reader and the checker; the reader may outlive the call when
// the check stops at a fault while it waits in read() on a pipe.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Block*> empty, full;
  std::deque<Block*> frames;  // whole frames for the decompressing threads
  bool quit = false;
  bool compressed = false;  // set by the reader before it hands over the first block
  Block blocks[kFrameBlocks];  // the last two only for a zstd file's frames
};

// Whether the 4 bytes at `p` are a zstd frame's magic number.
bool FrameMagic(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return u[0] == 0x28 && u[1] == 0xB5 && u[2] == 0x2F && u[3] == 0xFD;
}

// Whether the input's first bytes are a zstd frame's (or a skippable frame's) magic number.
bool ZstdMagic(const char* p, std::size_t n) {
  if (n >= 4 && FrameMagic(p)) return true;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return n >= 4 && (u[0] & 0xF0) == 0x50 && u[1] == 0x2A && u[2] == 0x4D && u[3] == 0x18;
}

// Whether `n` first bytes may still become a magic number as more arrive.
bool MagicPrefix(const char* p, std::size_t n) {
  static const unsigned char kZstd[4] = {0x28, 0xB5, 0x2F, 0xFD};
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  bool zstd = true, skippable = true;
  for (std::size_t i = 0; i < n && i < 4; ++i) {
    zstd = zstd && u[i] == kZstd[i];
    skippable = skippable && (i == 0 ? (u[0] & 0xF0) == 0x50 : u[i] == (i == 1 ? 0x2A : i == 2 ? 0x4D : 0x18));
  }
  return zstd || skippable;
}

// A zstd stream decompressed into blocks, frame by frame.
class ZstdBlocks {
 public:
  // Reads take up to 1 MiB; the buffer holds a whole first block too.
  // `inBase` and `plainBase`: where it starts in the compressed input and in
  // the decompressed bytes (at a frame's start).
  explicit ZstdBlocks(std::size_t firstBytes, std::int64_t inBase = 0, std::int64_t plainBase = 0)
      : dctx_(ZSTD_createDCtx()),
        capacity_(std::max(kRead, firstBytes)),
        input_(new char[capacity_]),
        inBase_(inBase),
        plain_(plainBase),
        frameOffset_(inBase),
        framePlainStart_(plainBase) {
    if (dctx_ == nullptr) throw std::bad_alloc();
  }
  ~ZstdBlocks() { ZSTD_freeDCtx(dctx_); }
  ZstdBlocks(const ZstdBlocks&) = delete;
  ZstdBlocks& operator=(const ZstdBlocks&) = delete;

  // The bytes read so far (at most the first block's size), to decompress first.
  void Start(const char* p, std::size_t n) {
    std::memcpy(input_.get(), p, n);
    in_ = {input_.get(), n, 0};
  }

  // Decompresses into `b` up to `blockBytes`; hands over what it has rather
  // than wait for more input.
  void Fill(int fd, Block* b, std::size_t blockBytes) {
    ZSTD_outBuffer out{b->data(), blockBytes, 0};
    for (;;) {
      if (in_.pos < in_.size || pending_) {
        const std::size_t r = ZSTD_decompressStream(dctx_, &out, &in_);
        if (ZSTD_isError(r)) {
          b->frameError = ZSTD_getErrorName(r);
          b->end = true;
          break;
        }
        // Output may be left inside the decompressor while the block is full.
        pending_ = out.pos == out.size;
        if (r == 0) {
          // A frame ends here, decoded whole and its checksum checked.
          inFrame_ = false;
          frameOffset_ = inBase_ + static_cast<std::int64_t>(in_.pos);
          framePlainStart_ = plain_ + static_cast<std::int64_t>(out.pos);
        } else {
          inFrame_ = true;
        }
        if (out.pos == out.size) break;
        if (in_.pos < in_.size) continue;
      }
      if (out.pos > 0) break;
      const std::int64_t n = platform::ReadSome(fd, input_.get(), kRead);
      if (n < 0) {
        b->error = static_cast<int>(-n);
        b->end = true;
        break;
      }
      if (n == 0) {
        b->end = true;
        if (inFrame_) {
          b->frameError = "the input ends inside the frame";
          b->torn = true;
        }
        break;
      }
      inBase_ += static_cast<std::int64_t>(in_.size);
      in_ = {input_.get(), static_cast<std::size_t>(n), 0};
    }
    b->size = out.pos;
    b->frameOffset = frameOffset_;
    b->framePlainStart = framePlainStart_;
    plain_ += static_cast<std::int64_t>(out.pos);
    b->framesWhole = framePlainStart_;
  }

 private:
  static constexpr std::size_t kRead = std::size_t{1} << 20;
  ZSTD_DCtx* dctx_;
  std::size_t capacity_;
  std::unique_ptr<char[]> input_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  std::int64_t inBase_ = 0;  // input offset of input_[0]
  std::int64_t plain_ = 0;   // decompressed bytes handed over before this block
  bool pending_ = false;
  bool inFrame_ = false;
  std::int64_t frameOffset_ = 0, framePlainStart_ = 0;  // where the current frame starts
};

// Hands a block to the checker.
void Hand(Shared& s, Block* b) {
  {
    std::lock_guard lock(s.mutex);
    s.full.push_back(b);
  }
  s.changed.notify_all();
}

// Takes an empty block, numbered next; nullptr once the check has stopped.
Block* TakeEmpty(Shared& s, std::int64_t& seq) {
  std::unique_lock lock(s.mutex);
  s.changed.wait(lock, [&] { return s.quit || !s.empty.empty(); });
  if (s.quit) return nullptr;
  Block* b = s.empty.front();
  s.empty.pop_front();
  b->seq = seq++;
  return b;
}

// Decompresses whole frames, each into its own block, until the check stops.
void DecompressFrames(std::shared_ptr<Shared> s, std::size_t blockBytes) {
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (;;) {
    Block* b = nullptr;
    {
      std::unique_lock lock(s->mutex);
      s->changed.wait(lock, [&] { return s->quit || !s->frames.empty(); });
      if (s->quit) break;
      b = s->frames.front();
      s->frames.pop_front();
    }
    const std::size_t r = dctx == nullptr ? 0
                                          : ZSTD_decompressDCtx(dctx, b->data(), blockBytes,
                                                                b->input.get(), b->inputSize);
    if (dctx != nullptr && !ZSTD_isError(r) && r == b->contentSize) {
      b->size = r;
      b->framesWhole = b->framePlainStart + static_cast<std::int64_t>(r);
    } else {
      // A damaged frame is told as a stream of it tells it: the records it
      // gives before its fault, then the fault.
      b->size = 0;
      std::string why = dctx == nullptr ? "not enough memory to decompress it" : "";
      if (dctx != nullptr) {
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
        ZSTD_outBuffer out{b->data(), blockBytes, 0};
        ZSTD_inBuffer in{b->input.get(), b->inputSize, 0};
        for (;;) {
          const std::size_t before = in.pos + out.pos;
          const std::size_t e = ZSTD_decompressStream(dctx, &out, &in);
          if (ZSTD_isError(e)) {
            why = ZSTD_getErrorName(e);
            break;
          }
          if (e == 0 || in.pos + out.pos == before) break;
        }
        b->size = out.pos;
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
      }
      b->frameError = why.empty() ? "its content is not the size its header gives" : why;
      b->end = true;
      b->framesWhole = b->framePlainStart;
    }
    Hand(*s, b);
  }
  ZSTD_freeDCtx(dctx);
}

// A zstd file read frame by frame: each frame whose header gives its size,
// small enough for a block, is read whole and handed to a decompressing
// thread with a block of its own, so two frames are decompressed at a time.
class FrameReader {
  static constexpr std::size_t kFrameHeaderMax = 18;  // a zstd frame header's longest

 public:
  FrameReader(int fd, std::size_t blockBytes, std::shared_ptr<Shared> s)
      : fd_(fd),
        blockBytes_(blockBytes),
        inputBytes_(ZSTD_compressBound(blockBytes)),
        capacity_(inputBytes_ + (std::size_t{4} << 20)),
        stage_(new char[capacity_]),
        s_(std::move(s)) {}
  // The decompressing threads run until the check stops (it takes the last
  // frames after the input has ended).
  ~FrameReader() {
    {
      std::unique_lock lock(s_->mutex);
      s_->changed.wait(lock, [&] { return s_->quit; });
    }
    for (std::thread& t : threads_) t.join();
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Starts the decompressing threads; false if none could start.
  bool Start(const char* first, std::size_t n) {
    std::memcpy(stage_.get(), first, n);
    end_ = n;
    // Two more blocks, when there is the memory: two frames decompressed while
    // one is checked and the next waits.
    for (int i = kBlocks; i < kFrameBlocks; ++i) {
      Block& b = s_->blocks[i];
      b.memory.reset(new (std::nothrow) char[kHead + blockBytes_ + kTail]);
      if (!b.memory) break;
      std::lock_guard lock(s_->mutex);
      s_->empty.push_back(&b);
    }
    for (int i = 0; i < 2; ++i) {
      try {
        threads_.emplace_back(DecompressFrames, s_, blockBytes_);
      } catch (const std::system_error&) {
        break;
      }
    }
    return !threads_.empty();
  }

  enum class Outcome { Ended, Stopped, Stream };

  // Reads frames to the input's end (Ended: its end block handed over), until
  // the check stops (Stopped), or up to a frame it does not read whole
  // (Stream: the rest, from that frame on, is for a streaming decompressor).
  Outcome Run(std::int64_t& seq) {
    for (;;) {
      const std::size_t have = end_ - begin_;
      const char* at = stage_.get() + begin_;
      if (have == 0 && eof_) {
        Block* b = TakeEmpty(*s_, seq);
        if (b == nullptr) return Outcome::Stopped;
        b->size = 0;
        b->end = true;
        b->framesWhole = plain_;
        Hand(*s_, b);
        return Outcome::Ended;
      }
      if (have < kFrameHeaderMax && !eof_) {
        if (!ReadMore()) return Outcome::Stream;
        continue;
      }
      if (have < 4 || !FrameMagic(at)) return Outcome::Stream;
      const unsigned long long content = ZSTD_getFrameContentSize(at, have);
      if (content == ZSTD_CONTENTSIZE_ERROR || content == ZSTD_CONTENTSIZE_UNKNOWN ||
          content > blockBytes_)
        return Outcome::Stream;
      const std::size_t size = ZSTD_findFrameCompressedSize(at, have);
      if (ZSTD_isError(size)) {
        if (eof_ || !ReadMore()) return Outcome::Stream;
        continue;
      }
      if (size > inputBytes_) return Outcome::Stream;
      Block* b = TakeEmpty(*s_, seq);
      if (b == nullptr) return Outcome::Stopped;
      if (!b->input) {
        b->input.reset(new (std::nothrow) char[inputBytes_]);
        if (!b->input) {
          Untake(b, seq);
          return Outcome::Stream;
        }
      }
      std::memcpy(b->input.get(), at, size);
      b->inputSize = size;
      b->contentSize = static_cast<std::size_t>(content);
      b->frameOffset = inOffset_;
      b->framePlainStart = plain_;
      b->size = 0;
      b->end = false;
      b->error = 0;
      b->frameError.clear();
      b->torn = false;
      {
        std::lock_guard lock(s_->mutex);
        s_->frames.push_back(b);
      }
      s_->changed.notify_all();
      begin_ += size;
      inOffset_ += static_cast<std::int64_t>(size);
      plain_ += static_cast<std::int64_t>(content);
    }
  }

  // The bytes read and not yet handed over, and where they start.
  const char* rest() const { return stage_.get() + begin_; }
  std::size_t restSize() const { return end_ - begin_; }
  std::int64_t inOffset() const { return inOffset_; }
  std::int64_t plainOffset() const { return plain_; }
  int readError() const { return readError_; }

 private:
  void Untake(Block* b, std::int64_t& seq) {
    --seq;
    {
      std::lock_guard lock(s_->mutex);
      s_->empty.push_front(b);
    }
    s_->changed.notify_all();
  }

  // Reads what the input has into the room after the bytes kept; false when
  // there is no room or reading failed (the streaming decompressor reads on
  // and tells it).
  bool ReadMore() {
    if (begin_ > 0) {
      std::memmove(stage_.get(), stage_.get() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) return false;
    const std::int64_t n = platform::ReadSome(fd_, stage_.get() + end_, capacity_ - end_);
    if (n < 0) {
      readError_ = static_cast<int>(-n);
      return false;
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  std::size_t blockBytes_, inputBytes_, capacity_;
  std::unique_ptr<char[]> stage_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  int readError_ = 0;
  std::int64_t inOffset_ = 0, plain_ = 0;
  std::shared_ptr<Shared> s_;
  std::vector<std::thread> threads_;
};

// Reads from its own descriptor `fd`, a duplicate it closes as it ends: the
// caller may close its own as soon as VerifyStream returns, even while this
// thread still waits in read() on a pipe.
void ReadBlocks(int fd, std::size_t blockBytes, std::shared_ptr<Shared> s) {
  struct CloseAtEnd {
    int fd;
    ~CloseAtEnd() { ::close(fd); }
  } own{fd};
  std::unique_ptr<ZstdBlocks> zstd;
  std::unique_ptr<FrameReader> frames;
  bool first = true;
  std::int64_t seq = 0;
  for (;;) {
    Block* b = TakeEmpty(*s, seq);
    if (b == nullptr) return;
    if (zstd) {
      zstd->Fill(fd, b, blockBytes);
    } else {
      std::int64_t n = platform::ReadSome(fd, b->data(), blockBytes);
      if (first) {
        // A pipe may hand over fewer bytes than a magic number at first.
        while (n > 0 && n < 4 && MagicPrefix(b->data(), static_cast<std::size_t>(n))) {
          const std::int64_t more = platform::ReadSome(fd, b->data() + n, blockBytes - n);
          if (more <= 0) {
            if (more < 0) n = more;
            break;
          }
          n += more;
        }
        first = false;
        if (n > 0 && ZstdMagic(b->data(), static_cast<std::size_t>(n))) {
          {
            std::lock_guard lock(s->mutex);
            s->compressed = true;
          }
          // A file is read frame by frame; a pipe as a stream, so that each
          // record is checked as soon as it arrives.
          struct stat st {};
          std::size_t startBytes = static_cast<std::size_t>(n);
          std::int64_t inBase = 0, plainBase = 0;
          const char* start = b->data();
          if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            try {
              frames = std::make_unique<FrameReader>(fd, blockBytes, s);
              if (!frames->Start(b->data(), startBytes)) frames.reset();
            } catch (const std::bad_alloc&) {
              frames.reset();
            }
          }
          if (frames) {
            --seq;  // the block goes back; the frames take blocks of their own
            {
              std::lock_guard lock(s->mutex);
              s->empty.push_front(b);
            }
            const FrameReader::Outcome o = frames->Run(seq);
            if (o != FrameReader::Outcome::Stream) return;
            b = TakeEmpty(*s, seq);
            if (b == nullptr) return;
            start = frames->rest();
            startBytes = frames->restSize();
            inBase = frames->inOffset();
            plainBase = frames->plainOffset();
            if (frames->readError() != 0 && startBytes == 0) {
              b->error = frames->readError();
              b->end = true;
              Hand(*s, b);
              return;
            }
          }
          try {
            zstd =
                std::make_unique<ZstdBlocks>(std::max(startBytes, blockBytes), inBase, plainBase);
          } catch (const std::bad_alloc&) {
            n = -ENOMEM;
          }
          if (zstd) {
            // What was read is the start of the compressed input (from a frame's start).
            zstd->Start(start, startBytes);
            zstd->Fill(fd, b, blockBytes);
          }
        }
      }
      if (!zstd) {
        b->error = n < 0 ? static_cast<int>(-n) : 0;
        b->size = n < 0 ? 0 : static_cast<std::size_t>(n);
        b->end = n <= 0;
      }
    }
    Hand(*s, b);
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
    for (int i = 0; i < kBlocks; ++i) {
      Block& b = shared->blocks[i];
      b.memory.reset(new char[kHead + blockBytes + kTail]);
      shared->empty.push_back(&b);
    }
    const int readFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (readFd < 0) {
      result.memoryError = std::string("cannot duplicate the input's descriptor: ") +
                           std::strerror(errno);
      return result;
    }
    try {
      reader = std::thread(ReadBlocks, readFd, blockBytes, shared);
    } catch (...) {
      ::close(readFd);
      throw;
    }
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
  std::int64_t expected = 0;  // the number of the next block to check
  const auto next = [&shared, &expected] {
    std::unique_lock lock(shared->mutex);
    auto in = shared->full.end();
    shared->changed.wait(lock, [&] {
      in = std::find_if(shared->full.begin(), shared->full.end(),
                        [&](const Block* b) { return b->seq == expected; });
      return in != shared->full.end();
    });
    Block* b = *in;
    shared->full.erase(in);
    ++expected;
    return b;
  };
  const auto release = [&shared](Block* b) {
    {
      std::lock_guard lock(shared->mutex);
      shared->empty.push_back(b);
    }
    shared->changed.notify_all();
  };
  const auto frameFault = [&result](const Block* b) {
    result.frameError = b->frameError;
    result.frameOffset = b->frameOffset;
    result.framePlainStart = b->framePlainStart;
    result.tornFrame = b->torn;
  };
  while (!done) {
    Block* b = next();
    if (previous == nullptr) {
      std::lock_guard lock(shared->mutex);
      result.compressed = shared->compressed;
    }
    // The incomplete record from the block before goes right in front of this one.
    char* begin = b->data() - carried;
    if (carried > 0) std::memmove(begin, carry, carried);
    if (previous != nullptr) release(previous);
    if (b->error != 0) {
      result.readError = platform::SystemReason(b->error);
      break;
    }
    char* end = b->data() + b->size;
    std::memset(end, 0, kRecordScanLimit);
    const bool badFrame = !b->frameError.empty();
    // A damaged or torn frame ends what is checked: its records are checked as
    // far as they are whole, and a fault in them before the frame is told.
    const char* stop = checker->Check(begin, end, b->end && !badFrame);
    result.bytes += static_cast<std::int64_t>(b->size);
    if (badFrame) {
      if (stop == nullptr && checker->fault().offset < b->framePlainStart)
        result.fault = checker->fault();
      else
        frameFault(b);
      break;
    }
    if (stop == nullptr) {
      result.fault = checker->fault();
      // In a zstd stream the fault may come from a damaged frame, whose
      // checksum is read at its end: the frame is read on to tell which.
      const std::int64_t at = result.fault.offset;
      std::int64_t drained = 0;
      for (Block* d = b; result.compressed && !d->end && d->framesWhole <= at &&
                         drained < (std::int64_t{1} << 30);) {
        if (d != b) release(d);
        d = next();
        drained += static_cast<std::int64_t>(d->size);
        if (!d->frameError.empty() && d->framePlainStart <= at) {
          frameFault(d);
          result.fault = {};
        }
      }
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
