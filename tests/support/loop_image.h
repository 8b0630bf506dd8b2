// A file system of a chosen kind, made in a sparse image file and mounted
// through a loop device on a folder of its own, for tests of what only some
// file systems do. Unmounted and removed again when it goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class LoopMountedImage {
 public:
  // kind: a type /proc/filesystems names and mkfs.<kind> makes ("btrfs",
  // "xfs", "ext4"), or "ntfs-3g" (NTFS made by mkfs.ntfs, mounted through
  // FUSE); options go to mkfs before the image's name, mountOptions to mount
  // after "loop".
  explicit LoopMountedImage(const std::string& kind, const std::string& options = "",
                            uint64_t size = uint64_t{512} << 20, const std::string& mountOptions = "");
  ~LoopMountedImage();
  LoopMountedImage(const LoopMountedImage&) = delete;
  LoopMountedImage& operator=(const LoopMountedImage&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it could not be mounted (not root, no loop device, no such file
  // system in this kernel, no mkfs for it), for the test to say as it skips.
  const std::string& WhyNot() const { return whyNot_; }
  // The mounted file system's root folder.
  const std::filesystem::path& Root() const { return mountPoint_; }

 private:
  bool Make(const std::string& kind, const std::string& options, uint64_t size, const std::string& mountOptions);

  std::filesystem::path folder_;
  std::filesystem::path image_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
  std::string whyNot_;
};
