#include "tests/support/call_plan.h"

#ifndef _WIN32
#include <mutex>
#include <system_error>

#include "engine/shared_state.h"

namespace fs = std::filesystem;

namespace {

// One spelling of a path: no "." or "..", no separator at its end, no link
// in what exists of it.
std::string Canonical(const fs::path& path) {
  std::error_code error;
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
  fs::path canonical = fs::weakly_canonical(normal, error);
  return (error ? normal : canonical).string();
}

int FollowOnePlan(PlatformCall call, CallPlan& plan) {
  if (call != plan.call) return 0;
  if (!plan.on.empty() && Canonical(PlatformCallPath()) != Canonical(plan.on)) return 0;
  plan.seen += 1;
  if (plan.seen < plan.nth || plan.seen >= plan.nth + plan.count) return 0;
  if (plan.before) plan.before();
  if (plan.abort) AbortFlag.store(1);
  return plan.fail;
}

int FollowPlan(PlatformCall call, void* context) {
  // A step may make calls of its own, which come here again on its thread.
  static std::recursive_mutex following;
  std::lock_guard<std::recursive_mutex> lock(following);
  int fails = 0;
  for (auto* plan = static_cast<CallPlan*>(context); plan != nullptr; plan = plan->also) {
    fails |= FollowOnePlan(call, *plan);
  }
  return fails;
}

}  // namespace

InstalledPlan::InstalledPlan(CallPlan& plan) { SetPlatformCallHook(FollowPlan, &plan); }
InstalledPlan::~InstalledPlan() { SetPlatformCallHook(nullptr, nullptr); }
#endif
