/*
 * Gives the engine's shared state its storage and starting values: default options, no results.
 */
#include "engine/shared_state.h"

FileRecord ResultTable[ResultCapacity];
std::atomic<uint32_t> ResultCount{0};
ScanSettings ScanOptions = DefaultScanOptions;
SearchScope ScanScope;
WCHAR FolderPath[MAX_PATH];
std::atomic<uint32_t> AbortFlag{0};
int32_t ScanStatus = StatusCompleted;
