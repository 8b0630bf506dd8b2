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

// A listing is waiting while it stands in the readers' line, reading while a
// reader or the walk has it in hand, and done once it and its subfolders are
// final: from then on only the walk touches it, without the lock.
struct AheadListing {
  enum ReadState { Waiting, Reading, Done };
  std::basic_string<WCHAR> Pattern;  // most are far shorter than MAX_PATH, and many may wait
  FolderListing Listing;
  std::atomic<ReadState> State{Waiting};
  std::atomic<bool> Dropped{false};  // the walk let it go: what is not yet read is not read
  uint32_t Unwalked = 0;             // read by a reader and not yet taken by the walk: its weight
  // Where the walk meets it: the entry numbers from the search folder down,
  // so that ordering these orders the folders as a depth-first walk meets them.
  std::vector<uint32_t> Order;
  // Subfolders a reader asked for as it read this one: entry, listing.
  std::vector<std::pair<uint32_t, AheadListing*>> Subfolders;
};

namespace {

// Listings read and not yet walked: enough to keep every reader busy, little
// enough to hold. Those waiting to be read cost only their patterns, and many
// more may wait: a reader asks for the subfolders of what it reads, so that
// the folders the walk meets next are among them wherever it is in the tree.
// A listing weighs 1 and 1 more for each EntriesPerWeight entries, so that
// many small folders may be read ahead, and large ones in fewer.
constexpr uint32_t ListingsReadAheadPerReader = 512;
constexpr uint32_t EntriesPerWeight = 256;
constexpr uint32_t ListingsAskedForPerReader = 2048;
// The folders a reader lists in one go: the one it took from the line and the
// ones below it, in walk order. A subtree's worth, so that for many small
// folders the readers meet each other and the walk at the lock once a
// subtree, not once a folder; the walk takes each listing as it is done.
constexpr uint32_t SubtreeListings = 64;

struct WalkOrder {
  bool operator()(const AheadListing* a, const AheadListing* b) const { return a->Order < b->Order; }
};

struct ListingReaders {
  std::mutex Lock;
  std::condition_variable WorkWaiting;         // the readers wait on it
  std::condition_variable ListingRead;         // the walk waits on it
  std::atomic<bool> WalkWaits{false};          // the walk waits, or is about to, for a listing to be done
  std::set<AheadListing*, WalkOrder> Waiting;  // the first is the next one the walk needs
  std::atomic<uint32_t> Held{0};               // asked for and not yet dropped
  uint32_t Limit = 0;
  std::atomic<uint32_t> Unwalked{0};  // read by a reader and not yet taken by the walk
  uint32_t UnwalkedLimit = 0;
  bool Stopping = false;
  PlainSubfolderRule Rule = nullptr;
  HANDLE Threads[MaxSearchThreads];
  uint32_t Started = 0;
};
ListingReaders Readers;

// Under the lock: a listing to read, where the walk meets it.
void Queue(AheadListing* ahead) {
  Readers.Waiting.insert(ahead);
  Readers.WorkWaiting.notify_one();
}

AheadListing* NewListing(LPCWSTR pattern, std::vector<uint32_t> order) {
  auto* ahead = new AheadListing;
  ahead->Pattern = pattern;
  ahead->Order = std::move(order);
  Readers.Held.fetch_add(1, std::memory_order_relaxed);
  return ahead;
}

// A listing is done: the walk may take it. The walk, if it waits, is told;
// the store and the load are ordered against the walk's own pair, so that
// one of the two sees the other.
void MarkDone(AheadListing* ahead) {
  ahead->State.store(AheadListing::Done, std::memory_order_seq_cst);
  if (Readers.WalkWaits.load(std::memory_order_seq_cst)) {
    std::lock_guard<std::mutex> lock(Readers.Lock);
    Readers.ListingRead.notify_all();
  }
}

// With the lock held by lock: waits until the listing is done.
void WaitUntilDone(std::unique_lock<std::mutex>& lock, AheadListing* ahead) {
  Readers.WalkWaits.store(true, std::memory_order_seq_cst);
  Readers.ListingRead.wait(lock,
                           [ahead] { return ahead->State.load(std::memory_order_seq_cst) == AheadListing::Done; });
  Readers.WalkWaits.store(false, std::memory_order_relaxed);
}

// A reader's listing just read: the subfolders the walk will enter whatever
// lies above them are asked for, the first of them for this reader to read
// next while its subtree's share lasts (pushed onto mine, last first), the
// others for any reader. Then it is done, and not touched again.
void AskForSubfolders(AheadListing* ahead, std::vector<AheadListing*>& mine, uint32_t& share) {
  std::vector<std::pair<uint32_t, AheadListing*>> subfolders;
  std::basic_string<WCHAR> pattern;
  if (!AbortRequested() && !ahead->Dropped.load(std::memory_order_relaxed) && ahead->Listing.Opened) {
    for (uint32_t e = 0; e < ahead->Listing.Entries.size(); ++e) {
      if (Readers.Held.load(std::memory_order_relaxed) >= Readers.Limit) break;
      if (!Readers.Rule(ahead->Pattern.c_str(), ahead->Listing, e, pattern)) continue;
      std::vector<uint32_t> order = ahead->Order;
      order.push_back(e);
      subfolders.push_back({e, NewListing(pattern.c_str(), std::move(order))});
    }
  }
  size_t kept = 0;  // how many of them this reader reads
  while (kept < subfolders.size() && share > 0) {
    subfolders[kept++].second->State.store(AheadListing::Reading, std::memory_order_relaxed);
    share -= 1;
  }
  for (size_t i = kept; i-- > 0;) mine.push_back(subfolders[i].second);
  if (kept < subfolders.size()) {
    std::lock_guard<std::mutex> lock(Readers.Lock);
    for (size_t i = kept; i < subfolders.size(); ++i) Queue(subfolders[i].second);
  }
  ahead->Subfolders = std::move(subfolders);
  ahead->Unwalked = 1 + static_cast<uint32_t>(std::min<size_t>(ahead->Listing.Entries.size() / EntriesPerWeight,
                                                               ListingsReadAheadPerReader));
  Readers.Unwalked.fetch_add(ahead->Unwalked, std::memory_order_relaxed);
  MarkDone(ahead);
}

// Reads a listing taken from the line and, depth first, the subfolders it
// keeps for itself; each is handed to the walk as soon as it is read.
void ReadSubtree(AheadListing* taken) {
  std::vector<AheadListing*> mine{taken};
  uint32_t share = SubtreeListings - 1;
  while (!mine.empty()) {
    AheadListing* ahead = mine.back();
    mine.pop_back();
    // After an abort, or for one the walk let go, nothing more is read.
    if (!AbortRequested() && !ahead->Dropped.load(std::memory_order_relaxed)) {
      ReadFolderListing(ahead->Pattern.c_str(), ahead->Listing);
    }
    AskForSubfolders(ahead, mine, share);
  }
}

DWORD WINAPI ReadListings(LPVOID) {
  UseOwnFileTable();
  std::unique_lock<std::mutex> lock(Readers.Lock);
  for (;;) {
    Readers.WorkWaiting.wait(lock, [] {
      return Readers.Stopping ||
             (!Readers.Waiting.empty() && Readers.Unwalked.load(std::memory_order_relaxed) < Readers.UnwalkedLimit);
    });
    if (Readers.Stopping) return 0;
    AheadListing* ahead = *Readers.Waiting.begin();
    Readers.Waiting.erase(Readers.Waiting.begin());
    ahead->State.store(AheadListing::Reading, std::memory_order_relaxed);
    lock.unlock();
    ReadSubtree(ahead);
    lock.lock();
  }
}

// The walk has taken or dropped a listing a reader read, so a reader held
// back by the limit may read more.
void NoLongerUnwalked(AheadListing* ahead) {
  if (ahead->Unwalked == 0) return;
  const uint32_t before = Readers.Unwalked.fetch_sub(ahead->Unwalked, std::memory_order_relaxed);
  const bool crossed = before >= Readers.UnwalkedLimit && before - ahead->Unwalked < Readers.UnwalkedLimit;
  ahead->Unwalked = 0;
  if (crossed) {
    std::lock_guard<std::mutex> lock(Readers.Lock);
    Readers.WorkWaiting.notify_one();
  }
}

}  // namespace

