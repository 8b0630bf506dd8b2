#include "engine/content_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>

#include "engine/content_digest.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/walk_order.h"

namespace {

const char* PrecisionName(uint32_t precision) {
  switch (precision) {
    case PrecisionFull:
      return "100%";
    case PrecisionHalf:
      return "50%";
    case PrecisionQuarter:
      return "25%";
  }
  return "?";
}

// True when a search at this precision groups the two files.
bool FoundEqual(TempTree& tree, uint32_t precision) { return RunScan(tree, {1, 1, precision}).rows.size() == 2; }

void WriteDifferingAt(TempTree& tree, uint64_t size, uint64_t at) {
  std::string content(size, 'a');
  for (uint64_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + i % 23);
  tree.Write("first", content);
  content[at] = '#';
  tree.Write("second", content);
}

HANDLE OpenRead(const std::filesystem::path& path) {
  return CreateFileW(ToWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TEST(ContentComparison, FilesUpToOneChunkAreComparedWholeUnderEveryPrecision) {
  for (uint64_t size : {uint64_t{1}, uint64_t{65535}, uint64_t{65536}}) {
    for (uint64_t at : {uint64_t{0}, size / 2, size - 1}) {
      TempTree tree;
      WriteDifferingAt(tree, size, at);
      for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
        SCOPED_TRACE(testing::Message() << size << " bytes differing at " << at << ", " << PrecisionName(precision));
        EXPECT_FALSE(FoundEqual(tree, precision));
      }
    }
  }
}

TEST(ContentComparison, SamplingSkipsTheChunksPrecisionLeavesOut) {
  constexpr uint64_t Chunk = ChunkSize;
  struct Case {
    const char* name;
    uint64_t size;
    uint64_t differingByte;
    bool full, half, quarter;  // found equal at 100 %, 50 %, 25 %
  };
  const Case cases[] = {
      {"identical", 5 * Chunk, 5 * Chunk, true, true, true},
      {"last byte of 65537", Chunk + 1, Chunk, false, true, true},
      {"first byte of the second chunk", 5 * Chunk, Chunk, false, true, true},
      {"middle of the third chunk", 5 * Chunk, 2 * Chunk + 100, false, false, true},
      {"last byte of the fourth chunk", 5 * Chunk, 4 * Chunk - 1, false, true, true},
      {"fifth chunk", 5 * Chunk, 4 * Chunk + 7, false, false, false},
      {"short last chunk", 5 * Chunk + 3, 5 * Chunk + 2, false, true, true},
  };
  for (const Case& c : cases) {
    TempTree tree;
    if (c.differingByte < c.size) {
      WriteDifferingAt(tree, c.size, c.differingByte);
    } else {
      WriteDifferingAt(tree, c.size, 0);
      tree.Write("second", ReadWholeFile(tree.At("first")));
    }
    const bool expected[] = {c.full, c.half, c.quarter};
    const uint32_t precisions[] = {PrecisionFull, PrecisionHalf, PrecisionQuarter};
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << PrecisionName(precisions[p]));
      EXPECT_EQ(FoundEqual(tree, precisions[p]), expected[p]);
    }
  }
}

