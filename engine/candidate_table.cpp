#include "engine/candidate_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/scan_progress.h"
#include "engine/shared_state.h"

FileEntry* FileTable = nullptr;
int32_t FileCount = 0;
int32_t StoredCount = 0;
uint32_t GroupedCount = 0;

namespace {

constexpr WCHAR Separator = PATH_SEPARATOR[0];

// A folder that holds added candidates, or one above such a folder.
struct StoredFolder {
  uint32_t Parent;  // NoStoredFolder for the search folder
  uint32_t Name;    // where its zero-terminated name starts in the stored names
};

// Added candidates and their names, each in blocks of their own: the fill
// gives the candidates' blocks back one by one as it stores them, so they are
// not held beside the whole table; the names stay until the search ends, and
// the table's entries point into them.
struct StoredBlock {
  StoredBlock* Next;
  uint32_t Used;  // bytes after this header
  uint32_t Unused;
};
constexpr SIZE_T StoredBlockBytes = SIZE_T{1} << 20;
static_assert(sizeof(StoredBlock) % alignof(FileEntry) == 0);
// A name is one of a folder, never longer than MAX_PATH units.
static_assert(sizeof(StoredBlock) + 2 + MAX_PATH * sizeof(WCHAR) <= StoredBlockBytes);

struct StoredBlocks {
  StoredBlock* First;  // the next the fill takes
  StoredBlock* Last;   // the one the walk adds to
  uint32_t Count;      // blocks had so far
};

// An entry's name is found by the number of its block, in the high bits, and
// its place in the block: so many blocks of names at most, 4 GiB.
constexpr uint32_t NamePlaceBits = 20;
static_assert(StoredBlockBytes == SIZE_T{1} << NamePlaceBits);
constexpr uint32_t MaxNameBlocks = 1u << (32 - NamePlaceBits);

const FileEntry* EntryAt(const StoredBlock* block, uint32_t offset) {
  return reinterpret_cast<const FileEntry*>(reinterpret_cast<const BYTE*>(block + 1) + offset);
}

// Everything stored of one search's candidates, from the walk to the end of the search.
struct CandidateTable {
  std::vector<StoredFolder> Folders;
  std::vector<WCHAR> Names;                      // the stored folders'
  StoredBlocks Candidates;                       // FileEntry after FileEntry, in walk order
  StoredBlocks FileNames;                        // the candidates' names, as StoreFileName packs them
  const StoredBlock* NameBlocks[MaxNameBlocks];  // by their numbers
};
CandidateTable Table;

// A stored file name: a 16-bit header, its length in units with the top bit
// set when it is wide, then its units, one byte each when every unit fits
// one, as most names' do, else two; no terminating zero. Read and written a
// byte at a time, so it needs no alignment.
constexpr uint32_t NameHeaderBytes = 2;
constexpr uint32_t WideName = 0x8000;
static_assert(MAX_PATH < WideName);

bool FitsNarrowName(LPCWSTR name, int length) {
  for (int i = 0; i < length; ++i) {
    if (name[i] > 0xFF) return false;
  }
  return true;
}

void StoreFileName(BYTE* stored, LPCWSTR name, int length, bool wide) {
  uint32_t header = static_cast<uint32_t>(length) | (wide ? WideName : 0);
  stored[0] = static_cast<BYTE>(header & 0xFF);
  stored[1] = static_cast<BYTE>(header >> 8);
  if (wide) {
    std::memcpy(stored + NameHeaderBytes, name, static_cast<size_t>(length) * sizeof(WCHAR));
  } else {
    for (int i = 0; i < length; ++i) stored[NameHeaderBytes + i] = static_cast<BYTE>(name[i]);
  }
}

// The stored name into at, which has room for it; returns its length.
int UnpackFileName(const BYTE* stored, WCHAR* at) {
  uint32_t header = stored[0] | (static_cast<uint32_t>(stored[1]) << 8);
  int length = static_cast<int>(header & ~WideName);
  if (header & WideName) {
    std::memcpy(at, stored + NameHeaderBytes, static_cast<size_t>(length) * sizeof(WCHAR));
  } else {
    for (int i = 0; i < length; ++i) at[i] = stored[NameHeaderBytes + i];
  }
  return length;
}

int StoredNameLength(const BYTE* stored) {
  return static_cast<int>((stored[0] | (static_cast<uint32_t>(stored[1]) << 8)) & ~WideName);
}

// Room for that many bytes at the end of the last block, in a new block if
// need be; null when none can be had.
void* StoredRoom(StoredBlocks& blocks, uint32_t bytes) {
  StoredBlock* block = blocks.Last;
  if (block == nullptr || sizeof(StoredBlock) + block->Used + bytes > StoredBlockBytes) {
    block = static_cast<StoredBlock*>(VirtualAlloc(nullptr, StoredBlockBytes, MEM_COMMIT, PAGE_READWRITE));
    if (block == nullptr) return nullptr;
    block->Next = nullptr;
    block->Used = 0;
    (blocks.Last != nullptr ? blocks.Last->Next : blocks.First) = block;
    blocks.Last = block;
    blocks.Count += 1;
  }
  void* room = reinterpret_cast<BYTE*>(block + 1) + block->Used;
  block->Used += bytes;
  return room;
}

// Gives back the first block: the fill has stored it, or the search is over.
void ReleaseFirstBlock(StoredBlocks& blocks) {
  StoredBlock* block = blocks.First;
  blocks.First = block->Next;
  if (blocks.First == nullptr) blocks.Last = nullptr;
  VirtualFree(block, 0, MEM_RELEASE);
}

LPCWSTR StoredFolderName(const CandidateTable& table, uint32_t f) { return table.Names.data() + table.Folders[f].Name; }

// A separator goes between a folder and its parent, but for a search folder
// given with its own at its end, a root.
bool JoinsParent(const CandidateTable& table, uint32_t f) {
  uint32_t parent = table.Folders[f].Parent;
  if (parent == NoStoredFolder) return false;
  LPCWSTR name = StoredFolderName(table, parent);
  return !EndsInSeparator(name, lstrlenW(name));
}

// The search folder's path down to stored folder f, appended to path: measured
// up the chain of parents, then written into place from its end, so a folder
// at any depth needs no room beside the path.
void StoredFolderPath(const CandidateTable& table, uint32_t f, std::basic_string<WCHAR>& path) {
  size_t length = 0;
  for (uint32_t g = f; g != NoStoredFolder; g = table.Folders[g].Parent) {
    length += static_cast<size_t>(lstrlenW(StoredFolderName(table, g))) + (JoinsParent(table, g) ? 1 : 0);
  }
  size_t end = path.size() + length;
  path.resize(end);
  for (uint32_t g = f; g != NoStoredFolder; g = table.Folders[g].Parent) {
    LPCWSTR name = StoredFolderName(table, g);
    auto nameLength = static_cast<size_t>(lstrlenW(name));
    end -= nameLength;
    std::copy(name, name + nameLength, path.begin() + static_cast<ptrdiff_t>(end));
    if (JoinsParent(table, g)) path[--end] = Separator;
  }
}

}  // namespace

