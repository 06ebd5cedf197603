// The records file of a long run: records formatted by one thread into large
// buffers while a writer thread of its own writes the previous buffers.
//
// How each kind of output is written:
// - A regular file whose file system takes direct I/O (ext4, xfs, ...) is
//   written with O_DIRECT from aligned buffers, so the records never pass
//   through the page cache: no kernel copy and no eviction of the user's cached
//   files. Every write starts at an aligned offset; the unaligned tail that
//   Commit() writes goes through the page cache (O_DIRECT switched off for that
//   one write), so the file never holds padding, and the next buffer starts
//   with that tail block again and rewrites it. Should a write still refuse
//   direct I/O (EINVAL), the file is written on as below.
// - Any other regular file (tmpfs, ramfs, file systems that refuse O_DIRECT) is
//   written with ordinary writes; behind the writes the written ranges are
//   pushed to the disk and dropped from the page cache (sync_file_range and
//   POSIX_FADV_DONTNEED), so a long run does not fill the cache with records.
// - A pipe, a FIFO or a device is written as it is, in order, with
//   non-blocking writes and short polls, so a reader that stops reading cannot
//   hold the run once the stop token says stop.
//
// - Compressed (RecordsFileOptions::compress): each buffer handed to the writer
//   threads holds whole records only and becomes one zstd frame (its content
//   size and a checksum in it); a Commit ends a frame too. Compression is the
//   costliest step of such a run, so several writer threads compress buffers
//   at once, each with its own context, and write their frames in the order
//   the buffers were handed over. The frames go through the page cache as
//   above (never O_DIRECT), and a failed write cuts the file back to its last
//   whole frame.
//
// The emitting thread waits only when every buffer is queued for writing.
// Records are lines: each appended record ends with '\n' and holds no other.
// After a failed write nothing more is written and a regular file is cut back
// to the end of the last whole record written, so it always ends with a whole
// record; the error stays (error(), Commit(), Close()).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/output_file.h"

struct ZSTD_CCtx_s;

namespace ferolin::platform {

struct RecordsFileOptions {
  std::size_t bufferBytes = std::size_t{4} << 20;  // rounded up to the I/O alignment
  int buffers = 4;                                 // at least 2
  bool allowDirect = true;                         // false: never O_DIRECT (for comparisons)
  bool compress = false;                           // write zstd frames of the records
  int compressLevel = 1;                           // zstd's level for them
  int compressThreads = 0;                         // frames compressed at once (0: 2 to 4, by cores)
};

// The zstd level compressed records files are written with: level 1 compresses
// records about 4.2 times at the highest speed of the usual levels (levels 2
// and 3 compress them less and more slowly; 6 about 4.8 times at a third of
// the speed).
inline constexpr int RecordsCompressLevel = 1;

// Whether a records file of this name is written compressed: its name ends in ".zst".
bool CompressedRecordsName(std::string_view path);

// True when the caller wants the run to end: checked while waiting on a pipe
// that does not take data, on a FIFO without a reader, and for a free buffer.
using StopToken = std::function<bool()>;

class RecordsFile {
 public:
  enum class Mode { kDirect, kBuffered, kStream };

  // The longest record Append takes.
  static constexpr std::size_t MaxRecordBytes = 4096;

  // Takes `fd` (open for writing; a regular file is written from its current
  // offset) and closes it in Close().
  RecordsFile(int fd, StopToken stop, RecordsFileOptions options = {});
  ~RecordsFile();
  RecordsFile(const RecordsFile&) = delete;
  RecordsFile& operator=(const RecordsFile&) = delete;

  // Appends one record: format(char* out) writes at most maxBytes
  // (<= MaxRecordBytes) and returns the length. False once nothing more is
  // taken: after a write failure, or after the stop token said stop while
  // waiting for a buffer (every later record is then dropped too, so the file
  // holds a prefix of the records).
  template <class Format>
  bool Append(std::size_t maxBytes, Format&& format) {
    if (maxBytes > MaxRecordBytes || (pos_ >= full_ && !NextBuffer())) return false;
    pos_ += format(pos_);
    return true;
  }

  // Waits until everything appended so far is written. Returns 0, the errno of
  // the first failure, or ECANCELED when the stop token ended a wait first.
  int Commit();

  // Commit(), then for a regular file fdatasync: everything appended so far is
  // on the disk. Returns 0 or the errno as Commit() does (or fdatasync's).
  int Sync();

  // Commit(), ends the writer thread and closes the file. Returns the first
  // error as Commit() does (or close()'s).
  int Close();

