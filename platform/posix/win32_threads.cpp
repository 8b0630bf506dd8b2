/*
 * Puts Win32's thread calls on top of pthreads. CreateThread hands out a heap record as the
 * handle, and RunThread reads the start routine and parameter from it on the new thread.
 * WaitForSingleObject joins and marks the record, and CloseThreadHandle goes by that mark to
 * delete or detach.
 */
#include <pthread.h>

#include "platform/posix/call_hooks.h"
#include "platform/posix/internal.h"

namespace {

struct ThreadHandle {
  // AsThread reads this before it knows what the handle is, so it stays the first member.
  int kind = HandleThread;
  pthread_t thread{};
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  bool joined = false;
};

void* RunThread(void* handle) {
  auto* t = static_cast<ThreadHandle*>(handle);
  t->start(t->parameter);
  return nullptr;
}

ThreadHandle* AsThread(HANDLE h) {
  auto* t = static_cast<ThreadHandle*>(h);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || t->kind != HandleThread) return nullptr;
  return t;
}

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId) {
  if (flags != 0 || start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (PlatformCallFails(CallCreateThread)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* t = new ThreadHandle;
  t->start = start;
  t->parameter = parameter;
  // On failure no thread has seen the record, so it can be deleted here.
  if (pthread_create(&t->thread, nullptr, RunThread, t) != 0) {
    delete t;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = 0;
  NoteHandleOpened();
  return t;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  ThreadHandle* t = AsThread(handle);
  if (t == nullptr || milliseconds != INFINITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // A pthread can be joined only once; a second wait returns at once.
  if (!t->joined) {
    pthread_join(t->thread, nullptr);
    t->joined = true;
  }
  return WAIT_OBJECT_0;
}

bool CloseThreadHandle(HANDLE handle) {
  ThreadHandle* t = AsThread(handle);
  if (t == nullptr) return false;
  // A thread whose handle goes before it ends runs on by itself, and keeps
  // the little record it was started with.
  if (!t->joined) {
    pthread_detach(t->thread);
  } else {
    delete t;
  }
  NoteHandleClosed();
  return true;
}
