// For tests on POSIX: a plan for the calls of one kind that the platform's
// call hook sees, to make one fail, set AbortFlag from inside it, or run a
// step (another program's change) just before it. A call is picked by its
// kind and, where the plan names one, the file or folder it is on, then by
// its place among the calls it picks: a call on another file never moves the
// point. Only one plan (with those chained by `also`) is installed at a time.
#pragma once

#ifndef _WIN32
#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix/call_hooks.h"

struct CallPlan {
  PlatformCall call;
  int nth = 1;  // among the calls picked, counted from 1
  bool fail = false;
  bool abort = false;
  int count = 1;                           // calls acted on from the nth
  int seen = 0;                            // calls picked so far
  CallPlan* also = nullptr;                // a second plan followed beside this one
  std::filesystem::path on = {};           // when set: only calls on this file or folder are picked
  std::function<void()> before = nullptr;  // run just before each call acted on

  bool Reached() const { return seen >= nth; }
};

// Installs a plan for its lifetime. Calls come from every thread of a search:
// they are followed one at a time.
class InstalledPlan {
 public:
  explicit InstalledPlan(CallPlan& plan);
  ~InstalledPlan();
  InstalledPlan(const InstalledPlan&) = delete;
  InstalledPlan& operator=(const InstalledPlan&) = delete;
};
#endif
