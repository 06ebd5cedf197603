// Where a run may write: one rule for every output (the records file and the
// tables) and every way of opening one (a new run, --resume, the window).
//
// What the path names is looked at on the name itself, not following a
// symbolic link, in its folder as opened once (so a folder renamed or replaced
// meanwhile cannot redirect what is done later in it):
// - nothing there: a new regular file may be created (kFree);
// - a regular file: it may be written, as the opening does (moved aside and
//   created anew, continued, or replaced whole) (kRegular);
// - a named pipe, a device or a socket, or a symbolic link to one: written as
//   it is (kStream; /dev/stdout on a terminal or a pipe);
// and refused, with the reason naming the path:
// - a folder, or a path ending in '/', "." or "..";
// - a symbolic link to a regular file, a folder or nothing: writing through
//   it would move aside, empty or replace a file the user did not name;
// - a regular file or a free name in /dev or /proc or any folder below them
//   (/dev/shm): nothing there is ever created, moved aside or replaced.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ferolin::platform {

enum class PlaceKind { kFree, kRegular, kStream };

class OutputPlace {
 public:
  OutputPlace() = default;
  ~OutputPlace();
  OutputPlace(OutputPlace&& other) noexcept;
  OutputPlace& operator=(OutputPlace&& other) noexcept;
  OutputPlace(const OutputPlace&) = delete;
  OutputPlace& operator=(const OutputPlace&) = delete;

  std::string error;  // not empty: refused (or could not be looked at); the reason
  PlaceKind kind = PlaceKind::kFree;
  int folder = -1;    // the path's folder, opened once (O_PATH); closed with the object
  std::string name;   // the path's last component, in `folder`
  bool link = false;  // kStream: the name is a symbolic link to the stream
  struct stat st {};  // kRegular and kStream: the name itself, or what its link names
};

// Looks at `path` as above.
OutputPlace LookAtOutput(const std::string& path);

// Whether `st` (from fstat of an opened descriptor) is the file `place` looked at.
bool SameFileAs(const OutputPlace& place, const struct stat& st);

}  // namespace ferolin::platform
