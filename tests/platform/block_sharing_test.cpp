// The arithmetic of sharing blocks, which both systems' clones rest on: the
// pieces Windows is asked to share, and how much of two maps of blocks is one; and,
// under Wine, a clone on a volume that shares no blocks.
#include "platform/block_sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/held_files.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr uint64_t GiB = uint64_t{1} << 30;

std::string Describe(const std::vector<ShareRange>& ranges) {
  std::string text;
  for (const ShareRange& range : ranges) {
    text += "(" + std::to_string(range.Offset) + ", " + std::to_string(range.Length) + ") ";
  }
  return text;
}

std::vector<ShareRange> RangesOf(uint64_t size, uint32_t cluster) {
  std::vector<ShareRange> ranges;
  ShareRange range;
  for (uint64_t from = 0; NextShareRange(size, cluster, from, range) && ranges.size() < 100;) {
    ranges.push_back(range);
    from = range.Offset + range.Length;
  }
  return ranges;
}

}  // namespace

// Whole clusters, each call under 4 GiB, one after another from the start;
// the last rounded up to the cluster that holds the file's last byte.
TEST(BlockSharing, PiecesAreWholeClustersUnder4GiBToTheClusterOfTheEnd) {
  struct Case {
    uint64_t size;
    uint32_t cluster;
    std::vector<ShareRange> ranges;
  } cases[] = {
      {0, 4096, {}},
      {1, 4096, {{0, 4096}}},
      {4096, 4096, {{0, 4096}}},
      {4097, 4096, {{0, 8192}}},
      {100000, 65536, {{0, 131072}}},
      {4 * GiB - 4096, 4096, {{0, 4 * GiB - 4096}}},
      {4 * GiB, 4096, {{0, 4 * GiB - 4096}, {4 * GiB - 4096, 4096}}},
      {4 * GiB, 65536, {{0, 4 * GiB - 65536}, {4 * GiB - 65536, 65536}}},
      {10 * GiB + 5, 4096, {{0, 4 * GiB - 4096}, {4 * GiB - 4096, 4 * GiB - 4096}, {8 * GiB - 8192, 2 * GiB + 12288}}},
      {12345, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, clusters of " + std::to_string(c.cluster));
    std::vector<ShareRange> ranges = RangesOf(c.size, c.cluster);
    ASSERT_EQ(ranges.size(), c.ranges.size()) << Describe(ranges);
    for (size_t i = 0; i < ranges.size(); ++i) {
      EXPECT_EQ(ranges[i].Offset, c.ranges[i].Offset) << i;
      EXPECT_EQ(ranges[i].Length, c.ranges[i].Length) << i;
    }
  }
}

// The same rules over many sizes and cluster sizes, and past 4 GiB.
TEST(BlockSharing, EveryPieceKeepsTheRules) {
  const uint32_t clusters[] = {512, 4096, 65536, 2097152};
  const uint64_t sizes[] = {1, 511, 512, 513, 65535, 65536, 65537, 4 * GiB - 1, 4 * GiB + 1, 9 * GiB + 777, 40 * GiB};
  for (uint32_t cluster : clusters) {
    for (uint64_t size : sizes) {
      SCOPED_TRACE(std::to_string(size) + " bytes, clusters of " + std::to_string(cluster));
      std::vector<ShareRange> ranges = RangesOf(size, cluster);
      ASSERT_FALSE(ranges.empty());
      uint64_t next = 0;
      for (const ShareRange& range : ranges) {
        EXPECT_EQ(range.Offset, next);
        EXPECT_EQ(range.Offset % cluster, 0u);
        EXPECT_EQ(range.Length % cluster, 0u);
        EXPECT_GT(range.Length, 0u);
        EXPECT_LT(range.Length, 4 * GiB);
        next = range.Offset + range.Length;
      }
      // The end of the last piece is the end of the file's last cluster.
      EXPECT_GE(next, size);
      EXPECT_LT(next - size, cluster);
      EXPECT_EQ(next % cluster, 0u);
    }
  }
}

// The bytes of the copy that lie in the kept file's very blocks at the same
// offsets, however each file system splits its records; the copy's data
// bytes are those in blocks, holes left out, both cut at the end.
TEST(BlockSharing, SharedBytesAreThoseAtTheSamePlaceAtTheSameOffset) {
  struct Case {
    const char* what;
    std::vector<FileExtent> kept;
    std::vector<FileExtent> copy;
    uint64_t size;
    uint64_t shared;
    uint64_t data;
  } cases[] = {
      {"one extent, the same", {{0, 8192, 4096}}, {{0, 8192, 4096}}, 4096, 4096, 4096},
      {"no blocks at all", {}, {}, 4096, 0, 0},
      {"an empty file", {}, {}, 0, 0, 0},
      {"elsewhere on the volume", {{0, 8192, 4096}}, {{0, 12288, 4096}}, 4096, 0, 4096},
      {"one split in two that go on", {{0, 8192, 8192}}, {{0, 8192, 4096}, {4096, 12288, 4096}}, 8192, 8192, 8192},
      {"split where the volume does not go on",
       {{0, 8192, 4096}, {4096, 40960, 4096}},
       {{0, 8192, 8192}},
       8192,
       4096,
       8192},
      {"a hole in the copy only", {{0, 8192, 8192}}, {{0, 8192, 4096}}, 8192, 4096, 4096},
      {"a hole in the kept file only", {{4096, 12288, 4096}}, {{0, 8192, 8192}}, 8192, 4096, 8192},
      {"holes alike",
       {{0, 8192, 4096}, {12288, 20480, 4096}},
       {{0, 8192, 4096}, {12288, 20480, 4096}},
       16384,
       8192,
       8192},
      {"blocks past the end are not counted",
       {{0, 8192, 4096}, {4096, 90000, 4096}},
       {{0, 8192, 8192}},
       4096,
       4096,
       4096},
      {"the last block runs past the end in both", {{0, 8192, 8192}}, {{0, 8192, 8192}}, 5000, 5000, 5000},
      {"an empty extent is passed over", {{0, 8192, 4096}}, {{0, 8192, 0}, {0, 8192, 4096}}, 4096, 4096, 4096},
      {"a differing extent after equal ones",
       {{0, 8192, 4096}, {8192, 30000, 4096}},
       {{0, 8192, 4096}, {8192, 30001, 4096}},
       12288,
       4096,
       8192},
      {"the second half of one of the kept file's extents", {{0, 8192, 8192}}, {{4096, 12288, 4096}}, 8192, 4096, 4096},
      // Two parts of one compressed extent are given the extent's start.
      {"the same start at another offset", {{0, 8192, 4096}}, {{4096, 8192, 4096}}, 8192, 0, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SharedBytes(c.kept.data(), c.kept.size(), c.copy.data(), c.copy.size(), c.size), c.shared);
    EXPECT_EQ(DataBytes(c.copy.data(), c.copy.size(), c.size), c.data);
  }
}

#ifdef _WIN32
// Wine's volumes, like NTFS and FAT, share no blocks: the clone says so, and
// the copy keeps its bytes, its file and its write time.
TEST(BlockSharing, ACloneOnAVolumeThatSharesNoBlocksChangesNothing) {
  bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  TempTree tree;
  std::string content(200000, 'c');
  std::filesystem::path keptPath = tree.Write("a/kept", content);
  std::filesystem::path copyPath = tree.Write("b/copy", content);
  std::filesystem::last_write_time(copyPath, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  auto written = std::filesystem::last_write_time(copyPath);
  HeldFile kept, copy;
  ASSERT_TRUE(OpenHeldFile(ToWide(keptPath).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_DELETE, kept))
      << "error " << GetLastError();
  ASSERT_TRUE(OpenHeldFile(ToWide(copyPath).c_str(), CloneCopyAccess, 0, copy)) << "error " << GetLastError();
  if (!underWine && VolumeCanShareBlocks(copy)) {
    CloseHeldFile(copy);
    CloseHeldFile(kept);
    GTEST_SKIP() << "the temporary folder's volume shares blocks (ReFS)";
  }
  HeldFileState before{};
  ASSERT_TRUE(ReadHeldFileState(copy, before));
  EXPECT_FALSE(VolumeCanShareBlocks(copy));
  EXPECT_FALSE(VolumeCanShareBlocks(kept));
  EXPECT_FALSE(HeldFilesShareAllExtents(kept, copy));
  EXPECT_EQ(CloneHeldFileFrom(kept, copy, content.size()), CloneNotSupported);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  HeldFileState after{};
  ASSERT_TRUE(ReadHeldFileState(copy, after));
  EXPECT_EQ(after.WriteTime, before.WriteTime);
  EXPECT_EQ(after.ChangeTime, before.ChangeTime);
  CloseHeldFile(copy);
  CloseHeldFile(kept);
  EXPECT_EQ(ReadWholeFile(copyPath), content);
  EXPECT_EQ(std::filesystem::last_write_time(copyPath), written);
}
#endif
