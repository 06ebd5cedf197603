#include "platform/existing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/output_file.h"

namespace ferolin::platform {

InputFile OpenInputFile(const std::string& path) {
  InputFile in;
  if (path == "-") {
    in.fd = STDIN_FILENO;
  } else {
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
      in.error = "cannot open '" + path + "': " + SystemReason(errno);
      return in;
    }
  }
  // Only advice: a pipe refuses it, which changes nothing.
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return in;
}

std::int64_t ReadFull(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

void CloseInput(int fd) {
  if (fd > STDIN_FILENO) ::close(fd);
}

}  // namespace ferolin::platform
