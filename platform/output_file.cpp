#include "platform/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferolin::platform {

namespace {

std::size_t LastSeparator(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  // A drive prefix "C:" counts as a separator too.
  const std::size_t colon = path.size() >= 2 && path[1] == ':' ? 1 : std::string_view::npos;
  if (slash == std::string_view::npos) return colon;
  if (colon == std::string_view::npos) return slash;
  return slash > colon ? slash : colon;
}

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

// The path's folder (as the system splits it, at the last '/') and last component.
struct SplitPath {
  std::string folder;  // "." when the path has no '/'
  std::string name;    // empty when the path ends with '/'
};

SplitPath Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool Under(const std::string& real, const char* top) {
  const std::size_t n = std::strlen(top);
  return real.compare(0, n, top) == 0 && (real.size() == n || real[n] == '/');
}

// Whether the folder lies in /dev or /proc, where no regular file is created or moved.
bool IsSystemFolder(const std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string r = real;
  ::free(real);
  return Under(r, "/dev") || Under(r, "/proc");
}

std::string LinkTarget(int dir, const std::string& name) {
  char buf[4096];
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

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
  const SplitPath where = Split(path);
  if (::stat(where.folder.c_str(), &st) != 0) return id;
  id.known = true;
  id.dev = st.st_dev, id.ino = st.st_ino;
  id.name = where.name;
  return id;
}

}  // namespace

ResumedFile OpenToResume(const std::string& path) {
  ResumedFile out;
  Fd fd(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return out;
    const int err = errno;
    out.error = "cannot open '" + path + "' to continue it: " + SystemReason(err);
    // A folder, or something else than a regular file, is refused for what it is.
    struct stat st {};
    if (err == EISDIR || (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) {
      out.refusedKind = true;
      out.error = "--resume needs a regular file; '" + path + "' is not one";
    }
    out.exists = true;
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
  if (path.empty()) {
    out.error = "no file name given";
    return out;
  }
  const SplitPath where = Split(path);
  if (where.name.empty() || where.name == "." || where.name == "..") {
    out.error = "'" + path + "' is a folder";
    return out;
  }
  // Everything below works in the folder as it was opened here, so a folder
  // renamed or replaced meanwhile cannot redirect the rename or the new file.
  Fd dir(::open(where.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) {
    out.error = "cannot create '" + path + "': " + SystemReason(errno);
    return out;
  }
  const bool systemFolder = IsSystemFolder(where.folder);
  struct stat st {};
  if (::fstatat(dir.get(), where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      out.error = "cannot open '" + path + "': " + SystemReason(errno);
      return out;
    }
    if (systemFolder) {
      out.error = "'" + path + "' does not exist, and no file is created in /dev or /proc";
      return out;
    }
    return CreateLocked(dir.get(), where.name, path);
  }

  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    const std::string to = LinkTarget(dir.get(), where.name);
    if (::fstatat(dir.get(), where.name.c_str(), &target, 0) != 0) {
      out.error = "'" + path + "' is a symbolic link to '" + to +
                  "', which does not exist; name the file itself, not a link";
      return out;
    }
    if (S_ISREG(target.st_mode) || S_ISDIR(target.st_mode)) {
      out.error = "'" + path + "' is a symbolic link to '" + to +
                  "'; a link is never moved aside or written through to a file: name the file "
                  "itself";
      return out;
    }
    // A pipe, a device or a socket behind the link: written as it is.
    out.fd = ::openat(dir.get(), where.name.c_str(), O_WRONLY | O_CLOEXEC);
    if (out.fd < 0) out.error = "cannot open '" + path + "': " + SystemReason(errno);
    return out;
  }
  if (S_ISDIR(st.st_mode)) {
    out.error = "'" + path + "' is a folder";
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    // A pipe, a device or a socket: written as it is.
    out.fd = ::openat(dir.get(), where.name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out.fd < 0) out.error = "cannot open '" + path + "': " + SystemReason(errno);
    return out;
  }
  if (systemFolder) {
    out.error = "'" + path + "' is a file in /dev or /proc, which is never moved aside";
    return out;
  }

  // A regular file: hold it (a run that holds it refuses us here, before
  // anything is touched), check it is still the file looked at, move it aside
  // and create the new one, locked before the old lock is let go.
  const std::string backup = BackupPathFor(path);
  const std::string backupName = Split(backup).name;
  Fd old(::openat(dir.get(), where.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.get() < 0 && errno == EACCES)
    old.reset(
        ::openat(dir.get(), where.name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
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
  if (const int err = RenameNoReplace(dir.get(), where.name, backupName); err != 0) {
    out.error = "cannot move '" + path + "' aside to '" + backup + "': " + SystemReason(err);
    return out;
  }
  out = CreateLocked(dir.get(), where.name, path);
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
