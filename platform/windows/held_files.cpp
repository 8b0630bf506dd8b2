#include "platform/held_files.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/block_sharing.h"
#include "platform/windows/held_names.h"
#include "platform/exact_paths.h"

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The native calls that take a name relative to a held folder, reached, as
// documented, through GetProcAddress and looked up once.
typedef NTSTATUS(NTAPI* OpenFileCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, ULONG, ULONG);
typedef NTSTATUS(NTAPI* SetInformationFileCall)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef ULONG(NTAPI* StatusToErrorCall)(NTSTATUS);
typedef NTSTATUS(NTAPI* QueryVolumeInformationFileCall)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);

struct NativeCalls {
  OpenFileCall OpenFile;
  SetInformationFileCall SetInformationFile;
  StatusToErrorCall StatusToError;
  QueryVolumeInformationFileCall QueryVolumeInformationFile;
};

template <typename Call>
Call NtdllCall(const char* name) {
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name)));
}

const NativeCalls& Native() {
  static const NativeCalls calls = {NtdllCall<OpenFileCall>("NtOpenFile"),
                                    NtdllCall<SetInformationFileCall>("NtSetInformationFile"),
                                    NtdllCall<StatusToErrorCall>("RtlNtStatusToDosError"),
                                    NtdllCall<QueryVolumeInformationFileCall>("NtQueryVolumeInformationFile")};
  return calls;
}

bool NativeCallsFound() {
  const NativeCalls& calls = Native();
  if (calls.OpenFile != nullptr && calls.SetInformationFile != nullptr && calls.StatusToError != nullptr &&
      calls.QueryVolumeInformationFile != nullptr) {
    return true;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return false;
}

}  // namespace

// The last error after a call that failed; never "no error", which would read
// as success further on.
DWORD FailureCode() {
  DWORD error = GetLastError();
  return error != NO_ERROR ? error : ERROR_GEN_FAILURE;
}

