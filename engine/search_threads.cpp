#include "engine/search_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/folder_listing.h"
#include "engine/shared_state.h"
#include "platform/disk_kind.h"
#include "platform/thread_files.h"

uint32_t RequestedThreads = 0;
uint32_t SearchThreads = 1;

namespace {

// Beyond 8 the reads of one disk gain little and each thread still holds its buffers.
constexpr uint32_t MaxDefaultThreads = 8;

// The variable's count, or 0 when it is unset or not a whole number from 1 to MaxSearchThreads.
uint32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("POMIRUKA_THREADS");
  if (text == nullptr || *text == 0) return 0;
  uint32_t count = 0;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return 0;
    count = count * 10 + static_cast<uint32_t>(*c - '0');
    if (count > MaxSearchThreads) return 0;
  }
  return count;
}

}  // namespace

uint32_t SearchThreadCount(LPCWSTR folder) {
  if (RequestedThreads != 0) return std::min(RequestedThreads, MaxSearchThreads);
  if (uint32_t count = ThreadsFromEnvironment(); count != 0) return count;
  if (FolderIsOnRotatingDisk(folder)) return 1;
  return std::clamp(std::thread::hardware_concurrency(), 1u, MaxDefaultThreads);
}

namespace {

struct ParallelRun {
  ParallelWork Work;
  void* Context;
  uint32_t Count;
  std::atomic<uint32_t> Next;
};

struct WorkerStart {
  ParallelRun* Run;
  uint32_t Worker;
};

void TakeItems(ParallelRun& run, uint32_t worker) {
  while (!AbortRequested()) {
    uint32_t item = run.Next.fetch_add(1, std::memory_order_relaxed);
    if (item >= run.Count) return;
    run.Work(run.Context, worker, item);
  }
}

// Each helper opens and closes its own files, so it may keep them in a table
// of its own: opens and closes on many threads then do not queue for one.
DWORD WINAPI WorkerThread(LPVOID start) {
  UseOwnFileTable();
  auto* worker = static_cast<WorkerStart*>(start);
  TakeItems(*worker->Run, worker->Worker);
  return 0;
}

}  // namespace

void RunInParallel(uint32_t threads, uint32_t count, ParallelWork work, void* context) {
  threads = std::clamp(std::min(threads, count), 1u, MaxSearchThreads);
  ParallelRun run{work, context, count, {0}};
  WorkerStart starts[MaxSearchThreads];
  HANDLE helpers[MaxSearchThreads];
  uint32_t started = 0;
  for (uint32_t worker = 1; worker < threads; ++worker) {
    starts[worker] = {&run, worker};
    HANDLE thread = CreateThread(nullptr, 0, WorkerThread, &starts[worker], 0, nullptr);
    if (thread == nullptr) break;
    helpers[started++] = thread;
  }
  TakeItems(run, 0);
  // Joining is what makes every item's results visible to the caller.
  for (uint32_t i = 0; i < started; ++i) {
    WaitForSingleObject(helpers[i], INFINITE);
    CloseHandle(helpers[i]);
  }
}

struct AheadListing {
  enum ReadState { Waiting, Reading, Done };
  std::basic_string<WCHAR> Pattern;  // most are far shorter than MAX_PATH, and many may wait
  FolderListing Listing;
  ReadState State = Waiting;
  bool Dropped = false;
  bool Unwalked = false;  // a reader has begun it and the walk has not taken it
  // Where the walk meets it: the entry numbers from the search folder down,
  // so that ordering these orders the folders as a depth-first walk meets them.
  std::vector<uint32_t> Order;
  // Subfolders a reader asked for as it read this one: entry, listing.
  std::vector<std::pair<uint32_t, AheadListing*>> Subfolders;
};

