/*
 * Exercises Win32-style file, directory and memory calls on a POSIX system, checking results,
 * last-error codes and resource counts. Temporary trees supply the files, links and pipes; child
 * processes test whether locks reach beyond this process. Call hooks shorten reads or refuse
 * allocations. Hooks, the current directory and the open-handle and live-allocation counts are
 * shared by the whole process, so a test that changes one has to put it back.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/posix/call_hooks.h"
#include "platform/win32.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

// Share mode 0 makes the open exclusive. The defaults read an existing file; tests that create one
// pass GENERIC_WRITE and CREATE_NEW.
HANDLE OpenExclusive(const fs::path& path, DWORD access = GENERIC_READ, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(ToWide(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(Files, ShareModeZeroKeepsOutASecondOpenUnderAnyPath) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_hard_link(file, tree.At("hard"));
  fs::create_symlink(file, tree.At("soft"));
  tree.Write("other", "content");

  HANDLE first = OpenExclusive(file);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The three names lead to one file, so the refusal has to follow the file's identity and not the
  // spelling of its path.
  for (const char* alias : {"file", "hard", "soft"}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(OpenExclusive(tree.At(alias)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  }
  // Removing another hard link is refused as well, since it names the file that is being held.
  EXPECT_FALSE(DeleteFileW(ToWide(tree.At("hard")).c_str()));
  HANDLE other = OpenExclusive(tree.At("other"));
  EXPECT_NE(other, INVALID_HANDLE_VALUE);

  // Another process that locks the same way is kept out too.
  pid_t child = fork();
  // The child opens the file anew because flock belongs to an open file description; the inherited
  // one would share the parent's lock. It leaves through _exit so that no test teardown runs
  // twice, and 7 reports a refused lock.
  if (child == 0) {
    int fd = open(tree.At("hard").c_str(), O_RDONLY);
    _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);

  CloseHandle(first);
  CloseHandle(other);
  HANDLE again = OpenExclusive(tree.At("soft"));
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  // The refused opens must not have left handles behind either.
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

namespace {

// Whether another process gets an exclusive advisory lock on the file.
bool AnotherProcessLocks(const fs::path& path) {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(path.c_str(), O_RDONLY);
    _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 7);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WEXITSTATUS(status) == 0;
}

}  // namespace

// Whatever it shares, a held file keeps out this process's exclusive opens;
// other processes are locked out only by an open that withholds something.
TEST(Files, WhatAnOpenSharesDecidesWhoElseItKeepsOut) {
  struct Case {
    DWORD share;
    bool othersLockedOut;
  };
  const Case cases[] = {
      {0, true},
      {FILE_SHARE_READ, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_symlink(file, tree.At("soft"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    HANDLE held = CreateFileW(ToWide(file).c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Even the case that shares everything refuses this, because the second open itself asks for
    // exclusive use.
    EXPECT_EQ(OpenExclusive(tree.At("soft")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(AnotherProcessLocks(file), !c.othersLockedOut);
    // As on Windows, its name goes only where the holder shares deletion.
    const bool sharesDelete = (c.share & FILE_SHARE_DELETE) != 0;
    EXPECT_EQ(DeleteFileW(ToWide(file).c_str()) != FALSE, sharesDelete);
    CloseHandle(held);
    // The successful delete removed the name, so the file is made again for whatever opens it
    // next; the symbolic link finds it by name.
    if (sharesDelete) tree.Write("file", "content");
  }
  EXPECT_TRUE(AnotherProcessLocks(file));
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}

// A handle that writes tells the size it has written; one that reads, the size
// it was opened at.
TEST(Files, TheSizeAHandleTellsFollowsItsOwnWrites) {
  TempTree tree;
  fs::path path = tree.At("written");
  auto sizeOf = [](HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    EXPECT_TRUE(GetFileInformationByHandle(h, &info));
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  };
  HANDLE file = OpenExclusive(path, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Asking before the write as well shows that the later answer of 10 is not a size remembered
  // from the open.
  EXPECT_EQ(sizeOf(file), 0u);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(sizeOf(file), 10u);
  CloseHandle(file);
  file = OpenExclusive(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(sizeOf(file), 10u);
  CloseHandle(file);
}

TEST(Files, OnlyRegularFilesOpen) {
  TempTree tree;
  tree.MakeDir("folder");
  ASSERT_EQ(mkfifo(tree.At("pipe").c_str(), 0600), 0);
  // A pipe with no writer would block a plain open for ever.
  EXPECT_EQ(OpenExclusive(tree.At("pipe")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenExclusive(tree.At("folder")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenExclusive(tree.At("missing")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // DeleteFileW removes files only; a folder stays, even an empty one.
  EXPECT_FALSE(DeleteFileW(ToWide(tree.At("folder")).c_str()));
  EXPECT_TRUE(fs::exists(tree.At("folder")));
}

TEST(Files, ReadsSeeksAndWrites) {
  TempTree tree;
  // The end lies 100 bytes past 4 GiB, so reaching it takes a position wider than 32 bits.
  fs::path path = tree.WriteSized("sparse", (4ull << 30) + 100, 0, true);
  HANDLE file = OpenExclusive(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<char> buffer(65536);
  DWORD read = 0;
  // Without a high part a position past 32 bits cannot be reached.
  EXPECT_EQ(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  // Two steps of 0x7FFFFFFF reach 0xFFFFFFFE, just below the value that signals failure. Another
  // 0x10 would pass 32 bits and is refused, as there is no high part to return it in.
  EXPECT_NE(SetFilePointer(file, 0x7FFFFFFF, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0x10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  // With one it can, and reads there end at the file's end.
  LONG high = 1;
  // High part 1 and low part 60 mean 4 GiB + 60, which is 40 bytes before the end; the next read
  // returns those 40.
  EXPECT_EQ(SetFilePointer(file, 60, &high, FILE_BEGIN), 60u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(ReadFile(file, buffer.data(), 65536, &read, nullptr));
  EXPECT_EQ(read, 40u);
  // At the end of the file a read still succeeds and reports 0 bytes, which is how callers tell
  // the end from an error.
  ASSERT_TRUE(ReadFile(file, buffer.data(), 65536, &read, nullptr));
  EXPECT_EQ(read, 0u);
  // A high part of -1 extends the sign of the low part, so together they mean position -10, before
  // the start of the file.
  high = -1;
  EXPECT_EQ(SetFilePointer(file, -10, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseHandle(file);

  fs::path written = tree.At("written");
  file = OpenExclusive(written, GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The negative seek above left an error code behind; a successful create has to clear it.
  EXPECT_EQ(GetLastError(), NO_ERROR);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(done, 10u);
  CloseHandle(file);
  // CREATE_NEW makes a file or nothing: a name that exists, or is a link to
  // another file, is never opened for writing.
  EXPECT_EQ(OpenExclusive(written, GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  fs::create_symlink(written, tree.At("link"));
  EXPECT_EQ(OpenExclusive(tree.At("link"), GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  fs::create_symlink(tree.At("nowhere"), tree.At("dangling"));
  EXPECT_EQ(OpenExclusive(tree.At("dangling"), GENERIC_WRITE, CREATE_NEW), INVALID_HANDLE_VALUE);
  // Creating through the dangling link must not bring its target into being.
  EXPECT_FALSE(fs::exists(tree.At("nowhere")));
  EXPECT_EQ(ReadWholeFile(written), "0123456789");
  EXPECT_TRUE(DeleteFileW(ToWide(written).c_str()));
  EXPECT_FALSE(fs::exists(written));
}

namespace {
// Counts the system reads through the pointer given with the hook and answers 1 to shorten each; 0
// lets other calls run unchanged.
int HalveEveryRead(PlatformCall call, void* reads) {
  if (call != CallReadPart) return 0;
  *static_cast<int*>(reads) += 1;
  return 1;
}
}  // namespace

// A read that comes back short before the end, as on a network or FUSE file
// system, is followed by more: ReadFile returns all that was asked until the
// file ends, and 0 only there.
TEST(Files, ReadFileReadsOnAfterShortReadsToTheEndOfTheFile) {
  TempTree tree;
  std::string content(2 * 65536 + 100, 0);
  // The term i / 251 keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte 65536
  // is 5, so a chunk that is repeated or misplaced shows up in the comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  fs::path path = tree.Write("file", content);
  HANDLE file = OpenExclusive(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  int reads = 0;
  SetPlatformCallHook(HalveEveryRead, &reads);
  std::string got;
  std::vector<char> buffer(65536);
  std::vector<DWORD> counts;
  for (;;) {
    // The odd starting value shows that ReadFile sets the count itself, also when it is 0.
    DWORD read = 12345;
    ASSERT_TRUE(ReadFile(file, buffer.data(), 65536, &read, nullptr));
    counts.push_back(read);
    got.append(buffer.data(), read);
    if (read == 0) break;
  }
  // The hook holds the address of a local variable, so it has to be removed before the test
  // returns.
  SetPlatformCallHook(nullptr, nullptr);
  CloseHandle(file);
  EXPECT_EQ(counts, (std::vector<DWORD>{65536, 65536, 100, 0}));
  EXPECT_EQ(got, content);
  // Halving down to one byte takes sixteen reads of the system for a chunk.
  EXPECT_GE(reads, 2 * 16) << "the reads were not made short";
}

TEST(Files, DirectoriesAndTheCurrentOne) {
  TempTree tree;
  tree.Write("file", "x");
  // Success is reported as the directory attribute's value, not as TRUE, so callers should test
  // for nonzero.
  EXPECT_EQ(PathIsDirectoryW(ToWide(tree.Root()).c_str()), static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(PathIsDirectoryW(ToWide(tree.At("file")).c_str()), FALSE);
  EXPECT_EQ(PathIsDirectoryW(u""), FALSE);

  fs::path previous = fs::current_path();
  fs::current_path(tree.Root());
  // The expected path is read back from the system, because the tree's own path may run through a
  // symbolic link that the current directory resolves.
  std::u16string expected = ToWide(fs::current_path());
  WCHAR small[4];
  // The two results count differently: a buffer that is too small returns the length with the
  // terminator, a successful call the length without it.
  EXPECT_EQ(GetCurrentDirectoryW(4, small), expected.size() + 1);  // the size it needs
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(PathIsDirectoryW(u"."), static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY));
  // The current directory belongs to the process, so later tests would otherwise start from this
  // tree.
  fs::current_path(previous);
}

TEST(Files, VirtualAllocGivesZeroedMemoryUntilReleased) {
  const int before = PlatformLiveAllocationCount();
  // The size is no multiple of a page; the write to index 3 * 65536 + 4 below checks that the very
  // last byte is usable.
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, 3 * 65536 + 5, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(PlatformLiveAllocationCount(), before + 1);
  for (size_t i = 0; i < 3 * 65536 + 5; ++i) ASSERT_EQ(p[i], 0);
  p[3 * 65536 + 4] = 1;
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  // A second release of the same address fails, and must not lower the count again.
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_EQ(PlatformLiveAllocationCount(), before);
  // A request for 2^62 bytes cannot be met and has to come back as null.
  EXPECT_EQ(VirtualAlloc(nullptr, SIZE_T{1} << 62, MEM_COMMIT, PAGE_READWRITE), nullptr);
}

namespace {
// A nonzero answer makes the allocation fail; other calls get 0 and go ahead.
int FailHeap(PlatformCall call, void*) { return call == CallHeapAlloc; }
}  // namespace

TEST(Files, HeapBlocksAreCountedUntilFreedAndCanBeRefused) {
  const int before = PlatformLiveAllocationCount();
  void* block = HeapAlloc(GetProcessHeap(), 0, 536);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(PlatformLiveAllocationCount(), before + 1);
  EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
  EXPECT_EQ(PlatformLiveAllocationCount(), before);
  SetPlatformCallHook(FailHeap, nullptr);
  EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 536), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  SetPlatformCallHook(nullptr, nullptr);
  // A refused allocation must not be counted as live.
  EXPECT_EQ(PlatformLiveAllocationCount(), before);
}

TEST(Files, OneIdentityForEveryPathOfAFileOrFolder) {
  TempTree tree;
  fs::path file = tree.Write("file", "content");
  fs::create_hard_link(file, tree.At("hard"));
  fs::create_symlink(file, tree.At("soft"));
  tree.Write("other", "content");
  tree.MakeDir("folder");
  fs::create_directory_symlink(tree.At("folder"), tree.At("folder-link"));
  // Returns the volume serial number and both halves of the file index, which together identify a
  // file. The handle is closed before returning, so equal results do not depend on two handles
  // being open at once.
  auto identity = [&](const char* name, DWORD access, DWORD flags) {
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE h =
        CreateFileW(ToWide(tree.At(name)).c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(GetFileInformationByHandle(h, &info)) << name;
    CloseHandle(h);
    return std::vector<DWORD>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  };
  auto of = [&](const char* name) { return identity(name, GENERIC_READ, FILE_ATTRIBUTE_NORMAL); };
  // Win32 opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; access 0 is enough to ask for its
  // identity.
  auto ofFolder = [&](const char* name) { return identity(name, 0, FILE_FLAG_BACKUP_SEMANTICS); };
  EXPECT_EQ(of("hard"), of("file"));
  EXPECT_EQ(of("soft"), of("file"));
  EXPECT_NE(of("other"), of("file"));
  EXPECT_EQ(ofFolder("folder-link"), ofFolder("folder"));
  EXPECT_NE(ofFolder("folder"), ofFolder("."));
  // A folder opens only to be asked about, never to be read.
  EXPECT_EQ(OpenExclusive(tree.At("folder")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
}