// Opens the last part of path itself, a link rather than what it names, for
// its attributes only: such an open is never refused for sharing.
HANDLE OpenUnfollowed(LPCWSTR path, FILE_ATTRIBUTE_TAG_INFO& tag) {
  HANDLE probe = CreateFileW(path, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  if (!GetFileInformationByHandleEx(probe, FileAttributeTagInfo, &tag, sizeof tag)) {
    DWORD error = FailureCode();
    CloseHandle(probe);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return probe;
}

// Other reparse points, such as cloud placeholders or deduplicated files,
// are the files themselves.
bool IsSymbolicLink(const FILE_ATTRIBUTE_TAG_INFO& tag) {
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && tag.ReparseTag == IO_REPARSE_TAG_SYMLINK;
}

// Opens name in folder as it stands now, not followed if it is a link.
HANDLE OpenNameIn(HANDLE folder, LPCWSTR name, ACCESS_MASK access) {
  if (!NativeCallsFound()) return INVALID_HANDLE_VALUE;
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name);
  text.Length = static_cast<USHORT>(lstrlenW(name) * sizeof(WCHAR));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE opened = INVALID_HANDLE_VALUE;
  NTSTATUS status = Native().OpenFile(&opened, access | SYNCHRONIZE, &attributes, &io, ShareAll,
                                      FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
  if (status < 0) {
    SetLastError(Native().StatusToError(status));
    return INVALID_HANDLE_VALUE;
  }
  return opened;
}

// Whether name in folder, not followed, is the file of that identity; the
// last error says why not (ErrorNameMoved: another file, folder or link).
bool NameIs(HANDLE folder, LPCWSTR name, const FileId& file) {
  HANDLE named = OpenNameIn(folder, name, FILE_READ_ATTRIBUTES);
  if (named == INVALID_HANDLE_VALUE) return false;
  FileId now;
  bool read = ReadFileId(named, now);
  DWORD error = GetLastError();
  CloseHandle(named);
  if (!read) {
    SetLastError(error);
    return false;
  }
  if (!SameFileId(now, file)) {
    SetLastError(ErrorNameMoved);
    return false;
  }
  return true;
}

// FILE_LINK_INFORMATION and FILE_RENAME_INFORMATION, which share one layout,
// with room for a name in a folder.
struct NameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[MAX_PATH];
};

// Gives the open file name in folder: a new name of it (FileLinkClass), or
// the one it was opened by moved there (FileRenameClass).
bool SetNameIn(HANDLE file, FILE_INFORMATION_CLASS kind, BOOLEAN replace, HANDLE folder, LPCWSTR name) {
  if (!NativeCallsFound()) return false;
  int length = lstrlenW(name);
  if (length == 0 || length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  NameInformation info = {};
  info.ReplaceIfExists = replace;
  info.RootDirectory = folder;
  info.FileNameLength = static_cast<ULONG>(length * sizeof(WCHAR));
  lstrcpynW(info.FileName, name, MAX_PATH);
  IO_STATUS_BLOCK io = {};
  NTSTATUS status = Native().SetInformationFile(file, &io, &info, sizeof info, kind);
  if (status < 0) {
    SetLastError(Native().StatusToError(status));
    return false;
  }
  return true;
}

// Windows 10's class, which the headers for the Windows 7 build do not name.
constexpr FILE_INFO_BY_HANDLE_CLASS FileDispositionExClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// Asks that the name the handle was opened by go at its close. The POSIX way,
// where the system knows it, takes the name at that close even while others
// hold the file; the older way, also Wine's, keeps it until the last handle to
// the file is closed.
bool RemoveNameAtClose(HANDLE file, bool evenReadOnly) {
  FILE_DISPOSITION_INFO_EX posix = {FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
  if (evenReadOnly) posix.Flags |= FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
  if (SetFileInformationByHandle(file, FileDispositionExClass, &posix, sizeof posix)) return true;
  FILE_DISPOSITION_INFO classic = {TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &classic, sizeof classic) != FALSE;
}

// Whether path, a "\\?\" one without a separator at its end, names the root
// of a volume or share, which is opened with its trailing separator:
// "\\?\C:" names the volume.
bool IsRootFolder(const std::wstring& path) {
  size_t separators = 0;
  for (wchar_t c : path) separators += c == L'\\' ? 1 : 0;
  bool share = path.size() >= 8 && CompareStringOrdinal(path.c_str(), 8, L"\\\\?\\UNC\\", 8, TRUE) == CSTR_EQUAL;
  return separators == (share ? 5u : 3u);
}

// Where the open file really lies, with every link on the way followed:
// \\?\X:\..., or \\?\Volume{...}\... on a volume without a drive letter.
// Returns its length; path is a fixed buffer, or one from the process heap
// when it is too short.
DWORD FinalPath(HANDLE file, WCHAR* fixed, DWORD capacity, WCHAR*& path) {
  path = fixed;
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = GetFinalPathNameByHandleW(file, path, capacity, flags);
  if (length == 0 && GetLastError() == ERROR_PATH_NOT_FOUND) {
    flags = FILE_NAME_NORMALIZED | VOLUME_NAME_GUID;
    length = GetFinalPathNameByHandleW(file, path, capacity, flags);
  }
  if (length < capacity) return length;
  // Too short: length is the size needed, its terminating zero included.
  DWORD needed = length;
  path = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, needed * sizeof(WCHAR)));
  if (path == nullptr) {
    path = fixed;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  length = GetFinalPathNameByHandleW(file, path, needed, flags);
  if (length >= needed) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  return length;
}

namespace {

// Holds the folder the open file was opened in, by the path it was opened by
// less its own name, and its name there: the name met, not one read back from
// the file, so that a file of several names is held by the one the search
// listed, and no rewriting of a final path (Wine's drops a trailing dot) can
// name another file. Links on the way are followed, so the folder held is the
// one the file really lies in. Held without FILE_SHARE_DELETE, the folder can
// be neither renamed nor removed meanwhile; the name is checked to be the
// file's.
DWORD HoldFolder(HeldFile& held, const std::wstring& path, const FileId& file) {
  size_t cut = path.find_last_of(L'\\');
  if (cut == std::wstring::npos || cut == 0 || cut + 1 == path.size()) return ERROR_INVALID_NAME;
  if (path.size() - cut - 1 >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  lstrcpynW(held.Name, path.c_str() + cut + 1, MAX_PATH);
  std::wstring folder = path.substr(0, cut);
  if (IsRootFolder(folder)) folder += L'\\';
  held.Folder =
      CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held.Folder == INVALID_HANDLE_VALUE) return FailureCode();
  // Renamed between the file's open and the folder's, it would be elsewhere.
  if (!NameIs(held.Folder, held.Name, file)) return FailureCode();
  return NO_ERROR;
}

// Block cloning's names, newer than the headers of the Windows 7 build.
constexpr DWORD BlockRefcounting = 0x08000000;        // FILE_SUPPORTS_BLOCK_REFCOUNTING
constexpr DWORD IntegrityStream = 0x00008000;         // FILE_ATTRIBUTE_INTEGRITY_STREAM
constexpr DWORD DuplicateExtentsToFile = 0x00098344;  // FSCTL_DUPLICATE_EXTENTS_TO_FILE

struct DuplicateExtentsData {
  HANDLE FileHandle;
  LARGE_INTEGER SourceFileOffset;
  LARGE_INTEGER TargetFileOffset;
  LARGE_INTEGER ByteCount;
};

// The bytes of a cluster of the open file's volume.
bool ClusterSize(HANDLE file, uint32_t& cluster) {
  if (!NativeCallsFound()) return false;
  FILE_FS_SIZE_INFORMATION volume = {};
  IO_STATUS_BLOCK io = {};
  NTSTATUS status = Native().QueryVolumeInformationFile(file, &io, &volume, sizeof volume, FileFsSizeInformation);
  if (status < 0) {
    SetLastError(Native().StatusToError(status));
    return false;
  }
  uint64_t bytes = static_cast<uint64_t>(volume.SectorsPerAllocationUnit) * volume.BytesPerSector;
  if (bytes == 0 || bytes > 0xFFFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  cluster = static_cast<uint32_t>(bytes);
  return true;
}

// The open file's map of clusters over [0, size), holes left out; false when
// the file system cannot give it.
bool ReadExtents(HANDLE file, uint32_t cluster, uint64_t size, std::vector<FileExtent>& extents) {
  extents.clear();
  constexpr size_t Head = offsetof(RETRIEVAL_POINTERS_BUFFER, Extents);
  constexpr size_t Entry = sizeof(RETRIEVAL_POINTERS_BUFFER::Extents[0]);
  alignas(RETRIEVAL_POINTERS_BUFFER) BYTE room[Head + 256 * Entry];
  STARTING_VCN_INPUT_BUFFER input = {};
  const uint64_t clusters = (size + cluster - 1) / cluster;
  for (;;) {
    DWORD returned = 0;
    BOOL read = DeviceIoControl(file, FSCTL_GET_RETRIEVAL_POINTERS, &input, sizeof input, room, sizeof room, &returned,
                                nullptr);
    DWORD error = read ? NO_ERROR : GetLastError();
    // No clusters at all: an empty file, or one whose data lies in its record.
    if (!read && error == ERROR_HANDLE_EOF) return true;
    if ((!read && error != ERROR_MORE_DATA) || returned < Head) return false;
    RETRIEVAL_POINTERS_BUFFER head;
    std::memcpy(&head, room, Head);
    if (head.ExtentCount == 0 || head.ExtentCount > (returned - Head) / Entry) return false;
    int64_t vcn = head.StartingVcn.QuadPart;
    for (DWORD i = 0; i < head.ExtentCount; ++i) {
      LARGE_INTEGER next, lcn;
      std::memcpy(&next, room + Head + i * Entry, sizeof next);
      std::memcpy(&lcn, room + Head + i * Entry + sizeof next, sizeof lcn);
      if (next.QuadPart <= vcn) return false;
      // An LCN of -1 is a hole.
      if (lcn.QuadPart != -1) {
        extents.push_back({static_cast<uint64_t>(vcn) * cluster, static_cast<uint64_t>(lcn.QuadPart) * cluster,
                           static_cast<uint64_t>(next.QuadPart - vcn) * cluster});
      }
      vcn = next.QuadPart;
    }
    if (read || static_cast<uint64_t>(vcn) >= clusters) return true;
    input.StartingVcn.QuadPart = vcn;
  }
}

// Whether two DACLs hold the same entries in the same order; a missing DACL
// (everyone may do anything) equals only another missing one.
bool SameAccessList(PACL a, PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  ACL_SIZE_INFORMATION first = {}, second = {};
  if (!GetAclInformation(a, &first, sizeof first, AclSizeInformation) ||
      !GetAclInformation(b, &second, sizeof second, AclSizeInformation) || first.AceCount != second.AceCount) {
    return false;
  }
  for (DWORD i = 0; i < first.AceCount; ++i) {
    void* one = nullptr;
    void* other = nullptr;
    if (!GetAce(a, i, &one) || !GetAce(b, i, &other)) return false;
    WORD size = static_cast<const ACE_HEADER*>(one)->AceSize;
    if (size != static_cast<const ACE_HEADER*>(other)->AceSize || std::memcmp(one, other, size) != 0) return false;
  }
  return true;
}

BOOL GiveUp(HeldFile& held, DWORD error) {
  CloseHeldFile(held);
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL OpenHeldFile(LPCWSTR path, DWORD alsoAccess, DWORD share, HeldFile& held) {
  CloseHeldFile(held);
  // Opened by the name listed exactly, never one Win32 would rewrite.
  const OpenName exact(path);
  FILE_ATTRIBUTE_TAG_INFO tag;
  HANDLE probe = OpenUnfollowed(exact.c_str(), tag);
  if (probe == INVALID_HANDLE_VALUE) return FALSE;
  DWORD error = NO_ERROR;
  FileId named = {};
  if (IsSymbolicLink(tag)) {
    error = ErrorSymbolicLink;
  } else if (IsStoredOnlineOnly(tag.FileAttributes)) {
    error = ErrorStoredOnline;  // opening or reading it would download it
  } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_ACCESS_DENIED;
  } else if (!ReadFileId(probe, named)) {
    error = FailureCode();
  }
  // Opened by its path again, it must still be the file just looked at: the
  // probe, held till then, keeps that file's number from being reused.
  if (error == NO_ERROR) {
    held.File = CreateFileW(exact.c_str(), GENERIC_READ | alsoAccess, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held.File == INVALID_HANDLE_VALUE) error = FailureCode();
  }
  FileId opened = {};
  if (error == NO_ERROR && !ReadFileId(held.File, opened)) error = FailureCode();
  if (error == NO_ERROR && !SameFileId(named, opened)) error = ErrorNameMoved;
  CloseHandle(probe);
  if (error == NO_ERROR) error = HoldFolder(held, exact.c_str(), opened);
  if (error != NO_ERROR) return GiveUp(held, error);
  return TRUE;
}

BOOL ReadHeldFileState(const HeldFile& held, HeldFileState& state) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  FileId identity;
  if (!GetFileInformationByHandle(held.File, &info) || !ReadFileId(held.File, identity) ||
      !GetFileInformationByHandleEx(held.File, FileBasicInfo, &times, sizeof times)) {
    return FALSE;
  }
  state = {identity, (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow, info.nNumberOfLinks,
           static_cast<uint64_t>(times.LastWriteTime.QuadPart), static_cast<uint64_t>(times.ChangeTime.QuadPart)};
  return TRUE;
}

BOOL HeldNameNamesFile(const HeldFile& held) {
  FileId file;
  if (!ReadFileId(held.File, file)) return FALSE;
  return NameIs(held.Folder, held.Name, file) ? TRUE : FALSE;
}

BOOL SameOwnerAndPermissions(const HeldFile& a, const HeldFile& b) {
  constexpr DWORD Permissions = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(a.File, &first) || !GetFileInformationByHandle(b.File, &second)) return FALSE;
  if ((first.dwFileAttributes & Permissions) != (second.dwFileAttributes & Permissions)) return FALSE;
  PSID owners[2] = {nullptr, nullptr};
  PACL lists[2] = {nullptr, nullptr};
  PSECURITY_DESCRIPTOR descriptors[2] = {nullptr, nullptr};
  const HANDLE files[2] = {a.File, b.File};
  DWORD error = ERROR_SUCCESS;
  for (int i = 0; i < 2 && error == ERROR_SUCCESS; ++i) {
    error = GetSecurityInfo(files[i], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owners[i], nullptr, &lists[i], nullptr, &descriptors[i]);
  }
  // A file system without security (FAT) has no owner or DACL for either.
  bool same = error == ERROR_SUCCESS &&
              (owners[0] == nullptr || owners[1] == nullptr ? owners[0] == owners[1]
                                                            : EqualSid(owners[0], owners[1]) != FALSE) &&
              SameAccessList(lists[0], lists[1]);
  for (PSECURITY_DESCRIPTOR descriptor : descriptors) {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) SetLastError(error);
  return same ? TRUE : FALSE;
}

BOOL SameOwner(const HeldFile& a, const HeldFile& b) {
  PSID owners[2] = {nullptr, nullptr};
  PSECURITY_DESCRIPTOR descriptors[2] = {nullptr, nullptr};
  const HANDLE files[2] = {a.File, b.File};
  DWORD error = ERROR_SUCCESS;
  for (int i = 0; i < 2 && error == ERROR_SUCCESS; ++i) {
    error = GetSecurityInfo(files[i], SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owners[i], nullptr, nullptr, nullptr,
                            &descriptors[i]);
  }
  // A file system without security (FAT) has no owner for either.
  bool same =
      error == ERROR_SUCCESS &&
      (owners[0] == nullptr || owners[1] == nullptr ? owners[0] == owners[1] : EqualSid(owners[0], owners[1]) != FALSE);
  for (PSECURITY_DESCRIPTOR descriptor : descriptors) {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  if (error != ERROR_SUCCESS) SetLastError(error);
  return same ? TRUE : FALSE;
}

namespace {

// SYSTEM and the Administrators, who may do anything with any file anyway.
bool IsSystemOrAdministrators(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The owner SID of a handle opened with READ_CONTROL, in descriptor (freed by the caller).
PSID OwnerOf(HANDLE handle, PSECURITY_DESCRIPTOR& descriptor, PACL* list = nullptr) {
  PSID owner = nullptr;
  SECURITY_INFORMATION asked = OWNER_SECURITY_INFORMATION | (list != nullptr ? DACL_SECURITY_INFORMATION : 0);
  DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, asked, &owner, nullptr, list, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return nullptr;
  }
  return owner;
}

}  // namespace

BOOL AccessListLetsOthersTakeNames(const ACL* list, PSID owner) {
  if (list == nullptr) return TRUE;
  constexpr DWORD FolderRights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
  constexpr DWORD NameRights = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(list), i, &entry)) return TRUE;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((owner != nullptr && EqualSid(sid, owner)) || IsSystemOrAdministrators(sid) ||
        IsWellKnownSid(sid, WinCreatorOwnerSid)) {
      continue;
    }
    bool onFolder = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    bool onNames = (header->AceFlags & OBJECT_INHERIT_ACE) != 0;
    if ((onFolder && (allowed->Mask & FolderRights) != 0) || (onNames && (allowed->Mask & NameRights) != 0)) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOL HeldFolderOpenToOthers(const HeldFile& held) {
  PSECURITY_DESCRIPTOR fileDescriptor = nullptr, folderDescriptor = nullptr;
  PACL list = nullptr;
  PSID fileOwner = OwnerOf(held.File, fileDescriptor);
  HANDLE folder = ReOpenFile(held.Folder, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_FLAG_BACKUP_SEMANTICS);
  PSID folderOwner = folder != INVALID_HANDLE_VALUE ? OwnerOf(folder, folderDescriptor, &list) : nullptr;
  bool open = true;
  if (fileOwner != nullptr && folderOwner != nullptr) {
    bool ownersAlike = EqualSid(fileOwner, folderOwner) || IsSystemOrAdministrators(folderOwner);
    open = !ownersAlike || AccessListLetsOthersTakeNames(list, fileOwner);
  }
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  for (PSECURITY_DESCRIPTOR descriptor : {fileDescriptor, folderDescriptor}) {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
  return open ? TRUE : FALSE;
}

BOOL ReadFolderReach(LPCWSTR, FolderReach& reach) {
  reach = FolderReach();
  return TRUE;
}

BOOL HeldFilesOnStackedVolumes(const HeldFile&, const HeldFile&) { return FALSE; }
BOOL HeldFilesOnTwoSubvolumes(const HeldFile&, const HeldFile&) { return FALSE; }
BOOL HeldFileInLowerLayer(const HeldFile&) { return FALSE; }

BOOL VolumeHasHardLinks(const HeldFile& held) {
  DWORD flags = 0;
  WCHAR system[MAX_PATH + 1];
  if (!GetVolumeInformationByHandleW(held.File, nullptr, 0, nullptr, nullptr, &flags, system, ARRAYSIZE(system))) {
    return TRUE;
  }
  if ((flags & FILE_SUPPORTS_HARD_LINKS) != 0) return TRUE;
  // NTFS has always had them, but systems before Windows 7, and Wine, do not
  // say so.
  return CompareStringOrdinal(system, -1, L"NTFS", -1, TRUE) == CSTR_EQUAL ? TRUE : FALSE;
}

BOOL PathIsSymbolicLink(LPCWSTR path) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  HANDLE probe = OpenUnfollowed(OpenName(path).c_str(), tag);
  if (probe == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(probe);
  return IsSymbolicLink(tag) ? TRUE : FALSE;
}

BOOL DeleteHeldFile(HeldFile& held, LPCWSTR) {
  if (held.File == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The handle is the checked file itself: the name it was opened by goes,
  // wherever that name may have been moved, and no path is looked up again.
  BOOL deleted = RemoveNameAtClose(held.File, false) ? TRUE : FALSE;
  DWORD error = GetLastError();
  CloseHandle(held.File);
  held.File = INVALID_HANDLE_VALUE;
  if (!deleted) SetLastError(error);
  return deleted;
}

namespace {

// The size of an open file; false when it cannot be read.
bool SizeOf(HANDLE file, uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

BOOL CloseAfter(HeldFile& held, DWORD error) {
  CloseHandle(held.File);
  held.File = INVALID_HANDLE_VALUE;
  if (error != NO_ERROR) SetLastError(error);
  return error == NO_ERROR ? TRUE : FALSE;
}

}  // namespace

bool MayGoWithoutNameAside(DWORD refusal, const FileId& copy, const FileId& kept) {
  const bool full = refusal == ERROR_DISK_FULL || refusal == ERROR_HANDLE_DISK_FULL;
  return full && copy.Volume == kept.Volume && !SameFileId(copy, kept);
}

BOOL HeldNameHoldsAfresh(const HeldFile& held) {
  FileId file, now;
  uint64_t size = 0, named = 0;
  if (!ReadFileId(held.File, file) || !SizeOf(held.File, size)) return FALSE;
  HANDLE opened = OpenNameIn(held.Folder, held.Name, FILE_READ_ATTRIBUTES);
  if (opened == INVALID_HANDLE_VALUE) return FALSE;
  bool same = ReadFileId(opened, now) && SameFileId(now, file) && SizeOf(opened, named) && named == size;
  CloseHandle(opened);
  return same ? TRUE : FALSE;
}

BOOL DeleteHeldFileKeeping(HeldFile& held, const HeldFile& kept, LPCWSTR temporaryName) {
  FileId file, keptFile;
  if (held.File == INVALID_HANDLE_VALUE || !ReadFileId(held.File, file) || !ReadFileId(kept.File, keptFile)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!NameIs(held.Folder, held.Name, file)) return CloseAfter(held, FailureCode());
  // The copy's name goes aside through its own handle first: a share or a
  // mount of the kept file's own volume shows the kept file's name go with it.
  if (!SetNameIn(held.File, FileRenameClass, FALSE, held.Folder, temporaryName)) {
    DWORD error = FailureCode();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (!MayGoWithoutNameAside(error, file, keptFile)) return CloseAfter(held, error);
    return DeleteHeldFile(held, temporaryName);
  }
  DWORD error = NO_ERROR;
  if (!HeldNameHoldsAfresh(kept)) {
    error = ErrorKeptNameLost;
  } else if (RemoveNameAtClose(held.File, false)) {
    return CloseAfter(held, NO_ERROR);
  } else {
    error = FailureCode();
  }
  if (!SetNameIn(held.File, FileRenameClass, FALSE, held.Folder, held.Name)) error = ErrorLeftUnderTemporaryName;
  return CloseAfter(held, error);
}

namespace {

void (*LinkStepHook)(void*) = nullptr;
void* LinkStepContext = nullptr;

void LinkStep() {
  if (LinkStepHook != nullptr) LinkStepHook(LinkStepContext);
}

// Takes away the kept file's new name that link holds, made for an act that
// did not happen: checked first to be the kept file's. Wine keeps the name
// until the kept file's last handle is closed.
bool RemoveNewName(HANDLE link, const FileId& keptFile) {
  FileId named;
  return ReadFileId(link, named) && SameFileId(named, keptFile) && RemoveNameAtClose(link, true);
}

}  // namespace

void SetLinkStepHook(void (*hook)(void*), void* context) {
  LinkStepHook = hook;
  LinkStepContext = context;
}

BOOL LinkHeldFileOver(const HeldFile& kept, HeldFile& copy, LPCWSTR temporaryName) {
  FileId keptFile, copyFile;
  if (!ReadFileId(kept.File, keptFile) || !ReadFileId(copy.File, copyFile)) return FALSE;
  // The new name can be taken away again only through a handle with DELETE
  // access, which every holder of the kept file must share: asked before
  // anything is made.
  HANDLE deletable = ReOpenFile(kept.File, DELETE | FILE_READ_ATTRIBUTES, ShareAll, 0);
  if (deletable == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(deletable);
  if (!NameIs(copy.Folder, copy.Name, copyFile)) return FALSE;
  // The new name is made beside the copy first: ended there, the process
  // leaves only another name of the kept file, of the temporary names' form,
  // which loses nothing. The copy keeps its own name until one rename puts
  // the kept file in its place, so that name always names one of the two.
  if (!SetNameIn(kept.File, FileLinkClass, FALSE, copy.Folder, temporaryName)) {
    DWORD error = FailureCode();
    SetLastError(error == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : error);
    return FALSE;
  }
  LinkStep();
  DWORD error = NO_ERROR;
  HANDLE link = OpenNameIn(copy.Folder, temporaryName, DELETE | FILE_READ_ATTRIBUTES);
  if (link == INVALID_HANDLE_VALUE) {
    SetLastError(ErrorTemporaryNameStays);  // not even to take it away: it stays, of its form
    return FALSE;
  }
  FileId named{};
  if (!ReadFileId(link, named)) {
    error = FailureCode();
  } else if (!SameFileId(named, keptFile)) {
    error = ErrorNameMoved;
  }
  // A name that another holds open cannot be replaced: the copy's own handle
  // goes first, and its name is checked once more right before the rename.
  if (error == NO_ERROR) {
    CloseHandle(copy.File);
    copy.File = INVALID_HANDLE_VALUE;
    LinkStep();
    if (!NameIs(copy.Folder, copy.Name, copyFile)) {
      error = FailureCode();
    } else if (!SetNameIn(link, FileRenameClass, TRUE, copy.Folder, copy.Name)) {
      error = FailureCode();
    }
    LinkStep();
  }
  bool removed = error == NO_ERROR || (SameFileId(named, keptFile) && RemoveNewName(link, keptFile));
  CloseHandle(link);
  if (error == NO_ERROR) return TRUE;
  SetLastError(removed ? error : ErrorTemporaryNameStays);
  return FALSE;
}

CloneOutcome CloneHeldFileFrom(const HeldFile& kept, const HeldFile& copy, uint64_t size) {
  BY_HANDLE_FILE_INFORMATION keptInfo, copyInfo;
  if (!VolumeCanShareBlocks(copy)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return CloneNotSupported;
  }
  if (!GetFileInformationByHandle(kept.File, &keptInfo) || !GetFileInformationByHandle(copy.File, &copyInfo)) {
    return CloneFailed;
  }
  if (keptInfo.dwVolumeSerialNumber != copyInfo.dwVolumeSerialNumber) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return CloneNotSupported;
  }
  auto sizeOf = [](const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  };
  if (sizeOf(keptInfo) != size || sizeOf(copyInfo) != size) return CloneDiffers;
  // A sparse file's clusters go only to another sparse file, and both must
  // keep integrity streams alike.
  bool keptSparse = (keptInfo.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
  bool copySparse = (copyInfo.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
  if ((keptSparse && !copySparse) ||
      (keptInfo.dwFileAttributes & IntegrityStream) != (copyInfo.dwFileAttributes & IntegrityStream)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return CloneUnlikeStorage;
  }
  if (HeldFilesShareAllExtents(kept, copy)) return CloneAlreadyShared;
  uint32_t cluster = 0;
  FILE_BASIC_INFO times;
  if (!ClusterSize(copy.File, cluster) ||
      !GetFileInformationByHandleEx(copy.File, FileBasicInfo, &times, sizeof times)) {
    return CloneFailed;
  }
  // Held without write sharing since the acts compared them, neither can
  // have changed: each piece is shared as it stands, the last one up to the
  // end of its cluster, which lies inside both files' allocation.
  CloneOutcome outcome = CloneShared;
  DWORD error = NO_ERROR;
  ShareRange range;
  uint64_t done = 0;
  while (NextShareRange(size, cluster, done, range)) {
    DuplicateExtentsData piece = {};
    piece.FileHandle = kept.File;
    piece.SourceFileOffset.QuadPart = static_cast<LONGLONG>(range.Offset);
    piece.TargetFileOffset.QuadPart = static_cast<LONGLONG>(range.Offset);
    piece.ByteCount.QuadPart = static_cast<LONGLONG>(range.Length);
    DWORD returned = 0;
    if (!DeviceIoControl(copy.File, DuplicateExtentsToFile, &piece, sizeof piece, nullptr, 0, &returned, nullptr)) {
      error = FailureCode();
      outcome = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ? CloneNotSupported : CloneFailed;
      break;
    }
    done = range.Offset + range.Length;
  }
  // Sharing clusters writes the copy: its times are put back as they were.
  if (done > 0) {
    FILE_BASIC_INFO back = {};  // a time of 0 is left as it is
    back.LastAccessTime = times.LastAccessTime;
    back.LastWriteTime = times.LastWriteTime;
    if (!SetFileInformationByHandle(copy.File, FileBasicInfo, &back, sizeof back) && outcome == CloneShared) {
      error = FailureCode();
      outcome = CloneFailed;
    }
  }
  if (outcome != CloneShared) SetLastError(error);
  return outcome;
}

BOOL ReadHeldSharing(const HeldFile& kept, const HeldFile& copy, HeldSharing& sharing) {
  sharing = HeldSharing();
  // Where no blocks are shared, no two files' clusters are the same ones.
  if (!VolumeCanShareBlocks(copy)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  BY_HANDLE_FILE_INFORMATION first, second;
  if (!GetFileInformationByHandle(kept.File, &first) || !GetFileInformationByHandle(copy.File, &second)) return FALSE;
  uint64_t size = (static_cast<uint64_t>(second.nFileSizeHigh) << 32) | second.nFileSizeLow;
  uint32_t cluster = 0;
  std::vector<FileExtent> own, other;
  if (!ClusterSize(copy.File, cluster) || !ReadExtents(kept.File, cluster, size, own) ||
      !ReadExtents(copy.File, cluster, size, other)) {
    return FALSE;
  }
  sharing.DataBytes = DataBytes(other.data(), other.size(), size);
  if (first.dwVolumeSerialNumber == second.dwVolumeSerialNumber) {
    sharing.SharedBytes = SharedBytes(own.data(), own.size(), other.data(), other.size(), size);
  }
  return TRUE;
}

BOOL HeldFilesShareAllExtents(const HeldFile& a, const HeldFile& b) {
  HeldSharing sharing;
  HeldFileState first, second;
  return ReadHeldFileState(a, first) && ReadHeldFileState(b, second) && first.Size == second.Size &&
                 ReadHeldSharing(a, b, sharing) && sharing.DataBytes > 0 && sharing.SharedBytes == sharing.DataBytes
             ? TRUE
             : FALSE;
}

BOOL VolumeCanShareBlocks(const HeldFile& held) {
  DWORD flags = 0;
  if (!GetVolumeInformationByHandleW(held.File, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return FALSE;
  return (flags & BlockRefcounting) != 0 ? TRUE : FALSE;
}

int LastSystemError() { return static_cast<int>(GetLastError()); }

BOOL ReadRandomBytes(void* bytes, DWORD size) {
  NTSTATUS status = BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status == 0) return TRUE;
  SetLastError(Native().StatusToError != nullptr ? Native().StatusToError(status) : ERROR_GEN_FAILURE);
  return FALSE;
}

BOOL ReadHeldFileMarks(const HeldFile& held, HeldFileMarks& marks) {
  marks = {};
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(held.File, &information)) return FALSE;
  constexpr DWORD HiddenSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  marks.SystemFile = (information.dwFileAttributes & HiddenSystem) == HiddenSystem;
  marks.Encrypted = (information.dwFileAttributes & FILE_ATTRIBUTE_ENCRYPTED) != 0;
  std::vector<BYTE> info(64 * 1024);
  if (GetFileInformationByHandleEx(held.File, FileStreamInfo, info.data(), static_cast<DWORD>(info.size()))) {
    if (!ReadStreamNames(info.data(), static_cast<DWORD>(info.size()), marks.OtherStreams, marks.ZoneIdentifier)) {
      marks.OtherStreams = true;
    }
    return TRUE;
  }
  DWORD error = GetLastError();
  // A file system without streams (FAT) says so; any other failure cannot show there are none.
  marks.OtherStreams = !(error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION ||
                         error == ERROR_NOT_SUPPORTED || error == ERROR_HANDLE_EOF);
  return TRUE;
}

namespace {

constexpr DWORD ZoneIdentifierLimit = 4096;

// A held file's Zone.Identifier, opened by its name in its held folder and
// read only once that stream is shown to belong to the held file; false when
// it cannot be, or holds more than ZoneIdentifierLimit bytes.
bool ReadZoneIdentifier(const HeldFile& held, BYTE* bytes, DWORD& size) {
  static const WCHAR Stream[] = L":Zone.Identifier";
  WCHAR name[MAX_PATH + ARRAYSIZE(Stream)];
  const int length = lstrlenW(held.Name);
  if (length <= 0 || length >= MAX_PATH) return false;
  std::memcpy(name, held.Name, length * sizeof(WCHAR));
  std::memcpy(name + length, Stream, sizeof Stream);
  HANDLE stream = OpenNameIn(held.Folder, name, FILE_READ_DATA);
  if (stream == INVALID_HANDLE_VALUE) return false;
  FileId file, of;
  bool read = ReadFileId(held.File, file) && ReadFileId(stream, of) && SameFileId(file, of);
  size = 0;
  while (read) {
    DWORD got = 0;
    // One byte past the limit tells a longer stream.
    read = ReadFile(stream, bytes + size, ZoneIdentifierLimit + 1 - size, &got, nullptr) != FALSE;
    if (!read || got == 0) break;
    size += got;
    read = size <= ZoneIdentifierLimit;
  }
  CloseHandle(stream);
  return read;
}

}  // namespace

BOOL SameZoneIdentifiers(const HeldFile& a, const HeldFile& b) {
  std::vector<BYTE> first(ZoneIdentifierLimit + 1), second(ZoneIdentifierLimit + 1);
  DWORD firstSize = 0, secondSize = 0;
  if (!ReadZoneIdentifier(a, first.data(), firstSize) || !ReadZoneIdentifier(b, second.data(), secondSize)) {
    return FALSE;
  }
  return firstSize == secondSize && std::memcmp(first.data(), second.data(), firstSize) == 0 ? TRUE : FALSE;
}

BOOL SameExtendedAttributes(const HeldFile&, const HeldFile&) { return TRUE; }

LeftoverKind ReadLeftover(const HeldFile& held, WCHAR (&origin)[MAX_PATH]) {
  origin[0] = 0;
  // No name moved aside is recorded here: a link makes its new name beside the
  // copy, and all an end can leave is that name, of a file with another.
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(held.File, &information)) return LeftoverUnknown;
  return information.nNumberOfLinks >= 2 ? LeftoverOtherName : LeftoverUnknown;
}

BOOL RestoreLeftover(HeldFile&, LPCWSTR) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