TEST(ContentComparison, OnlyTheLeaderIsComparedWithTheOthers) {
  // Contents by walk order; X Y X groups records 0 and 2, X Y Y records 1 and 2.
  struct Case {
    const char* contents;  // one letter per file, in walk order
    std::vector<uint32_t> groups;
  };
  const Case cases[] = {{"XYX", {1, 0, 1}}, {"XYY", {0, 2, 2}}, {"XXY", {1, 1, 0}}, {"XYXY", {1, 2, 1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    TempTree tree;
    const size_t n = std::strlen(c.contents);
    for (size_t i = 0; i < n; ++i) tree.Write(Numbered("f", i), "");
    std::vector<std::string> order = NamesInWalkOrder(tree.Root());
    ASSERT_EQ(order.size(), n);
    for (size_t i = 0; i < n; ++i) tree.Write(order[i], std::string(70000, c.contents[i]));

    RunScan(tree);
    // The table after grouping is gone; the rows show the ids by walk position.
    std::map<std::string, uint32_t> idOf;
    for (uint32_t r = 0; r < ResultCount.load(); ++r) {
      idOf[FromWide(ResultTable[r].Path).filename().string()] = ResultTable[r].Group;
    }
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(idOf.count(order[i]) ? idOf[order[i]] : 0u, c.groups[i]) << "record " << i;
    }
  }
}

TEST(ContentComparison, FilesOfDifferentRealLengthAreNeverEqual) {
  // What a record of the low 32 bits of both sizes would have put together.
  TempTree tree;
  tree.WriteSized("ten", 10, 0);
  tree.WriteSized("four-gib-and-ten", (4ull << 30) + 10, 0, true);
  std::vector<BYTE> a(ChunkSize), b(ChunkSize);
  HANDLE small = OpenRead(tree.At("ten"));
  HANDLE large = OpenRead(tree.At("four-gib-and-ten"));
  ASSERT_NE(small, INVALID_HANDLE_VALUE);
  ASSERT_NE(large, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CompareFileChunks(small, large, PrecisionFull, a.data(), b.data()));
  EXPECT_FALSE(CompareFileChunks(large, small, PrecisionFull, a.data(), b.data()));
  CloseHandle(small);
  CloseHandle(large);
}

TEST(ContentComparison, BuffersAreClearedBeforeEveryComparison) {
  // A pair that differs late in its first chunk leaves unequal bytes in the
  // buffers; a short equal pair compared next must still be equal.
  TempTree tree;
  std::string longText(60000, 'z');
  tree.Write("long-a", longText);
  longText[59999] = 'y';
  tree.Write("long-b", longText);
  tree.Write("short-a", "abc");
  tree.Write("short-b", "abc");
  std::vector<BYTE> a(ChunkSize), b(ChunkSize);
  HANDLE la = OpenRead(tree.At("long-a")), lb = OpenRead(tree.At("long-b"));
  HANDLE sa = OpenRead(tree.At("short-a")), sb = OpenRead(tree.At("short-b"));
  EXPECT_FALSE(CompareFileChunks(la, lb, PrecisionFull, a.data(), b.data()));
  EXPECT_TRUE(CompareFileChunks(sa, sb, PrecisionFull, a.data(), b.data()));
  for (HANDLE h : {la, lb, sa, sb}) CloseHandle(h);
}

TEST(ContentComparison, AComparisonSamplesAtThePrecisionItIsGivenWhateverTheSearchIsSetTo) {
  TempTree tree;
  WriteDifferingAt(tree, 3 * ChunkSize, ChunkSize + 5);  // in the second chunk only
  std::vector<BYTE> a(ChunkSize), b(ChunkSize);
  struct Case {
    uint32_t set, given;
    bool equal;
  };
  const Case cases[] = {{PrecisionQuarter, PrecisionFull, false}, {PrecisionFull, PrecisionHalf, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << PrecisionName(c.given) << " while set to " << PrecisionName(c.set));
    ScanOptions = {1, 1, c.set};
    HANDLE first = OpenRead(tree.At("first")), second = OpenRead(tree.At("second"));
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CompareFileChunks(first, second, c.given, a.data(), b.data()) != FALSE, c.equal);
    EXPECT_EQ(ScanOptions.Precision, c.set);
    CloseHandle(first);
    CloseHandle(second);
  }
  ScanOptions = DefaultScanOptions;
}

