/*
 * Packs copied paths into one string, found by offsets that survive its growth, and tallies group
 * totals.
 */
#include "engine/group_list.h"

void GroupList::Add(const FileRecord& record) {
  rows_.push_back({paths_.size(), record.Size, record.Group});
  paths_.append(record.Path);
  paths_.push_back(0);
}

void GroupList::AddRows(const FileRecord* rows, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) Add(rows[i]);
}

void GroupTotals::Add(const FileRecord& record) {
  Files += 1;
  // Without the Groups test, a first group numbered 0 would match lastGroup_'s initial value.
  if (Groups == 0 || record.Group != lastGroup_) {
    Groups += 1;
    lastGroup_ = record.Group;
    return;
  }
  BytesToFree = record.Size > UINT64_MAX - BytesToFree ? UINT64_MAX : BytesToFree + record.Size;
}
