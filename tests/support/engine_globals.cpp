/*
 * Overwrites the engine's shared globals one by one and, on POSIX, first removes the call hook and
 * find attributes, so the remaining resets run with no test's hook in place.
 */
#include "tests/support/engine_globals.h"

#include "engine/folder_walk.h"
#include "engine/passed_over.h"
#include "engine/scan_job.h"
#include "engine/search_threads.h"
#include "engine/shared_state.h"

#ifndef _WIN32
#include "platform/posix/call_hooks.h"
#endif

void ResetEngineGlobals() {
#ifndef _WIN32
  SetPlatformCallHook(nullptr, nullptr);
  SetPlatformFindAttributes(nullptr, 0);
#endif
  ScanOptions = DefaultScanOptions;
  ScanScope = SearchScope{};
  RequestedThreads = 0;
  AbortFlag.store(0);
  PassedOverCounts = PassedOver{};
  UnmatchedExclusions.clear();
  StoreGroupedRows(false);
  ReleaseGroupedRows();
}
