// Scratch places for a test: a fresh folder of its own, and small file
// systems mounted in it where the test may mount (as root): a tmpfs of a given
// size, a ramfs (which refuses direct I/O) and an ext4 image on a loop device
// (which takes it). Each is unmounted (and the image deleted) when its object
// goes. `error` says why one could not be had.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// A fresh, empty folder for the test under way,
// <temp>/<prefix>-<process>-<test name>, removed with what is mounted in it
// when the object goes (a member of the test's fixture).
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix)
      : path_(std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestFolder() {
    mounts_.clear();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A folder on a file system of `kind`: "disk" is this folder itself (the
  // temporary folder's file system); a kind Mount takes is mounted in it.
  // Null when it cannot be had, which is said on stdout with the reason, so
  // that a test of several kinds goes on with the others.
  std::optional<std::filesystem::path> On(const std::string& kind, const std::string& options) {
    if (kind == "disk") return path_;
    auto m = std::make_unique<Mount>(path_ / (kind + std::to_string(mounts_.size())), kind, options);
    if (!m->ok()) {
      std::printf("skipped %s %s: %s\n", kind.c_str(), options.c_str(), m->error.c_str());
      return std::nullopt;
    }
    mounts_.push_back(std::move(m));
    return mounts_.back()->path();
  }

 private:
  std::filesystem::path path_;
  std::vector<std::unique_ptr<Mount>> mounts_;
};

}  // namespace scratch
