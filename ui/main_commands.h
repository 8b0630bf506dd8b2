// What the commands of the main window share with whoever inspects the rows.
#pragma once

#include "platform/win32.h"

// Row colours, assigned group by group when a search completes: pale yellow
// for the first group, pale cyan for the next, and so on alternately.
extern const COLORREF GroupColours[2];
