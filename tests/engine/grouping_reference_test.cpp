// The grouping against a plain implementation of the leader rule, on trees
// rich in files of one size: the same records must come out in the same groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <set>
#include <vector>

#include "engine/content_compare.h"
#include "engine/content_digest.h"
#include "engine/file_identity.h"
#include "engine/candidate_table.h"
#include "engine/folder_walk.h"
#include "engine/scan_job.h"
#include "engine/search_threads.h"
#include "engine/stable_sort.h"
#include "tests/engine/scan_fixture.h"
#include "tests/support/temp_tree.h"

namespace {

HANDLE OpenExclusive(LPCWSTR path) {
  return CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

WideString PathOf(const FileEntry& entry) {
  WideString path;
  CandidatePath(entry, path);
  return path;
}

// Each leader against every later record of its size, one by one; a file
// already in a group under another path neither leads nor joins.
std::vector<uint32_t> LeaderRule(std::vector<FileEntry> table) {
  std::vector<BYTE> a(ChunkSize), b(ChunkSize);
  std::set<FoldedFileId> grouped;
  auto open = [&grouped](const FileEntry& record, FoldedFileId& identity) {
    HANDLE file = OpenExclusive(PathOf(record).c_str());
    if (file != INVALID_HANDLE_VALUE && (!ReadIdentity(file, identity) || grouped.count(identity) != 0)) {
      CloseHandle(file);
      return INVALID_HANDLE_VALUE;
    }
    return file;
  };
  const size_t n = table.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    if (table[i].Group != 0) continue;
    FoldedFileId leaderFile;
    HANDLE leader = open(table[i], leaderFile);
    if (leader == INVALID_HANDLE_VALUE) continue;
    for (size_t j = i + 1; j < n; ++j) {
      if (table[j].Group != 0) continue;
      if (table[j].Size != table[i].Size) break;
      FoldedFileId followerFile;
      HANDLE follower = open(table[j], followerFile);
      if (follower == INVALID_HANDLE_VALUE) continue;
      if (CompareFileChunks(leader, follower, ScanOptions.Precision, a.data(), b.data())) {
        table[i].Group = table[j].Group = static_cast<uint32_t>(i) + 1;
        grouped.insert(leaderFile);
        grouped.insert(followerFile);
      }
      CloseHandle(follower);
    }
    CloseHandle(leader);
  }
  std::vector<uint32_t> groups;
  for (const FileEntry& r : table) groups.push_back(r.Group);
  return groups;
}

// A plain walk, enumerating every folder it enters again: depth first, each
// folder at most once. The folders the search folder holds without a link on
// the way are walked where they lie; one behind a reparse point, or below
// such a folder, is entered only when it is none of those and none entered
// that way before. A link to a file that lies in the search folder is no
// record: the file is one where it lies. Its records are what the fill must
// store.
struct ReferenceWalk {
  std::filesystem::path root;  // the search folder's real path
  std::set<FoldedFileId> ownTree;
  std::set<FoldedFileId> beyondLinks;
  std::vector<std::pair<WideString, uint64_t>> records;

