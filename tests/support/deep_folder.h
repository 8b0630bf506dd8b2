// Folders deeper than the system takes a path to (PATH_MAX), for the tests of
// long paths: made, written and read one name at a time relative to the
// folder above, as no whole-path call reaches them.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Makes folders under `under`, each of a name of up to 200 of `letter`, until
// the path of the last is at least `bytes` long, and returns that path. A
// file later put in it has a path past `bytes` by its name.
std::filesystem::path MakeDeepFolder(const std::filesystem::path& under, size_t bytes, char letter = 'd');

void WriteDeepFile(const std::filesystem::path& path, std::string_view content);
// The content of the file, or "(unreadable)" when it could not be opened.
std::string ReadDeepFile(const std::filesystem::path& path);
// lstat of the path; false when it is not there.
bool StatDeep(const std::filesystem::path& path, struct stat& st);
