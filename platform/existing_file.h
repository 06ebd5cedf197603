// Reading files: opening one (or standard input) for reading, and filling a
// buffer from it, with the system's reason for any failure.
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

}  // namespace ferolin::platform
