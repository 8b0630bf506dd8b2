// The grouped files a report lists, copied out of the engine's tables so they
// outlive them, and the totals of the groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/shared_state.h"

// Rows in list order: group by group, the members of a group side by side.
class GroupList {
 public:
  void Add(const FileRecord& record);
  // Rows 0 to count - 1 of a table such as the ResultTable.
  void AddRows(const FileRecord* rows, uint32_t count);

  size_t Count() const { return rows_.size(); }
  LPCWSTR Path(size_t row) const { return paths_.data() + rows_[row].PathStart; }
  uint64_t Size(size_t row) const { return rows_[row].Size; }
  bool StartsGroup(size_t row) const { return row == 0 || rows_[row].Group != rows_[row - 1].Group; }
  bool EndsGroup(size_t row) const { return row + 1 == rows_.size() || StartsGroup(row + 1); }

 private:
  struct Row {
    size_t PathStart;  // into paths_
    uint64_t Size;
    uint32_t Group;
  };
  std::vector<Row> rows_;
  std::basic_string<WCHAR> paths_;  // every path with its terminating zero
};

// What deleting all but one file of every group would give back.
struct GroupTotals {
  uint64_t Groups = 0;
  uint64_t Files = 0;
  uint64_t BytesToFree = 0;  // the sizes of every member but the first; at most UINT64_MAX

  // Records come in group order, each group's first member first.
  void Add(const FileRecord& record);

 private:
  uint32_t lastGroup_ = 0;
};
