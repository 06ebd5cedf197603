// Existing files: opening one (or standard input) for reading, filling a
// buffer from it or from a given offset, and opening one to continue writing
// after a given length, with the system's reason for any failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/output_place.h"

namespace ferolin::platform {

// A file opened for reading.
struct InputFile {
  int fd = -1;
  std::string error;  // empty on success
  bool ok() const { return fd >= 0; }
};

// Opens `path` for reading, advising the system that it is read once from
// start to end. "-" is standard input (not closed by CloseInput).
InputFile OpenInputFile(const std::string& path);

// Reads until `size` bytes are in `data` or the input ends, retrying short
// reads and interruptions (a pipe hands over little at a time). Returns the
// bytes read (fewer than `size` only at the end), or -errno on failure.
std::int64_t ReadFull(int fd, char* data, std::size_t size);

// Reads what the input has now, up to `size` bytes, waiting only while it has
// nothing (a pipe hands over what its writer wrote): returns the bytes read,
// 0 at the end of the input, or -errno; retries interruptions.
std::int64_t ReadSome(int fd, char* data, std::size_t size);

// Closes a file from OpenInputFile (standard input is left open).
void CloseInput(int fd);

// Reads up to `size` bytes at `offset` (fewer only at the end of the file).
// Returns the bytes read or -errno.
std::int64_t ReadAt(int fd, std::int64_t offset, char* data, std::size_t size);

// Advice for a file read once from start to end in large blocks: the system
// starts reading [offset, offset + length) now, while the caller works on
// what it has (ReadAhead), and drops what was read from its cache (DropRead).
void ReadAhead(int fd, std::int64_t offset, std::int64_t length);
void DropRead(int fd, std::int64_t offset, std::int64_t length);

// Opens the regular file `place` names (LookAtOutput(path), kRegular) for
// reading, not following a link, and checks it is the file looked at.
InputFile OpenPlaceToRead(const OutputPlace& place, const std::string& path);

// Empty when this process may write the file `place` names; otherwise why not.
std::string WhyNotWritable(const OutputPlace& place, const std::string& path);

// An existing file opened for writing, with its offset where writes go on.
struct ContinuedFile {
  int fd = -1;
  std::string error;  // empty on success
  bool ok() const { return fd >= 0; }
};

// Opens the existing regular file `path` for writing after its first `keep`
// bytes: what lies beyond is cut off, and writes go on from there. The path
// must be a place an output may be (LookAtOutput) and a regular file there.
// Nothing is created, renamed or cut when it fails.
ContinuedFile OpenToContinue(const std::string& path, std::int64_t keep);

// Cuts the open regular file `fd` to `length` bytes (unless it has that many)
// and puts its offset there.
// Returns 0 or the errno.
int CutAndSeek(int fd, std::int64_t length);

}  // namespace ferolin::platform
