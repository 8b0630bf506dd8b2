// How far a running search or delete has got, as the window shows it: a line
// of text and, while contents are compared, a fraction, both made from the
// worker's progress counters on each ScanPollTimer tick.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct SearchProgressView {
  bool Shown;  // a worker is running and its progress is on screen
  WCHAR Text[96];
  bool HasFraction;  // only while comparing: Done of Total
  uint64_t Done;
  uint64_t Total;
};

// What the results panel paints while Shown; written only by the calls below,
// on the user-interface thread.
extern SearchProgressView ShownProgress;

// The view of one stage and its counters. False for a stage with nothing to
// say (before the first, after the last), where the view is left as it was.
bool DescribeSearchProgress(uint32_t stage, uint64_t counted, uint64_t toCompare, uint64_t compared, uint64_t bytesRead,
                            SearchProgressView& view);

// The view of a delete that checks each ticked file before it deletes it:
// checked of ticked files dealt with, the bytes compared so far, and done of
// total units of work (the whole bar once every ticked file is dealt with).
void DescribeDeleteProgress(uint64_t checked, uint64_t ticked, uint64_t bytesRead, uint64_t done, uint64_t total,
                            SearchProgressView& view);

// "12,345": a count with its thousands marked.
void FormatCount(uint64_t count, WCHAR* text, int capacity);
// "1.2 GB": bytes in the largest unit of 1024 that keeps a whole number, cut
// (never rounded up) to one decimal; under 1 KB in bytes.
void FormatBytes(uint64_t bytes, WCHAR* text, int capacity);

// A search has started: counting, nothing found yet.
void BeginSearchProgress(HWND window);
// A tick while the worker runs: the counters read again, and whatever changed
// shown again.
void UpdateSearchProgress(HWND window);
// A delete has started, with this many ticked files and units of work.
void BeginDeleteProgress(HWND window, uint64_t ticked, uint64_t total);
// A tick while the delete runs, with the counters as they stand.
void UpdateDeleteProgress(HWND window, uint64_t checked, uint64_t ticked, uint64_t bytesRead, uint64_t done,
                          uint64_t total);
// The search or the delete has ended (or the window goes): progress off the
// panel and the taskbar button.
void EndSearchProgress(HWND window);
