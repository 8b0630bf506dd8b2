// How many threads a search runs on.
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
