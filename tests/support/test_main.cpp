// The tests' entry point. Under Wine a crash must end the program with a
// non-zero code rather than in a debugger that may report success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/engine_globals.h"

#ifdef _WIN32
#include <windows.h>

static LONG WINAPI EndOnCrash(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 0xC0DE);
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

namespace {
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { ResetEngineGlobals(); }
};
}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  SetUnhandledExceptionFilter(EndOnCrash);
  // Tells scripts/wine-run.sh that the program did start.
  if (const char* mark = std::getenv("POMIRUKA_STARTED_MARK")) {
    HANDLE started = CreateFileA(mark, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (started != INVALID_HANDLE_VALUE) CloseHandle(started);
  }
#endif
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
  return RUN_ALL_TESTS();
}
