/*
 * Wraps POSIX open, read, pread, posix_fadvise, ftruncate and lseek so that callers get a
 * descriptor with an error text, a byte count or negated errno, or a plain errno. The read helpers
 * retry EINTR; ReadFull and ReadAt loop over short reads, while ReadSome returns after the first
 * read that succeeds. The place-based openers work inside the folder LookAtOutput opened and pass
 * O_NOFOLLOW. They then compare an fstat of the new descriptor with the place through SameFileAs,
 * so a file swapped in between is reported, not used.
 */
#include "platform/existing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/output_file.h"

namespace ferolin::platform {

InputFile OpenInputFile(const std::string& path) {
  InputFile in;
  if (path == "-") {
    in.fd = STDIN_FILENO;
  } else {
    in.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
      // in.fd stays negative, so ok() is false.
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
      // Negated so a failure can never be mistaken for a byte count.
      return -errno;
    }
    // A zero read is the end of input, so the result is short only there.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    // Zero is passed on as the end of input, not retried.
    if (n >= 0) return n;
    if (errno != EINTR) return -errno;
  }
}

void CloseInput(int fd) {
  // This skips descriptor 0 from OpenInputFile("-") and the -1 left by a failed open.
  if (fd > STDIN_FILENO) ::close(fd);
}

std::int64_t ReadAt(int fd, std::int64_t offset, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // The offset grows with done, so a retry after a short read continues where it stopped; pread
    // leaves the descriptor's own offset alone.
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

void ReadAhead(int fd, std::int64_t offset, std::int64_t length) {
  // Only advice: a failure changes nothing but the speed.
  ::posix_fadvise(fd, offset, length, POSIX_FADV_WILLNEED);
}

void DropRead(int fd, std::int64_t offset, std::int64_t length) {
  ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}

InputFile OpenPlaceToRead(const OutputPlace& place, const std::string& path) {
  InputFile in;
  // An error from the lookup is passed on as it is; only an error-free non-regular place gets this
  // message.
  if (place.kind != PlaceKind::kRegular || !place.error.empty()) {
    in.error = place.error.empty() ? "'" + path + "' is not a regular file" : place.error;
    return in;
  }
  in.fd = ::openat(place.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in.fd < 0) {
    in.error = "cannot open '" + path + "': " + SystemReason(errno);
    return in;
  }
  struct stat st {};
  // On a mismatch the descriptor is closed and fd reset, so ok() reports failure and nothing
  // leaks.
  if (::fstat(in.fd, &st) != 0 || !SameFileAs(place, st)) {
    ::close(in.fd);
    in.fd = -1;
    in.error = "'" + path + "' changed while it was being opened; try again";
    return in;
  }
  ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return in;
}

std::string WhyNotWritable(const OutputPlace& place, const std::string& path) {
  // AT_EACCESS checks with the effective user and group, as a real open would.
  if (::faccessat(place.folder, place.name.c_str(), W_OK, AT_EACCESS) != 0)
    return "cannot write '" + path + "': " + SystemReason(errno);
  return {};
}

ContinuedFile OpenToContinue(const std::string& path, std::int64_t keep) {
  ContinuedFile out;
  const OutputPlace place = LookAtOutput(path);
  if (!place.error.empty()) {
    out.error = place.error;
    return out;
  }
  if (place.kind != PlaceKind::kRegular) {
    out.error = "cannot continue '" + path + "': it is not an existing regular file";
    return out;
  }
  const int fd = ::openat(place.folder, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  // The message takes errno before close runs, so close cannot change the reason shown.
  const auto fail = [&](const char* what) {
    out.error = std::string(what) + " '" + path + "': " + SystemReason(errno);
    if (fd >= 0) ::close(fd);
    return out;
  };
  if (fd < 0) return fail("cannot open");
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail("cannot look at");
  // A file shorter than keep cannot be continued; errno is set so the message still has a reason.
  if (!SameFileAs(place, st) || st.st_size < keep) {
    errno = EINVAL;
    return fail("cannot continue");
  }
  // The file is cut only when it is longer: size 1000 with keep 800 drops 200 bytes, and size 800
  // is left untouched.
  if (st.st_size > keep && ::ftruncate(fd, keep) != 0) return fail("cannot cut the torn end of");
  // Opening puts the offset at 0, so it must be moved to keep before writes go on.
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
  // The offset is set whether or not the file was cut.
  if (::lseek(fd, length, SEEK_SET) < 0) return errno;
  return 0;
}

}  // namespace ferolin::platform
