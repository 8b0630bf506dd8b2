#include "platform/held_files.h"

#ifdef _WIN32
#include <aclapi.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <sys/mount.h>

#include <cstdlib>

#include "platform/posix/call_hooks.h"
#include "tests/support/other_user.h"
#include "tests/support/test_mount.h"
#endif

namespace fs = std::filesystem;

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// How the acts hold a kept file whose links are renamed: deletion shared.
constexpr DWORD KeptShare = FILE_SHARE_READ | FILE_SHARE_DELETE;
const WCHAR* const Temporary = TEXT("~pomiruka-0.tmp");

bool RunningUnderWine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Files and enumerations open now, as our own POSIX layer counts them; on
// Windows the system's handles cannot be told from the test runner's own.
int OpenHandles() {
#ifdef _WIN32
  return 0;
#else
  return PlatformOpenHandleCount();
#endif
}

void ExpectNoMoreOpenThan(int before) {
#ifdef _WIN32
  (void)before;
#else
  EXPECT_EQ(PlatformOpenHandleCount(), before);
#endif
}

bool Open(const fs::path& path, DWORD alsoAccess, DWORD share, HeldFile& held) {
  return OpenHeldFile(ToWide(path).c_str(), alsoAccess, share, held) != FALSE;
}

// The state of the file a path names now, read through a fresh hold of it.
HeldFileState StateAt(const fs::path& path) {
  HeldFile held;
  HeldFileState state{};
  EXPECT_TRUE(Open(path, 0, ShareAll, held)) << path << " error " << GetLastError();
  EXPECT_TRUE(ReadHeldFileState(held, state));
  CloseHeldFile(held);
  return state;
}

HeldFileState StateOf(const HeldFile& held) {
  HeldFileState state{};
  EXPECT_TRUE(ReadHeldFileState(held, state)) << "error " << GetLastError();
  return state;
}

bool SameFile(const HeldFileState& a, const HeldFileState& b) { return SameFileId(a.Identity, b.Identity); }

int TemporaryNamesIn(const fs::path& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("~pomiruka", 0) == 0) ++count;
  }
  return count;
}

// Wine takes a removed name of a file away only once no handle to the file is
// left, so there the kept file is let go before its folder is looked at.
void LetGoOfKeptUnderWine(HeldFile& kept) {
  if (RunningUnderWine()) CloseHeldFile(kept);
}

#ifdef _WIN32
// Adds an entry giving everyone rights to path's DACL; the system's answer.
DWORD GrantEveryone(const std::wstring& path, DWORD rights) {
  PACL was = nullptr, grown = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &was,
                                      nullptr, &descriptor);
  EXPLICIT_ACCESS_W entry = {};
  WCHAR everyone[] = L"EVERYONE";
  BuildExplicitAccessWithNameW(&entry, everyone, rights, GRANT_ACCESS, NO_INHERITANCE);
  if (error == ERROR_SUCCESS) error = SetEntriesInAclW(1, &entry, was, &grown);
  std::wstring name = path;
  if (error == ERROR_SUCCESS) {
    error =
        SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, grown, nullptr);
  }
  if (grown != nullptr) LocalFree(grown);
  if (descriptor != nullptr) LocalFree(descriptor);
  return error;
}
#endif

}  // namespace

// A held file's state is read anew at every call: its size, its links, one
// more after a hard link is made, and its write time after a write. Closing
// leaves nothing open, and closing again is harmless.
TEST(HeldFiles, StateIsReadAnewAndClosingLeavesNothingOpen) {
  TempTree tree;
  fs::path path = tree.Write("folder/kept", "twelve bytes");
  // Long ago, so that a write now cannot fall within the same clock tick.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(48));
  int before = OpenHandles();

  HeldFile held;
  ASSERT_TRUE(Open(path, 0, ShareAll, held)) << "error " << GetLastError();
  EXPECT_NE(held.File, INVALID_HANDLE_VALUE);
  EXPECT_NE(held.Folder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WideString(held.Name), ToWide("kept"));
  EXPECT_TRUE(HeldNameNamesFile(held));
  HeldFileState opened = StateOf(held);
  EXPECT_EQ(opened.Size, 12u);
  EXPECT_EQ(opened.Links, 1u);

  fs::create_hard_link(path, tree.At("folder/second"));
  HeldFileState linked = StateOf(held);
  EXPECT_TRUE(SameFile(linked, opened));
  EXPECT_EQ(linked.Links, 2u);
  EXPECT_TRUE(SameFile(StateAt(tree.At("folder/second")), opened));

  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << " and more";
  }
  HeldFileState written = StateOf(held);
  EXPECT_EQ(written.Size, 21u);
  EXPECT_NE(written.WriteTime, linked.WriteTime);

  CloseHeldFile(held);
  EXPECT_EQ(held.File, INVALID_HANDLE_VALUE);
  EXPECT_EQ(held.Folder, INVALID_HANDLE_VALUE);
  CloseHeldFile(held);
  ExpectNoMoreOpenThan(before);
}

