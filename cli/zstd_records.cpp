/*
 * Decompresses a zstd records file one whole frame at a time as Read's offsets ascend. LoadFrame
 * has Decode check, size and decompress the frame at wholeBytes_ into frame_, then advances
 * wholeBytes_ and plainBytes_ and logs both in ends_ for FileOffsetOf. The first frame Decode
 * refuses sets tail_ and ended_, after which Read returns short. NextSoundFrame then looks past
 * that point for a later frame that decodes.
 */
#include "cli/zstd_records.h"

#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/existing_file.h"

namespace ferolin::cli {

namespace {

// A frame holds at most this many decompressed bytes; the run's frames hold a
// few MB. A larger one is not the run's and is not read into memory.
constexpr std::uint64_t kMaxFrameContent = std::uint64_t{256} << 20;
// Bytes searched per read; three more are read so a magic number starting in the first kScan bytes
// is seen whole.
constexpr std::size_t kScan = std::size_t{1} << 20;
// The longest zstd frame header (magic number included).
constexpr std::size_t kFrameHeaderMax = 18;

}  // namespace

bool StartsZstdFrame(const char* p, std::size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return n >= 4 && u[0] == 0x28 && u[1] == 0xB5 && u[2] == 0x2F && u[3] == 0xFD;
}

ZstdRecords::ZstdRecords(int fd, std::int64_t fileBytes)
    : fd_(fd), fileBytes_(fileBytes), dctx_(ZSTD_createDCtx()) {
  // A null context means zstd could not allocate it, reported as bad_alloc.
  if (dctx_ == nullptr) throw std::bad_alloc();
}

ZstdRecords::~ZstdRecords() { ZSTD_freeDCtx(dctx_); }

std::int64_t ZstdRecords::Read(std::int64_t offset, char* data, std::size_t size) {
  std::size_t copied = 0;
  while (copied < size) {
    const std::int64_t at = offset + static_cast<std::int64_t>(copied);
    const std::int64_t frameEnd = frameStart_ + static_cast<std::int64_t>(frame_.size());
    if (at < frameStart_) return -EINVAL;  // offsets only ascend
    if (at >= frameEnd) {
      // A false return with error_ set is a failed read; otherwise the sound frames end here and
      // the copy stops short.
      if (!LoadFrame()) {
        if (error_ != 0) return -error_;
        break;
      }
      continue;
    }
    // E.g. 4096-byte frames, offset 4090, size 100: 6 bytes come from frame 0, then frame 1 loads
    // and gives 94.
    const std::size_t n =
        std::min(size - copied, static_cast<std::size_t>(frameEnd - at));
    std::memcpy(data + copied, frame_.data() + (at - frameStart_), n);
    copied += n;
  }
  return static_cast<std::int64_t>(copied);
}

bool ZstdRecords::LoadFrame() {
  if (ended_) return false;
  if (wholeBytes_ >= fileBytes_) {
    ended_ = true;
    return false;
  }
  const std::int64_t size = Decode(wholeBytes_, &tail_);
  if (size == 0) {
    ended_ = true;
    return false;
  }
  // frame_ already holds the new frame, so it starts at the old plainBytes_; ends_ stays ascending
  // for FileOffsetOf's binary search.
  frameStart_ = plainBytes_;
  plainBytes_ += static_cast<std::int64_t>(frame_.size());
  wholeBytes_ += size;
  ends_.emplace_back(plainBytes_, wholeBytes_);
  // What was read leaves the page cache, as the records file's writes do.
  platform::DropRead(fd_, wholeBytes_ - size, size);
  return true;
}

std::int64_t ZstdRecords::Decode(std::int64_t at, std::string* why) {
  const std::int64_t left = fileBytes_ - at;
  char header[kFrameHeaderMax];
  const std::int64_t got =
      platform::ReadAt(fd_, at, header, static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof header)));
  if (got < 0) {
    error_ = static_cast<int>(-got);
    *why = "a read failed";
    return 0;
  }
  const auto n = static_cast<std::size_t>(got);
  if (!StartsZstdFrame(header, n)) {
    // Fewer than four bytes are left and they match the magic's start, so the file ends inside a
    // frame's magic.
    if (n < 4 && std::memcmp(header, "\x28\xB5\x2F\xFD", n) == 0) {
      *why = "a torn zstd frame";
    } else {
      const bool zeros = std::all_of(header, header + n, [](char c) { return c == 0; });
      *why = zeros ? "zero bytes, not a zstd frame" : "not a zstd frame";
    }
    return 0;
  }
  const unsigned long long content = ZSTD_getFrameContentSize(header, n);
  if (content == ZSTD_CONTENTSIZE_ERROR) {
    *why = n < sizeof header ? "a torn zstd frame"
                             : "a damaged zstd frame header";
    return 0;
  }
  if (content == ZSTD_CONTENTSIZE_UNKNOWN || content > kMaxFrameContent) {
    *why = "a zstd frame this program does not write (its content size unknown or over 256 MiB)";
    return 0;
  }
  // Reads at most the frame's compressed bound plus header and slack, capped at the bytes left;
  // input_ only grows.
  const std::size_t most = ZSTD_compressBound(static_cast<std::size_t>(content)) + sizeof header + 8;
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(most)));
  input_.resize(std::max(input_.size(), want));
  const std::int64_t read = platform::ReadAt(fd_, at, input_.data(), want);
  if (read < 0) {
    error_ = static_cast<int>(-read);
    *why = "a read failed";
    return 0;
  }
  const std::size_t frameSize = ZSTD_findFrameCompressedSize(input_.data(), static_cast<std::size_t>(read));
  // If the read reached the file's end, a frame cut off there is torn rather than damaged.
  if (ZSTD_isError(frameSize)) {
    *why = static_cast<std::int64_t>(read) == left
               ? "a torn zstd frame"
               : std::string("a damaged zstd frame: ") + ZSTD_getErrorName(frameSize);
    return 0;
  }
  frame_.resize(static_cast<std::size_t>(content));
  const std::size_t out =
      ZSTD_decompressDCtx(dctx_, frame_.data(), frame_.size(), input_.data(), frameSize);
  // Exactly the declared size is required; a checksum mismatch is an error from zstd.
  if (ZSTD_isError(out) || out != content) {
    frame_.clear();
    *why = std::string("a damaged zstd frame: ") +
           (ZSTD_isError(out) ? ZSTD_getErrorName(out) : "shorter than it says");
    return 0;
  }
  return static_cast<std::int64_t>(frameSize);
}

