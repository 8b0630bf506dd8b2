#include "engine/search_threads.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/disk_kind.h"

uint32_t RequestedThreads = 0;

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
