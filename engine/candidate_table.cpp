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

// A folder that holds kept candidates, or one above such a folder.
struct KeptFolder {
  uint32_t Parent;  // NoKeptFolder for the search folder
  uint32_t Name;    // where its zero-terminated name starts in the kept names
};

// Kept candidates and their names, each in blocks of their own: the fill
// gives the candidates' blocks back one by one as it stores them, so they are
// not held beside the whole table; the names stay until the search ends, and
// the table's entries point into them.
struct KeptBlock {
  KeptBlock* Next;
  uint32_t Used;  // bytes after this header
  uint32_t Unused;
};
constexpr SIZE_T KeptBlockBytes = SIZE_T{1} << 20;
static_assert(sizeof(KeptBlock) % alignof(FileEntry) == 0);
// A name is one of a folder, never longer than MAX_PATH units.
static_assert(sizeof(KeptBlock) + 2 + MAX_PATH * sizeof(WCHAR) <= KeptBlockBytes);

struct KeptBlocks {
  KeptBlock* First;  // the next the fill takes
  KeptBlock* Last;   // the one the walk adds to
  uint32_t Count;    // blocks had so far
};

// An entry's name is found by the number of its block, in the high bits, and
// its place in the block: so many blocks of names at most, 4 GiB.
constexpr uint32_t NamePlaceBits = 20;
static_assert(KeptBlockBytes == SIZE_T{1} << NamePlaceBits);
constexpr uint32_t MaxNameBlocks = 1u << (32 - NamePlaceBits);

const FileEntry* EntryAt(const KeptBlock* block, uint32_t offset) {
  return reinterpret_cast<const FileEntry*>(reinterpret_cast<const BYTE*>(block + 1) + offset);
}

// Everything kept of one search's candidates, from the walk to the end of the search.
struct CandidateTable {
  std::vector<KeptFolder> Folders;
  std::vector<WCHAR> Names;                    // the kept folders'
  KeptBlocks Candidates;                       // FileEntry after FileEntry, in walk order
  KeptBlocks FileNames;                        // the candidates' names, as KeepFileName packs them
  const KeptBlock* NameBlocks[MaxNameBlocks];  // by their numbers
};
CandidateTable Table;

// A kept file name: a 16-bit header, its length in units with the top bit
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

void KeepFileName(BYTE* kept, LPCWSTR name, int length, bool wide) {
  uint32_t header = static_cast<uint32_t>(length) | (wide ? WideName : 0);
  kept[0] = static_cast<BYTE>(header & 0xFF);
  kept[1] = static_cast<BYTE>(header >> 8);
  if (wide) {
    std::memcpy(kept + NameHeaderBytes, name, static_cast<size_t>(length) * sizeof(WCHAR));
  } else {
    for (int i = 0; i < length; ++i) kept[NameHeaderBytes + i] = static_cast<BYTE>(name[i]);
  }
}

// The kept name into at, which has room for it; returns its length.
int UnpackFileName(const BYTE* kept, WCHAR* at) {
  uint32_t header = kept[0] | (static_cast<uint32_t>(kept[1]) << 8);
  int length = static_cast<int>(header & ~WideName);
  if (header & WideName) {
    std::memcpy(at, kept + NameHeaderBytes, static_cast<size_t>(length) * sizeof(WCHAR));
  } else {
    for (int i = 0; i < length; ++i) at[i] = kept[NameHeaderBytes + i];
  }
  return length;
}

int KeptNameLength(const BYTE* kept) {
  return static_cast<int>((kept[0] | (static_cast<uint32_t>(kept[1]) << 8)) & ~WideName);
}

