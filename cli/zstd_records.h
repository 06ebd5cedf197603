// The records of a zstd-compressed records file (--output FILE.zst) for
// --resume: its frames walked from the start, each decompressed whole (its
// checksum checked) as the records are read, up to the first byte that does
// not begin a whole, sound frame: what follows is the file's tail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct ZSTD_DCtx_s;

namespace ferolin::cli {

// Whether the first `n` bytes of a file begin a zstd frame (its magic number).
bool StartsZstdFrame(const char* p, std::size_t n);

class ZstdRecords {
 public:
  // The file open as `fd`, of `fileBytes` bytes, read with pread.
  ZstdRecords(int fd, std::int64_t fileBytes);
  ~ZstdRecords();
  ZstdRecords(const ZstdRecords&) = delete;
  ZstdRecords& operator=(const ZstdRecords&) = delete;

  // Copies decompressed bytes from `offset` (offsets ascend from one call to
  // the next); fewer than `size` only where the sound frames end. Returns the
  // bytes copied, or -errno when a read fails.
  std::int64_t Read(std::int64_t offset, char* data, std::size_t size);

  // The sound frames read so far: where they end in the file and in the
  // decompressed bytes.
  std::int64_t wholeBytes() const { return wholeBytes_; }
  std::int64_t plainBytes() const { return plainBytes_; }
  // Why the frames end before the file does (empty: they do not, so far).
  const std::string& tail() const { return tail_; }

  // The file offset where the sound frame ending at decompressed offset
  // `plain` ends (0 for 0), or -1 when no frame ends there.
  std::int64_t FileOffsetOf(std::int64_t plain) const;

  // The offset of the first sound frame after the tail's start, or -1 when
  // none is there; a negative errno below -1 when a read fails.
  std::int64_t NextSoundFrame();

 private:
  bool LoadFrame();  // the frame at wholeBytes_; false at the tail or the end
  // Decompresses the frame at `at` into frame_; its compressed size, or 0 with
  // `why` set when no whole, sound frame begins there.
  std::int64_t Decode(std::int64_t at, std::string* why);

  int fd_;
  std::int64_t fileBytes_;
  ZSTD_DCtx_s* dctx_ = nullptr;
  std::vector<char> input_;
  std::vector<char> frame_;          // the current frame's content
  std::int64_t frameStart_ = 0;      // its decompressed offset
  std::int64_t wholeBytes_ = 0, plainBytes_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> ends_;  // (plain end, file end) of each frame
  std::string tail_;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace ferolin::cli
