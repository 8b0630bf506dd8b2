// The saved list: ResultTable's paths as UTF-16 text, groups parted by a line
// of hyphens, in the current directory under the local date and time.
#pragma once

#include <cstdint>

#include "engine/shared_state.h"

// 1 when the whole text of rows 0 to ResultCount - 1 reached the file. On a
// failed write a file it created is removed; one it reopened is left as is.
int32_t SaveDuplicateLog();

// Formats the log's name into out (MAX_PATH units) from a directory and a
// time; 0 when the name would not fit.
int32_t FormatDuplicateLogName(LPWSTR out, LPCWSTR directory, const SYSTEMTIME& time);
