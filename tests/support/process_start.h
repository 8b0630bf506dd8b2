// Windows: CreateProcessW for tests, started again when the system says the
// new process died before it ran at all. Wine on a loaded machine now and then
// loses a process in its loader: CreateProcessW then fails with
// ERROR_INTERNAL_ERROR (the process ended before it reported its start, with
// no exit code), and the program itself never ran, so starting it again
// repeats nothing a test observes. Any other failure, and any process that
// did start, is the test's as it is.
#pragma once

#ifdef _WIN32
#include <windows.h>

BOOL CreateTestProcess(LPCWSTR application, LPWSTR commandLine, BOOL inheritHandles, DWORD flags, LPVOID environment,
                       LPCWSTR directory, STARTUPINFOW* startup, PROCESS_INFORMATION* process);
#endif
