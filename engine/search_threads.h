// The search's threads: how many there are, and the one place that starts
// them. The stages hand their work out here and get it back in order.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The most threads a search runs on, whoever asks for more.
constexpr uint32_t MaxSearchThreads = 64;

// Threads asked for by a front end (a command-line option, a test); 0 lets
// SearchThreadCount decide. Written only while no worker runs.
extern uint32_t RequestedThreads;

// RequestedThreads when set (at most MaxSearchThreads); else POMIRUKA_THREADS
// when it is a whole number from 1 to MaxSearchThreads; else 1 for a folder on
// a rotating disk, where parallel reads only add seeks; else as many as the
// hardware runs at once, at most 8.
uint32_t SearchThreadCount(LPCWSTR folder);

// Threads of the search under way: ScanJob sets it from SearchThreadCount
// before its first walk; the walks and the grouping run on that many.
extern uint32_t SearchThreads;

// Runs work(context, worker, item) for the items 0 to count - 1 on up to
// `threads` threads, the calling thread as worker 0 and the others numbered
// after it; items are handed out in increasing order, and no more once an
// abort is asked for. Returns when every thread has ended. A thread that
// cannot be started leaves its share to the others.
typedef void (*ParallelWork)(void* context, uint32_t worker, uint32_t item);
void RunInParallel(uint32_t threads, uint32_t count, ParallelWork work, void* context);

// The same for a callable work(worker, item).
template <typename Work>
void ForEachInParallel(uint32_t threads, uint32_t count, Work& work) {
  RunInParallel(
      threads, count,
      [](void* context, uint32_t worker, uint32_t item) { (*static_cast<Work*>(context))(worker, item); }, &work);
}
