// The console's control handler, called on a thread of its own as the system
// calls it: Wine sends no close, logoff or shutdown event to a console.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "cli/console.h"
#include "engine/shared_state.h"

namespace {

constexpr BOOL NotReturned = -1;

// Calls the handler on a thread; Finish lets go of any work still marked
// running and joins the thread, so a faulty handler fails the test, not hangs it.
struct HandlerCall {
  std::atomic<BOOL> Result{NotReturned};
  std::thread Caller;
  explicit HandlerCall(DWORD event) : Caller([this, event] { Result.store(OnConsoleControl(event)); }) {}
  // Waits at most ten seconds for the handler to return.
  bool Returned() {
    for (int tries = 0; tries < 1000 && Result.load() == NotReturned; ++tries) Sleep(10);
    return Result.load() != NotReturned;
  }
  void Finish() {
    NoteWorkRunning(false);
    Caller.join();
  }
};

bool AbortSetWithin10s() {
  for (int tries = 0; tries < 1000 && !AbortRequested(); ++tries) Sleep(10);
  return AbortRequested();
}

class ConsoleControl : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAbortHandler();
    AbortFlag.store(0);
  }
  void TearDown() override {
    NoteWorkRunning(false);
    AbortFlag.store(0);
  }
};

TEST_F(ConsoleControl, CloseLogoffAndShutdownStopTheWorkAndReturnOnlyOnceTheFileIsDone) {
  for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    SCOPED_TRACE(event);
    AbortFlag.store(0);
    NoteWorkRunning(true);
    HandlerCall call(event);
    EXPECT_TRUE(AbortSetWithin10s());
    // The process would end on its return: it must not come while a file is being acted on.
    Sleep(300);
    EXPECT_EQ(call.Result.load(), NotReturned);
    NoteWorkRunning(false);
    EXPECT_TRUE(call.Returned());
    EXPECT_EQ(call.Result.load(), TRUE);
    call.Finish();
  }
}

TEST_F(ConsoleControl, CloseWithNoWorkRunningReturnsAtOnce) {
  NoteWorkRunning(true);
  NoteWorkRunning(false);
  HandlerCall call(CTRL_CLOSE_EVENT);
  EXPECT_TRUE(call.Returned());
  EXPECT_EQ(call.Result.load(), TRUE);
  EXPECT_TRUE(AbortRequested());
  call.Finish();
}

TEST_F(ConsoleControl, CtrlCAndCtrlBreakSetTheFlagWithoutWaitingForTheWork) {
  for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    AbortFlag.store(0);
    NoteWorkRunning(true);
    HandlerCall call(event);
    EXPECT_TRUE(call.Returned());
    EXPECT_EQ(call.Result.load(), TRUE);
    EXPECT_TRUE(AbortRequested());
    call.Finish();
  }
}

TEST_F(ConsoleControl, AnEventItDoesNotKnowIsLeftToTheNextHandler) {
  NoteWorkRunning(true);
  HandlerCall call(3);  // no control event has this number
  EXPECT_TRUE(call.Returned());
  EXPECT_EQ(call.Result.load(), FALSE);
  EXPECT_FALSE(AbortRequested());
  call.Finish();
}

// Ctrl-C while a write of standard output waits on a pipe: a reader who
// never reads holds the run up no longer, the write ends as interrupted; a
// reader who reads gets every byte, the stop asked notwithstanding.
TEST_F(ConsoleControl, CtrlCEndsAWriteOnlyWhenNobodyReadsIt) {
  for (bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "a reader who reads" : "a reader who never reads");
    AbortFlag.store(0);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 4096));
    HANDLE before = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    std::atomic<size_t> got{0};
    std::atomic<bool> finished{false}, closedEarly{false};
    std::thread reader([&] {
      if (!reading) {
        // Never reads; after ten seconds it goes, so that a write never
        // ended fails the test instead of hanging it.
        for (int tries = 0; tries < 1000 && !finished.load(); ++tries) Sleep(10);
        if (!finished.load()) {
          closedEarly.store(true);
          CloseHandle(readEnd);
        }
        return;
      }
      char buffer[4096];
      DWORD read = 0;
      while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) got += read;
    });
    std::thread control([] {
      Sleep(300);
      OnConsoleControl(CTRL_C_EVENT);
    });
    const std::string bytes(size_t{8} << 20, 'x');
    OutputOutcome written = WriteStdout(bytes);
    finished.store(true);
    control.join();
    SetStdHandle(STD_OUTPUT_HANDLE, before);
    CloseHandle(writeEnd);
    reader.join();
    if (!closedEarly.load()) CloseHandle(readEnd);
    EXPECT_FALSE(closedEarly.load()) << "the write was not ended";
    EXPECT_TRUE(AbortRequested());
    if (reading) {
      EXPECT_EQ(written, OutputWritten);
      EXPECT_EQ(got.load(), bytes.size());
    } else {
      EXPECT_EQ(written, OutputInterrupted);
    }
  }
}

}  // namespace
