// Small files replaced whole: a reader (or a run cut short at any moment) sees
// either the old file or the new one, never a part of either.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ferolin::platform {

// Writes `contents` to a new file beside `path` (same folder), flushes it to
// the disk and renames it over `path`. The path must be a place an output may
// be (platform/output_place.h: no symbolic link to a file, nothing in /dev or
// /proc) holding a regular file or nothing. An existing file keeps its
// permission bits. Returns an empty string, or the
// reason it failed, naming the file; on failure `path` is as it was and the
// temporary file is removed.
std::string ReplaceFileAtomically(const std::string& path, std::string_view contents);

// Why ReplaceFileAtomically(path, ...) could not even start: the folder is
// missing, not a folder, or not writable by this process. Empty when it can.
// Nothing is created or changed.
std::string CheckReplaceable(const std::string& path);

// Reads at most `limit` bytes of the file at `path` into `out`. Returns 0 or
// the errno of the failure (ENOENT when there is no such file).
int ReadFileHead(const std::string& path, std::size_t limit, std::string& out);

// 1 when `path` exists and is a regular file, 0 when nothing is there, -1 when
// something else is (a folder, a pipe, a device).
int RegularFileAt(const std::string& path);

// Whether `path` names the file open as `fd`.
bool IsSameFile(const std::string& path, int fd);

}  // namespace ferolin::platform
