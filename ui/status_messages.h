// The one message box for each outcome a search or a command can leave.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct StatusMessage {
  LPCWSTR Text;
  UINT Style;
};

// Indexed by ScanStatus value, StatusCompleted to StatusFolderNameFailed.
constexpr int StatusMessageCount = 9;
extern const StatusMessage StatusMessages[StatusMessageCount];

// Shows the text and style of status in a box owned by owner, with the
// program's name as caption; ScanStatus is left as it is. A value outside the
// table shows nothing and answers 0.
int ShowStatusMessage(int32_t status, HWND owner);

// The message of a search's end: that of ScanStatus, and after a completed
// search whose list holds fewer files than it grouped, how many it shows;
// after one that completed or found no duplicates, one more line of what it
// passed over, when it passed anything over.
int ShowSearchOutcome(HWND owner);

// That line, whole sentences only, into line (room units); empty when
// nothing was passed over but what the user left out.
struct PassedOver;
void PassedOverLine(const PassedOver& passedOver, WCHAR* line, int room);
