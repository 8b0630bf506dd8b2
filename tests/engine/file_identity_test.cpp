// What makes two files one: the volume's serial and the file's id as the
// system gives them (FILE_ID_INFO: a 64-bit serial and a 128-bit id).
#include "engine/file_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/chunk_walk.h"
#include "engine/content_digest.h"
#include "platform/file_ids.h"
#include "tests/support/temp_tree.h"

namespace {

using Id = std::array<BYTE, 16>;

Id IdOf(uint64_t low, uint64_t high) {
  Id id{};
  for (int i = 0; i < 8; ++i) {
    id[i] = static_cast<BYTE>(low >> (8 * i));
    id[8 + i] = static_cast<BYTE>(high >> (8 * i));
  }
  return id;
}

}  // namespace

// An id of 0 or all ones is no id: never the same as another file's. An NTFS
// id (its upper half 0) on a 32-bit serial is kept exactly; the same id on
// two volumes, or two ids that differ in their upper halves, are two files.
TEST(FoldedFileId, FileIdsOfEveryKindTellFilesApart) {
  FoldedFileId identity{};
  const struct { uint64_t low, high; } unknown[] = {{0, 0}, {~uint64_t{0}, ~uint64_t{0}}, {~uint64_t{0}, 0}};
  for (const auto& u : unknown) {
    SCOPED_TRACE(testing::Message() << std::hex << u.low << " " << u.high);
    Id id = IdOf(u.low, u.high);
    EXPECT_FALSE(IdentityFromFileId(0x1234ABCD, id.data(), identity));
    FileId held{0x1234ABCD, {}};
    std::copy(id.begin(), id.end(), held.Id);
    EXPECT_FALSE(SameFileId(held, held));
  }

  Id ntfs = IdOf(0x0001000000001234u, 0);
  ASSERT_TRUE(IdentityFromFileId(0x1234ABCD, ntfs.data(), identity));
  EXPECT_EQ(identity, (FoldedFileId{0x1234ABCD, 0x00010000, 0x1234}));

  FoldedFileId a{}, b{};
  ASSERT_TRUE(IdentityFromFileId(0x1234ABCD, ntfs.data(), a));
  ASSERT_TRUE(IdentityFromFileId(0x1234ABCE, ntfs.data(), b));
  EXPECT_NE(a, b);
  // Two volumes whose serials differ only in their upper 32 bits (a ReFS pair).
  ASSERT_TRUE(IdentityFromFileId(0x000000011234ABCDu, ntfs.data(), b));
  EXPECT_NE(a, b);
  // ReFS: the upper half tells files apart that the lower half alone does not.
  for (uint64_t high : {uint64_t{1}, uint64_t{2}, uint64_t{0x700000000u}}) {
    SCOPED_TRACE(high);
    Id refs = IdOf(0x1234, high);
    ASSERT_TRUE(IdentityFromFileId(0x1234ABCD, refs.data(), b));
    EXPECT_NE(a, b);
    Id swapped = IdOf(high, 0x1234);
    FoldedFileId c{};
    ASSERT_TRUE(IdentityFromFileId(0x1234ABCD, swapped.data(), c));
    EXPECT_NE(b, c);
  }
  // Read twice, one file is one file.
  ASSERT_TRUE(IdentityFromFileId(0x1234ABCD, ntfs.data(), b));
  EXPECT_EQ(a, b);
  // As the acts hold them: the whole id and the 64-bit serial count.
  FileId first{0x1234ABCD, {}}, second{0x1234ABCD, {}};
  std::copy(ntfs.begin(), ntfs.end(), first.Id);
  std::copy(ntfs.begin(), ntfs.end(), second.Id);
  EXPECT_TRUE(SameFileId(first, second));
  second.Volume = 0x000000011234ABCDu;
  EXPECT_FALSE(SameFileId(first, second));
  second.Volume = first.Volume;
  second.Id[15] = 1;
  EXPECT_FALSE(SameFileId(first, second));
}

// An identity is kept past the file's close only where the system promises it
// stays that file's: a local drive or volume, not a share (with or without
// the long-path prefix, whatever its case) nor a drive the system calls
// remote (a mapped, redirected or shared folder's letter), nor a path it
// could not tell.
TEST(FoldedFileId, OnlyIdentitiesOfLocalDrivesOutliveTheirHandles) {
  struct Case {
    std::u16string path;
    bool remoteDrive, lasts;
  };
  const Case cases[] = {
      {u"\\\\?\\C:\\Photos\\a.jpg", false, true},
      {u"\\\\?\\C:", false, true},
      {u"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\a.jpg", false, true},
      {u"/home/user/a.jpg", false, true},
      {u"\\\\?\\Z:\\a.jpg", true, false},
      {u"\\\\?\\UNC\\server\\share\\a.jpg", false, false},
      {u"\\\\?\\unc\\tsclient\\C\\a.jpg", false, false},
      {u"\\\\server\\share\\a.jpg", false, false},
      {u"\\\\?\\UNCLE\\a.jpg", false, true},
      {u"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.size() << " units, remote drive " << c.remoteDrive);
    std::vector<WCHAR> real(c.path.begin(), c.path.end());
    EXPECT_EQ(IdentityOutlivesHandle(real, c.remoteDrive), c.lasts);
  }
}

// A file's identity is kept past its close only where it stays that file's:
// in a local temporary folder, not on a drive the system calls remote, where
// the file still has one while it is open, and its digest tells no file.
TEST(FoldedFileId, OnlyALocalFilesIdentityOutlivesItsHandle) {
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool lasts;
  };
  TempTree local;
  std::vector<Case> cases = {{"local", local.Write("a.bin", "data"), true}};
#ifdef _WIN32
  const std::filesystem::path network = NetworkDriveRoot();
  std::optional<TempTree> remote;
  if (!network.empty()) {
    remote.emplace(network);
    cases.push_back({"network drive", remote->Write("a.bin", "data"), false});
  }
#endif
  std::vector<BYTE> buffer(ChunkSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WideString path = ToWide(c.path);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FoldedFileId open{}, lasting{};
    EXPECT_TRUE(ReadIdentity(file, open));
    EXPECT_EQ(ReadLastingIdentity(file, lasting), c.lasts);
    EXPECT_EQ(IdentityOutlives(file), c.lasts);
    CloseHandle(file);
    const RunDigest digest = Digest(path.c_str(), false, buffer.data());
    EXPECT_TRUE(digest.Known);
    EXPECT_EQ(digest.FileKnown, c.lasts);
    if (c.lasts) {  // one file, however it was read
      EXPECT_EQ(lasting, open);
      EXPECT_EQ(digest.File, open);
    }
  }
#ifdef _WIN32
  if (network.empty()) GTEST_SKIP() << NoNetworkDrive;
#endif
}