// An open that fails keeps nothing open and says why; a file held without
// sharing stays a sharing violation.
TEST(HeldFiles, AFailedOpenKeepsNothingOpenAndSaysWhy) {
  TempTree tree;
  fs::path busy = tree.Write("busy", "held by another");
  tree.MakeDir("folder");
  HANDLE other =
      CreateFileW(ToWide(busy).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  int before = OpenHandles();
  struct Case {
    const char* path;
    DWORD error;
    DWORD orError;  // a missing folder is either, as the system says
  } cases[] = {
      {"missing", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {"nowhere/missing", ERROR_PATH_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {"folder", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {"busy", ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HeldFile held;
    EXPECT_FALSE(Open(tree.At(c.path), 0, FILE_SHARE_READ, held));
    DWORD error = GetLastError();
    EXPECT_TRUE(error == c.error || error == c.orError) << "error " << error;
    EXPECT_EQ(held.File, INVALID_HANDLE_VALUE);
    EXPECT_EQ(held.Folder, INVALID_HANDLE_VALUE);
    ExpectNoMoreOpenThan(before);
  }
  CloseHandle(other);
}

// A path ending in a symbolic link is never followed: the open is refused
// with the system's own code, and the link is told from the file it names.
TEST(HeldFiles, APathEndingInASymbolicLinkIsRefused) {
  TempTree tree;
  fs::path target = tree.Write("target", "the file itself");
  fs::path link = tree.At("link");
  if (!tree.LinkFile("link", "target")) {
    GTEST_SKIP() << "no symbolic link to a file that the system shows as one can be made here (Wine 8 makes "
                    "none and shows one made on the host as the file it names)";
  }
  int before = OpenHandles();
  HeldFile held;
  EXPECT_FALSE(Open(link, 0, ShareAll, held));
  EXPECT_EQ(GetLastError(), ErrorSymbolicLink);
  EXPECT_EQ(held.File, INVALID_HANDLE_VALUE);
  EXPECT_EQ(held.Folder, INVALID_HANDLE_VALUE);
  ExpectNoMoreOpenThan(before);

  EXPECT_TRUE(PathIsSymbolicLink(ToWide(link).c_str()));
  EXPECT_FALSE(PathIsSymbolicLink(ToWide(target).c_str()));
  EXPECT_FALSE(PathIsSymbolicLink(ToWide(tree.At("missing")).c_str()));
}

// Deleting goes through the held file: its name goes, and only that name;
// another name of the same file and the file beside it stay.
TEST(HeldFiles, DeleteRemovesExactlyTheHeldName) {
  TempTree tree;
  fs::path copy = tree.Write("folder/copy", "to be deleted");
  fs::path beside = tree.Write("folder/beside", "to be deleted");
  fs::create_hard_link(copy, tree.At("folder/other-name"));
  int before = OpenHandles();

  HeldFile held;
  ASSERT_TRUE(Open(copy, DELETE, 0, held)) << "error " << GetLastError();
#ifndef _WIN32
  // A temporary name that is taken is never renamed over: the caller tries another.
  fs::path taken = tree.Write("folder/taken", "not to be touched");
  EXPECT_FALSE(DeleteHeldFile(held, ToWide(taken.filename()).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(held.File, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadWholeFile(taken), "not to be touched");
  EXPECT_TRUE(fs::exists(copy));
#endif
  EXPECT_TRUE(DeleteHeldFile(held, TEXT("~pomiruka-0.tmp"))) << "error " << GetLastError();
  EXPECT_EQ(held.File, INVALID_HANDLE_VALUE);
  CloseHeldFile(held);

  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadWholeFile(tree.At("folder/other-name")), "to be deleted");
  EXPECT_EQ(StateAt(tree.At("folder/other-name")).Links, 1u);
  EXPECT_EQ(ReadWholeFile(beside), "to be deleted");
  EXPECT_FALSE(fs::exists(tree.At("folder/~pomiruka-0.tmp")));
  ExpectNoMoreOpenThan(before);
}

// Once the held name names something else, or nothing, the check says so.
TEST(HeldFiles, ANameThatNoLongerNamesTheFileIsSeen) {
  struct Case {
    const char* what;
    DWORD error;
  } cases[] = {
      {"replaced by another file", ErrorNameMoved},
      {"replaced by a folder", ErrorNameMoved},
      {"replaced by a link to the file itself", ErrorNameMoved},
      {"moved away", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    fs::path name = tree.Write("folder/file", "held");
    fs::path moved = tree.At("folder/moved");
    HeldFile held;
    // Sharing deletion, so that others may move its name.
    ASSERT_TRUE(Open(name, 0, ShareAll, held)) << "error " << GetLastError();
    ASSERT_TRUE(HeldNameNamesFile(held));
    fs::rename(name, moved);
    std::string what = c.what;
    if (what == "replaced by another file") {
      fs::rename(tree.Write("folder/another", "another"), name);
    } else if (what == "replaced by a folder") {
      tree.MakeDir("folder/file");
    } else if (what == "replaced by a link to the file itself" && !tree.LinkFile("folder/file", "moved")) {
      CloseHeldFile(held);
      continue;  // no such link here; see APathEndingInASymbolicLinkIsRefused
    }
    EXPECT_FALSE(HeldNameNamesFile(held));
    EXPECT_EQ(GetLastError(), c.error);
    CloseHeldFile(held);
  }
}

// The copy's name becomes a name of the kept file, made from the kept file's
// handle: the copy's own contents are gone and no temporary name is left.
TEST(HeldFiles, LinkOverPutsTheKeptFileInTheCopysPlace) {
  TempTree tree;
  fs::path keptPath = tree.Write("a/kept", "the kept contents");
  fs::path copyPath = tree.Write("b/copy", "the copy's contents");
  int before = OpenHandles();
  HeldFile kept, copy;
  ASSERT_TRUE(Open(keptPath, 0, KeptShare, kept)) << "error " << GetLastError();
  ASSERT_TRUE(Open(copyPath, DELETE, 0, copy)) << "error " << GetLastError();
  EXPECT_TRUE(VolumeHasHardLinks(copy));
  HeldFileState keptState = StateOf(kept);

  ASSERT_TRUE(LinkHeldFileOver(kept, copy, Temporary)) << "error " << GetLastError();
#ifdef _WIN32
  EXPECT_EQ(copy.File, INVALID_HANDLE_VALUE) << "removed through its handle, which is closed";
#endif
  EXPECT_EQ(StateOf(kept).Links, 2u);
  EXPECT_TRUE(SameFile(StateAt(copyPath), keptState));
  EXPECT_EQ(ReadWholeFile(copyPath), "the kept contents");
  EXPECT_EQ(TemporaryNamesIn(tree.At("b")), 0);
  CloseHeldFile(copy);
  CloseHeldFile(kept);
  ExpectNoMoreOpenThan(before);
}

#ifdef _WIN32
// What the end of the process would leave at each step of a link: the
// copy's name names the copy or the kept file, never nothing, and any other
// name beside it is a temporary one of the kept file.
struct LinkSteps {
  fs::path Folder;
  fs::path Copy;
  FileId Kept;
  FileId CopyFile;
  int Steps = 0;
  int NamedCopy = 0;
  int NamedKept = 0;
};

bool IdOfName(const fs::path& path, FileId& id) {
  // Asking for no access, it meets no sharing mode the acts hold.
  HANDLE file = CreateFileW(path.wstring().c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool read = ReadFileId(file, id);
  CloseHandle(file);
  return read;
}

void CheckNamesAtThisStep(void* context) {
  auto& steps = *static_cast<LinkSteps*>(context);
  steps.Steps += 1;
  SCOPED_TRACE(steps.Steps);
  FileId named;
  ASSERT_TRUE(IdOfName(steps.Copy, named)) << "the copy's name names nothing";
  steps.NamedCopy += SameFileId(named, steps.CopyFile) ? 1 : 0;
  steps.NamedKept += SameFileId(named, steps.Kept) ? 1 : 0;
  EXPECT_TRUE(SameFileId(named, steps.CopyFile) || SameFileId(named, steps.Kept));
  for (const auto& entry : fs::directory_iterator(steps.Folder)) {
    if (entry.path() == steps.Copy) continue;
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(entry.path().filename().string().rfind("~pomiruka", 0), 0u);
    FileId other;
    EXPECT_TRUE(IdOfName(entry.path(), other) && SameFileId(other, steps.Kept));
  }
}

TEST(HeldFiles, ALinkEndedAtAnyStepLeavesTheCopysNameNamingAFile) {
  TempTree tree;
  fs::path keptPath = tree.Write("a/kept", "the kept contents");
  fs::path copyPath = tree.Write("b/copy", "the copy's contents");
  HeldFile kept, copy;
  ASSERT_TRUE(Open(keptPath, 0, KeptShare, kept)) << "error " << GetLastError();
  ASSERT_TRUE(Open(copyPath, DELETE, 0, copy)) << "error " << GetLastError();
  LinkSteps steps;
  steps.Folder = tree.At("b");
  steps.Copy = copyPath;
  ASSERT_TRUE(ReadFileId(kept.File, steps.Kept));
  ASSERT_TRUE(ReadFileId(copy.File, steps.CopyFile));
  SetLinkStepHook(CheckNamesAtThisStep, &steps);
  EXPECT_TRUE(LinkHeldFileOver(kept, copy, Temporary)) << "error " << GetLastError();
  SetLinkStepHook(nullptr, nullptr);
  EXPECT_EQ(steps.Steps, 3);
  EXPECT_EQ(steps.NamedCopy, 2) << "before the rename";
  EXPECT_EQ(steps.NamedKept, 1) << "after it";
  EXPECT_EQ(ReadWholeFile(copyPath), "the kept contents");
  EXPECT_EQ(TemporaryNamesIn(tree.At("b")), 0);
  CloseHeldFile(copy);
  CloseHeldFile(kept);
}
#endif

// A temporary name that is taken: nothing is done, so another can be tried.
TEST(HeldFiles, LinkOverAnOccupiedTemporaryNameChangesNothing) {
  TempTree tree;
  fs::path keptPath = tree.Write("a/kept", "the kept contents");
  fs::path copyPath = tree.Write("b/copy", "the copy's contents");
  fs::path occupant = tree.Write("b/~pomiruka-0.tmp", "someone else's");
  HeldFile kept, copy;
  ASSERT_TRUE(Open(keptPath, 0, KeptShare, kept)) << "error " << GetLastError();
  ASSERT_TRUE(Open(copyPath, DELETE, 0, copy)) << "error " << GetLastError();
  HeldFileState copyState = StateOf(copy);

  EXPECT_FALSE(LinkHeldFileOver(kept, copy, Temporary));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadWholeFile(occupant), "someone else's");
  EXPECT_EQ(StateOf(kept).Links, 1u);
  EXPECT_TRUE(HeldNameNamesFile(copy)) << "the copy is still held, under its own name";
  CloseHeldFile(copy);
  EXPECT_TRUE(SameFile(StateAt(copyPath), copyState));
  EXPECT_EQ(ReadWholeFile(copyPath), "the copy's contents");
  CloseHeldFile(kept);
}

// A copy whose name another file took before the act: that file stays as it
// is, and the temporary name made for the act goes again.
TEST(HeldFiles, LinkOverACopyWhoseNameWasTakenLeavesTheOtherFile) {
  TempTree tree;
  fs::path keptPath = tree.Write("a/kept", "the kept contents");
  fs::path copyPath = tree.Write("b/copy", "the copy's contents");
  HeldFile kept, copy;
  ASSERT_TRUE(Open(keptPath, 0, KeptShare, kept)) << "error " << GetLastError();
  // Sharing deletion, so that another program may move its name.
  ASSERT_TRUE(Open(copyPath, DELETE, ShareAll, copy)) << "error " << GetLastError();
  fs::rename(copyPath, tree.At("b/moved"));
  tree.Write("b/copy", "another file");
  HeldFileState other = StateAt(copyPath);

  EXPECT_FALSE(LinkHeldFileOver(kept, copy, Temporary));
  EXPECT_EQ(GetLastError(), ErrorNameMoved);
  CloseHeldFile(copy);
  EXPECT_EQ(ReadWholeFile(copyPath), "another file");
  EXPECT_TRUE(SameFile(StateAt(copyPath), other));
  EXPECT_EQ(ReadWholeFile(tree.At("b/moved")), "the copy's contents");
  LetGoOfKeptUnderWine(kept);
  EXPECT_EQ(TemporaryNamesIn(tree.At("b")), 0);
  EXPECT_EQ(StateAt(keptPath).Links, 1u);
  CloseHeldFile(kept);
}

// Two fresh files have the same owner and permissions; one made read-only
// no longer has, as read anew from the held files.
#ifdef _WIN32
// A link gives the copy's name the kept file's DACL: one entry more on one of
// them makes the two unlike.
TEST(HeldFiles, AnExtraAccessEntryMakesTwoFilesUnlike) {
  TempTree tree;
  fs::path first = tree.Write("first", "one");
  fs::path second = tree.Write("second", "two");
  HeldFile a, b;
  ASSERT_TRUE(Open(first, 0, ShareAll, a)) << "error " << GetLastError();
  ASSERT_TRUE(Open(second, 0, ShareAll, b)) << "error " << GetLastError();
  EXPECT_TRUE(SameOwnerAndPermissions(a, b));
  auto entries = [](const std::wstring& path) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ACL_SIZE_INFORMATION size = {};
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                              &descriptor) == ERROR_SUCCESS &&
        list != nullptr) {
      GetAclInformation(list, &size, sizeof size, AclSizeInformation);
    }
    if (descriptor != nullptr) LocalFree(descriptor);
    return size.AceCount;
  };
  std::wstring path = second.wstring();
  DWORD before = entries(path);
  if (GrantEveryone(path, GENERIC_READ) != ERROR_SUCCESS || entries(path) == before) {
    // Wine keeps no DACL of a file's own: it shows one made from the mode.
    std::printf("[  SKIPPED ] this system keeps no DACL of a file's own\n");
  } else {
    EXPECT_FALSE(SameOwnerAndPermissions(a, b));
  }
  CloseHeldFile(a);
  CloseHeldFile(b);
}
#endif

#ifdef _WIN32
// Who else a folder's DACL lets take names from it, as the documented
// rights say: removing a name from the folder, deleting what its files
// inherit, or changing the rights. Entries of the owner, SYSTEM, the
// Administrators and CREATOR OWNER give away nothing.
TEST(HeldFiles, AFoldersAccessListTellsWhetherOthersMayTakeItsNames) {
  auto sid = [](WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> bytes(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(bytes.size());
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, bytes.data(), &size));
    return bytes;
  };
  std::vector<BYTE> owner = sid(WinLocalServiceSid);  // stands for the file's owner
  struct Entry {
    WELL_KNOWN_SID_TYPE who;  // WinLocalServiceSid: the owner
    DWORD rights;
    BYTE flags;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    bool open;
  };
  constexpr DWORD ReadAndExecute = 0x1200a9;
  const Case cases[] = {
      {"the owner, SYSTEM and the Administrators in full, everyone reading",
       {{WinLocalServiceSid, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
        {WinLocalSystemSid, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
        {WinBuiltinAdministratorsSid, GENERIC_ALL, OBJECT_INHERIT_ACE},
        {WinCreatorOwnerSid, GENERIC_ALL, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE},
        {WinWorldSid, ReadAndExecute, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE}},
       false},
      {"everyone may add files only", {{WinWorldSid, FILE_ADD_FILE | ReadAndExecute, 0}}, false},
      {"everyone may remove names", {{WinWorldSid, FILE_DELETE_CHILD, 0}}, true},
      {"the users' files inherit delete", {{WinBuiltinUsersSid, DELETE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}}, true},
      {"delete on the folder alone, not inherited", {{WinBuiltinUsersSid, DELETE, 0}}, false},
      {"the users may change the rights", {{WinBuiltinUsersSid, WRITE_DAC, 0}}, true},
      {"the authenticated users in full", {{WinAuthenticatedUserSid, GENERIC_ALL, 0}}, true},
      {"no entries: nobody but the owner", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> memory(4096);
    auto* list = reinterpret_cast<ACL*>(memory.data());
    ASSERT_TRUE(InitializeAcl(list, static_cast<DWORD>(memory.size()), ACL_REVISION));
    for (const Entry& e : c.entries) {
      std::vector<BYTE> who = e.who == WinLocalServiceSid ? owner : sid(e.who);
      ASSERT_TRUE(AddAccessAllowedAceEx(list, ACL_REVISION, e.flags, e.rights, who.data()));
    }
    EXPECT_EQ(AccessListLetsOthersTakeNames(list, owner.data()) != FALSE, c.open);
  }
  EXPECT_TRUE(AccessListLetsOthersTakeNames(nullptr, owner.data()));  // a null DACL lets everyone
}

// The same for a real folder: as made, nobody else may take its names; once
// everyone may add and remove them, a link's temporary name would not be
// safe there.
TEST(HeldFiles, AFolderEveryoneMayRemoveNamesFromIsOpenToOthers) {
  TempTree tree;
  fs::path file = tree.Write("shared/file", "one");
  HeldFile held;
  ASSERT_TRUE(Open(file, 0, ShareAll, held)) << "error " << GetLastError();
  EXPECT_FALSE(HeldFolderOpenToOthers(held));
  // Adding and removing names: Wine keeps no right the folder's mode bits
  // cannot show, and shows these as everyone's write bit.
  ASSERT_EQ(GrantEveryone(tree.At("shared").wstring(), FILE_ADD_FILE | FILE_DELETE_CHILD),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(HeldFolderOpenToOthers(held));
  CloseHeldFile(held);
}
#endif

TEST(HeldFiles, SameOwnerAndPermissionsUntilOneIsMadeReadOnly) {
  TempTree tree;
  fs::path first = tree.Write("first", "one");
  fs::path second = tree.Write("second", "two");
  HeldFile a, b;
  ASSERT_TRUE(Open(first, 0, ShareAll, a)) << "error " << GetLastError();
  ASSERT_TRUE(Open(second, 0, ShareAll, b)) << "error " << GetLastError();
  EXPECT_TRUE(SameOwnerAndPermissions(a, b));

  constexpr fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  fs::perms was = fs::status(second).permissions();
  fs::permissions(second, writable, fs::perm_options::remove);
  EXPECT_FALSE(SameOwnerAndPermissions(a, b));
  fs::permissions(second, was, fs::perm_options::replace);
  EXPECT_TRUE(SameOwnerAndPermissions(a, b));
  CloseHeldFile(a);
  CloseHeldFile(b);
}

namespace {

// A FILE_STREAM_INFO answer as Windows writes it: each record aligned to 8
// bytes, its name (UTF-16) after the 24-byte header.
std::vector<BYTE> StreamInfo(const std::vector<std::u16string>& names) {
  std::vector<BYTE> info;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t at = info.size();
    size_t bytes = names[i].size() * 2;
    size_t record = (24 + bytes + 7) / 8 * 8;
    info.resize(at + record, 0);
    DWORD next = i + 1 < names.size() ? static_cast<DWORD>(record) : 0;
    DWORD length = static_cast<DWORD>(bytes);
    std::memcpy(info.data() + at, &next, 4);
    std::memcpy(info.data() + at + 4, &length, 4);
    for (size_t u = 0; u < names[i].size(); ++u) {
      info[at + 24 + 2 * u] = static_cast<BYTE>(names[i][u] & 0xFF);
      info[at + 24 + 2 * u + 1] = static_cast<BYTE>(names[i][u] >> 8);
    }
  }
  return info;
}

}  // namespace

// The streams a file's answer lists: its data alone, the download mark, and
// any other named stream (a Mac file's resource fork), whatever their case;
// an answer whose records run past its size shows nothing for sure.
TEST(HeldFiles, StreamNamesTellOtherDataFromTheDownloadMark) {
  struct Case {
    std::vector<std::u16string> names;
    bool read, other, zone;
  };
  const Case cases[] = {
      {{u"::$DATA"}, true, false, false},
      {{u"::$DATA", u":Zone.Identifier:$DATA"}, true, false, true},
      {{u"::$DATA", u":zone.identifier:$data"}, true, false, true},
      {{u"::$DATA", u":AFP_Resource:$DATA"}, true, true, false},
      {{u":AFP_AfpInfo:$DATA", u"::$DATA", u":Zone.Identifier:$DATA"}, true, true, true},
      {{u"::$DATA", u":Zone.Identifier.bak:$DATA"}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.names.size() << " streams, other " << c.other << ", zone " << c.zone);
    std::vector<BYTE> info = StreamInfo(c.names);
    bool other = false, zone = false;
    EXPECT_EQ(ReadStreamNames(info.data(), static_cast<DWORD>(info.size()), other, zone), c.read);
    EXPECT_EQ(other, c.other);
    EXPECT_EQ(zone, c.zone);
  }
  std::vector<BYTE> cut = StreamInfo({u"::$DATA", u":AFP_Resource:$DATA"});
  bool other = false, zone = false;
  EXPECT_FALSE(ReadStreamNames(cut.data(), static_cast<DWORD>(cut.size() - 30), other, zone));
  EXPECT_FALSE(ReadStreamNames(cut.data(), 10, other, zone));
}

// The extended attributes POSIX file systems show streams as: Samba's form
// with its type or without, the Mac forks, and with ntfs-3g every user
// attribute; other attributes are the file's own metadata.
TEST(HeldFiles, StreamAttributesAreToldByTheirNames) {
  struct Case {
    const char* name;
    StreamAttribute elsewhere, onNtfs3g;
  };
  const Case cases[] = {
      {"user.DosStream.AFP_Resource:$DATA", StreamAttributeOther, StreamAttributeOther},
      {"user.DosStream.AFP_AfpInfo", StreamAttributeOther, StreamAttributeOther},
      {"user.DosStream.Zone.Identifier:$DATA", StreamAttributeZone, StreamAttributeZone},
      {"user.DosStream.zone.identifier:$data", StreamAttributeZone, StreamAttributeZone},
      {"user.DosStream.Zone.Identifier", StreamAttributeZone, StreamAttributeZone},
      {"user.DosStream.Zone.Identifier.bak:$DATA", StreamAttributeOther, StreamAttributeOther},
      {"com.apple.ResourceFork", StreamAttributeOther, StreamAttributeOther},
      {"user.com.apple.ResourceFork", StreamAttributeOther, StreamAttributeOther},
      {"user.org.netatalk.ResourceFork", StreamAttributeOther, StreamAttributeOther},
      {"user.Zone.Identifier", StreamAttributeNone, StreamAttributeZone},
      {"user.AFP_Resource", StreamAttributeNone, StreamAttributeOther},
      {"user.xdg.origin.url", StreamAttributeNone, StreamAttributeOther},
      {"security.selinux", StreamAttributeNone, StreamAttributeNone},
      {"system.posix_acl_access", StreamAttributeNone, StreamAttributeNone},
      {"trusted.DosStream.x", StreamAttributeNone, StreamAttributeNone},
      {"user.DosStreamless", StreamAttributeNone, StreamAttributeOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StreamAttributeOf(c.name, false), c.elsewhere);
    EXPECT_EQ(StreamAttributeOf(c.name, true), c.onNtfs3g);
  }
}

#ifdef _WIN32
namespace {

// Whether path's Zone.Identifier is a stream of the held file itself.
bool IsStreamOf(const fs::path& path, const HeldFile& held) {
  HANDLE stream = CreateFileW((path.wstring() + L":Zone.Identifier").c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION of, file;
  bool same = GetFileInformationByHandle(stream, &of) && GetFileInformationByHandle(held.File, &file) &&
              of.nFileIndexLow == file.nFileIndexLow && of.nFileIndexHigh == file.nFileIndexHigh;
  CloseHandle(stream);
  return same;
}

}  // namespace

// Two download marks match only byte for byte: another zone, another page it
// came from, or a stream longer than any mark holds makes the copies unlike.
TEST(HeldFiles, ZoneIdentifiersAreComparedByTheirBytes) {
  TempTree tree;
  const std::string mark = "[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://example.org/a.zip\r\n";
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {mark, mark, true},
      {mark, "[ZoneTransfer]\r\nZoneId=2\r\nHostUrl=https://example.org/a.zip\r\n", false},
      {mark, mark + "ReferrerUrl=https://example.org/\r\n", false},
      {"", "", true},
      {std::string(4096, 'z'), std::string(4096, 'z'), true},
      {std::string(4097, 'z'), std::string(4097, 'z'), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first.size() << " and " << c.second.size() << " bytes");
    fs::path paths[2] = {tree.Write("a" + std::to_string(n), "same"), tree.Write("b" + std::to_string(n), "same")};
    ++n;
    const std::string* contents[2] = {&c.first, &c.second};
    for (int i = 0; i < 2; ++i) {
      std::ofstream stream(fs::path(paths[i].wstring() + L":Zone.Identifier"), std::ios::binary);
      if (!stream) GTEST_SKIP() << "this file system keeps no named streams";
      stream << *contents[i];
    }
    HeldFile a, b;
    ASSERT_TRUE(Open(paths[0], 0, ShareAll, a)) << "error " << GetLastError();
    ASSERT_TRUE(Open(paths[1], 0, ShareAll, b)) << "error " << GetLastError();
    // Wine keeps no streams: the name makes a file of its own beside the
    // copy, which must never be read as its mark.
    const bool streams = IsStreamOf(paths[0], a);
    if (!streams && n == 1) std::printf("no named streams here: a file so named is no mark\n");
    EXPECT_EQ(SameZoneIdentifiers(a, b) != FALSE, streams && c.same);
    EXPECT_EQ(SameZoneIdentifiers(b, a) != FALSE, streams && c.same);
    CloseHeldFile(a);
    CloseHeldFile(b);
  }
  // A file without the stream has no mark to compare.
  fs::path plain = tree.Write("plain", "same");
  HeldFile a, b;
  ASSERT_TRUE(Open(plain, 0, ShareAll, a));
  ASSERT_TRUE(Open(tree.At("a0"), 0, ShareAll, b));
  EXPECT_FALSE(SameZoneIdentifiers(a, b));
  CloseHeldFile(a);
  CloseHeldFile(b);
}
#endif

// The delete that proves the kept file survives, on real files of one
// folder: held by the very name the copy is held by, the kept file's name goes
// with the copy's, which is put back; a second name of it (a hard link) stays
// with the copy's gone, and the copy goes.
TEST(HeldFiles, ADeleteKeepsTheCopyWhoseNameIsTheKeptFilesOwn) {
  for (bool sameName : {true, false}) {
    SCOPED_TRACE(sameName ? "the kept file's own name" : "another name of it");
    TempTree tree;
    const fs::path keptPath = tree.Write("a", "only"), copyPath = sameName ? keptPath : tree.At("b");
    if (!sameName) fs::create_hard_link(keptPath, copyPath);
    const int before = OpenHandles();
    HeldFile kept, copy;
    ASSERT_TRUE(Open(keptPath, 0, ShareAll, kept)) << "error " << GetLastError();
    ASSERT_TRUE(Open(copyPath, DELETE, ShareAll, copy)) << "error " << GetLastError();
    const BOOL deleted = DeleteHeldFileKeeping(copy, kept, Temporary);
    const DWORD error = GetLastError();
    EXPECT_EQ(copy.File, INVALID_HANDLE_VALUE);
    CloseHeldFile(copy);
    CloseHeldFile(kept);
    EXPECT_EQ(ReadWholeFile(keptPath), "only");
    if (sameName) {
      EXPECT_FALSE(deleted);
      EXPECT_EQ(error, ErrorKeptNameLost);
    } else {
      EXPECT_TRUE(deleted) << "error " << error;
      EXPECT_FALSE(fs::exists(copyPath));
    }
    EXPECT_EQ(TemporaryNamesIn(tree.Root()), 0);
    ExpectNoMoreOpenThan(before);
  }
}

#ifndef _WIN32
// One file held as the kept file through a FUSE view and as the copy through
// the folder beneath, or the other way round: with the copy's name moved
// aside, the kept file's name, looked up afresh (not as the kernel kept it
// from the open), is gone, and the copy gets its name back. A true copy on
// the other side of a view goes.
TEST(HeldFiles, ADeleteWhoseKeptFileGoesWithTheCopyIsUndone) {
  for (const char* view : {"mergerfs", "unionfs", "bindfs"}) {
    for (bool copyInView : {false, true}) {
      for (bool oneFile : {true, false}) {
        SCOPED_TRACE(std::string(view) + (copyInView ? ", the copy in the view" : ", the kept file in it") +
                     (oneFile ? ", one file" : ", a true copy"));
        TempTree tree;
        tree.Write("branch/p", "only");
        tree.Write("beside/p", "only");
        for (const char* folder : {"other", "view"}) fs::create_directories(tree.At(folder));
        TestMount mounted = TestMount::View(view, tree.At("branch"), tree.At("other"), tree.At("view"));
        if (!mounted.Mounted()) {
          std::cout << "[  SKIPPED ] " << view << ": " << mounted.WhyNot() << "\n";
          break;
        }
        const fs::path inView = tree.At("view/p"), other = oneFile ? tree.At("branch/p") : tree.At("beside/p");
        HeldFile kept, copy;
        ASSERT_TRUE(Open(copyInView ? other : inView, 0, ShareAll, kept)) << "error " << GetLastError();
        ASSERT_TRUE(Open(copyInView ? inView : other, DELETE, 0, copy)) << "error " << GetLastError();
        const BOOL deleted = DeleteHeldFileKeeping(copy, kept, Temporary);
        const DWORD error = GetLastError();
        CloseHeldFile(copy);
        CloseHeldFile(kept);
        if (oneFile) {
          EXPECT_FALSE(deleted);
          EXPECT_EQ(error, ErrorKeptNameLost);
          EXPECT_EQ(ReadWholeFile(tree.At("branch/p")), "only");
        } else {
          EXPECT_TRUE(deleted) << "error " << error;
          EXPECT_FALSE(fs::exists(copyInView ? inView : other));
          EXPECT_EQ(ReadWholeFile(copyInView ? other : inView), "only");
        }
        EXPECT_EQ(TemporaryNamesIn(tree.At("branch")) + TemporaryNamesIn(tree.At("beside")), 0);
      }
    }
  }
}

// A FUSE program shows whatever owner it likes: on a mount another user made,
// a file said to be one user's is the mounting user's to take away, so it is
// never of the same owner as that user's real file; on root's own mount the
// owner shown is believed.
TEST(HeldFiles, AFuseFileOnAnotherUsersMountIsNeverOfTheOwnerItShows) {
  ThrowawayUser owner, mounter;
  if (!owner.Made() || !mounter.Made()) GTEST_SKIP() << "no throwaway users here (needs root and useradd)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  TempTree tree;
  chmod(tree.Root().c_str(), 0755);
  if (!UserMayReach(mounter.Uid(), tree.Root())) GTEST_SKIP() << "the test's folder is closed to another user";
  // Its source on a file system of its own, as a view of the owner's file would not be.
  fs::create_directories(tree.At("source"));
  TestMount memory("tmpfs", "tmpfs", tree.At("source"), "mode=0755");
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  // Lets a user's FUSE mount be opened by others (root), in this namespace alone.
  fs::path conf = tree.Write("fuse.conf", "user_allow_other\n");
  TestMount allowOther("", conf, "/etc/fuse.conf");
  if (!allowOther.Mounted()) GTEST_SKIP() << "/etc/fuse.conf cannot be replaced here: " << allowOther.WhyNot();
  fs::path real = tree.Write("own/doc.txt", "same");
  fs::path shown = tree.Write("source/doc.txt", "same");
  fs::create_directories(tree.At("view"));
  ASSERT_EQ(chown(real.c_str(), owner.Uid(), owner.Gid()), 0);
  for (const fs::path& path : {shown, tree.At("source"), tree.At("view")}) {
    ASSERT_EQ(chown(path.c_str(), mounter.Uid(), mounter.Gid()), 0);
  }
  struct Case {
    const char* Name;
    const ThrowawayUser* MountedBy;  // null: root
    bool SameOwner;
  };
  const Case cases[] = {{"mounted by another user", &mounter, false}, {"mounted by root", nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string command = "bindfs -o allow_other --force-user=" + owner.Name() + " --force-group=" + owner.Name() +
                          " '" + tree.At("source").string() + "' '" + tree.At("view").string() + "' 2>/dev/null";
    bool mounted = c.MountedBy != nullptr ? c.MountedBy->Run([&] { return std::system(command.c_str()) == 0; })
                                          : std::system(command.c_str()) == 0;
    if (!mounted) GTEST_SKIP() << "bindfs could not mount (scripts/install-deps.sh installs it)";
    HeldFile kept, copy;
    ASSERT_TRUE(OpenHeldFile(ToWide(tree.At("view/doc.txt")).c_str(), 0, ShareAll, kept));
    ASSERT_TRUE(OpenHeldFile(ToWide(real).c_str(), DELETE, 0, copy));
    struct stat st;
    ASSERT_EQ(stat(tree.At("view/doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner.Uid());  // as shown
    EXPECT_EQ(SameOwner(kept, copy) != FALSE, c.SameOwner);
    CloseHeldFile(kept);
    CloseHeldFile(copy);
    EXPECT_EQ(umount2(tree.At("view").c_str(), MNT_DETACH), 0);
  }
}
#endif