  template <typename Visit>
  static void List(const WideString& prefix, Visit visit) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((prefix + PATH_SEPARATOR TEXT("*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      visit(entry);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }

  static bool IsFolder(const WIN32_FIND_DATAW& entry, const WideString& path) {
    WideString name = entry.cFileName;
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != TEXT(".") && name != TEXT("..") &&
           path.size() + 2 < MAX_PATH;
  }

  void OwnTree(const WideString& folder) {
    FoldedFileId here;
    if (ReadFolderIdentity(folder.c_str(), here)) ownTree.insert(here);
    List(folder, [&](const WIN32_FIND_DATAW& entry) {
      WideString path = folder + PATH_SEPARATOR + entry.cFileName;
      if (IsFolder(entry, path) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) OwnTree(path);
    });
  }

  bool LinkIntoSearch(const WIN32_FIND_DATAW& entry, const WideString& path) const {
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(FromWide(path.c_str()), error);
    if (error) return false;
    auto [end, rest] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
    return end == root.end() && rest != target.end();
  }

  void Search(const WideString& folder) {
    root = std::filesystem::canonical(FromWide(folder.c_str()));
    OwnTree(folder);
    Folder(folder, false);
  }

  void Folder(const WideString& prefix, bool beyondLink) {
    List(prefix, [&](const WIN32_FIND_DATAW& entry) { Entry(prefix, entry, beyondLink); });
  }

  void Entry(const WideString& prefix, const WIN32_FIND_DATAW& entry, bool beyondLink) {
    WideString path = prefix + PATH_SEPARATOR + entry.cFileName;
    uint64_t size = (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
    if (!(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
      if (path.size() < MAX_PATH && !LinkIntoSearch(entry, path)) records.push_back({path, size});
      return;
    }
    if (!IsFolder(entry, path)) return;
    bool link = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link || beyondLink) {
      FoldedFileId identity;
      if (ReadFolderIdentity(path.c_str(), identity)) {
        if (ownTree.count(identity) != 0 || !beyondLinks.insert(identity).second) return;
      } else if (link) {
        return;
      }
    }
    Folder(path, link || beyondLink);
  }
};

// The size-ordered table a search would group, checked against the plain
// walk's records in a stable order by size. Its entries point into what the
// walk kept, which lasts until the next walk.
std::vector<FileEntry> CollectTable(const TempTree& tree) {
  WideString pattern = ToWide(tree.Root()) + PATH_SEPARATOR TEXT("*");
  FileCount = StoredCount = 0;
  EXPECT_TRUE(CountFiles(pattern.c_str()));
  std::vector<FileEntry> table(static_cast<size_t>(FileCount));
  FileTable = table.data();
  CollectFiles();
  table.resize(static_cast<size_t>(StoredCount));
  ReferenceWalk reference;
  reference.Search(ToWide(tree.Root()));
  std::stable_sort(reference.records.begin(), reference.records.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<std::pair<WideString, uint64_t>> stored;
  for (const FileEntry& r : table) stored.push_back({PathOf(r), uint64_t{r.Size}});  // packed: no reference to it
  EXPECT_EQ(stored.size(), reference.records.size());
  EXPECT_TRUE(stored == reference.records) << "the fill stored other records, or in another order, than a plain walk";
  FileTable = nullptr;
  return table;
}

std::vector<uint32_t> Grouped(std::vector<FileEntry> table) {
  FileTable = table.data();
  StoredCount = static_cast<int32_t>(table.size());
  GroupByContent();
  FileTable = nullptr;
  std::vector<uint32_t> groups;
  for (const FileEntry& r : table) groups.push_back(r.Group);
  return groups;
}

// Files of a few sizes, each a variant of one base text: equal, or changed in
// the first, second, third or fifth chunk, or at the very end; some hard
// links to others, some held open so that nobody else may open them, and
// sometimes a folder link. Mostly grouped, most files are unchanged copies.
void LayTree(TempTree& tree, std::mt19937& random, std::vector<HANDLE>& held, bool mostlyGrouped) {
  const uint64_t sizes[] = {0, 1, 4096, 65536, 65537, 5 * 65536 + 17};
  const int files = 30 + static_cast<int>(random() % 40);
  std::vector<std::filesystem::path> made;
  for (int f = 0; f < files; ++f) {
    uint64_t size = sizes[random() % 6];
    std::string content(size, 'b');
    for (uint64_t i = 0; i < size; ++i) content[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    const uint64_t changes[] = {0, 65536, 2 * 65536 + 5, 4 * 65536 + 1, size ? size - 1 : 0};
    int variant = static_cast<int>(random() % 8);  // 0 to 2: unchanged, so duplicates are common
    if (mostlyGrouped && variant >= 3 && random() % 4 != 0) variant = 0;
    if (variant >= 3 && size > 0) {
      uint64_t at = changes[variant - 3];
      if (at < size) content[at] = static_cast<char>('A' + random() % 3);
    }
    std::string name = Numbered("d", random() % 4) + Numbered("/f", f);
    if (!made.empty() && random() % 10 == 0) {
      std::filesystem::create_directories(tree.At(name).parent_path());
      std::filesystem::create_hard_link(made[random() % made.size()], tree.At(name));
      continue;
    }
    made.push_back(tree.Write(name, content));
    if (random() % 12 == 0) held.push_back(OpenExclusive(ToWide(made.back()).c_str()));
  }
  // A second way into one folder: its files are met under two paths each.
  if (random() % 2 == 0) tree.LinkFolder(Numbered("d", random() % 4) + "/again", "../d0");
  // More ways in: links to other folders, up the path and to a folder itself,
  // some of them several to one folder.
  const int links = static_cast<int>(random() % 6);
  for (int l = 0; l < links; ++l) {
    std::string from = Numbered("d", random() % 4);
    if (!std::filesystem::exists(tree.At(from))) continue;
    const char* targets[] = {"..", ".", "../d1", "../d2", "../d3"};
    std::string target = targets[random() % 5];
    if (target.size() > 2 && !std::filesystem::exists(tree.At(target.substr(3)))) continue;
    std::string name = from + Numbered("/link", l);
    if (std::filesystem::exists(tree.At(name))) continue;
    tree.LinkFolder(name, target);
  }
}

// By size alone: every run of two or more records of one size is a group.
std::vector<uint32_t> SizeRule(const std::vector<FileEntry>& table) {
  std::vector<uint32_t> groups(table.size(), 0);
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    if (groups[i] != 0) continue;
    for (size_t j = i + 1; j < table.size() && table[j].Size == table[i].Size; ++j)
      groups[i] = groups[j] = static_cast<uint32_t>(i) + 1;
  }
  return groups;
}

// The rows a whole search must give for those groups: the grouped records in
// group order, each group's members in table order, its leader first.
std::vector<Row> ExpectedRows(const TempTree& tree, const std::vector<FileEntry>& table,
                              const std::vector<uint32_t>& groups) {
  const std::string root = tree.Root().generic_string() + "/";
  std::vector<Row> rows;
  for (size_t i = 0; i < table.size(); ++i) {
    if (groups[i] == 0) continue;
    std::string path = FromWide(PathOf(table[i]).c_str()).generic_string();
    rows.push_back({path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path, groups[i]});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.group < b.group; });
  return rows;
}

// On the tree a seed lays, the grouping and the leader rule agree at each
// precision, and so do the rows of a whole search, exactly and in order, by
// size alone too, and so do the rows it keeps for a list of every group.
void ExpectLeaderRuleOnTree(uint32_t seed, std::initializer_list<uint32_t> precisions, bool mostlyGrouped = false) {
  std::mt19937 random(seed);
  TempTree tree;
  std::vector<HANDLE> held;
  LayTree(tree, random, held, mostlyGrouped);
  std::vector<FileEntry> table = CollectTable(tree);
  std::vector<std::pair<uint32_t, std::vector<Row>>> searches = {
      {PrecisionSizeOnly, ExpectedRows(tree, table, SizeRule(table))}};
  for (uint32_t precision : precisions) {
    ScanOptions = {1, 1, precision};
    AbortFlag.store(0);
    const std::vector<uint32_t> expected = LeaderRule(table);
    for (uint32_t threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", precision " << precision << ", threads " << threads);
      SearchThreads = threads;
      EXPECT_EQ(Grouped(table), expected);
    }
    SearchThreads = 1;
    searches.push_back({precision, ExpectedRows(tree, table, expected)});
  }
  // A search walks anew, and lets go of what the table's entries point to.
  for (const auto& [precision, rows] : searches) {
    for (uint32_t threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", whole search, precision " << precision << ", threads "
                                      << threads);
      RequestedThreads = threads;
      KeptRows kept = RunScanKeepingRows(tree, {1, 1, precision});
      EXPECT_EQ(kept.outcome.status, rows.empty() ? StatusNoDuplicates : StatusCompleted);
      EXPECT_EQ(kept.outcome.rows, rows);
      EXPECT_EQ(kept.kept, rows);
    }
  }
  RequestedThreads = 0;
  for (HANDLE h : held) CloseHandle(h);
}

}  // namespace

TEST(GroupingReference, SameGroupsAsTheLeaderRuleOnGeneratedTrees) {
  for (uint32_t seed = 1; seed <= 12; ++seed)
    ExpectLeaderRuleOnTree(seed, {PrecisionFull, PrecisionHalf, PrecisionQuarter});
}

TEST(GroupingReference, SameGroupsAsTheLeaderRuleOnMostlyGroupedTrees) {
  for (uint32_t seed = 20; seed <= 25; ++seed)
    ExpectLeaderRuleOnTree(seed, {PrecisionFull, PrecisionHalf, PrecisionQuarter}, true);
}

TEST(GroupingReference, DigestsThatAllCollideStillGiveTheRightGroups) {
  ForceDigestCollisions(true);
  for (uint32_t seed = 100; seed <= 104; ++seed) ExpectLeaderRuleOnTree(seed, {PrecisionFull});
  ForceDigestCollisions(false);
}

TEST(GroupingReference, ManyDifferentFilesOfOneSizeAndOneDuplicatePair) {
  TempTree tree;
  for (int i = 0; i < 300; ++i) tree.Write(Numbered("f", i), Numbered("file number ", 1000 + i));
  tree.Write("copy", "file number 1123");
  std::vector<FileEntry> table = CollectTable(tree);
  ScanOptions = DefaultScanOptions;
  std::vector<uint32_t> groups = Grouped(table);
  EXPECT_EQ(groups, LeaderRule(table));
  EXPECT_EQ(std::count_if(groups.begin(), groups.end(), [](uint32_t g) { return g != 0; }), 2);
}

#ifndef _WIN32
// The groups of a table where the file system gives no file ids.
std::vector<uint32_t> GroupedWithoutIds(const std::vector<FileEntry>& table) {
  CallPlan noIds{CallFileIndex, 1, true, false, 1 << 30};
  InstalledPlan installed(noIds);
  return Grouped(table);
}

// Forty links to one file, its copy and other files of its size: on every
// thread count the copy joins the first path, and no path of the file joins
// another path of itself; so too where the file system gives no ids, in
// either order of the paths.
TEST(GroupingReference, ManyPathsOfOneFileInALongRun) {
  TempTree tree;
  std::filesystem::path file = tree.Write("file", std::string(3000, 'f'));
  // Hard links: a link to a file is not listed beside the file.
  for (int i = 0; i < 40; ++i) std::filesystem::create_hard_link(file, tree.At(Numbered("link", i)));
  tree.Write("copy", std::string(3000, 'f'));
  for (int i = 0; i < 5; ++i) tree.Write(Numbered("other", i), std::string(2999, 'o') + static_cast<char>('0' + i));
  std::vector<FileEntry> table = CollectTable(tree);
  ScanOptions = DefaultScanOptions;
  for (bool reversed : {false, true}) {
    if (reversed) std::reverse(table.begin(), table.end());
    const std::vector<uint32_t> expected = LeaderRule(table);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](uint32_t g) { return g != 0; }), 2);
    for (uint32_t threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(testing::Message() << "reversed " << reversed << ", threads " << threads);
      SearchThreads = threads;
      EXPECT_EQ(Grouped(table), expected);
      EXPECT_EQ(GroupedWithoutIds(table), expected);
    }
  }
  SearchThreads = 1;
}

