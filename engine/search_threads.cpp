#include "engine/search_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "engine/shared_state.h"
#include "platform/disk_kind.h"

uint32_t RequestedThreads = 0;
uint32_t SearchThreads = 1;

namespace {

// Beyond 8 the reads of one disk gain little and each thread still holds its buffers.
constexpr uint32_t MaxDefaultThreads = 8;

// The variable's count, or 0 when it is unset or not a whole number from 1 to MaxSearchThreads.
uint32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("POMIRUKA_THREADS");
  if (text == nullptr || *text == 0) return 0;
  uint32_t count = 0;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return 0;
    count = count * 10 + static_cast<uint32_t>(*c - '0');
    if (count > MaxSearchThreads) return 0;
  }
  return count;
}

}  // namespace

uint32_t SearchThreadCount(LPCWSTR folder) {
  if (RequestedThreads != 0) return std::min(RequestedThreads, MaxSearchThreads);
  if (uint32_t count = ThreadsFromEnvironment(); count != 0) return count;
  if (FolderIsOnRotatingDisk(folder)) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, MaxDefaultThreads);
}

namespace {

struct ParallelRun {
  ParallelWork Work;
  void* Context;
  uint32_t Count;
  std::atomic<uint32_t> Next;
};

struct WorkerStart {
  ParallelRun* Run;
  uint32_t Worker;
};

void TakeItems(ParallelRun& run, uint32_t worker) {
  while (!AbortRequested()) {
    uint32_t item = run.Next.fetch_add(1, std::memory_order_relaxed);
    if (item >= run.Count) return;
    run.Work(run.Context, worker, item);
  }
}

DWORD WINAPI WorkerThread(LPVOID start) {
  auto* worker = static_cast<WorkerStart*>(start);
  TakeItems(*worker->Run, worker->Worker);
  return 0;
}

}  // namespace

void RunInParallel(uint32_t threads, uint32_t count, ParallelWork work, void* context) {
  threads = std::clamp(std::min(threads, count), 1u, MaxSearchThreads);
  ParallelRun run{work, context, count, {0}};
  WorkerStart starts[MaxSearchThreads];
  HANDLE helpers[MaxSearchThreads];
  uint32_t started = 0;
  for (uint32_t worker = 1; worker < threads; ++worker) {
    starts[worker] = {&run, worker};
    HANDLE thread = CreateThread(nullptr, 0, WorkerThread, &starts[worker], 0, nullptr);
    if (thread == nullptr) break;
    helpers[started++] = thread;
  }
  TakeItems(run, 0);
  // Joining is what makes every item's results visible to the caller.
  for (uint32_t i = 0; i < started; ++i) {
    WaitForSingleObject(helpers[i], INFINITE);
    CloseHandle(helpers[i]);
  }
}
