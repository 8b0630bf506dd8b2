// Whether a test may act as another user: root can become one, but a folder
// above the test's files or the program (a chroot made in a private temporary
// folder) may still be closed to that user.
#pragma once

#include <sys/types.h>

#include <filesystem>

// Whether the user may pass through every folder down to path, and run it
// when it is a program; asked in a child that has become that user.
bool UserMayReach(uid_t user, const std::filesystem::path& path);
