/*
 * Turns a copy's listed path into a relative folder and a name for the move. The constructor
 * settles a distinct first-level name for each searched folder; TargetOf then picks the longest
 * searched folder that holds the path and hangs the rest below its name. Both vectors share one
 * index.
 */
#include "engine/move_targets.h"

#include "platform/path_text.h"

namespace {

using Text = std::basic_string<WCHAR>;

Text WithoutEndSeparators(Text folder) {
  while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  return folder;
}

// The folder's last name; "_" for a root, which has none ("/", "C:\").
Text LastName(const Text& folder) {
  size_t end = folder.size();
  while (end > 0 && IsSeparator(folder[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsSeparator(folder[start - 1])) --start;
  Text name = folder.substr(start, end - start);
#ifdef _WIN32
  // "C:\" gives "C" here, as a colon cannot stand in a folder's name.
  if (!name.empty() && name.back() == ':') name.pop_back();
#endif
  // "." or ".." as first level would lead to the target itself or out of it.
  if (name.empty() || name == TEXT(".") || name == TEXT("..")) return TEXT("_");
  return name;
}

Text WithNumber(const Text& name, size_t number) {
  Text out = name;
  out += '-';
  Text digits;
  for (size_t rest = number; rest > 0; rest /= 10) digits.insert(digits.begin(), static_cast<WCHAR>('0' + rest % 10));
  return out + digits;
}

bool SameName(const Text& a, const Text& b) {
#ifdef _WIN32
  return lstrcmpiW(a.c_str(), b.c_str()) == 0;
#else
  return a == b;
#endif
}

}  // namespace

MoveTargets::MoveTargets(const std::vector<Text>& searched) {
  for (const Text& folder : searched) {
    searched_.push_back(WithoutEndSeparators(folder));
    Text name = LastName(folder);
    Text chosen = name;
    // Tries "backup-2", then "backup-3", until no earlier folder has the name, so two folders'
    // copies never share a first level.
    for (size_t number = 2;; ++number) {
      bool taken = false;
      for (const Text& other : firstLevels_) taken = taken || SameName(other, chosen);
      if (!taken) break;
      chosen = WithNumber(name, number);
    }
    firstLevels_.push_back(chosen);
  }
}

bool MoveTargets::TargetOf(LPCWSTR path, Text& folder, Text& name) const {
  Text copy = path;
  size_t best = searched_.size();
  size_t bestLength = 0;
  for (size_t i = 0; i < searched_.size(); ++i) {
    const Text& root = searched_[i];
    bool rootIsSeparator = root.size() == 1 && IsSeparator(root[0]);
    // For "/" the separator tested below is the root itself, at index 0; for "/mnt/backup" it is
    // the one after it, so "/mnt/backup2" does not match.
    size_t length = rootIsSeparator ? 0 : root.size();
    if (copy.size() <= length + 1 || copy.compare(0, root.size(), root) != 0 || !IsSeparator(copy[length])) continue;
    if (best == searched_.size() || length > bestLength) {
      best = i;
      bestLength = length;
    }
  }
  if (best == searched_.size()) return false;
  Text below = copy.substr(bestLength + 1);
  size_t last = below.size();
  while (last > 0 && !IsSeparator(below[last - 1])) --last;
  name = below.substr(last);
  folder = firstLevels_[best];
  // For "2019/a.jpg" last is 5: "2019" joins the folder; a file directly in the searched folder
  // adds nothing.
  if (last > 1) {
    folder += PATH_SEPARATOR[0];
    folder += below.substr(0, last - 1);
  }
#ifdef _WIN32
  for (WCHAR& c : folder) {
    if (c == '/') c = '\\';
  }
#endif
  return !name.empty();
}
