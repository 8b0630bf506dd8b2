// The system's table of mounts, as /proc/self/mountinfo gives it: which mount
// an open file lies on, its place within its file system, and what lies
// beneath a file system that shows other folders (overlay, FUSE, network).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct MountEntry {
  int Id = -1;
  unsigned Major = 0, Minor = 0;  // the file system's device
  std::string Root;               // the folder of the file system mounted here
  std::string MountPoint;
  std::string Type;    // "ext4", "overlay", "fuse.bindfs", "nfs4", ...
  std::string Source;  // "/dev/sda1", "host:/export", a FUSE file system's own name
  std::string Options;
};

// Every mount of the table, in its order; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();
// The mount of that id; false when there is none.
bool FindMount(int id, MountEntry& mount);

// The mount the open descriptor lies on, and its path as the kernel gives it;
// false when either cannot be read.
bool ReadMountOf(int fd, MountEntry& mount, std::string& path);

// The place of the open descriptor: its file system's device and its path
// within that file system, "//MAJOR:MINOR/path", the same whichever bind mount
// it was reached through. A FUSE file system over a local folder (its source
// an absolute path) gives that folder's place; one whose source is no path or
// no longer opens has no known place. Under a chroot, whose root's
// mount the table leaves out, the path from the root while no mount of that
// device is in sight. False when it cannot be read.
bool ReadPlaceOf(int fd, std::string& place);

// The part of path below the mount point, "" or "/..."; false when path does
// not lie there.
bool BelowMountPoint(const std::string& path, const std::string& point, std::string& rest);

// Whether the kind of file system shows files that lie on another one: a
// stacking file system (overlay, FUSE) or a network one.
bool ShowsOtherFileSystems(const std::string& type);

// The devices that the mount shows files of, where they can be known: an
// overlay's upper and lower folders', a FUSE file system's source folder's, a
// network file system's export's when it is served by this very machine.
std::vector<dev_t> DevicesBeneath(const MountEntry& mount);
