// What one file system can show of another's files, and how an act tells a
// file seen through a view (a union of folders, a FUSE or network mount, an
// overlay) from a true copy: facts read from the kernel, never from what a
// view's own numbers and times claim.
#pragma once

#include <string>

// Whether the file system of fd may show files that lie on another one: FUSE
// (but not over a block device of its own), overlay and other stacking file
// systems, network file systems.
bool ShowsOtherFiles(int fd);

// Whether no one but this process has the file open as fd: a write lease is
// granted only then. Taken and given back at once. False also when the lease
// is refused for any other reason (another owner without CAP_LEASE).
bool OpenOnlyHere(int fd);

// Whether the two open files lie on two subvolumes (or snapshots) of one
// btrfs, told by the subvolume's id (statx, else the btrfs ioctl).
bool OnTwoSubvolumesOfOne(int a, int b);

// Whether name in the folder open as folder names, as the file system says
// now, the very file open as file with its size. On a file system that may
// keep a look-up from before (FUSE, network), the folder is read anew and the
// file's state asked of the file system itself.
bool NameHoldsAfresh(int folder, const std::string& name, int file);

// Whether the file open as fd lies on an overlay and only in its lower
// layers: removing or renaming its name would copy it up or hide it behind a
// whiteout, freeing nothing. True also when its overlay's upper folder cannot
// be read here (not known to be upper).
bool InOverlayLowerLayer(int fd);
