// Where --move-to puts a copy: under its path below the searched folder it
// was found in, with that folder's last name as the first level, numbered
// ("backup-2") when two searched folders share a last name. Searching
// ~/Photos and /mnt/backup, /mnt/backup/2019/a.jpg goes to backup/2019/a.jpg.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

class MoveTargets {
 public:
  explicit MoveTargets(const std::vector<std::basic_string<WCHAR>>& searched);

  // The folder (relative to the target, parts parted by PATH_SEPARATOR) and
  // the name a copy listed at path goes to; false when it lies in no
  // searched folder.
  bool TargetOf(LPCWSTR path, std::basic_string<WCHAR>& folder, std::basic_string<WCHAR>& name) const;

  // The first-level names, one per searched folder in the order given.
  const std::vector<std::basic_string<WCHAR>>& FirstLevels() const { return firstLevels_; }

 private:
  std::vector<std::basic_string<WCHAR>> searched_;  // each without a separator at its end
  std::vector<std::basic_string<WCHAR>> firstLevels_;
};