namespace {

// Listings read and not yet walked: enough to keep every reader busy, little
// enough to hold. Those waiting to be read cost only their patterns, and many
// more may wait: a reader queues the subfolders of what it reads, so that
// the folders the walk meets next are among them wherever it is in the tree.
constexpr uint32_t ListingsReadAheadPerReader = 64;
constexpr uint32_t ListingsAskedForPerReader = 256;

struct WalkOrder {
  bool operator()(const AheadListing* a, const AheadListing* b) const { return a->Order < b->Order; }
};

struct ListingReaders {
  std::mutex Lock;
  std::condition_variable WorkWaiting;         // the readers wait on it
  std::condition_variable ListingRead;         // the walk waits on it
  std::set<AheadListing*, WalkOrder> Waiting;  // the first is the next one the walk needs
  uint32_t Held = 0;                           // asked for and not yet dropped
  uint32_t Limit = 0;
  uint32_t Unwalked = 0;  // begun by a reader and not yet taken by the walk
  uint32_t UnwalkedLimit = 0;
  bool Stopping = false;
  PlainSubfolderRule Rule = nullptr;
  HANDLE Threads[MaxSearchThreads];
  uint32_t Started = 0;
};
ListingReaders Readers;

// Under the lock: a listing to read, where the walk meets it.
AheadListing* Queue(LPCWSTR pattern, std::vector<uint32_t> order) {
  auto* ahead = new AheadListing;
  ahead->Pattern = pattern;
  ahead->Order = std::move(order);
  Readers.Waiting.insert(ahead);
  Readers.Held += 1;
  Readers.WorkWaiting.notify_one();
  return ahead;
}

// Under the lock: the subfolders of a listing just read that the walk will
// enter whatever lies above them, so that the readers run ahead of the walk.
void QueueSubfolders(AheadListing* ahead) {
  WCHAR pattern[MAX_PATH];
  for (uint32_t e = 0; e < ahead->Listing.Entries.size() && Readers.Held < Readers.Limit; ++e) {
    if (!Readers.Rule(ahead->Pattern.c_str(), ahead->Listing, e, pattern)) continue;
    std::vector<uint32_t> order = ahead->Order;
    order.push_back(e);
    ahead->Subfolders.push_back({e, Queue(pattern, std::move(order))});
  }
}

DWORD WINAPI ReadListings(LPVOID) {
  UseOwnFileTable();
  std::unique_lock<std::mutex> lock(Readers.Lock);
  for (;;) {
    Readers.WorkWaiting.wait(lock, [] {
      return Readers.Stopping || (!Readers.Waiting.empty() && Readers.Unwalked < Readers.UnwalkedLimit);
    });
    if (Readers.Stopping) return 0;
    AheadListing* ahead = *Readers.Waiting.begin();
    Readers.Waiting.erase(Readers.Waiting.begin());
    ahead->State = AheadListing::Reading;
    ahead->Unwalked = true;
    Readers.Unwalked += 1;
    lock.unlock();
    // After an abort the walk only drops what it asked for.
    if (!AbortRequested()) ReadFolderListing(ahead->Pattern.c_str(), ahead->Listing);
    lock.lock();
    if (!AbortRequested() && !ahead->Dropped && ahead->Listing.Opened) QueueSubfolders(ahead);
    ahead->State = AheadListing::Done;
    Readers.ListingRead.notify_one();
  }
}

// Under the lock: takes a listing out of the waiting line, if it is there.
void Unqueue(AheadListing* ahead) { Readers.Waiting.erase(ahead); }

// Under the lock: a listing a reader began is walked or dropped, so a reader
// may begin another.
void NoLongerUnwalked(AheadListing* ahead) {
  if (!ahead->Unwalked) return;
  ahead->Unwalked = false;
  // Only a reader held back by the limit needs waking.
  if (Readers.Unwalked-- == Readers.UnwalkedLimit) Readers.WorkWaiting.notify_one();
}

// Under the lock: the listing, its subfolders and theirs; none that is not
// begun yet will be read, and none gets subfolders any more.
void Forget(AheadListing* ahead, std::vector<AheadListing*>& dropped) {
  dropped.push_back(ahead);
  ahead->Dropped = true;
  NoLongerUnwalked(ahead);
  if (ahead->State == AheadListing::Waiting) {
    Unqueue(ahead);
    ahead->State = AheadListing::Done;
  }
  for (auto& [entry, subfolder] : ahead->Subfolders) {
    if (subfolder != nullptr) Forget(subfolder, dropped);
  }
}

}  // namespace

void StartListingAhead(uint32_t threads, PlainSubfolderRule rule) {
  Readers.Stopping = false;
  Readers.Rule = rule;
  Readers.Started = 0;
  Readers.Unwalked = 0;
  for (uint32_t i = 1; i < std::min(threads, MaxSearchThreads); ++i) {
    HANDLE thread = CreateThread(nullptr, 0, ReadListings, nullptr, 0, nullptr);
    if (thread == nullptr) break;
    Readers.Threads[Readers.Started++] = thread;
  }
  // The readers already wait, and read the limits under the lock.
  std::lock_guard<std::mutex> lock(Readers.Lock);
  Readers.Limit = Readers.Started * ListingsAskedForPerReader;
  Readers.UnwalkedLimit = Readers.Started * ListingsReadAheadPerReader;
}

AheadListing* ListAhead(LPCWSTR pattern, const std::vector<uint32_t>& order) {
  std::lock_guard<std::mutex> lock(Readers.Lock);
  if (Readers.Held >= Readers.Limit) return nullptr;
  return Queue(pattern, order);
}

const FolderListing& TakeListing(AheadListing* ahead) {
  std::unique_lock<std::mutex> lock(Readers.Lock);
  if (ahead->State == AheadListing::Waiting) {
    // No reader has begun it: the walk reads it now rather than wait.
    Unqueue(ahead);
    ahead->State = AheadListing::Reading;
    lock.unlock();
    ReadFolderListing(ahead->Pattern.c_str(), ahead->Listing);
    lock.lock();
    ahead->State = AheadListing::Done;
    return ahead->Listing;
  }
  NoLongerUnwalked(ahead);
  Readers.ListingRead.wait(lock, [ahead] { return ahead->State == AheadListing::Done; });
  return ahead->Listing;
}

AheadListing* SubfolderAhead(AheadListing* parent, uint32_t entry) {
  std::lock_guard<std::mutex> lock(Readers.Lock);
  for (auto& [e, subfolder] : parent->Subfolders) {
    if (e == entry) return std::exchange(subfolder, nullptr);
  }
  return nullptr;
}

void DropListing(AheadListing* ahead) {
  std::unique_lock<std::mutex> lock(Readers.Lock);
  std::vector<AheadListing*> dropped;
  Forget(ahead, dropped);
  // What a reader still has in hand goes once it is read.
  for (AheadListing* listing : dropped) {
    Readers.ListingRead.wait(lock, [listing] { return listing->State == AheadListing::Done; });
    delete listing;
  }
  Readers.Held -= static_cast<uint32_t>(dropped.size());
}

void StopListingAhead() {
  {
    std::lock_guard<std::mutex> lock(Readers.Lock);
    Readers.Stopping = true;
    Readers.WorkWaiting.notify_all();
  }
  for (uint32_t i = 0; i < Readers.Started; ++i) {
    WaitForSingleObject(Readers.Threads[i], INFINITE);
    CloseHandle(Readers.Threads[i]);
  }
  Readers.Started = 0;
  Readers.Limit = 0;
}
