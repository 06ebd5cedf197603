// Small file systems mounted for a test, where the test may mount (as root):
// a tmpfs of a given size, a ramfs (which refuses direct I/O) and an ext4
// image on a loop device (which takes it). Each is unmounted (and the image
// deleted) when the object goes. `error` says why one could not be had.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace scratch {

class Mount {
 public:
  // kind: "tmpfs" or "ramfs" (options as for mount, e.g. "size=64k"), or "ext4"
  // with options the image size for mkfs, e.g. "8M".
  Mount(const std::filesystem::path& where, const std::string& kind, const std::string& options)
      : where_(where), kind_(kind) {
    std::filesystem::create_directories(where_);
    if (::geteuid() != 0) {
      error = "mounting needs root";
      return;
    }
    if (kind == "ext4") {
      image_ = where_.string() + ".img";
      const std::string make = "truncate -s " + options + " '" + image_ + "' && mkfs.ext4 -q -F '" +
                               image_ + "' >/dev/null 2>&1";
      if (std::system(make.c_str()) != 0 ||
          std::system(
              ("mount -o loop '" + image_ + "' '" + where_.string() + "' 2>/dev/null").c_str()) !=
              0) {
        error = "cannot make and loop-mount an ext4 image here";
        return;
      }
    } else if (::mount(kind.c_str(), where_.c_str(), kind.c_str(), 0, options.c_str()) != 0) {
      error = "cannot mount a " + kind + " here";
      return;
    }
    mounted_ = true;
  }
  ~Mount() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    if (!image_.empty()) std::filesystem::remove(image_);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool ok() const { return mounted_; }
  // A tmpfs or ramfs mounted again with other options (e.g. a larger size),
  // keeping its files.
  bool Remount(const std::string& options) {
    return mounted_ && kind_ != "ext4" &&
           ::mount(kind_.c_str(), where_.c_str(), kind_.c_str(), MS_REMOUNT, options.c_str()) == 0;
  }
  const std::filesystem::path& path() const { return where_; }
  std::string error;

 private:
  std::filesystem::path where_;
  std::string kind_;
  std::string image_;
  bool mounted_ = false;
};

}  // namespace scratch
