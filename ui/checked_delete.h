// The delete command: every ticked file is compared in full with a file of
// its group that stays, and deleted only when it is a true copy, by the acts
// of the engine on the worker thread. A group ticked whole has nothing to
// compare with: its files go only when the user says so, after the checks
// short of a comparison.
#pragma once

#include "platform/win32.h"

// On the user-interface thread, after the confirmation: reads the ticks, asks
// about the groups ticked whole and lays out the worker's work. False when no
// worker is to start; whatever there was to say has then been said.
bool PrepareCheckedDelete(HWND window);

// The worker's routine; the argument is not used. It touches no window: what
// became of each row waits for FinishCheckedDelete.
DWORD WINAPI CheckedDeleteJob(LPVOID);

// The worker has started: the rows give way to its progress.
void BeginCheckedDelete(HWND window);
// A tick while the worker runs.
void UpdateCheckedDelete(HWND window);
// The worker has ended: every deleted file's row unticked and disabled, the
// rows back, and ScanStatus set to the outcome.
void FinishCheckedDelete(HWND window);
