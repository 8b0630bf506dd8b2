#include "cli/folder_check.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/native_path.h"
#include "platform/posix/path_lookup.h"
#endif

#include "engine/keep_choice.h"
#include "engine/scan_job.h"
#include "engine/shared_state.h"
#include "platform/exact_paths.h"

namespace {

#ifdef _WIN32

FolderRefusal WhyRefused(const CliString& folder, int* error) {
  *error = 0;
  if (folder.empty()) return FolderNotFound;
  // The engine appends the pattern to a folder path of at most this length.
  if (!FolderPathFits(folder.size())) return FolderPathTooLong;
  // As the walk opens it: a path past 259 units only in its "\\?\" form.
  DWORD attributes = GetFileAttributesW(OpenName(folder.c_str()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (code == ERROR_FILENAME_EXCED_RANGE) return FolderPathTooLong;
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      *error = static_cast<int>(code);
      return FolderUnreadable;
    }
    return FolderNotFound;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FolderNotAFolder;
  CliString pattern = folder;
  if (pattern.back() != '\\' && pattern.back() != '/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(OpenName(pattern.c_str()).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return FolderSearchable;  // a root with nothing in it
    *error = static_cast<int>(code);
    return FolderUnreadable;
  }
  FindClose(find);
  return FolderSearchable;
}

#else

FolderRefusal WhyRefused(const CliString& folder, int* error) {
  *error = 0;
  if (folder.empty()) return FolderNotFound;
  if (!FolderPathFits(folder.size())) return FolderPathTooLong;
  // Of any length: looked up through the folders on its way.
  std::string native = WideToNative(folder.c_str());
  PathLookup lookup(native);
  struct stat st;
  if (!lookup.Reached() || fstatat(lookup.Folder(), lookup.Rest(), &st, 0) != 0) {
    if (errno == ENAMETOOLONG) return FolderPathTooLong;
    if (errno == ENOENT || errno == ENOTDIR) return FolderNotFound;
    *error = errno;
    return FolderUnreadable;
  }
  if (!S_ISDIR(st.st_mode)) return FolderNotAFolder;
  int fd = openat(lookup.Folder(), lookup.Rest(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return FolderUnreadable;
  }
  close(fd);
  return FolderSearchable;
}

#endif

}  // namespace

FolderRefusal CheckSearchFolder(const CliString& folder, int* error) {
  FolderRefusal refusal = WhyRefused(folder, error);
  // The engine's own check has the last word, so that the two never drift apart.
  if (refusal == FolderSearchable && IsSearchableFolder(folder.c_str()) == FALSE) refusal = FolderNotFound;
  return refusal;
}

UsageProblem CheckMoveToFolder(const CliString& moveTo, const std::vector<CliString>& searched, CliString& offending) {
  offending = moveTo;
  CliString real = RealPathOf(moveTo.c_str());
  if (real.empty()) return ProblemMoveToNoFolder;
  for (const CliString& folder : searched) {
    CliString folderReal = RealPathOf(folder.c_str());
    if (PathLiesIn(moveTo, folder) || PathLiesIn(real, folder) ||
        (!folderReal.empty() && PathLiesIn(real, folderReal))) {
      return ProblemMoveToInSearched;
    }
    if (PathLiesIn(folder, moveTo) || PathLiesIn(folder, real) ||
        (!folderReal.empty() && PathLiesIn(folderReal, real))) {
      offending = folder;
      return ProblemSearchedInMoveTo;
    }
  }
  return ProblemNone;
}