  // After Close() following a failed write of a regular file: the last whole
  // record the file holds (with its line end), read back from the file, or ""
  // if it holds none or cannot be read. The records appended are then more
  // than the file holds, so this says where it really ends.
  const std::string& lastRecordAfterFailure() const { return lastRecord_; }

  // The first error so far (0 if none); set by the writer thread.
  int error() const { return error_.load(std::memory_order_acquire); }

  // How the file is being written (kDirect may turn kBuffered during the run).
  Mode mode() const { return direct_.load() ? Mode::kDirect : kind_; }
  std::size_t alignment() const { return align_; }
  bool compressed() const { return compress_; }

  // Bytes written to the file so far (compressed bytes for a compressed file).
  std::uint64_t bytesWritten() const { return written_.load(std::memory_order_acquire); }

  // The write calls made so far (pwrite or write), for checking that records
  // go out in large pieces.
  std::uint64_t writeCalls() const { return writeCalls_.load(std::memory_order_relaxed); }

  // The file's descriptor (owned by this object until Close()).
  int fd() const { return fd_; }

 private:
  struct Buffer {
    char* data = nullptr;
    std::size_t length = 0;  // bytes to write
    off_t offset = 0;        // where they go (regular files)
    std::uint64_t turn = 0;  // its place in the order of writing
  };

  // A writer thread's compression context and the frame it compresses into.
  struct Compressor {
    ZSTD_CCtx_s* cctx = nullptr;
    std::vector<char> frame;
  };

  bool NextBuffer();
  void HandOffAndWait(std::size_t length);
  bool TakeFreeBuffer(std::unique_lock<std::mutex>& lock);
  void Queue(Buffer b);
  void FreeAll();
  void WriterLoop(Compressor* compressor);
  int WriteBuffer(const Buffer& b);
  int Compress(Compressor& c, const Buffer& b, std::size_t* size);
  int WriteFrame(const char* frame, std::size_t size);
  int WriteRegular(const char* p, std::size_t n, off_t offset);
  int WriteStream(const char* p, std::size_t n);
  bool SetDirect(bool on);
  void NoteWritten(const char* p, std::size_t n, off_t offset);
  void DropCacheBehind(off_t offset, std::size_t length);
  void Fail(int error);
  std::string ReadLastRecord();

  int fd_;
  StopToken stop_;
  Mode kind_ = Mode::kStream;  // kBuffered for regular files
  std::size_t align_ = 4096;
  std::size_t bufferBytes_ = 0;
  std::atomic<bool> direct_{false};
  bool directFlagOn_ = false;  // whether O_DIRECT is set on fd_ now (writer thread)
  bool compress_ = false;
  std::vector<Compressor> compressors_;  // one per writer thread (compressed files)
  off_t frameOffset_ = 0;                // where the next frame goes (writing thread, regular files)
  off_t lastFrame_ = -1;                 // where the last frame written begins (-1: none yet)

  // Emitting thread.
  Buffer current_;
  char* pos_ = nullptr;
  char* full_ = nullptr;
  std::size_t carried_ = 0;  // bytes at the buffer's start that were written already
  bool dropping_ = false;
  bool closed_ = false;
  int closeResult_ = 0;
  std::string lastRecord_;

  // Shared, under mutex_.
  std::mutex mutex_;
  std::condition_variable wake_writer_, wake_emitter_;
  std::vector<char*> free_;
  std::condition_variable wake_turn_;
  std::deque<Buffer> queue_;
  int writing_ = 0;  // buffers taken by a writer thread and not yet done
  bool quit_ = false;
  std::uint64_t nextTurn_ = 0;   // turn of the next buffer queued
  std::uint64_t writeTurn_ = 0;  // turn of the next buffer to write

  // Writer threads; the one whose turn it is writes (and it alone touches the
  // file and the members below).
  std::atomic<int> error_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> writeCalls_{0};
  off_t start_ = 0;                      // where the records begin in a regular file
  off_t wholeEnd_ = 0;                   // end of the last whole record (or frame) written
  off_t cachedFrom_ = 0, cachedTo_ = 0;  // the last range left in the page cache (buffered)
  std::vector<char*> all_;
  std::vector<std::thread> writers_;
};

// Opens `path` for records as OpenOutputFile does, except that a FIFO is
// opened without blocking: while no reader has it open, the open is retried
// every 50 ms until a reader comes or `stop` says stop (then the result holds
// no descriptor and the error "stopped while waiting for a reader").
OpenedFile OpenRecordsOutput(const std::string& path, const StopToken& stop);

}  // namespace ferolin::platform