#ifndef _WIN32
TEST(ContentComparison, AFailedReadOrSeekMakesTheFilesUnequal) {
  TempTree tree;
  tree.Write("a", std::string(3 * ChunkSize, 'k'));
  tree.Write("b", std::string(3 * ChunkSize, 'k'));
  struct Case {
    const char* name;
    PlatformCall call;
    int nth;
    uint32_t precision;
    int count = 1;
  };
  const Case cases[] = {
      {"the leader's first read", CallReadFile, 1, PrecisionFull},
      {"the follower's first read", CallReadFile, 2, PrecisionFull},
      {"a read after equal chunks", CallReadFile, 3, PrecisionFull},
      // Counted as reads of 0 bytes, these two would end the files there as equal.
      {"both reads of the second chunk", CallReadFile, 3, PrecisionFull, 2},
      {"the leader's rewind", CallSetFilePointer, 1, PrecisionHalf},
      {"skipping a chunk of the leader", CallSetFilePointer, 2, PrecisionHalf},
      {"skipping a chunk of the follower", CallSetFilePointer, 3, PrecisionHalf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(FoundEqual(tree, c.precision));
    CallPlan plan{c.call, c.nth, true, false, c.count};
    ScanOutcome outcome;
    {
      InstalledPlan installed(plan);
      outcome = RunScan(tree, {1, 1, c.precision});
    }
    EXPECT_EQ(outcome.status, StatusNoDuplicates);
    EXPECT_TRUE(plan.Reached()) << "the failing call was never made";
  }
}
#endif

namespace {

// Digests a file whole at the set precision; how many bytes it read beside.
RunDigest DigestCounting(const std::filesystem::path& path, std::vector<BYTE>& buffer, uint64_t& bytesRead) {
  uint64_t before = ScanProgress.BytesRead.load();
  RunDigest digest = Digest(ToWide(path).c_str(), true, buffer.data());
  bytesRead = ScanProgress.BytesRead.load() - before;
  return digest;
}

}  // namespace

// The digest and the comparison walk one file's chunks alike: a byte that
// differs changes the digest exactly where it makes the comparison fail, and
// both read the same bytes, at every precision and at sizes around chunk
// boundaries.
TEST(ContentComparison, TheDigestReadsTheChunksTheComparisonCompares) {
  constexpr uint64_t Chunk = ChunkSize;
  // Empty, one byte, and one byte short of, at and past 1 to 5 and 8 chunks.
  std::vector<uint64_t> sizes = {0, 1};
  for (uint64_t chunks : {1, 2, 3, 4, 5, 8}) {
    for (uint64_t end : {chunks * Chunk - 1, chunks * Chunk, chunks * Chunk + 1}) sizes.push_back(end);
  }
  std::vector<BYTE> a(ChunkSize), b(ChunkSize);
  AbortFlag.store(0);
  for (uint64_t size : sizes) {
    TempTree tree;
    WriteDifferingAt(tree, size, 0);
    const std::string original = ReadWholeFile(tree.At("first"));
    // No difference, then the first and the last byte of every chunk.
    std::vector<uint64_t> positions = {size};
    for (uint64_t start = 0; start < size; start += Chunk) {
      positions.push_back(start);
      positions.push_back(std::min(start + Chunk, size) - 1);
    }
    for (uint64_t at : positions) {
      std::string changed = original;
      if (at < size) changed[at] = static_cast<char>(changed[at] ^ 0x40);
      tree.Write("second", changed);
      for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, differing at " << at << ", " << PrecisionName(precision));
        ScanOptions = {1, 1, precision};
        uint64_t firstRead = 0, secondRead = 0;
        RunDigest first = DigestCounting(tree.At("first"), a, firstRead);
        RunDigest second = DigestCounting(tree.At("second"), a, secondRead);
        ASSERT_TRUE(first.Known && second.Known);
        EXPECT_TRUE(first.Whole);

        HANDLE leader = OpenRead(tree.At("first")), follower = OpenRead(tree.At("second"));
        ASSERT_NE(leader, INVALID_HANDLE_VALUE);
        ASSERT_NE(follower, INVALID_HANDLE_VALUE);
        uint64_t before = ScanProgress.BytesRead.load();
        const bool equal = CompareFileChunks(leader, follower, precision, a.data(), b.data()) != FALSE;
        const uint64_t comparedRead = ScanProgress.BytesRead.load() - before;
        CloseHandle(leader);
        CloseHandle(follower);

        // Chunk c is compared when c is a multiple of the precision.
        const bool compared = at < size && (at / Chunk) % precision == 0;
        EXPECT_EQ(equal, !compared);
        EXPECT_EQ(first.Value == second.Value, equal);
        EXPECT_EQ(firstRead, secondRead);
        // An equal pair is read to its end, both files, as the digest reads one.
        if (equal) {
          EXPECT_EQ(comparedRead, firstRead + secondRead);
        }
      }
    }
  }
  ScanOptions = DefaultScanOptions;
}

