// What the acts that move a copy ask of folders held open: a folder opened
// through the one above it and never through a link, whether this user may
// make names in it, which mount it lies on, and whether a name in it is a
// given file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

// The folder name in parent, never through a link (ELOOP or ENOTDIR then);
// -1 and errno on failure.
int OpenFolderAt(int parent, const char* name);
// Whether this user, as the kernel judges it now (a read-only mount too), may
// make and remove names in the folder open as fd; error says why not.
bool MayMakeNamesIn(int fd, int& error);
// The id of the mount the open descriptor lies on; false when the system does not say.
bool MountIdOf(int fd, uint64_t& id);
// Whether a rename between the two could be made: one mount.
bool OnSameMount(int a, int b);
// Whether name in folder, not followed, is the regular file file describes.
bool NameIsFile(int folder, const std::string& name, const struct stat& file);
// Gives the file under aside in the folder from its name back, name in
// folder, never over another file: a rename that refuses to replace, else
// (a file system without one, as FUSE views are) a second name made, which
// never replaces, and aside removed, else a rename to the name found free.
// errno set on failure.
bool GiveNameBack(int from, const std::string& aside, int folder, const std::string& name);
