#include "tests/engine/scan_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <mutex>
#include <thread>

namespace {

std::string RelativeTo(const TempTree& tree, const WCHAR* path) {
  std::string full = FromWide(path).generic_string();
  std::string root = tree.Root().generic_string();
  if (full.compare(0, root.size(), root) != 0) return full;
  std::string rest = full.substr(root.size());
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
  return rest;
}

}  // namespace

ScanOutcome RunScan(const TempTree& tree, ScanSettings options, const WideString& folder) {
  EXPECT_LT(folder.size(), static_cast<size_t>(MAX_PATH));
  ScanOptions = options;
  std::copy(folder.begin(), folder.end(), FolderPath);
  FolderPath[folder.size()] = 0;
  AbortFlag.store(0);
  std::thread worker([] { ScanJob(FolderPath); });
  worker.join();

  ScanOutcome outcome{ScanStatus, {}};
  uint32_t count = ResultCount.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    outcome.rows.push_back({RelativeTo(tree, ResultTable[i].Path), ResultTable[i].Group});
  }
  return outcome;
}

ScanOutcome RunScan(const TempTree& tree, ScanSettings options) { return RunScan(tree, options, ToWide(tree.Root())); }

void PrintTo(const Row& row, std::ostream* out) { *out << "{" << row.path << ", " << row.group << "}"; }

#ifndef _WIN32
namespace {
int FollowPlan(PlatformCall call, void* context) {
  auto* plan = static_cast<CallPlan*>(context);
  if (call != plan->call) return 0;
  // Calls come from every thread of the search.
  static std::mutex counting;
  std::lock_guard<std::mutex> lock(counting);
  plan->seen += 1;
  if (plan->seen < plan->nth || plan->seen >= plan->nth + plan->count) return 0;
  if (plan->abort) AbortFlag.store(1);
  return plan->fail;
}
}  // namespace

InstalledPlan::InstalledPlan(CallPlan& plan) { SetPlatformCallHook(FollowPlan, &plan); }
InstalledPlan::~InstalledPlan() { SetPlatformCallHook(nullptr, nullptr); }
#endif
