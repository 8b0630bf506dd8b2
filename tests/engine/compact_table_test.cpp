// The search keeps each candidate as its folder and its name and puts a path
// together only to open a file or fill a row: names of every kind of unit,
// and paths of exactly 259 units, must come out exactly as the walk met them,
// in the rows and in the kept rows, on one thread and on eight.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "engine/candidate_table.h"
#include "engine/scan_job.h"
#include "engine/search_threads.h"
#include "tests/engine/scan_fixture.h"

namespace {

// Through the wide call, so that a name outside the ANSI code page is made
// as given on Windows too.
void WriteWide(const WideString& path, const std::string& content) {
  std::filesystem::create_directories(FromWide(path.c_str()).parent_path());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  EXPECT_EQ(written, content.size());
  CloseHandle(file);
}

// Each group's paths, its members of one size; groups by their rows' id.
typedef std::map<uint32_t, std::set<WideString>> PathGroups;

PathGroups GroupsOfRows(const FileRecord* rows, size_t count) {
  PathGroups groups;
  for (size_t i = 0; i < count; ++i) groups[rows[i].Group].insert(rows[i].Path);
  return groups;
}

}  // namespace

TEST(CompactTable, PathsOfEveryWidthComeOutWholeInRowsAndKeptRows) {
  TempTree tree;
  const WideString root = ToWide(tree.Root());
  const WideString sep = PATH_SEPARATOR;
  ASSERT_LT(root.size() + 40, static_cast<size_t>(MAX_PATH));
  // A folder that leaves a name of 20 units room for a path of exactly 259.
  const WideString deep = root + sep + WideString(MAX_PATH - 1 - root.size() - 1 - 1 - 20, 'd');
  const WideString latin = TEXT("caf\u00e9 \u00dc\u00ff\u00a0");  // every unit fits a byte, none is ASCII
  const WideString wide = TEXT("\u65e5\u672c\u8a9e \u30d5\u30a1\u30a4\u30eb");
  const WideString justPast = TEXT("\u0152uvre \u0101");    // units just past a byte
  const WideString mixed = TEXT("\u00e9\u65e5\U0001F600");  // a unit far past a byte, a pair of surrogates
  // One content, of its own size, for each group.
  const std::vector<std::vector<WideString>> groups = {
      {root + sep + TEXT("plain-1"), root + sep + TEXT("sub") + sep + TEXT("plain-2")},
      {root + sep + latin, root + sep + TEXT("in ") + latin + sep + latin, root + sep + TEXT("x") + latin,
       root + sep + justPast},
      {root + sep + wide + sep + wide, root + sep + wide + TEXT("-2"), root + sep + mixed},
      // 259 units each: a name of bytes only, one of wide units, one mixed.
      {deep + sep + WideString(20, 'n'), deep + sep + WideString(20, 0x3042),
       deep + sep + WideString(9, 0xe9) + WideString(9, 0x65e5) + TEXT("\U0001F600")},
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    for (const WideString& path : groups[g]) WriteWide(path, std::string(g + 1, 'c'));
  }
  ASSERT_EQ(groups[3][0].size(), static_cast<size_t>(MAX_PATH - 1));
  ASSERT_EQ(groups[3][2].size(), static_cast<size_t>(MAX_PATH - 1));
  WriteWide(root + sep + mixed + TEXT(" lone"), "no other of its size");
  std::set<std::set<WideString>> expected;
  for (const std::vector<WideString>& group : groups) expected.insert({group.begin(), group.end()});

  for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
    for (uint32_t threads : {1u, 8u}) {
      SCOPED_TRACE(testing::Message() << "precision " << options.Precision << ", threads " << threads);
      RequestedThreads = threads;
      StoreGroupedRows(true);
      ScanOutcome outcome = RunScan(tree, options);
      StoreGroupedRows(false);
      ASSERT_EQ(outcome.status, StatusCompleted);
      const uint32_t count = ResultCount.load(std::memory_order_acquire);
      PathGroups rows = GroupsOfRows(ResultTable, count);
      std::set<std::set<WideString>> found;
      for (const auto& [id, paths] : rows) found.insert(paths);
      EXPECT_EQ(found, expected);
      // Groups follow each other by size, each size's content one byte longer.
      uint64_t lastSize = 0;
      for (uint32_t i = 0; i < count; ++i) {
        EXPECT_GE(ResultTable[i].Size, lastSize);
        lastSize = ResultTable[i].Size;
        EXPECT_EQ(ResultTable[i].Colour, 0u);
      }
      ASSERT_NE(FileTable, nullptr);
      ASSERT_EQ(GroupedCount, count);
      for (uint32_t i = 0; i < count; ++i) {
        WideString path;
        int length = CandidatePath(FileTable[i], path);
        EXPECT_EQ(path, WideString(ResultTable[i].Path));
        EXPECT_EQ(static_cast<size_t>(length), WideString(ResultTable[i].Path).size());
        EXPECT_EQ(uint64_t{FileTable[i].Size}, ResultTable[i].Size);
        EXPECT_EQ(uint32_t{FileTable[i].Group}, ResultTable[i].Group);
      }
      ReleaseGroupedRows();
    }
  }
  RequestedThreads = 0;
}
