// The search's threads: how many there are, and the one place that starts
// them. The stages hand their work out here and get it back in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// cannot be started leaves its share to the others. A helper keeps its files
// in a table of its own (platform/thread_files.h): an item closes every file
// it opens and hands none to another.
typedef void (*ParallelWork)(void* context, uint32_t worker, uint32_t item);
void RunInParallel(uint32_t threads, uint32_t count, ParallelWork work, void* context);

// The same for a callable work(worker, item).
template <typename Work>
void ForEachInParallel(uint32_t threads, uint32_t count, Work& work) {
  RunInParallel(
      threads, count,
      [](void* context, uint32_t worker, uint32_t item) { (*static_cast<Work*>(context))(worker, item); }, &work);
}

// Listings read ahead of a walk by helper threads while the walk works through
// the folder it is in; the walk takes each in its own order. Only the one walk
// of the worker thread uses them, between StartListingAhead and
// StopListingAhead.
struct AheadListing;
struct FolderListing;

// Whether a listing's entry is a subfolder that the walk enters whatever the
// folders above it are, and then its pattern: the readers ask for such
// subfolders themselves, so that they run ahead of the walk.
typedef bool (*PlainSubfolderRule)(LPCWSTR pattern, const FolderListing& listing, uint32_t entry,
                                   std::basic_string<WCHAR>& subfolderPattern);

// Starts threads - 1 readers (fewer if some cannot be started).
void StartListingAhead(uint32_t threads, PlainSubfolderRule rule);
// Asks for a pattern's listing; order is where the walk meets the folder: the
// numbers of the entries that lead to it from the search folder. The readers
// read first what the walk meets first. Null when there is no reader or
// enough is read ahead already: the walk then reads that folder itself.
AheadListing* ListAhead(LPCWSTR pattern, const std::vector<uint32_t>& order);
// The listing: read by a reader, or by the caller now if no reader has begun it.
const FolderListing& TakeListing(AheadListing* ahead);
// The listing of a subfolder that a reader asked for as it read the parent,
// handed over to the caller; null when there is none.
AheadListing* SubfolderAhead(AheadListing* parent, uint32_t entry);
// Lets go of a listing, taken or not, and of every one a reader asked for below it.
void DropListing(AheadListing* ahead);
// Ends the readers; every listing asked for has been dropped by then.
void StopListingAhead();
