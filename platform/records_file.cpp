#include "platform/records_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/output_place.h"

namespace ferolin::platform {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMinAlign = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Whether direct I/O is worth trying on the regular file `fd`, and with which
// alignment (of memory, offsets and lengths). The file system says so through
// statx where the kernel asks it (Linux 6.1 and later); elsewhere memory-backed
// file systems are left alone (their "direct" writes are copies all the same)
// and others are tried: setting O_DIRECT fails on those that refuse it.
bool DirectIoAllowed(int fd, std::size_t* align) {
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN)) {
    if (sx.stx_dio_offset_align == 0 || sx.stx_dio_mem_align == 0) return false;
    *align = std::max<std::size_t>({kMinAlign, sx.stx_dio_offset_align, sx.stx_dio_mem_align});
    return (*align & (*align - 1)) == 0;
  }
  struct statfs fs {};
  if (::fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC))
    return false;
  *align = kMinAlign;
  return true;
}

bool Aligned(const void* p, std::size_t align) {
  return (reinterpret_cast<std::uintptr_t>(p) & (align - 1)) == 0;
}

}  // namespace

bool CompressedRecordsName(std::string_view path) {
  constexpr std::string_view kEnding = ".zst";
  return path.size() > kEnding.size() && path.substr(path.size() - kEnding.size()) == kEnding;
}

