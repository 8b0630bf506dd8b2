/*
 * Calls CreateProcessW up to five times, trying again only on ERROR_INTERNAL_ERROR and leaving the
 * last error for the caller to read.
 */
#include "tests/support/process_start.h"

#ifdef _WIN32
#include <cstdio>

BOOL CreateTestProcess(LPCWSTR application, LPWSTR commandLine, BOOL inheritHandles, DWORD flags, LPVOID environment,
                       LPCWSTR directory, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
  constexpr int Tries = 5;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags, environment, directory,
                       startup, process)) {
      return TRUE;
    }
    DWORD error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == Tries) {
      SetLastError(error);
      return FALSE;
    }
    std::fprintf(stderr, "the new process died before it started (ERROR_INTERNAL_ERROR): starting it again\n");
    // The waits are 50, 100, 150 and 200 ms; a fifth failure returns without one.
    Sleep(50 * attempt);
  }
}
#endif
