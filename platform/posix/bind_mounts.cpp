#include "platform/bind_mounts.h"

#include "platform/posix/mount_table.h"
#include "platform/posix/native_path.h"

namespace {

std::string Joined(const std::string& folder, const std::string& rest) {
  if (folder == "/") return rest.empty() ? std::string(1, '/') : rest;
  return folder + rest;
}

// The mount that shows path: the last mounted of those over the deepest point it lies under.
const MountTable::Mount* MountOf(const MountTable& table, const std::string& path) {
  const MountTable::Mount* found = nullptr;
  std::string rest;
  for (const MountTable::Mount& mount : table.Mounts) {
    if (!BelowMountPoint(path, mount.Point, rest)) continue;
    if (found == nullptr || mount.Point.size() >= found->Point.size()) found = &mount;
  }
  return found;
}

// Whether a shows more of the file system than b: a shorter root, or the same mounted first.
bool MoreWhole(const MountTable::Mount& a, const MountTable::Mount& b) {
  return a.Root.size() < b.Root.size() || (a.Root == b.Root && a.Id < b.Id);
}

}  // namespace

void ReadMountTable(MountTable& table) {
  table.Mounts.clear();
  for (const MountEntry& entry : ReadMountTable()) {
    table.Mounts.push_back({entry.Id, entry.Major, entry.Minor, entry.Root, entry.MountPoint});
  }
}

bool PlainPathOf(const MountTable& table, const std::vector<WCHAR>& real, std::vector<WCHAR>& plain) {
  plain.clear();
  std::u16string wide(real.begin(), real.end());
  std::string path = WideToNative(wide.c_str());
  if (path.empty()) path.push_back('/');  // the root, which real paths give as nothing
  const MountTable::Mount* shown = MountOf(table, path);
  std::string rest;
  if (shown == nullptr || !BelowMountPoint(path, shown->Point, rest)) return false;
  const std::string source = Joined(shown->Root, rest);  // its path within its file system
  const MountTable::Mount* best = nullptr;
  std::string bestPath;
  for (const MountTable::Mount& other : table.Mounts) {
    if (&other == shown || other.Major != shown->Major || other.Minor != shown->Minor || !MoreWhole(other, *shown)) {
      continue;
    }
    if (best != nullptr && !MoreWhole(other, *best)) continue;
    std::string tail;
    if (!BelowMountPoint(source, other.Root, tail)) continue;
    std::string there = Joined(other.Point, tail);
    if (MountOf(table, there) != &other) continue;  // hidden there by a mount over it
    best = &other;
    bestPath = there;
  }
  if (best == nullptr) return false;
  std::u16string text = NativeToWide(bestPath);
  plain.assign(text.begin(), text.end());
  if (plain.size() == 1 && plain[0] == u'/') plain.clear();  // the root, as real paths give it
  return true;
}
