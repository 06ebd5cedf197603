#include "platform/existing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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

std::int64_t ReadAt(int fd, std::int64_t offset, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

FileFacts LookAt(const std::string& path) {
  FileFacts f;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) f.error = "cannot look at '" + path + "': " + SystemReason(errno);
    return f;
  }
  f.exists = true;
  f.regular = S_ISREG(st.st_mode);
  f.size = st.st_size;
  if (::access(path.c_str(), W_OK) != 0)
    f.cannotWrite = "cannot write '" + path + "': " + SystemReason(errno);
  return f;
}

InputFile OpenToContinue(const std::string& path, std::int64_t keep) {
  InputFile out;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const auto fail = [&](const char* what) {
    out.error = std::string(what) + " '" + path + "': " + SystemReason(errno);
    if (fd >= 0) ::close(fd);
    return out;
  };
  if (fd < 0) return fail("cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot look at");
  if (!S_ISREG(st.st_mode) || st.st_size < keep) {
    errno = EINVAL;
    return fail("cannot continue");
  }
  if (st.st_size > keep && ::ftruncate(fd, keep) != 0) return fail("cannot cut the torn end of");
  if (::lseek(fd, keep, SEEK_SET) < 0) return fail("cannot seek in");
  out.fd = fd;
  return out;
}

int CutAndSeek(int fd, std::int64_t length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  // A file already that long is left as it is (its time of change too).
  while (st.st_size != length && ::ftruncate(fd, length) != 0)
    if (errno != EINTR) return errno;
  if (::lseek(fd, length, SEEK_SET) < 0) return errno;
  return 0;
}

}  // namespace ferolin::platform