uint32_t AddCandidateFolder(uint32_t parent, LPCWSTR name, int length) {
  CandidateTable& table = Table;
  auto at = static_cast<uint32_t>(table.Names.size());
  table.Names.insert(table.Names.end(), name, name + length);
  table.Names.push_back(0);
  table.Folders.push_back({parent, at});
  return static_cast<uint32_t>(table.Folders.size() - 1);
}

bool AddCandidateFile(uint64_t size, uint32_t folder, LPCWSTR name, int length) {
  CandidateTable& table = Table;
  bool wide = !FitsNarrowName(name, length);
  uint32_t bytes = NameHeaderBytes + static_cast<uint32_t>(length) * (wide ? sizeof(WCHAR) : 1);
  // Past the last block a name can be found in, memory has run out as surely.
  StoredBlocks& names = table.FileNames;
  bool room = names.Last != nullptr && sizeof(StoredBlock) + names.Last->Used + bytes <= StoredBlockBytes;
  auto* stored = room || names.Count < MaxNameBlocks ? static_cast<BYTE*>(StoredRoom(names, bytes)) : nullptr;
  auto* file = stored != nullptr ? static_cast<FileEntry*>(StoredRoom(table.Candidates, sizeof(FileEntry))) : nullptr;
  if (file == nullptr) return false;
  table.NameBlocks[names.Count - 1] = names.Last;
  StoreFileName(stored, name, length, wide);
  uint32_t place = names.Last->Used - bytes;
  *file = {size, 0, folder, ((names.Count - 1) << NamePlaceBits) | place};
  return true;
}

