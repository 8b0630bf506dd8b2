/*
 * Keeps grouped files as rows, copied in or read in place, and sums what their copies take. Row
 * lookups go through one index, so sorting the groups moves no row. Every row must be in before
 * the sort, as the index covers just those present then. The totals need a group's members side by
 * side.
 */
#include "engine/group_list.h"

#include <algorithm>

#include "engine/candidate_table.h"
#include "engine/file_identity.h"

void GroupList::Add(LPCWSTR path, uint64_t size, uint32_t group) {
  // An offset, not a pointer, since appending may move the buffer; taken before the append, it
  // marks where this path begins.
  rows_.push_back({paths_.size(), size, group});
  paths_.append(path);
  paths_.push_back(0);
}

void GroupList::AddRows(const FileRecord* rows, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Add(rows[i]);
}

void GroupList::UseStoredRows(const FileEntry* rows, uint32_t count) {
  stored_ = rows;
  storedCount_ = count;
}

int GroupList::Path(size_t row, std::basic_string<WCHAR>& path) const {
  if (stored_ != nullptr) return CandidatePath(stored_[At(row)], path);
  path = paths_.data() + rows_[At(row)].PathStart;
  return static_cast<int>(path.size());
}

std::basic_string<WCHAR> GroupList::PathText(size_t row) const {
  std::basic_string<WCHAR> path;
  Path(row, path);
  return path;
}

size_t GroupList::EndOfGroup(size_t first) const {
  size_t end = first + 1;
  while (end < Count() && !StartsGroup(end)) ++end;
  return end;
}

void GroupList::OrderLargestFirst() {
  struct Span {
    size_t First, End;
    uint64_t Space;
  };
  std::vector<Span> groups;
  for (size_t first = 0; first < Count();) {
    size_t end = EndOfGroup(first);
    uint64_t size = Size(first), copies = end - first - 1;
    // Three files of 10 bytes give 10 * 2 = 20. A lone file gives 0, and testing copies first
    // avoids dividing by zero.
    uint64_t space = copies != 0 && size > UINT64_MAX / copies ? UINT64_MAX : size * copies;
    groups.push_back({first, end, space});
    first = end;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Span& a, const Span& b) { return a.Space > b.Space; });
  std::vector<uint32_t> order;
  order.reserve(Count());
  for (const Span& group : groups) {
    // At() still reads the old order here, so a repeated sort maps to the right stored rows.
    for (size_t row = group.First; row < group.End; ++row) order.push_back(static_cast<uint32_t>(At(row)));
  }
  order_ = std::move(order);
}

void GroupTotals::Add(uint64_t size, uint32_t group) {
  Files += 1;
  // lastGroup_ starts at 0, which may be a real group number, so Groups tells the first record.
  if (Groups == 0 || group != lastGroup_) {
    Groups += 1;
    lastGroup_ = group;
    return;
  }
  BytesToFree = size > UINT64_MAX - BytesToFree ? UINT64_MAX : BytesToFree + size;
}

void GroupTotals::AddList(const GroupList& list) {
  for (size_t row = 0; row < list.Count(); ++row) Add(list.Size(row), list.Group(row));
}

void GroupTotals::AddListByFile(const GroupList& list) {
  std::vector<FoldedFileId> seen;  // the files of the group so far
  for (size_t first = 0; first < list.Count(); first = list.EndOfGroup(first)) {
    seen.clear();
    for (size_t row = first; row < list.EndOfGroup(first); ++row) {
      std::basic_string<WCHAR> path;
      FoldedFileId identity{};
      bool known = list.Path(row, path) > 0 && ReadPathIdentity(path.c_str(), identity);
      // Three names of size 10, two of them one file, count as 2 files and 10 bytes.
      if (known && std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
      if (known) seen.push_back(identity);
      Add(list.Size(row), list.Group(row));
    }
  }
}
