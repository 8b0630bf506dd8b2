/*
 * Hands a search its settings through the engine's globals, runs it on a worker thread, and copies
 * the result globals into values a test can compare. Because that state is shared, searches have
 * to run one after another, and results are read only once the worker is joined. Paths come back
 * relative to the tree, so expectations don't depend on where it lies.
 */
#include "tests/engine/scan_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <mutex>
#include <thread>

#include "engine/candidate_table.h"

namespace {

std::string RelativeTo(const TempTree& tree, const WCHAR* path) {
  std::string full = FromWide(path).generic_string();
  std::string root = tree.Root().generic_string();
  // A path outside the tree is returned whole, so it stands out in a failed comparison.
  if (full.compare(0, root.size(), root) != 0) return full;
  std::string rest = full.substr(root.size());
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  return rest;
}

ScanOutcome Outcome(const TempTree& tree) {
  ScanOutcome outcome{ScanStatus, {}};
  uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    outcome.rows.push_back({RelativeTo(tree, ResultTable[i].Path), ResultTable[i].Group});
  }
  return outcome;
}

}  // namespace

ScanOutcome RunScan(const TempTree& tree, ScanSettings options, const WideString& folder) {
  EXPECT_LT(folder.size(), static_cast<size_t>(MAX_PATH));
  ScanOptions = options;
  ScanScope.Exclusions.clear();
  std::copy(folder.begin(), folder.end(), FolderPath);
  // The copy brings no terminator, and ScanJob gets only a pointer.
  FolderPath[folder.size()] = 0;
  AbortFlag.store(0);
  std::thread worker([] { ScanJob(FolderPath); });
  worker.join();
  return Outcome(tree);
}

WideString FolderArgument(const TempTree& tree, const std::string& relative) {
  WideString folder = ToWide(tree.Root());
  if (!relative.empty()) folder += PATH_SEPARATOR;
  // Each byte becomes one unit, so relative has to be ASCII.
  for (char c : relative) folder += c == '/' ? PATH_SEPARATOR[0] : static_cast<WCHAR>(c);
  return folder;
}

ScanOutcome RunScanOf(const TempTree& tree, ScanSettings options, const std::vector<std::string>& folders,
                      const std::vector<std::string>& exclusions) {
  ScanOptions = options;
  ScanScope.Folders.clear();
  for (const std::string& folder : folders) ScanScope.Folders.push_back(FolderArgument(tree, folder));
  ScanScope.Exclusions.clear();
  for (const std::string& pattern : exclusions)
    ScanScope.Exclusions.push_back(WideString(pattern.begin(), pattern.end()));
  AbortFlag.store(0);
  std::thread worker([] { ScanFoldersJob(nullptr); });
  worker.join();
  // Patterns left here would also filter later searches that share ScanScope.
  ScanScope.Exclusions.clear();
  return Outcome(tree);
}

ScanOutcome RunScan(const TempTree& tree, ScanSettings options) { return RunScan(tree, options, ToWide(tree.Root())); }

KeptRows RunScanKeepingRows(const TempTree& tree, ScanSettings options) {
  StoreGroupedRows(true);
  // Braced initializers run left to right, so FileTable is tested after the search has ended.
  KeptRows kept{RunScan(tree, options), FileTable != nullptr, {}};
  StoreGroupedRows(false);
  if (FileTable != nullptr) {
    WideString path;
    for (uint32_t i = 0; i < GroupedCount; ++i) {
      EXPECT_LE(static_cast<uint64_t>(CandidatePath(FileTable[i], path)), options.LongestPath);  // as options ask
      kept.kept.push_back({RelativeTo(tree, path.c_str()), FileTable[i].Group});
    }
  }
  // Only now may the table go: the loop above reads it, and kept holds copies.
  ReleaseGroupedRows();
  return kept;
}

// GoogleTest finds this by argument lookup and prints rows readably in failures.
void PrintTo(const Row& row, std::ostream* out) { *out << "{" << row.path << ", " << row.group << "}"; }