void TrimStoredFolders() {
  Table.Names.shrink_to_fit();
  Table.Folders.shrink_to_fit();
}

void StoreAddedCandidates() {
  StoredBlocks& blocks = Table.Candidates;
  while (blocks.First != nullptr) {
    const StoredBlock* block = blocks.First;
    for (uint32_t at = 0; at < block->Used; at += sizeof(FileEntry)) {
      if (StoredCount >= FileCount || AbortRequested()) return;
      FileTable[StoredCount] = *EntryAt(block, at);
      StoredCount += 1;
      ScanProgress.FilesCollected.store(static_cast<uint64_t>(StoredCount), std::memory_order_relaxed);
    }
    ReleaseFirstBlock(blocks);
  }
}

// A group lies within one run of one size, and the runs stand in the order
// of their groups' ids: so each run's grouped entries, in table order and
// then by id, follow the ones gathered before them. Within a run the size is
// known, so its field holds an entry's place while they are sorted.
uint32_t GatherGroupedRows() {
  const auto stored = static_cast<uint32_t>(StoredCount);
  uint32_t gathered = 0;
  for (uint32_t first = 0, end = 0; first < stored; first = end) {
    const uint64_t size = FileTable[first].Size;
    uint32_t n = 0;
    for (end = first; end < stored && FileTable[end].Size == size; ++end) {
      // Never ahead of end: earlier ones can only have been dropped.
      if (FileTable[end].Group != 0) {
        FileTable[gathered + n] = FileTable[end];
        FileTable[gathered + n].Size = n;
        n += 1;
      }
    }
    FileEntry* run = FileTable + gathered;
    std::sort(run, run + n, [](const FileEntry& a, const FileEntry& b) {
      return a.Group != b.Group ? a.Group < b.Group : a.Size < b.Size;
    });
    for (uint32_t i = 0; i < n; ++i) run[i].Size = size;
    gathered += n;
  }
  return gathered;
}

int CandidatePath(const FileEntry& entry, std::basic_string<WCHAR>& path) {
  path.clear();
  StoredFolderPath(Table, entry.Folder, path);
  const BYTE* name = reinterpret_cast<const BYTE*>(Table.NameBlocks[entry.Name >> NamePlaceBits] + 1) +
                     (entry.Name & ((1u << NamePlaceBits) - 1));
  if (!EndsInSeparator(path.c_str(), static_cast<int>(path.size()))) path.push_back(Separator);
  size_t length = path.size();
  path.resize(length + static_cast<size_t>(StoredNameLength(name)));
  UnpackFileName(name, path.data() + length);
  return static_cast<int>(path.size());
}

void ReleaseAddedCandidates() {
  CandidateTable& table = Table;
  table.Folders = {};
  table.Names = {};
  while (table.Candidates.First != nullptr) ReleaseFirstBlock(table.Candidates);
  while (table.FileNames.First != nullptr) ReleaseFirstBlock(table.FileNames);
  table.Candidates.Count = 0;
  table.FileNames.Count = 0;
}