// Room for that many bytes at the end of the last block, in a new block if
// need be; null when none can be had.
void* KeptRoom(KeptBlocks& blocks, uint32_t bytes) {
  KeptBlock* block = blocks.Last;
  if (block == nullptr || sizeof(KeptBlock) + block->Used + bytes > KeptBlockBytes) {
    block = static_cast<KeptBlock*>(VirtualAlloc(nullptr, KeptBlockBytes, MEM_COMMIT, PAGE_READWRITE));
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
void ReleaseFirstBlock(KeptBlocks& blocks) {
  KeptBlock* block = blocks.First;
  blocks.First = block->Next;
  if (blocks.First == nullptr) blocks.Last = nullptr;
  VirtualFree(block, 0, MEM_RELEASE);
}

LPCWSTR KeptFolderName(const CandidateTable& table, uint32_t f) { return table.Names.data() + table.Folders[f].Name; }

// A separator goes between a folder and its parent, but for a search folder
// given with its own at its end, a root.
bool JoinsParent(const CandidateTable& table, uint32_t f) {
  uint32_t parent = table.Folders[f].Parent;
  if (parent == NoKeptFolder) return false;
  LPCWSTR name = KeptFolderName(table, parent);
  return !EndsInSeparator(name, lstrlenW(name));
}

// The search folder's path down to kept folder f, appended to path: measured
// up the chain of parents, then written into place from its end, so a folder
// at any depth needs no room beside the path.
void KeptFolderPath(const CandidateTable& table, uint32_t f, std::basic_string<WCHAR>& path) {
  size_t length = 0;
  for (uint32_t g = f; g != NoKeptFolder; g = table.Folders[g].Parent) {
    length += static_cast<size_t>(lstrlenW(KeptFolderName(table, g))) + (JoinsParent(table, g) ? 1 : 0);
  }
  size_t end = path.size() + length;
  path.resize(end);
  for (uint32_t g = f; g != NoKeptFolder; g = table.Folders[g].Parent) {
    LPCWSTR name = KeptFolderName(table, g);
    auto nameLength = static_cast<size_t>(lstrlenW(name));
    end -= nameLength;
    std::copy(name, name + nameLength, path.begin() + static_cast<ptrdiff_t>(end));
    if (JoinsParent(table, g)) path[--end] = Separator;
  }
}

}  // namespace

uint32_t KeepCandidateFolder(uint32_t parent, LPCWSTR name, int length) {
  CandidateTable& table = Table;
  auto at = static_cast<uint32_t>(table.Names.size());
  table.Names.insert(table.Names.end(), name, name + length);
  table.Names.push_back(0);
  table.Folders.push_back({parent, at});
  return static_cast<uint32_t>(table.Folders.size() - 1);
}

bool KeepCandidateFile(uint64_t size, uint32_t folder, LPCWSTR name, int length) {
  CandidateTable& table = Table;
  bool wide = !FitsNarrowName(name, length);
  uint32_t bytes = NameHeaderBytes + static_cast<uint32_t>(length) * (wide ? sizeof(WCHAR) : 1);
  // Past the last block a name can be found in, memory has run out as surely.
  KeptBlocks& names = table.FileNames;
  bool room = names.Last != nullptr && sizeof(KeptBlock) + names.Last->Used + bytes <= KeptBlockBytes;
  auto* kept = room || names.Count < MaxNameBlocks ? static_cast<BYTE*>(KeptRoom(names, bytes)) : nullptr;
  auto* file = kept != nullptr ? static_cast<FileEntry*>(KeptRoom(table.Candidates, sizeof(FileEntry))) : nullptr;
  if (file == nullptr) return false;
  table.NameBlocks[names.Count - 1] = names.Last;
  KeepFileName(kept, name, length, wide);
  uint32_t place = names.Last->Used - bytes;
  *file = {size, 0, folder, ((names.Count - 1) << NamePlaceBits) | place};
  return true;
}

void TrimKeptFolders() {
  Table.Names.shrink_to_fit();
  Table.Folders.shrink_to_fit();
}

void StoreKeptCandidates() {
  KeptBlocks& blocks = Table.Candidates;
  while (blocks.First != nullptr) {
    const KeptBlock* block = blocks.First;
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
  KeptFolderPath(Table, entry.Folder, path);
  const BYTE* name = reinterpret_cast<const BYTE*>(Table.NameBlocks[entry.Name >> NamePlaceBits] + 1) +
                     (entry.Name & ((1u << NamePlaceBits) - 1));
  if (!EndsInSeparator(path.c_str(), static_cast<int>(path.size()))) path.push_back(Separator);
  size_t length = path.size();
  path.resize(length + static_cast<size_t>(KeptNameLength(name)));
  UnpackFileName(name, path.data() + length);
  return static_cast<int>(path.size());
}

void ReleaseKeptCandidates() {
  CandidateTable& table = Table;
  table.Folders = {};
  table.Names = {};
  while (table.Candidates.First != nullptr) ReleaseFirstBlock(table.Candidates);
  while (table.FileNames.First != nullptr) ReleaseFirstBlock(table.FileNames);
  table.Candidates.Count = 0;
  table.FileNames.Count = 0;
}
