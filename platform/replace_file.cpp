/*
 * Replaces a small file whole and offers checks a caller can make around that.
 * ReplaceFileAtomically asks LookAtOutput for the target's folder and name, then works only
 * through openat, fchmod, renameat and unlinkat relative to that folder descriptor. It writes a
 * uniquely named temporary there, syncs it, renames it over the name and finally syncs the folder.
 * CheckReplaceable, ReadFileHead, RegularFileAt and IsSameFile use the path directly and change
 * nothing.
 */
#include "platform/replace_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/output_file.h"
#include "platform/output_place.h"

namespace ferolin::platform {

namespace {

// Shared by every thread of the process; fetch_add gives each attempt its own number, and the pid
// in the name keeps two processes apart.
std::atomic<unsigned> temporaryCounter{0};

// Opens a new file of a free name in the folder `dir`; fills `temporary` (its name there).
int CreateTemporary(int dir, const std::string& name, std::string& temporary) {
  // Keep the name within the 255 bytes a folder entry may have.
  const std::string base = name.substr(0, 200);
  // O_EXCL makes an existing entry fail with EEXIST instead of being opened, so only that error
  // leads to another name; success or any other error returns at once with openat's errno.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = "." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                std::to_string(temporaryCounter.fetch_add(1));
    const int fd = ::openat(dir, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // After 100 taken names the caller sees EEXIST, just as if openat had reported it.
  errno = EEXIST;
  return -1;
}

}  // namespace

// The folder is everything before the last slash: "a/b/c.txt" gives "a/b", "/c.txt" gives "/" (a
// slash at 0 keeps one byte), and "c.txt" gives ".".
std::string CheckReplaceable(const std::string& path) {
  if (path.empty()) return "no file name given";
  const std::size_t slash = path.find_last_of('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
  int err = 0;
  struct stat st {};
  // Checked in this order, so a missing folder reports stat's errno, a file in its place ENOTDIR,
  // and only then the write and search rights that creating and renaming an entry need.
  if (::stat(folder.c_str(), &st) != 0)
    err = errno;
  else if (!S_ISDIR(st.st_mode))
    err = ENOTDIR;
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    err = errno;
  if (err == 0) return {};
  std::string why = "cannot create '";
  why += path;
  why += "': ";
  why += SystemReason(err);
  return why;
}

std::string ReplaceFileAtomically(const std::string& path, std::string_view contents) {
  // The place by the rule every output follows; all below happens in its folder as opened there.
  const OutputPlace place = LookAtOutput(path);
  if (!place.error.empty()) return place.error;
  if (place.kind == PlaceKind::kStream)
    return "'" + path + "' is not a regular file; it is left as it is";
  const bool exists = place.kind == PlaceKind::kRegular;

  std::string temporary;
  const int fd = CreateTemporary(place.folder, place.name, temporary);
  if (fd < 0) return "cannot create a new file beside '" + path + "': " + SystemReason(errno);
  int err = WriteAll(fd, contents.data(), contents.size());
  // Only an existing file passes its mode on; & 07777 keeps the permission and set-id/sticky bits
  // and drops the file-type bits.
  if (err == 0 && exists && ::fchmod(fd, place.st.st_mode & 07777) != 0) err = errno;
  // Synced before the rename, so the name never points at contents still only in memory.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Closed whatever happened before; its error counts only if nothing failed earlier.
  const int closeErr = CloseFile(fd);
  if (err == 0) err = closeErr;
  if (err == 0 &&
      ::renameat(place.folder, temporary.c_str(), place.folder, place.name.c_str()) != 0)
    err = errno;
  // Any failure, the rename's included, removes the temporary, so the target keeps its old
  // contents.
  if (err != 0) {
    ::unlinkat(place.folder, temporary.c_str(), 0);
    return "cannot write '" + path + "': " + SystemReason(err);
  }
  // Make the rename itself durable; a folder that cannot be synced is no error.
  const int dir = ::openat(place.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The loop refills after short
// reads, retries EINTR and stops at end of file; out is trimmed to the bytes read even when an
// error ends the loop, so a partial head comes back with the errno.
int ReadFileHead(const std::string& path, std::size_t limit, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  out.resize(limit);
  std::size_t got = 0;
  int err = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return err;
}

int RegularFileAt(const std::string& path) {
  struct stat st {};
  // Any stat failure, not only ENOENT, is reported as nothing there.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? 1 : -1;
}

bool IsSameFile(const std::string& path, int fd) {
  struct stat a {
  }, b{};
  // stat follows links, so a link to the open file also counts as the same file; false when either
  // call fails.
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace ferolin::platform