#ifndef _WIN32
namespace {
// Every second read of the system takes half: one file of a pair comes short
// where the other does not.
int HalveEverySecondRead(PlatformCall call, void* reads) {
  if (call != CallReadPart) return 0;
  return static_cast<std::atomic<int>*>(reads)->fetch_add(1) % 2 == 0;
}
}  // namespace

// Network and FUSE file systems, and signals, may return less than asked
// before a file ends: reads made to come back with half of what they asked
// still find the same groups, the digests' long runs among them.
TEST(ContentComparison, ShortReadsStillGroupEqualFilesAtEveryPrecision) {
  TempTree tree;
  for (uint64_t size : {uint64_t{1}, uint64_t{ChunkSize} - 1, uint64_t{ChunkSize} + 1, 3 * uint64_t{ChunkSize} + 5}) {
    tree.WriteSized("pair-" + std::to_string(size) + "-a", size, 'p');
    tree.WriteSized("pair-" + std::to_string(size) + "-b", size, 'p');
  }
  for (int i = 0; i < 6; ++i) tree.WriteSized("run/" + std::to_string(i), 200000, i < 4 ? 'r' : 's');
  tree.WriteSized("run/odd", 200000, 'o');
  for (uint32_t precision : {PrecisionFull, PrecisionHalf, PrecisionQuarter}) {
    SCOPED_TRACE(PrecisionName(precision));
    ScanOutcome whole = RunScan(tree, {1, 1, precision});
    ASSERT_EQ(whole.status, StatusCompleted);
    ASSERT_EQ(whole.rows.size(), 14u);
    std::atomic<int> reads{0};
    ScanOutcome halved;
    SetPlatformCallHook(HalveEverySecondRead, &reads);
    halved = RunScan(tree, {1, 1, precision});
    SetPlatformCallHook(nullptr, nullptr);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(halved.status, StatusCompleted);
    EXPECT_EQ(halved.rows, whole.rows);
  }
}
#endif

// The window's bar fills by settled files of those in runs of one size: each
// file of a run counts once, whether it joins a group, leads one or stays
// alone, in short runs and in the long runs that digests sort out.
TEST(ContentComparison, EveryFileOfARunIsCountedSettledOnce) {
  TempTree tree;
  tree.Write("alone", "1234567");  // no other file of its size
  tree.Write("short/a", "aaa");
  tree.Write("short/b", "aaa");
  tree.Write("short/c", "bbb");
  for (int i = 0; i < 9; ++i)
    tree.Write("long/" + std::to_string(i), std::string(1, static_cast<char>('a' + i % 4)) + "xxxx");
  for (uint32_t precision : {PrecisionFull, PrecisionQuarter}) {
    SCOPED_TRACE(PrecisionName(precision));
    ScanOutcome outcome = RunScan(tree, {1, 1, precision});
    EXPECT_EQ(outcome.status, StatusCompleted);
    EXPECT_EQ(ScanProgress.FilesToCompare.load(), 12u);
    EXPECT_EQ(ScanProgress.FilesCompared.load(), 12u);
  }
}
