// Output files: moving an existing file aside under its backup name, creating
// the file anew, writing whole buffers and closing, with the system's reason
// for any failure. An existing file is never emptied unless it was backed up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferolin::platform {

// The longest file name the backup rule makes, in bytes (the usual NAME_MAX).
inline constexpr std::size_t MaxFileNameBytes = 255;

// The base name of the path's last component (up to its last '.') followed by
// ".BAK": "run.txt" -> "run.BAK", ".log" -> ".BAK". A base name too long for a
// 255-byte name with ".BAK" is cut at a character boundary (UTF-8) to fit.
std::string BackupNameFor(std::string_view path);

// BackupNameFor(path) in the path's own folder.
std::string BackupPathFor(std::string_view path);

struct OpenedFile {
  int fd = -1;
  std::string error;       // empty on success
  std::string backupPath;  // where an existing file was moved, if it was
  bool ok() const { return fd >= 0; }
};

// Opens `path` for a new run of records. What the path is decides what is done
// (the rule every output follows, platform/output_place.h):
// - nothing there: a new regular file is created;
// - a regular file: it is renamed to its backup path, never replacing a file
//   there, and a new file is created; if the rename fails the file is left
//   untouched and nothing is opened;
// - a named pipe, a device or a socket: opened for writing as it is;
// - a symbolic link: never moved aside. Written through only when it names a
//   pipe, a device or a socket (/dev/stdout on a terminal or a pipe); a link
//   to a regular file, a folder or nothing is refused, since moving aside or
//   emptying its target would touch a file the user did not name;
// - a folder, or a regular file or free name under /dev or /proc: refused.
// A regular file is held for the run: its descriptor carries an exclusive
// advisory lock (flock), and a file locked by another run is refused before
// anything is touched. The lock ends when the descriptor is closed, also when
// the process is killed.
OpenedFile OpenOutputFile(const std::string& path);

// Opens the existing regular file `path` for --resume, for reading and
// writing, and takes the same lock as OpenOutputFile, before anything is read
// or changed; nothing is cut, renamed or written here. `exists` false (and no
// error) when nothing is at `path`. A file locked by another run is refused
// with "in use by another run". `refusedKind` is true when the refusal is
// about what the path is (not a regular file), false when it is about access.
struct ResumedFile {
  int fd = -1;
  bool exists = false;
  bool refusedKind = false;
  std::string error;  // empty on success
  bool ok() const { return fd >= 0; }
};
ResumedFile OpenToResume(const std::string& path);

// Whether two output paths name one file, by what they are rather than by
// their text: the same existing file (device and inode, links followed), or,
// for a name not yet taken, the same folder (device and inode) and the same
// last component.
bool NameSameOutput(const std::string& a, const std::string& b);

// Why the records file open as `fd` is no longer the file `path` names (it was
// deleted, its folder removed, or another file put in its place), or an empty
// string while it is. Only regular files are looked at.
std::string OutputGone(const std::string& path, int fd);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so no file
// opened later takes their place (records written as "stdout"). Call it before
// anything is opened. Returns 0, or the errno if /dev/null cannot be opened.
int EnsureStandardDescriptors();

// Writes all `size` bytes, retrying short writes and interruptions. Returns 0
// or the errno of the failure.
int WriteAll(int fd, const char* data, std::size_t size);

// Closes `fd` if it is open; returns 0 or the errno of the failure.
int CloseFile(int fd);

// The system's text for an errno value.
std::string SystemReason(int error);

}  // namespace ferolin::platform
