#include "platform/posix/call_hooks.h"

#include <atomic>

#include "platform/posix/internal.h"

namespace {
// Every call reads the hook and every open and close counts: each on a cache
// line of its own, so the counts that threads write do not evict the hook.
alignas(64) std::atomic<PlatformCallHook> Hook{nullptr};
std::atomic<void*> HookContext{nullptr};
alignas(64) std::atomic<int> OpenHandles{0};
alignas(64) std::atomic<int> LiveAllocations{0};
alignas(64) std::atomic<bool> FindAttributesSet{false};
WCHAR FindAttributesName[MAX_PATH];
DWORD FindAttributes = 0;
}  // namespace

void SetPlatformFindAttributes(LPCWSTR name, DWORD attributes) {
  FindAttributesSet.store(false);
  if (name == nullptr) return;
  lstrcpynW(FindAttributesName, name, MAX_PATH);
  FindAttributes = attributes;
  FindAttributesSet.store(true, std::memory_order_release);
}

DWORD PlatformFindAttributes(LPCWSTR name) {
  if (!FindAttributesSet.load(std::memory_order_acquire)) return 0;
  return lstrcmpW(name, FindAttributesName) == 0 ? FindAttributes : 0;
}

void SetPlatformCallHook(PlatformCallHook hook, void* context) {
  HookContext.store(context);
  Hook.store(hook);
}

int PlatformCallFails(PlatformCall call) {
  PlatformCallHook hook = Hook.load(std::memory_order_acquire);
  return hook ? hook(call, HookContext.load()) : 0;
}

int PlatformOpenHandleCount() { return OpenHandles.load(); }
int PlatformLiveAllocationCount() { return LiveAllocations.load(); }

void NoteHandleOpened() { OpenHandles.fetch_add(1); }
void NoteHandleClosed() { OpenHandles.fetch_sub(1); }
void NoteAllocation(int delta) { LiveAllocations.fetch_add(delta); }
