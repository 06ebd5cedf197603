#include "platform/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/output_place.h"

namespace ferolin::platform {

namespace {

// Only '/' separates the components of a path on this system; a backslash or
// a colon is part of a file name like any other byte.
std::size_t LastSeparator(std::string_view path) { return path.rfind('/'); }

// A descriptor closed when it goes out of scope, unless released.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Renames without ever replacing `to`: renameat2 where the file system has it,
// otherwise a hard link and unlink, which fail the same way if `to` exists.
int RenameNoReplace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(dir, from.c_str(), 0) != 0) {
    const int unlinkErr = errno;
    ::unlinkat(dir, to.c_str(), 0);
    return unlinkErr;
  }
  return 0;
}

// Takes the run's lock on an open regular file; 0, or the errno (EWOULDBLOCK:
// another run holds it).
int Lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

std::string InUse(const std::string& path) {
  return "'" + path +
         "' is in use by another run (it holds the file's lock); wait for it to end or name "
         "another file";
}

// Creates `name` in `dir` anew, never opening something already there, and locks it.
OpenedFile CreateLocked(int dir, const std::string& name, const std::string& path) {
  OpenedFile out;
  Fd fd(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    out.error = "cannot create '" + path + "': " + SystemReason(errno);
    return out;
  }
  if (const int err = Lock(fd.get()); err != 0) {
    // Another run took the new file in the instant between: it is that run's now.
    out.error =
        err == EWOULDBLOCK ? InUse(path) : "cannot lock '" + path + "': " + SystemReason(err);
    return out;
  }
  out.fd = fd.release();
  return out;
}

// What an output path is: an existing file (links followed) or a free name in a folder.
struct OutputIdentity {
  bool known = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // the last component, for a free name
};

OutputIdentity IdentityOf(const std::string& path) {
  OutputIdentity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.known = id.exists = true;
    id.dev = st.st_dev, id.ino = st.st_ino;
    return id;
  }
  const OutputPlace place = LookAtOutput(path);
  if (place.folder < 0 || ::fstat(place.folder, &st) != 0) return id;
  id.known = true;
  id.dev = st.st_dev, id.ino = st.st_ino;
  id.name = place.name;
  return id;
}

}  // namespace

ResumedFile OpenToResume(const std::string& path) {
  ResumedFile out;
  // The rule every output follows, on the name itself in its folder as opened once.
  const OutputPlace place = LookAtOutput(path);
  if (!place.error.empty()) {
    out.exists = true;
    out.error = place.error;
    return out;
  }
  if (place.kind == PlaceKind::kFree) return out;
  if (place.kind != PlaceKind::kRegular) {
    out.exists = true;
    out.refusedKind = true;
    out.error = "--resume needs a regular file; '" + path + "' is not one";
    return out;
  }
  Fd fd(::openat(place.folder, place.name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    out.exists = true;
    out.error = "cannot open '" + path + "' to continue it: " + SystemReason(errno);
    return out;
  }
  out.exists = true;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = "cannot look at '" + path + "': " + SystemReason(errno);
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.refusedKind = true;
    out.error = "--resume needs a regular file; '" + path + "' is not one";
    return out;
  }
  if (const int err = Lock(fd.get()); err != 0) {
    out.error =
        err == EWOULDBLOCK ? InUse(path) : "cannot lock '" + path + "': " + SystemReason(err);
    return out;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  out.fd = fd.release();
  return out;
}

bool NameSameOutput(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const OutputIdentity x = IdentityOf(a), y = IdentityOf(b);
  if (!x.known || !y.known || x.exists != y.exists) return false;
  return x.dev == y.dev && x.ino == y.ino && x.name == y.name;
}

std::string OutputGone(const std::string& path, int fd) {
  struct stat held {};
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) return {};
  if (held.st_nlink == 0)
    return "'" + path + "' was deleted during the run (or its folder removed)";
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return "'" + path + "' no longer exists: it was moved or its folder removed during the run";
    return {};
  }
  if (!SameFile(named, held))
    return "'" + path + "' names another file now: the run's file was moved or replaced";
  return {};
}

std::string BackupNameFor(std::string_view path) {
  const std::size_t sep = LastSeparator(path);
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  constexpr std::string_view kExtension = ".BAK";
  constexpr std::size_t kMaxBase = MaxFileNameBytes - kExtension.size();
  if (name.size() > kMaxBase) {
    std::size_t cut = kMaxBase;
    // Never split a UTF-8 character: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  return std::string(name) + std::string(kExtension);
}

std::string BackupPathFor(std::string_view path) {
  const std::size_t sep = LastSeparator(path);
  const std::string folder =
      sep == std::string_view::npos ? "" : std::string(path.substr(0, sep + 1));
  return folder + BackupNameFor(path);
}

OpenedFile OpenOutputFile(const std::string& path) {
  OpenedFile out;
  // Everything below works in the folder as LookAtOutput opened it, so a
  // folder renamed or replaced meanwhile cannot redirect the rename or the new file.
  const OutputPlace place = LookAtOutput(path);
  if (!place.error.empty()) {
    out.error = place.error;
    return out;
  }
  const int dir = place.folder;
  if (place.kind == PlaceKind::kFree) return CreateLocked(dir, place.name, path);
  if (place.kind == PlaceKind::kStream) {
    // A pipe, a device or a socket, or a link to one: written as it is.
    out.fd =
        ::openat(dir, place.name.c_str(), O_WRONLY | O_CLOEXEC | (place.link ? 0 : O_NOFOLLOW));
    if (out.fd < 0) out.error = "cannot open '" + path + "': " + SystemReason(errno);
    return out;
  }
  const struct stat& st = place.st;

  // A regular file: hold it (a run that holds it refuses us here, before
  // anything is touched), check it is still the file looked at, move it aside
  // and create the new one, locked before the old lock is let go.
  const std::string backup = BackupPathFor(path);
  const std::string backupName = backup.substr(backup.rfind('/') + 1);
  Fd old(::openat(dir, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.get() < 0 && errno == EACCES)
    old.reset(::openat(dir, place.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.get() >= 0) {
    struct stat now {};
    if (::fstat(old.get(), &now) != 0 || !SameFile(now, st) || !S_ISREG(now.st_mode)) {
      out.error = "'" + path + "' changed while it was being opened; try again";
      return out;
    }
    if (const int err = Lock(old.get()); err != 0) {
      out.error =
          err == EWOULDBLOCK ? InUse(path) : "cannot lock '" + path + "': " + SystemReason(err);
      return out;
    }
  }
  // Unreadable and unwritable to us: no run of ours can hold it, so it is moved aside unlocked.
  if (const int err = RenameNoReplace(dir, place.name, backupName); err != 0) {
    out.error = "cannot move '" + path + "' aside to '" + backup + "': " + SystemReason(err);
    return out;
  }
  out = CreateLocked(dir, place.name, path);
  out.backupPath = backup;
  return out;
}

int EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return errno;
    if (opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  return 0;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int CloseFile(int fd) {
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : errno;
}

std::string SystemReason(int error) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  return ::strerror_r(error, buf, sizeof buf);
}

}  // namespace ferolin::platform
