// Runs searches the way the front ends do: options set, AbortFlag cleared,
// ScanJob on a worker thread of its own; then reads the rows back.
#pragma once

#include <string>
#include <vector>

#include "engine/scan_job.h"
#include "tests/support/temp_tree.h"

struct Row {
  std::string path;  // relative to the tree's root, '/'-separated
  uint32_t group;
  bool operator==(const Row&) const = default;
};

struct ScanOutcome {
  int32_t status;
  std::vector<Row> rows;
};

// One folder, as the window program searches it, with no patterns.
ScanOutcome RunScan(const TempTree& tree, ScanSettings options, const WideString& folder);
ScanOutcome RunScan(const TempTree& tree, ScanSettings options = DefaultScanOptions);
// Several folders in one search, each relative to the tree's root ('/'
// between folders) as given, and the patterns of names left out.
ScanOutcome RunScanOf(const TempTree& tree, ScanSettings options, const std::vector<std::string>& folders,
                      const std::vector<std::string>& exclusions = {});
// The path of a folder relative to the tree's root, as a search is given it.
WideString FolderArgument(const TempTree& tree, const std::string& relative);

// A search that keeps its grouped rows, as a front end listing every group
// asks: the rows it kept, in order, read and then let go.
struct KeptRows {
  ScanOutcome outcome;
  bool tableKept;  // the search kept its table for them
  std::vector<Row> kept;
};
KeptRows RunScanKeepingRows(const TempTree& tree, ScanSettings options);

void PrintTo(const Row& row, std::ostream* out);

inline constexpr ScanSettings SizeOnly = {1, 1, PrecisionSizeOnly};

#include "tests/support/call_plan.h"