std::int64_t ZstdRecords::FileOffsetOf(std::int64_t plain) const {
  if (plain == 0) return 0;
  // E.g. ends_ {(4096, 1200), (8192, 2300)}: 4096 gives 1200, 5000 gives -1.
  const auto it = std::lower_bound(ends_.begin(), ends_.end(), std::make_pair(plain, std::int64_t{0}));
  return it != ends_.end() && it->first == plain ? it->second : -1;
}

std::int64_t ZstdRecords::NextSoundFrame() {
  // Decoding a candidate replaces the current frame: nothing more is read in order.
  ended_ = true;
  std::vector<char> block(kScan + 3);
  std::string why;
  // The scan starts one byte past the tail's start, which is known not to begin a sound frame.
  for (std::int64_t at = wholeBytes_ + 1; at < fileBytes_; at += static_cast<std::int64_t>(kScan)) {
    const std::int64_t got = platform::ReadAt(fd_, at, block.data(), block.size());
    // A -1 from the read is mapped to -EIO so that -1 keeps meaning none found.
    if (got < 0) return got < -1 ? got : -EIO;
    const char* p = block.data();
    const char* end = p + got;
    while (p + 4 <= end) {
      const void* hit = ::memmem(p, static_cast<std::size_t>(end - p), "\x28\xB5\x2F\xFD", 4);
      if (hit == nullptr) break;
      const std::int64_t candidate = at + (static_cast<const char*>(hit) - block.data());
      if (candidate - at >= static_cast<std::int64_t>(kScan)) break;  // the next block sees it
      if (Decode(candidate, &why) > 0) return candidate;
      if (error_ != 0) return -error_;
      p = static_cast<const char*>(hit) + 1;
    }
  }
  return -1;
}

}  // namespace ferolin::cli
