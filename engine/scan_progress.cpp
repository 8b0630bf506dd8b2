/*
 * Holds the search's one set of progress counters, zero at start.
 */
#include "engine/scan_progress.h"

ScanProgressCounters ScanProgress;
