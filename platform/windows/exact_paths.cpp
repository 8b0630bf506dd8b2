#include "platform/exact_paths.h"

#include "platform/path_text.h"

#include <utility>

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// "\\?\" and "\\.\" paths skip Win32's rules already.
bool IsDevicePath(LPCWSTR path) {
  return IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

// "E:\..." or "\\server\share\...", backslashed, with no "." or ".." part:
// Win32 would change nothing of it but its names' ends.
bool IsPlainAbsolute(const std::wstring& path) {
  bool drive = path.size() >= 3 && path[1] == L':' && path[2] == L'\\';
  bool share = path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
  if (!drive && !share) return false;
  size_t start = drive ? 3 : 2;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring part = path.substr(start, end - start);
    if (part == L"." || part == L"..") return false;
    if (part.empty() && end != path.size()) return false;  // a doubled separator
    start = end + 1;
  }
  return true;
}

// A slash is a separator to Win32 and no part of any name.
std::wstring Backslashed(std::wstring path) {
  for (wchar_t& c : path) c = c == L'/' ? L'\\' : c;
  return path;
}

// Whether a relative path has a "." or ".." part, or an empty one.
bool HasDotPart(const std::wstring& rest) {
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find(L'\\', start);
    if (end == std::wstring::npos) end = rest.size();
    std::wstring part = rest.substr(start, end - start);
    if (part.empty() || part == L"." || part == L"..") return true;
    start = end + 1;
  }
  return false;
}

// The "\\?\" form of a full path as it is.
std::wstring Extended(const std::wstring& full) {
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// What a call that writes into a buffer of the size given, and returns the
// length written or the size needed, gives; empty when it fails.
template <typename Call>
std::wstring TextOf(Call call) {
  std::wstring text(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {  // the text may have grown between two calls
    DWORD length = call(&text[0], static_cast<DWORD>(text.size()));
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(length);
  }
  return {};
}

std::wstring FullPathOf(LPCWSTR path) {
  return TextOf([path](wchar_t* out, DWORD size) { return GetFullPathNameW(path, size, out, nullptr); });
}

std::wstring FinalPathOf(HANDLE folder) {
  return TextOf([folder](wchar_t* out, DWORD size) {
    return GetFinalPathNameByHandleW(folder, out, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

// A search folder as spelled and as opened.
struct SpelledFolder {
  std::wstring Spelled;
  std::wstring Exact;
};
std::vector<SpelledFolder> SearchFolders;

// The rest of path after folder, when path is folder or lies in it as the
// walk spells it; false otherwise.
bool RestBelow(const std::wstring& path, const std::wstring& folder, std::wstring& rest) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() == folder.size()) {
    rest.clear();
    return true;
  }
  if (!IsSeparator(folder.back()) && !IsSeparator(path[folder.size()])) return false;
  size_t start = folder.size();
  while (start < path.size() && IsSeparator(path[start])) ++start;
  rest = path.substr(start);
  return true;
}

}  // namespace

std::basic_string<WCHAR> ExactFolderPath(const std::basic_string<WCHAR>& given) {
  if (given.empty()) return {};
  std::wstring full = IsDevicePath(given.c_str()) ? given : FullPathOf(given.c_str());
  if (full.empty()) return {};
  // With its separator a root is a folder: "\\?\E:" alone is the volume.
  if (!IsSeparator(full.back())) full += L'\\';
  HANDLE folder = CreateFileW(IsDevicePath(full.c_str()) ? full.c_str() : Extended(full).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return {};
  std::wstring exact = FinalPathOf(folder);
  CloseHandle(folder);
  // A volume without a drive letter has no DOS path: its "\\?\" full one serves.
  if (exact.empty()) exact = IsDevicePath(full.c_str()) ? full : Extended(full);
  while (exact.size() > 4 && IsSeparator(exact.back()) && IsSeparator(exact[exact.size() - 2])) exact.pop_back();
  return exact;
}

void UseSearchFolders(const std::vector<std::basic_string<WCHAR>>& folders) {
  std::vector<SpelledFolder> spelled;
  for (const std::wstring& folder : folders) {
    std::wstring exact = ExactFolderPath(folder);
    if (!exact.empty()) spelled.push_back({Backslashed(folder), std::move(exact)});
  }
  SearchFolders = std::move(spelled);
}

OpenName::OpenName(LPCWSTR path) {
  if (path == nullptr || path[0] == 0 || IsDevicePath(path)) {
    name_ = path == nullptr ? L"" : path;
    return;
  }
  std::wstring given = Backslashed(path);
  // The longest spelling that holds the path: a search folder inside another
  // one is opened as itself.
  const SpelledFolder* best = nullptr;
  std::wstring rest;
  for (const SpelledFolder& folder : SearchFolders) {
    std::wstring below;
    if ((best == nullptr || folder.Spelled.size() > best->Spelled.size()) && RestBelow(given, folder.Spelled, below)) {
      best = &folder;
      rest = std::move(below);
    }
  }
  // A "." or ".." part was typed, not listed, and is Win32's to resolve.
  if (best != nullptr && !HasDotPart(rest)) {
    name_ = best->Exact;
    if (!rest.empty() && !IsSeparator(name_.back())) name_ += L'\\';
    name_ += rest;
    return;
  }
  if (IsPlainAbsolute(given)) {
    name_ = Extended(given);
    return;
  }
  std::wstring full = FullPathOf(given.c_str());
  name_ = full.empty() ? given : Extended(full);
}