RecordsFile::RecordsFile(int fd, StopToken stop, RecordsFileOptions options)
    : fd_(fd), stop_(std::move(stop)), compress_(options.compress) {
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  const int flags = ::fcntl(fd_, F_GETFL);
  if (regular) {
    kind_ = Mode::kBuffered;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    start_ = (flags >= 0 && (flags & O_APPEND)) ? st.st_size : std::max<off_t>(at, 0);
    directFlagOn_ = flags >= 0 && (flags & O_DIRECT);
    const bool append = flags < 0 || (flags & O_APPEND);
    // Frames have any length, so a compressed file goes through the page cache.
    if (options.allowDirect && !compress_ && !append && DirectIoAllowed(fd_, &align_) &&
        start_ % static_cast<off_t>(align_) == 0 && SetDirect(true))
      direct_ = true;
    else
      SetDirect(false);
  } else if (flags >= 0 && !(flags & O_NONBLOCK)) {
    // Writes that cannot block: a stuck reader is waited for in poll(), which
    // looks at the stop token between short timeouts.
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
  wholeEnd_ = start_;
  frameOffset_ = start_;

  bufferBytes_ = std::max(options.bufferBytes, align_);
  bufferBytes_ = (bufferBytes_ + align_ - 1) / align_ * align_;
  int threads = 1;
  int buffers = std::max(options.buffers, 2);
  if (compress_) {
    threads = options.compressThreads > 0
                  ? options.compressThreads
                  : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    // One buffer filling, one waiting and one being compressed by each thread.
    buffers = std::max(buffers, threads + 2);
  }
  // Each buffer has room past its end for the record that crosses it.
  const std::size_t slack = std::max(align_, MaxRecordBytes);
  try {
    for (int i = 0; i < buffers; ++i) {
      void* memory = nullptr;
      if (::posix_memalign(&memory, std::max(align_, kHugePage), bufferBytes_ + slack) != 0)
        throw std::bad_alloc();
      char* data = static_cast<char*>(memory);
      all_.push_back(data);
      // Huge pages where the system gives them on request: a direct write then
      // hands the disk a few large pieces of memory rather than 4 KiB pages
      // (measured 10% to 50% faster in ferolin-writer-bench, same kernel time).
      if (bufferBytes_ >= kHugePage)
        ::madvise(data, bufferBytes_ / kHugePage * kHugePage, MADV_HUGEPAGE);
    }
    if (compress_) {
      compressors_.resize(static_cast<std::size_t>(threads));
      for (Compressor& c : compressors_) {
        c.cctx = ZSTD_createCCtx();
        if (c.cctx == nullptr ||
            ZSTD_isError(ZSTD_CCtx_setParameter(c.cctx, ZSTD_c_compressionLevel, options.compressLevel)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(c.cctx, ZSTD_c_checksumFlag, 1)) ||
            ZSTD_isError(ZSTD_CCtx_setParameter(c.cctx, ZSTD_c_contentSizeFlag, 1)))
          throw std::bad_alloc();
        c.frame.resize(ZSTD_compressBound(bufferBytes_ + slack));
      }
    }
  } catch (...) {
    FreeAll();
    throw;
  }
  free_.assign(all_.begin() + 1, all_.end());
  current_ = {all_[0], 0, start_};
  pos_ = current_.data;
  full_ = current_.data + bufferBytes_;
  for (int i = 0; i < threads; ++i) {
    Compressor* c = compress_ ? &compressors_[static_cast<std::size_t>(i)] : nullptr;
    writers_.emplace_back([this, c] { WriterLoop(c); });
  }
}

void RecordsFile::FreeAll() {
  for (char* d : all_) std::free(d);
  all_.clear();
  for (Compressor& c : compressors_) ZSTD_freeCCtx(c.cctx);
  compressors_.clear();
}

RecordsFile::~RecordsFile() {
  Close();
  FreeAll();
}

// Hands a buffer to the writer threads (mutex_ held), in the order of writing.
void RecordsFile::Queue(Buffer b) {
  b.turn = nextTurn_++;
  queue_.push_back(b);
  wake_writer_.notify_one();
}

bool RecordsFile::NextBuffer() {
  if (dropping_ || closed_) return false;
  if (error() != 0) {
    dropping_ = true;
    current_ = {};
    pos_ = full_ = nullptr;
    return false;
  }
  // The record that crossed the end is carried to the next buffer; a frame
  // takes it along, since frames end at records' ends.
  const std::size_t overflowBytes = compress_ ? 0 : static_cast<std::size_t>(pos_ - full_);
  const Buffer done{current_.data, static_cast<std::size_t>(pos_ - current_.data) - overflowBytes,
                    current_.offset};
  const char* overflow = full_;
  std::unique_lock lock(mutex_);
  Queue(done);
  if (!TakeFreeBuffer(lock)) {
    // The writer freed nothing while we waited, so `done` is still queued: it
    // ends with the record that crosses its end, whose rest lies past it.
    for (Buffer& b : queue_)
      if (b.data == done.data) b.length += overflowBytes;
    dropping_ = true;
    current_ = {};
    pos_ = full_ = nullptr;
    return false;
  }
  lock.unlock();
  current_.offset = done.offset + static_cast<off_t>(bufferBytes_);
  std::memmove(current_.data, overflow, overflowBytes);
  carried_ = 0;
  pos_ = current_.data + overflowBytes;
  full_ = current_.data + bufferBytes_;
  return true;
}

bool RecordsFile::TakeFreeBuffer(std::unique_lock<std::mutex>& lock) {
  while (free_.empty()) {
    if (wake_emitter_.wait_for(lock, 50ms) == std::cv_status::timeout && stop_ && stop_())
      return false;
  }
  current_.data = free_.back();
  free_.pop_back();
  return true;
}

int RecordsFile::Commit() {
  if (closed_) return closeResult_;
  if (current_.data != nullptr && static_cast<std::size_t>(pos_ - current_.data) > carried_) {
    HandOffAndWait(static_cast<std::size_t>(pos_ - current_.data));
  } else {
    // Nothing new in the current buffer: wait for what was handed over.
    std::unique_lock lock(mutex_);
    wake_emitter_.wait(lock, [&] { return queue_.empty() && writing_ == 0; });
  }
  if (const int e = error(); e != 0) return e;
  return dropping_ ? ECANCELED : 0;
}

void RecordsFile::HandOffAndWait(std::size_t length) {
  const Buffer done{current_.data, length, current_.offset};
  std::unique_lock lock(mutex_);
  Queue(done);
  wake_emitter_.wait(lock, [&] { return queue_.empty() && writing_ == 0; });
  // Every buffer is free now.
  current_.data = free_.back();
  free_.pop_back();
  lock.unlock();
  // A regular file goes on from the aligned start of the block holding the
  // end, so that every write starts aligned: that block is written again.
  const std::size_t keep = kind_ == Mode::kBuffered && !compress_ ? length % align_ : 0;
  std::memmove(current_.data, done.data + (length - keep), keep);
  current_.offset = done.offset + static_cast<off_t>(length - keep);
  carried_ = keep;
  pos_ = current_.data + keep;
  full_ = current_.data + bufferBytes_;
}

int RecordsFile::Sync() {
  const int result = Commit();
  if (result != 0 || kind_ == Mode::kStream) return result;
  while (::fdatasync(fd_) != 0) {
    const int e = errno;
    if (e == EINTR) continue;
    // A file that keeps nothing to sync (some special files) says EINVAL.
    if (e == EINVAL) return 0;
    Fail(e);
    return e;
  }
  return 0;
}

int RecordsFile::Close() {
  if (closed_) return closeResult_;
  int result = Commit();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_writer_.notify_all();
  for (std::thread& t : writers_) t.join();
  writers_.clear();
  // The last range written through the page cache leaves it too.
  if (error() == 0 && cachedTo_ > cachedFrom_) DropCacheBehind(cachedTo_, 0);
  if (result == 0) result = error();
  if (error() != 0 && kind_ != Mode::kStream) lastRecord_ = ReadLastRecord();
  if (::close(fd_) != 0 && result == 0) result = errno;
  closed_ = true;
  closeResult_ = result;
  current_ = {};
  pos_ = full_ = nullptr;
  return result;
}

void RecordsFile::WriterLoop(Compressor* compressor) {
  for (;;) {
    Buffer b;
    {
      std::unique_lock lock(mutex_);
      wake_writer_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) break;
      b = queue_.front();
      queue_.pop_front();
      ++writing_;
    }
    // Compressed beside the other writer threads; written in turn.
    std::size_t frameSize = 0;
    int e = 0;
    if (compressor != nullptr && b.length > 0 && error() == 0) e = Compress(*compressor, b, &frameSize);
    {
      std::unique_lock lock(mutex_);
      wake_turn_.wait(lock, [&] { return writeTurn_ == b.turn; });
    }
    if (error() == 0) {
      if (e == 0)
        e = compressor == nullptr ? WriteBuffer(b) : WriteFrame(compressor->frame.data(), frameSize);
      if (e != 0) Fail(e);
    }
    {
      std::lock_guard lock(mutex_);
      ++writeTurn_;
      free_.push_back(b.data);
      --writing_;
    }
    wake_turn_.notify_all();
    wake_emitter_.notify_all();
  }
}

