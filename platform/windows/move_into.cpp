// Moves into a folder on Windows: every folder below the one the user named
// is opened through the one above it by the native call that takes a name
// relative to a handle, never a junction or a link; a copy is renamed by its
// own handle, never over another name. A new file across volumes is made by
// its path in the held folder and checked, through that folder, to be the one
// made there.
#include "platform/move_into.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/numbered_name.h"
#include "platform/windows/held_names.h"

namespace {

constexpr uint32_t NameTries = 1000;
constexpr DWORD Chunk = 1 << 16;
constexpr ACCESS_MASK FolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES;

std::vector<std::wstring> Parts(LPCWSTR relative) {
  std::vector<std::wstring> parts;
  std::wstring path = relative;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The folder name in parent, not followed; INVALID_HANDLE_VALUE with
// ErrorSymbolicLink when it is a link or junction, ERROR_DIRECTORY when no folder.
HANDLE OpenFolderIn(HANDLE parent, LPCWSTR name) {
  HANDLE folder = OpenNameIn(parent, name, FolderAccess);
  if (folder == INVALID_HANDLE_VALUE) return folder;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  DWORD error = NO_ERROR;
  if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = FailureCode();
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = ErrorSymbolicLink;
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ERROR_DIRECTORY;
  }
  if (error == NO_ERROR) return folder;
  CloseHandle(folder);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// path of the held folder with name after it, into out; false when too long.
bool PathIn(HANDLE folder, LPCWSTR name, std::wstring& out) {
  WCHAR fixed[2 * MAX_PATH];
  WCHAR* path = nullptr;
  DWORD length = FinalPath(folder, fixed, ARRAYSIZE(fixed), path);
  if (length > 0) {
    out.assign(path, length);
    if (out.back() != L'\\') out += L'\\';
    out += name;
  }
  if (path != fixed) HeapFree(GetProcessHeap(), 0, path);
  return length > 0;
}

// The deepest folder of relative below root that exists (a new handle);
// missing: a part below it is still to be made (with make: made).
HANDLE Deepest(HANDLE root, LPCWSTR relative, bool make, bool& missing) {
  missing = false;
  HANDLE folder = ReOpenFile(root, FolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS);
  if (folder == INVALID_HANDLE_VALUE) return folder;
  for (const std::wstring& part : Parts(relative)) {
    if (part == L"." || part == L"..") {
      CloseHandle(folder);
      SetLastError(ERROR_INVALID_NAME);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE next = OpenFolderIn(folder, part.c_str());
    if (next == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND && make) {
      std::wstring path;
      if (PathIn(folder, part.c_str(), path) && !CreateDirectoryW(path.c_str(), nullptr) &&
          GetLastError() != ERROR_ALREADY_EXISTS) {
        DWORD error = FailureCode();
        CloseHandle(folder);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
      }
      next = OpenFolderIn(folder, part.c_str());
    }
    if (next == INVALID_HANDLE_VALUE) {
      DWORD error = FailureCode();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        missing = true;
        return folder;
      }
      CloseHandle(folder);
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
    CloseHandle(folder);
    folder = next;
  }
  return folder;
}

bool MayAddNames(HANDLE folder) {
  HANDLE adding =
      ReOpenFile(folder, FILE_ADD_FILE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
  if (adding == INVALID_HANDLE_VALUE) return false;
  CloseHandle(adding);
  return true;
}

bool SameVolume(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber;
}

// Renames the open file into folder under name or its first free numbered
// form, never over another name; the one taken into finalName.
bool RenameToFreeName(HANDLE file, HANDLE folder, LPCWSTR name, WCHAR (&finalName)[MAX_PATH]) {
  for (uint32_t number = 1; number <= NameTries; ++number) {
    NumberedName(name, number, MAX_PATH - 1, finalName);
    if (SetNameIn(file, FileRenameClass, FALSE, folder, finalName)) return true;
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

bool ReadAt(HANDLE file, BYTE* data, DWORD size, uint64_t offset, DWORD& got) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  got = 0;
  if (ReadFile(file, data, size, &got, &at)) return true;
  return GetLastError() == ERROR_HANDLE_EOF;
}

bool CopyBytes(HANDLE from, HANDLE to, const std::atomic<uint32_t>& stop) {
  std::vector<BYTE> buffer(Chunk);
  for (uint64_t offset = 0;; offset += Chunk) {
    if (stop.load(std::memory_order_acquire) != 0) {
      SetLastError(ERROR_OPERATION_ABORTED);
      return false;
    }
    DWORD got = 0;
    if (!ReadAt(from, buffer.data(), Chunk, offset, got)) return false;
    if (got == 0) return true;
    DWORD wrote = 0;
    if (!WriteFile(to, buffer.data(), got, &wrote, nullptr) || wrote != got) {
      if (GetLastError() == ERROR_HANDLE_DISK_FULL) SetLastError(ERROR_DISK_FULL);
      return false;
    }
  }
}

bool SameBytes(HANDLE a, HANDLE b) {
  std::vector<BYTE> first(Chunk), second(Chunk);
  for (uint64_t offset = 0;; offset += Chunk) {
    DWORD one = 0, other = 0;
    if (!ReadAt(a, first.data(), Chunk, offset, one) || !ReadAt(b, second.data(), Chunk, offset, other)) return false;
    if (one != other) return false;
    if (one == 0) return true;
    if (memcmp(first.data(), second.data(), one) != 0) return false;
  }
}

}  // namespace

BOOL ReachMoveFolder(HANDLE root, LPCWSTR relative, bool make, HANDLE& folder) {
  bool missing = false;
  folder = Deepest(root, relative, make, missing);
  if (folder == INVALID_HANDLE_VALUE) return FALSE;
  if (!missing) return TRUE;
  bool may = MayAddNames(folder);
  DWORD error = GetLastError();
  CloseHandle(folder);
  folder = INVALID_HANDLE_VALUE;
  if (!may) SetLastError(error);
  return may ? TRUE : FALSE;
}

ActBarrier CheckMoveInto(const HeldFile& copy, uint64_t size, HANDLE root, LPCWSTR relative, bool& across, int& error) {
  error = 0;
  across = false;
  bool missing = false;
  HANDLE folder = Deepest(root, relative, false, missing);
  if (folder == INVALID_HANDLE_VALUE) {
    error = static_cast<int>(GetLastError());
    return BarrierTargetNotWritable;
  }
  ActBarrier barrier = BarrierNone;
  if (!MayAddNames(folder)) {
    error = static_cast<int>(GetLastError());
    barrier = BarrierTargetNotWritable;
  }
  across = !SameVolume(folder, copy.File);
  std::wstring path;
  ULARGE_INTEGER free = {};
  if (barrier == BarrierNone && across && PathIn(folder, L"", path) &&
      GetDiskFreeSpaceExW(path.c_str(), &free, nullptr, nullptr) && free.QuadPart < size) {
    barrier = BarrierNoRoom;
  }
  CloseHandle(folder);
  return barrier;
}

void PlannedMoveName(HANDLE root, LPCWSTR relative, LPCWSTR name, WCHAR (&planned)[MAX_PATH]) {
  NumberedName(name, 1, MAX_PATH - 1, planned);
  bool missing = false;
  HANDLE folder = Deepest(root, relative, false, missing);
  if (folder == INVALID_HANDLE_VALUE) return;
  for (uint32_t number = 1; !missing && number <= NameTries; ++number) {
    NumberedName(name, number, MAX_PATH - 1, planned);
    HANDLE there = OpenNameIn(folder, planned, FILE_READ_ATTRIBUTES);
    if (there == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
      continue;
    }
    CloseHandle(there);
  }
  CloseHandle(folder);
}

BOOL MoveHeldFileInto(HeldFile& copy, HANDLE folder, LPCWSTR name, WCHAR (&finalName)[MAX_PATH], const HeldFile* kept) {
  if (!SameVolume(copy.File, folder)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  FileId file;
  if (!ReadFileId(copy.File, file) || !NameIs(copy.Folder, copy.Name, file)) return FALSE;
  // The handle is the checked file: whatever its name meanwhile, it moves.
  if (!RenameToFreeName(copy.File, folder, name, finalName)) return FALSE;
  // One file seen through two names (a share of its own volume) loses the
  // kept file's name with the copy's: the copy goes back through its handle.
  if (kept != nullptr && !HeldNameHoldsAfresh(*kept) &&
      SetNameIn(copy.File, FileRenameClass, FALSE, copy.Folder, copy.Name)) {
    SetLastError(ErrorKeptNameLost);
    return FALSE;
  }
  CloseHandle(copy.File);
  copy.File = INVALID_HANDLE_VALUE;
  return TRUE;
}

BOOL PlaceCopyInto(const HeldFile& kept, const HeldFile& copy, HANDLE folder, LPCWSTR name, LPCWSTR temporaryName,
                   const std::atomic<uint32_t>& stop, HeldFile& placed) {
  CloseHeldFile(placed);
  std::wstring path;
  if (!PathIn(folder, temporaryName, path)) return FALSE;
  // Shared with no one while held: no other program opens it half written
  // and reads on, whatever the folder's inherited DACL lets it.
  placed.File = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (placed.File == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  auto dropMade = [&]() {
    DWORD error = GetLastError();
    RemoveNameAtClose(placed.File, true);
    CloseHeldFile(placed);
    SetLastError(error);
    return FALSE;
  };
  FileId made;
  // Made by its path: it must be the name in the held folder.
  if (!ReadFileId(placed.File, made) || !NameIs(folder, temporaryName, made)) return dropMade();
  if (!CopyBytes(copy.File, placed.File, stop)) return dropMade();
  FILE_BASIC_INFO times = {};
  if (GetFileInformationByHandleEx(copy.File, FileBasicInfo, &times, sizeof times)) {
    times.ChangeTime.QuadPart = 0;
    times.FileAttributes = 0;
    SetFileInformationByHandle(placed.File, FileBasicInfo, &times, sizeof times);
  }
  if (!FlushFileBuffers(placed.File)) return dropMade();
  if (!SameBytes(kept.File, placed.File)) {
    SetLastError(ErrorPlacedDiffers);
    return dropMade();
  }
  if (!RenameToFreeName(placed.File, folder, name, placed.Name)) return dropMade();
  placed.Folder = ReOpenFile(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS);
  if (placed.Folder == INVALID_HANDLE_VALUE) return dropMade();
  return TRUE;
}
