#include "platform/posix/call_hooks.h"

#include <atomic>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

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

namespace {
// What the call the hook is asked about is on; read only if the hook asks.
struct CallSubject {
  int Folder = -1;
  const char* Name = nullptr;
};
thread_local CallSubject Subject;

// The path the kernel gives an open file or folder.
std::string PathOfOpen(int fd) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}
}  // namespace

int PlatformCallFails(PlatformCall call, int folder, const char* name) {
  PlatformCallHook hook = Hook.load(std::memory_order_acquire);
  if (!hook) return 0;
  CallSubject outer = Subject;
  Subject = {folder, name};
  int fails = hook(call, HookContext.load());
  Subject = outer;
  return fails;
}

std::string PlatformCallPath() {
  const CallSubject& subject = Subject;
  if (subject.Folder == AT_FDCWD || (subject.Folder < 0 && subject.Name != nullptr)) {
    return subject.Name != nullptr ? subject.Name : "";
  }
  if (subject.Folder < 0) return std::string();
  std::string path = PathOfOpen(subject.Folder);
  if (subject.Name == nullptr || path.empty()) return path;
  std::string name = subject.Name;
  if (name == ".") return path;
  return path.back() == '/' ? path + name : path + "/" + name;
}

int PlatformOpenHandleCount() { return OpenHandles.load(); }
int PlatformLiveAllocationCount() { return LiveAllocations.load(); }

void NoteHandleOpened() { OpenHandles.fetch_add(1); }
void NoteHandleClosed() { OpenHandles.fetch_sub(1); }
void NoteAllocation(int delta) { LiveAllocations.fetch_add(delta); }
