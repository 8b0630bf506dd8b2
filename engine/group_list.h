// The grouped files a report lists, and the totals of the groups: rows copied
// out of the ResultTable, or the rows a search stored (StoreGroupedRows), read
// where they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/candidate_table.h"
#include "engine/shared_state.h"

// Rows in list order: group by group, the members of a group side by side.
class GroupList {
 public:
  void Add(const FileRecord& record) { Add(record.Path, record.Size, record.Group); }
  void Add(LPCWSTR path, uint64_t size, uint32_t group);
  // Rows 0 to count - 1 of a table such as the ResultTable.
  void AddRows(const FileRecord* rows, uint32_t count);
  // The rows a search stored, in group order: read where they lie, so they must
  // outlive the list; a list holds these or copied rows, not both.
  void UseStoredRows(const FileEntry* rows, uint32_t count);

  size_t Count() const { return stored_ != nullptr ? storedCount_ : rows_.size(); }
  // The row's path into path; returns its length.
  int Path(size_t row, std::basic_string<WCHAR>& path) const;
  std::basic_string<WCHAR> PathText(size_t row) const;
  uint64_t Size(size_t row) const { return stored_ != nullptr ? stored_[At(row)].Size : rows_[At(row)].Size; }
  uint32_t Group(size_t row) const { return stored_ != nullptr ? stored_[At(row)].Group : rows_[At(row)].Group; }
  bool StartsGroup(size_t row) const { return row == 0 || Group(row) != Group(row - 1); }
  bool EndsGroup(size_t row) const { return row + 1 == Count() || StartsGroup(row + 1); }
  // The row after the last of the group that starts at first.
  size_t EndOfGroup(size_t first) const;
  // From now on the groups come by the space their copies take (the size
  // times the members after the first), largest first; equal ones keep their
  // order, and so do the members of a group.
  void OrderLargestFirst();

 private:
  struct Row {
    size_t PathStart;  // into paths_
    uint64_t Size;
    uint32_t Group;
  };
  std::vector<Row> rows_;
  std::basic_string<WCHAR> paths_;  // every path with its terminating zero
  const FileEntry* stored_ = nullptr;
  size_t storedCount_ = 0;
  std::vector<uint32_t> order_;  // list row -> stored row; empty: the same
  size_t At(size_t row) const { return order_.empty() ? row : order_[row]; }
};

// What deleting all but one file of every group would give back.
struct GroupTotals {
  uint64_t Groups = 0;
  uint64_t Files = 0;
  uint64_t BytesToFree = 0;  // the sizes of every member but the first; at most UINT64_MAX

  // Records come in group order, each group's first member first.
  void Add(const FileRecord& record) { Add(record.Size, record.Group); }
  void Add(uint64_t size, uint32_t group);
  void AddList(const GroupList& list);
  // The same, each file once however many of its names a group lists: by
  // size alone the search opens no file, and two hard links of one file are
  // one group. A name whose file cannot be told counts as a file of its own.
  void AddListByFile(const GroupList& list);

 private:
  uint32_t lastGroup_ = 0;
};