void StartListingAhead(uint32_t threads, PlainSubfolderRule rule) {
  Readers.Stopping = false;
  Readers.Rule = rule;
  Readers.Started = 0;
  Readers.Unwalked.store(0, std::memory_order_relaxed);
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
  if (Readers.Held.load(std::memory_order_relaxed) >= Readers.Limit) return nullptr;
  AheadListing* ahead = NewListing(pattern, order);
  std::lock_guard<std::mutex> lock(Readers.Lock);
  Queue(ahead);
  return ahead;
}

const FolderListing& TakeListing(AheadListing* ahead) {
  if (ahead->State.load(std::memory_order_acquire) != AheadListing::Done) {
    std::unique_lock<std::mutex> lock(Readers.Lock);
    if (ahead->State.load(std::memory_order_relaxed) == AheadListing::Waiting) {
      // No reader has begun it: the walk reads it now rather than wait.
      Readers.Waiting.erase(ahead);
      ahead->State.store(AheadListing::Reading, std::memory_order_relaxed);
      lock.unlock();
      ReadFolderListing(ahead->Pattern.c_str(), ahead->Listing);
      ahead->State.store(AheadListing::Done, std::memory_order_relaxed);
      return ahead->Listing;
    }
    WaitUntilDone(lock, ahead);
  }
  NoLongerUnwalked(ahead);
  return ahead->Listing;
}

AheadListing* SubfolderAhead(AheadListing* parent, uint32_t entry) {
  // The parent is done: its subfolders are the walk's alone.
  for (auto& [e, subfolder] : parent->Subfolders) {
    if (e == entry) return std::exchange(subfolder, nullptr);
  }
  return nullptr;
}

void DropListing(AheadListing* ahead) {
  // The listing, its subfolders and theirs; none that is not begun yet will
  // be read, and none that a reader has in hand gets subfolders any more.
  std::vector<AheadListing*> dropping{ahead};
  uint32_t dropped = 0;
  while (!dropping.empty()) {
    AheadListing* listing = dropping.back();
    dropping.pop_back();
    listing->Dropped.store(true, std::memory_order_relaxed);
    if (listing->State.load(std::memory_order_acquire) != AheadListing::Done) {
      std::unique_lock<std::mutex> lock(Readers.Lock);
      if (listing->State.load(std::memory_order_relaxed) == AheadListing::Waiting) {
        Readers.Waiting.erase(listing);
        listing->State.store(AheadListing::Done, std::memory_order_relaxed);
      } else {
        WaitUntilDone(lock, listing);  // what a reader still has in hand goes once it is read
      }
    }
    NoLongerUnwalked(listing);
    for (auto& [entry, subfolder] : listing->Subfolders) {
      if (subfolder != nullptr) dropping.push_back(subfolder);
    }
    delete listing;
    dropped += 1;
  }
  Readers.Held.fetch_sub(dropped, std::memory_order_relaxed);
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
