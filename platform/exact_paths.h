// The names a search's opens use. Rows keep the spelling the user gave a
// search folder (".", "E:\Photos\.."); what is opened is that folder's exact
// path, the one the system gives the opened folder, followed by the names as
// they were listed. So no name is rewritten on the way: Win32 would strip a
// trailing dot or space ("x." opens "x") and take "NUL" or "con.log" for a
// device, and "." at a drive root would be judged by its spelling.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

#ifdef _WIN32

// Reads the exact paths of the search folders about to be walked, as spelled,
// for every OpenName until the next call. Called before the walk starts its
// threads, and while no act runs.
void UseSearchFolders(const std::vector<std::basic_string<WCHAR>>& folders);

// A folder's exact path: "\\?\" and the final path of the opened folder
// (GetFullPathNameW first, then every link and junction followed), "\\?\E:\"
// for a drive's root; empty when it cannot be opened.
std::basic_string<WCHAR> ExactFolderPath(const std::basic_string<WCHAR>& given);

// A path as it is opened: one below a search folder (or that folder itself)
// is its exact path and the listed names after it; one already in "\\?\" form
// is itself; an absolute path with no "." or ".." part gets "\\?\" before it
// as it is; any other is made full by GetFullPathNameW, as the user typed it.
class OpenName {
 public:
  explicit OpenName(LPCWSTR path);
  LPCWSTR c_str() const { return name_.c_str(); }

 private:
  std::wstring name_;
};

#else

// POSIX opens take every name as it is: nothing to read, nothing to map.
inline void UseSearchFolders(const std::vector<std::basic_string<WCHAR>>&) {}
inline std::basic_string<WCHAR> ExactFolderPath(const std::basic_string<WCHAR>& given) { return given; }

class OpenName {
 public:
  explicit OpenName(LPCWSTR path) : name_(path) {}
  LPCWSTR c_str() const { return name_; }

 private:
  LPCWSTR name_;
};

#endif