// A copy, a file, a hard link of the file and a second copy, compared pair by
// pair, in every order: where the file system gives no ids, every file still
// takes part and the file joins its group under one path only, though the
// copies show its times.
TEST(GroupingReference, FilesWithoutIdsStillGroupAndNoneJoinsTwice) {
  TempTree tree;
  std::filesystem::path file = tree.Write("a", "the same bytes");
  std::filesystem::create_hard_link(file, tree.At("a-link"));
  // Copies that show the file's times too, as a copy that keeps them does.
  for (const char* name : {"b", "c"}) {
    std::filesystem::path copy = tree.Write(name, "the same bytes");
    std::filesystem::last_write_time(copy, std::filesystem::last_write_time(file));
  }
  std::vector<FileEntry> table = CollectTable(tree);
  ASSERT_EQ(table.size(), 4u);
  ScanOptions = DefaultScanOptions;
  std::sort(table.begin(), table.end(), [](const FileEntry& x, const FileEntry& y) { return PathOf(x) < PathOf(y); });
  do {
    SCOPED_TRACE(testing::Message() << FromWide(PathOf(table[0]).c_str()).filename() << " first, then "
                                    << FromWide(PathOf(table[1]).c_str()).filename());
    const std::vector<uint32_t> expected = LeaderRule(table);
    EXPECT_EQ(std::count_if(expected.begin(), expected.end(), [](uint32_t g) { return g != 0; }), 3);
    EXPECT_EQ(GroupedWithoutIds(table), expected);
  } while (std::next_permutation(table.begin(), table.end(),
                                 [](const FileEntry& x, const FileEntry& y) { return PathOf(x) < PathOf(y); }));
}

TEST(GroupingReference, AFileWhoseDigestCouldNotBeTakenIsStillCompared) {
  // Seven equal files: the first opens of the grouping take their digests, so
  // failing one of them leaves that file's digest unknown, never ruled out.
  TempTree tree;
  for (int i = 0; i < 7; ++i) tree.Write(Numbered("f", i), std::string(1000, 'e'));
  tree.Write("other", std::string(1000, 'o'));
  std::vector<FileEntry> table = CollectTable(tree);
  ScanOptions = DefaultScanOptions;
  for (int nth : {1, 4, 8}) {
    SCOPED_TRACE(nth);
    CallPlan plan{CallCreateFile, nth, true, false};
    std::vector<uint32_t> groups;
    {
      InstalledPlan installed(plan);
      groups = Grouped(table);
    }
    EXPECT_TRUE(plan.Reached());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), groups[0] == 0 ? groups[1] : groups[0]), 7);
    EXPECT_EQ(groups, LeaderRule(table));
  }
}
#endif