int RecordsFile::WriteBuffer(const Buffer& b) {
  if (kind_ == Mode::kStream) return WriteStream(b.data, b.length);
  const bool wasDirect = direct_.load();
  if (const int e = WriteRegular(b.data, b.length, b.offset); e != 0) return e;
  if (!wasDirect || !direct_.load()) DropCacheBehind(b.offset, b.length);
  return 0;
}

// One zstd frame of the buffer's records.
int RecordsFile::Compress(Compressor& c, const Buffer& b, std::size_t* size) {
  *size = ZSTD_compress2(c.cctx, c.frame.data(), c.frame.size(), b.data, b.length);
  if (!ZSTD_isError(*size)) return 0;
  return ZSTD_getErrorCode(*size) == ZSTD_error_memory_allocation ? ENOMEM : EIO;
}

// A frame, written whole after the frames before it.
int RecordsFile::WriteFrame(const char* frame, std::size_t size) {
  if (size == 0) return 0;
  if (kind_ == Mode::kStream) return WriteStream(frame, size);
  if (const int e = WriteRegular(frame, size, frameOffset_); e != 0) return e;
  DropCacheBehind(frameOffset_, size);
  lastFrame_ = frameOffset_;
  frameOffset_ += static_cast<off_t>(size);
  wholeEnd_ = frameOffset_;
  return 0;
}

int RecordsFile::WriteRegular(const char* p, std::size_t n, off_t offset) {
  while (n > 0) {
    // O_DIRECT for the aligned part; the rest (the tail of a Commit, or what
    // follows a short write) goes through the page cache.
    const bool dio = direct_.load(std::memory_order_relaxed) && n >= align_ && Aligned(p, align_) &&
                     offset % static_cast<off_t>(align_) == 0;
    const std::size_t chunk = dio ? n - n % align_ : n;
    if (!SetDirect(dio)) {
      if (!dio) return errno;
      direct_ = false;
      continue;
    }
    const ssize_t r = ::pwrite(fd_, p, chunk, offset);
    writeCalls_.fetch_add(1, std::memory_order_relaxed);
    if (r < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EINVAL && dio) {  // direct I/O refused after all: write on without it
        direct_ = false;
        continue;
      }
      return e;
    }
    if (r == 0) return EIO;
    NoteWritten(p, static_cast<std::size_t>(r), offset);
    p += r;
    n -= static_cast<std::size_t>(r);
    offset += r;
  }
  return 0;
}

int RecordsFile::WriteStream(const char* p, std::size_t n) {
  auto lastProgress = std::chrono::steady_clock::now();
  while (n > 0) {
    const ssize_t r = ::write(fd_, p, n);
    writeCalls_.fetch_add(1, std::memory_order_relaxed);
    if (r > 0) {
      lastProgress = std::chrono::steady_clock::now();
      written_.fetch_add(static_cast<std::uint64_t>(r), std::memory_order_release);
      p += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return EIO;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != EAGAIN && e != EWOULDBLOCK) return e;
    pollfd pfd{fd_, POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, 100);
    if (ready < 0 && errno != EINTR) return errno;
    // Give up once the run is to end and the reader has taken nothing for a
    // while; a slow reader still gets everything.
    if (ready == 0 && stop_ && stop_() && std::chrono::steady_clock::now() - lastProgress > 300ms)
      return ECANCELED;
  }
  return 0;
}

bool RecordsFile::SetDirect(bool on) {
  if (on == directFlagOn_) return true;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) != 0)
    return false;
  directFlagOn_ = on;
  return true;
}

