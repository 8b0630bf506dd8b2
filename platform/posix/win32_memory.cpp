/*
 * Serves the Windows memory calls from mmap and malloc. Page allocations are recorded by address
 * under a lock, and a release finds its length there before unmapping. Heap blocks go straight to
 * malloc and free, behind one fixed heap handle. Both kinds pass NoteAllocation +1 when memory is
 * given out and -1 when it is taken back.
 */
#include <malloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/posix/call_hooks.h"
#include "platform/posix/internal.h"

namespace {
// Anonymous mappings come zero-filled, as VirtualAlloc's memory does; their
// sizes are kept so that a release needs only the address.
std::mutex RegionsLock;
std::unordered_map<void*, size_t> Regions;
}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD type, DWORD protect) {
  if (address != nullptr || size == 0 || !(type & MEM_COMMIT) || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (PlatformCallFails(CallVirtualAlloc)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(RegionsLock);
  Regions.emplace(p, size);
  NoteAllocation(+1);
  return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD type) {
  if (type != MEM_RELEASE || size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t length;
  {
    std::lock_guard<std::mutex> lock(RegionsLock);
    // Only the exact address VirtualAlloc returned is found; one inside a region is refused.
    auto it = Regions.find(address);
    if (it == Regions.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = it->second;
    // Erased before the unmapping: after it, another thread may be given the same address, and its
    // emplace would not replace a stale entry.
    Regions.erase(it);
  }
  munmap(address, length);
  NoteAllocation(-1);
  return TRUE;
}

HANDLE GetProcessHeap() {
  static int heap;  // only its address is used
  return &heap;
}

LPVOID HeapAlloc(HANDLE heap, DWORD, SIZE_T bytes) {
  if (heap != GetProcessHeap() || PlatformCallFails(CallHeapAlloc)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // malloc(0) may return null, which would read as a failure, so an empty request takes one byte.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  NoteAllocation(+1);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID memory) {
  if (heap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Null was never counted, so it succeeds without lowering the count.
  if (memory == nullptr) return TRUE;
  std::free(memory);
  NoteAllocation(-1);
  return TRUE;
}

SIZE_T HeapCompact(HANDLE heap, DWORD) {
  if (heap != GetProcessHeap()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Every thread's arena, not only the calling thread's.
  malloc_trim(0);
  // The result is 0 on failure too; only the last error tells them apart.
  SetLastError(NO_ERROR);
  return 0;
}
