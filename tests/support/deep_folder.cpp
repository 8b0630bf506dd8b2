/*
 * Reaches each file by opening its parent folders one after another with openat, so the kernel is
 * handed a single name at a time and the whole path's length does not matter. One folder
 * descriptor is held at a time, and the function that gets it from the walk closes it.
 */
#include "tests/support/deep_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder of path's last name, opened a name at a time; -1 on failure.
int OpenFolderOf(const fs::path& path) {
  int folder = open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;
  for (const fs::path& part : path.parent_path().relative_path()) names.push_back(part.string());
  for (const std::string& name : names) {
    if (name.empty()) continue;
    // Once a step fails, folder stays -1 and the remaining names are passed over without a call.
    int next = folder < 0 ? -1 : openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) close(folder);
    folder = next;
  }
  return folder;
}

}  // namespace

fs::path MakeDeepFolder(const fs::path& under, size_t bytes, char letter) {
  fs::path path = under;
  // This open takes the whole path, so under itself must be shorter than PATH_MAX.
  int folder = open(under.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(folder, 0) << under;
  while (folder >= 0 && path.native().size() < bytes) {
    // From a path of 50 bytes with 300 asked, the names are 200 and 49 long: 50+1+200 is 251, then
    // 251+1+49 is 301.
    std::string name(std::min<size_t>(200, bytes - path.native().size()), letter);
    EXPECT_EQ(mkdirat(folder, name.c_str(), 0755), 0) << name;
    int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = next;
    path /= name;
  }
  if (folder >= 0) close(folder);
  return path;
}

void WriteDeepFile(const fs::path& path, std::string_view content) {
  int folder = OpenFolderOf(path);
  ASSERT_GE(folder, 0) << path.native().size();
  int fd = openat(folder, path.filename().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Closed ahead of the assertion, which returns from the function when it fails.
  close(folder);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

std::string ReadDeepFile(const fs::path& path) {
  int folder = OpenFolderOf(path);
  int fd = folder < 0 ? -1 : openat(folder, path.filename().c_str(), O_RDONLY | O_CLOEXEC);
  if (folder >= 0) close(folder);
  if (fd < 0) return "(unreadable)";
  std::string content;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<size_t>(n));
  close(fd);
  return content;
}

bool StatDeep(const fs::path& path, struct stat& st) {
  int folder = OpenFolderOf(path);
  bool found = folder >= 0 && fstatat(folder, path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (folder >= 0) close(folder);
  return found;
}
