// How many threads a search runs on: as a front end asks, as POMIRUKA_THREADS
// says, or as the disk and the hardware allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "engine/search_threads.h"
#include "platform/disk_kind.h"
#include "tests/support/temp_tree.h"

namespace {

const char Variable[] = "POMIRUKA_THREADS";

// Sets POMIRUKA_THREADS, or removes it for nullptr; Windows cannot hold an
// empty one, so there "" removes it too.
void SetVariable(const char* value) {
#ifdef _WIN32
  _putenv_s(Variable, value ? value : "");
#else
  if (value) {
    setenv(Variable, value, 1);
  } else {
    unsetenv(Variable);
  }
#endif
}

// The variable as one test sets it; the caller's value and RequestedThreads 0
// come back after it.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    if (const char* old = std::getenv(Variable)) saved_ = old;
    SetVariable(value);
  }
  ~ThreadsVariable() {
    SetVariable(saved_ ? saved_->c_str() : nullptr);
    RequestedThreads = 0;
  }
  ThreadsVariable(const ThreadsVariable&) = delete;
  ThreadsVariable& operator=(const ThreadsVariable&) = delete;

 private:
  std::optional<std::string> saved_;
};

uint32_t CountFor(const WideString& folder) { return SearchThreadCount(folder.c_str()); }

}  // namespace

TEST(SearchThreads, TheVariableCountsOnlyAsAWholeNumberFrom1To64) {
  TempTree tree;
  WideString folder = ToWide(tree.Root());
  uint32_t decided;
  {
    ThreadsVariable unset(nullptr);
    decided = CountFor(folder);
  }
  struct Case {
    const char* value;
    uint32_t expected;
  } cases[] = {
      {"", decided},   {"0", decided}, {"1", 1},        {"8", 8},        {"64", 64},
      {"65", decided}, {"x", decided}, {"3x", decided}, {"-2", decided}, {"0000000000007", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("POMIRUKA_THREADS=") + c.value);
    ThreadsVariable set(c.value);
    EXPECT_EQ(CountFor(folder), c.expected);
  }
}

TEST(SearchThreads, AFrontEndsRequestWinsUpTo64) {
  TempTree tree;
  WideString folder = ToWide(tree.Root());
  struct Case {
    const char* value;
    uint32_t requested;
    uint32_t expected;
  } cases[] = {{nullptr, 3, 3}, {"8", 3, 3}, {"x", 2, 2}, {"8", 100, 64}, {"8", 0, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("POMIRUKA_THREADS=") + (c.value ? c.value : "(unset)") + ", requested " +
                 std::to_string(c.requested));
    ThreadsVariable set(c.value);
    RequestedThreads = c.requested;
    EXPECT_EQ(CountFor(folder), c.expected);
  }
}

TEST(SearchThreads, ByDefaultOneOnARotatingDiskElseTheHardwaresThreadsUpTo8) {
  ThreadsVariable unset(nullptr);
  uint32_t hardware = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  TempTree tree;
  WideString temporary = ToWide(tree.Root());
  EXPECT_EQ(CountFor(temporary), FolderIsOnRotatingDisk(temporary.c_str()) ? 1u : hardware);
#ifndef _WIN32
  std::filesystem::path memory = InMemoryFolder();
  if (!memory.empty()) {
    EXPECT_EQ(CountFor(ToWide(memory)), hardware);
  }
#endif
}