void RecordsFile::NoteWritten(const char* p, std::size_t n, off_t offset) {
  // A frame's bytes may hold any value: a compressed file's whole end moves
  // only when a frame is written whole (WriteFrame).
  if (const void* nl = compress_ ? nullptr : ::memrchr(p, '\n', n))
    wholeEnd_ = std::max(wholeEnd_, offset + (static_cast<const char*>(nl) - p) + 1);
  const auto end = static_cast<std::uint64_t>(offset + static_cast<off_t>(n) - start_);
  if (end > written_.load(std::memory_order_relaxed))
    written_.store(end, std::memory_order_release);
}

// Starts writing back [offset, offset + length) and waits for the range before
// it, which then leaves the page cache: the records are not read again.
void RecordsFile::DropCacheBehind(off_t offset, std::size_t length) {
  if (length > 0) ::sync_file_range(fd_, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
  if (cachedTo_ > cachedFrom_) {
    const int r = ::sync_file_range(
        fd_, cachedFrom_, cachedTo_ - cachedFrom_,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    if (r != 0 && (errno == EIO || errno == ENOSPC || errno == EDQUOT)) {
      Fail(errno);
      return;
    }
    ::posix_fadvise(fd_, cachedFrom_, cachedTo_ - cachedFrom_, POSIX_FADV_DONTNEED);
  }
  cachedFrom_ = offset;
  cachedTo_ = offset + static_cast<off_t>(length);
}

// The last whole record of the file cut back after a failure: the line before
// its end, or the last line of its last frame.
std::string RecordsFile::ReadLastRecord() {
  // The records file is open for writing only: it is opened again to read.
  const int in = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return "";
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  std::string text;
  bool fromARecordStart = true;  // text begins where a record does
  const auto readAt = [&](off_t from, off_t to) {
    if (to <= from) return false;
    text.resize(static_cast<std::size_t>(to - from));
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t r = ::pread(in, text.data() + got, text.size() - got, from + static_cast<off_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  };
  if (compress_) {
    // The frames before lastFrame_ were written this run, or were whole when it began.
    if (lastFrame_ < 0 || !readAt(lastFrame_, wholeEnd_)) return "";
    const unsigned long long size = ZSTD_getFrameContentSize(text.data(), text.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > bufferBytes_ + MaxRecordBytes)
      return "";
    std::string plain(static_cast<std::size_t>(size), '\0');
    if (ZSTD_isError(ZSTD_decompress(plain.data(), plain.size(), text.data(), text.size()))) return "";
    text = std::move(plain);
  } else {
    const off_t from = std::max<off_t>(0, wholeEnd_ - static_cast<off_t>(MaxRecordBytes) - 1);
    fromARecordStart = from == 0;
    if (!readAt(from, wholeEnd_)) return "";
  }
  if (text.empty() || text.back() != '\n') return "";
  const std::size_t before = text.rfind('\n', text.size() - 2);
  if (before != std::string::npos) return text.substr(before + 1);
  return fromARecordStart ? text : "";
}

void RecordsFile::Fail(int error) {
  int none = 0;
  if (!error_.compare_exchange_strong(none, error, std::memory_order_acq_rel)) return;
  if (kind_ == Mode::kStream) return;
  // Cut the file back to its last whole record.
  while (::ftruncate(fd_, wholeEnd_) != 0 && errno == EINTR) {
  }
}

OpenedFile OpenRecordsOutput(const std::string& path, const StopToken& stop) {
  const OutputPlace place = LookAtOutput(path);
  if (!place.error.empty() || place.kind != PlaceKind::kStream || !S_ISFIFO(place.st.st_mode))
    return OpenOutputFile(path);
  struct stat st {};
  // Opening a FIFO for writing waits for a reader, and that wait cannot be
  // interrupted here (the stop signals are taken by a thread of their own), so
  // it is opened non-blocking, which fails with ENXIO while there is no reader.
  OpenedFile out;
  for (;;) {
    out.fd = ::openat(place.folder, place.name.c_str(),
                      O_WRONLY | O_NONBLOCK | O_CLOEXEC | (place.link ? 0 : O_NOFOLLOW));
    if (out.fd >= 0) break;
    const int e = errno;
    if (e == EINTR) continue;
    if (e != ENXIO) {
      out.error = "cannot open '" + path + "': " + SystemReason(e);
      return out;
    }
    if (stop && stop()) {
      out.error = "stopped while waiting for a reader of '" + path + "'";
      return out;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (::fstat(out.fd, &st) != 0 || !SameFileAs(place, st)) {
    // Replaced since the check: open it the ordinary way, with its backup rule.
    ::close(out.fd);
    return OpenOutputFile(path);
  }
  return out;
}

}  // namespace ferolin::platform
