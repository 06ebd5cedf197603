// A compressed records file read frame by frame with libzstd, as a test looks
// at it: each frame's place, sizes and content size, the decompressed bytes,
// and the first thing wrong (a torn or damaged frame, a frame without its
// content size).
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zstd_frames {

struct Frame {
  std::size_t offset = 0;      // in the compressed file
  std::size_t size = 0;        // compressed bytes
  std::size_t plainStart = 0;  // offset of its content in the decompressed bytes
  std::size_t plainSize = 0;
};

struct Frames {
  std::vector<Frame> frames;
  std::string plain;       // the decompressed bytes of the whole frames
  std::size_t wholeBytes = 0;  // compressed bytes up to the end of the last whole frame
  std::string error;       // empty when every byte belongs to a whole, sound frame
};

inline Frames ReadFrames(const std::string& bytes) {
  Frames out;
  ZSTD_DCtx* d = ZSTD_createDCtx();
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char* p = bytes.data() + at;
    const std::size_t left = bytes.size() - at;
    const std::size_t size = ZSTD_findFrameCompressedSize(p, left);
    if (ZSTD_isError(size)) {
      out.error = "no whole frame at byte " + std::to_string(at) + ": " + ZSTD_getErrorName(size);
      break;
    }
    const unsigned long long content = ZSTD_getFrameContentSize(p, size);
    if (content == ZSTD_CONTENTSIZE_UNKNOWN || content == ZSTD_CONTENTSIZE_ERROR) {
      out.error = "the frame at byte " + std::to_string(at) + " does not say its content size";
      break;
    }
    Frame f{at, size, out.plain.size(), static_cast<std::size_t>(content)};
    out.plain.resize(f.plainStart + f.plainSize);
    const std::size_t got = ZSTD_decompressDCtx(d, out.plain.data() + f.plainStart, f.plainSize, p, size);
    if (ZSTD_isError(got) || got != f.plainSize) {
      out.plain.resize(f.plainStart);
      out.error = "the frame at byte " + std::to_string(at) + " does not decompress: " +
                  (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short");
      break;
    }
    out.frames.push_back(f);
    at += size;
    out.wholeBytes = at;
  }
  ZSTD_freeDCtx(d);
  return out;
}

// `plain` compressed as one frame of its own (content size and checksum in it).
inline std::string CompressFrame(const std::string& plain, int level = 1) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), plain.data(), plain.size());
  ZSTD_freeCCtx(c);
  out.resize(ZSTD_isError(n) ? 0 : n);
  return out;
}

}  // namespace zstd_frames
