/*
 * Sorts an output path into a PlaceKind before anything is opened, with a refusal reason where the
 * rule forbids writing there. The path is split at its last '/', the folder is opened once with
 * O_PATH, and the last component is looked at through that descriptor without following links, so
 * later openat calls act in that same folder. OutputPlace owns the folder descriptor: a move hands
 * it over and leaves -1 behind, and the destructor closes it. SameFileAs then checks that a
 * descriptor opened later is the file that was looked at.
 */
#include "platform/output_place.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/output_file.h"

namespace ferolin::platform {

namespace {

// Matches only at a component boundary: "/dev" and "/dev/shm" match "/dev", but "/devices" does
// not.
bool Under(const std::string& real, const char* top) {
  const std::size_t n = std::strlen(top);
  return real.compare(0, n, top) == 0 && (real.size() == n || real[n] == '/');
}

// Whether the folder opened as `dir` lies in /dev or /proc, or below them.
bool IsSystemFolder(int dir, const std::string& folder) {
  // The folder as opened: its path through /proc; where /proc is missing, the path given.
  char* real = ::realpath(("/proc/self/fd/" + std::to_string(dir)).c_str(), nullptr);
  // Without /proc the given folder path is resolved instead; if neither resolves, the folder
  // counts as not a system folder.
  if (real == nullptr) real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string r = real;
  ::free(real);
  return Under(r, "/dev") || Under(r, "/proc");
}

// Used only in error text. A target longer than 4095 bytes comes back cut, and an unreadable link
// reads as "?".
std::string LinkTarget(int dir, const std::string& name) {
  char buf[4096];
  const ssize_t n = ::readlinkat(dir, name.c_str(), buf, sizeof buf - 1);
  return n < 0 ? std::string("?") : std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

OutputPlace::~OutputPlace() {
  if (folder >= 0) ::close(folder);
}

OutputPlace::OutputPlace(OutputPlace&& other) noexcept
    : error(std::move(other.error)),
      kind(other.kind),
      folder(std::exchange(other.folder, -1)),
      name(std::move(other.name)),
      link(other.link),
      st(other.st) {}

OutputPlace& OutputPlace::operator=(OutputPlace&& other) noexcept {
  if (this != &other) {
    // The folder already held is closed first; otherwise assigning over it would leak that
    // descriptor.
    if (folder >= 0) ::close(folder);
    error = std::move(other.error);
    kind = other.kind;
    folder = std::exchange(other.folder, -1);
    name = std::move(other.name);
    link = other.link;
    st = other.st;
  }
  return *this;
}

OutputPlace LookAtOutput(const std::string& path) {
  OutputPlace place;
  const std::string quoted = "'" + path + "'";
  if (path.empty()) {
    place.error = "no file name given";
    return place;
  }
  // The folder, as the system splits the path at its last '/', and the name.
  const std::size_t slash = path.rfind('/');
  // "out.txt" gives folder "." and name "out.txt"; "/x" gives "/" and "x"; "a/b/c" gives "a/b" and
  // "c".
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  place.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in '/' leaves an empty name here, so it is refused like a folder.
  if (place.name.empty() || place.name == "." || place.name == "..") {
    place.error = quoted + " is a folder";
    return place;
  }
  place.folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place.folder < 0) {
    place.error = "cannot create " + quoted + ": " + SystemReason(errno);
    return place;
  }
  const bool systemFolder = IsSystemFolder(place.folder, folder);
  if (::fstatat(place.folder, place.name.c_str(), &place.st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      place.error = "cannot open " + quoted + ": " + SystemReason(errno);
    } else if (systemFolder) {
      place.error = quoted + " does not exist, and no file is created in /dev or /proc";
    }
    // Kind is kFree even when an error is set, so callers must check `error` before `kind`.
    place.kind = PlaceKind::kFree;
    return place;
  }
  if (S_ISLNK(place.st.st_mode)) {
    const std::string to = LinkTarget(place.folder, place.name);
    // This second call follows the link and overwrites `st` with the target's, which is what
    // SameFileAs later compares against.
    if (::fstatat(place.folder, place.name.c_str(), &place.st, 0) != 0) {
      place.error = quoted + " is a symbolic link to '" + to +
                    "', which does not exist; name the file itself, not a link";
    } else if (S_ISREG(place.st.st_mode) || S_ISDIR(place.st.st_mode)) {
      place.error = quoted + " is a symbolic link to '" + to +
                    "'; a link is never moved aside or written through to a file: name the file "
                    "itself";
    }
    place.kind = PlaceKind::kStream;
    place.link = true;
    return place;
  }
  if (S_ISDIR(place.st.st_mode)) {
    place.error = quoted + " is a folder";
  } else if (!S_ISREG(place.st.st_mode)) {
    place.kind = PlaceKind::kStream;
  } else {
    place.kind = PlaceKind::kRegular;
    // The kind stays kRegular, but the error marks it as refused.
    if (systemFolder)
      place.error = quoted + " is a file in /dev or /proc, which is never moved aside or written";
  }
  return place;
}

bool SameFileAs(const OutputPlace& place, const struct stat& st) {
  // The file type is compared too, so an inode reused for another kind of file does not match.
  return st.st_dev == place.st.st_dev && st.st_ino == place.st.st_ino &&
         (st.st_mode & S_IFMT) == (place.st.st_mode & S_IFMT);
}

}  // namespace ferolin::platform
