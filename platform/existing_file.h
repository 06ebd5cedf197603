// Existing files: opening one (or standard input) for reading, filling a
// buffer from it or from a given offset, and opening one to continue writing
// after a given length, with the system's reason for any failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ferolin::platform {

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

// Closes a file from OpenInputFile (standard input is left open).
void CloseInput(int fd);

// Reads up to `size` bytes at `offset` (fewer only at the end of the file).
// Returns the bytes read or -errno.
std::int64_t ReadAt(int fd, std::int64_t offset, char* data, std::size_t size);

struct FileFacts {
  bool exists = false;
  bool regular = false;
  std::int64_t size = 0;
  std::string error;        // why it could not be looked at (not for a missing file)
  std::string cannotWrite;  // why this process may not write it, if it may not
};

FileFacts LookAt(const std::string& path);

// Opens the existing regular file `path` for writing after its first `keep`
// bytes: what lies beyond is cut off, and writes go on from there. Nothing is
// created, renamed or cut when it fails.
InputFile OpenToContinue(const std::string& path, std::int64_t keep);

// Cuts the open regular file `fd` to `length` bytes (unless it has that many)
// and puts its offset there.
// Returns 0 or the errno.
int CutAndSeek(int fd, std::int64_t length);

}  // namespace ferolin::platform
