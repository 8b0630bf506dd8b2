// Each record not yet grouped leads in turn; the following records of its size
// that are not yet grouped are compared with it, and those found equal join
// its group. Only the leader is compared with the others. A file met under
// several paths (hard links, links, junctions) is listed once, under the first
// of its paths in table order: a user who keeps one row of a group must never
// be keeping the very file whose other rows they delete. Where a closed
// file's identity may pass to another (network and redirected drives) or
// there is none, a file joining a group is told from its members by opening
// each again while the newcomer is held: one file never opens twice.
//
// In a long run of one size most pairs differ, and comparing every pair opens
// the leader's file once per follower. There a digest of each file's compared
// chunks first rules out the pairs that cannot be equal; the groups that come
// out are the same, only fewer files are opened and read.
//
// Runs of different sizes never meet, so the digests are taken, and the runs
// grouped, on every thread of the search; a run is grouped on one thread, in
// the order above, so the ids and rows are those of a search on one thread.

#include "engine/content_compare.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/chunk_walk.h"
#include "engine/content_digest.h"
#include "engine/digest_cache.h"
#include "engine/file_identity.h"
#include "engine/candidate_table.h"
#include "engine/passed_over.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/skipped_paths.h"
#include "platform/held_files.h"
#include "platform/exact_paths.h"

namespace {

// Runs of at most this many records are compared pair by pair.
constexpr int32_t SmallRun = 4;

// The files of one run already in a group whose identities stay their own
// once closed, each with a record of it: a file met again under another path
// is known by its identity.
typedef std::map<FoldedFileId, int32_t> GroupedFiles;

// Files the comparison could not open or read, over every run.
std::atomic<uint32_t> UnreadableFiles{0};

// Why a file could not be opened or read, taken right after the failure.
struct Failure {
  DWORD Code;
  int SystemError;
};
Failure LastFailure() { return {GetLastError(), LastSystemError()}; }

// Counts a record's file as unreadable, and names it, once however often it is tried.
void CountUnreadable(std::set<int32_t>& unreadable, int32_t record, Failure why) {
  if (!unreadable.insert(record).second) return;
  UnreadableFiles.fetch_add(1, std::memory_order_relaxed);
  std::basic_string<WCHAR> path;
  CandidatePath(FileTable[record], path);
  NoteSkippedPath(path.c_str(), SkippedFile, why.Code, why.SystemError,
                  SkippedAfterWalk + static_cast<uint64_t>(record));
}

// A record's file, held for the comparison.
struct ComparedFile {
  HANDLE Handle = INVALID_HANDLE_VALUE;
  FoldedFileId Identity{};
  bool Known = false;  // a file system without file ids leaves it unknown
};

// When a file was made and last written, as one of its paths shows them;
// another path of the same file shows the same. Unknown: {0, 0}.
typedef std::pair<uint64_t, uint64_t> FileTimes;
constexpr FileTimes UnknownTimes{0, 0};

FileTimes TimesOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return UnknownTimes;
  auto time = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return {time(information.ftCreationTime), time(information.ftLastWriteTime)};
}

// The members of the group being led whose identity may not last (a network
// or redirected drive may give a closed file's id to another; some file
// systems give none), by their times, for a newcomer to be told from.
typedef std::multimap<FileTimes, int32_t> UncertainMembers;

// Whether a file that could not be opened is only one the search holds open
// already, under another path (held; null: none), which is no unreadable file.
bool HeldUnderAnotherPath(LPCWSTR path, const ComparedFile* held) {
  if (held == nullptr || !held->Known || GetLastError() != ERROR_SHARING_VIOLATION) return false;
  FoldedFileId identity;
  return ReadPathIdentity(path, identity) && identity == held->Identity;
}

// Whether the file held, opened without sharing, is the one a record names:
// its open is refused for sharing, or it opens as the held file's identity.
// Where the record's file cannot be opened at all, it may be: true.
bool HeldFileIsRecords(const ComparedFile& held, int32_t record) {
  std::basic_string<WCHAR> path;
  CandidatePath(FileTable[record], path);
  HANDLE file = OpenForComparison(path.c_str());
  if (file == INVALID_HANDLE_VALUE) return true;
  FoldedFileId identity;
  bool same = held.Known && ReadIdentity(file, identity) && identity == held.Identity;
  CloseHandle(file);
  return same;
}

// Opens a record's file and tells which file it is. A file already in a group
// under another path takes no further part, so no file is ever listed twice:
// known by an identity that lasts, or, where its own may not, by opening the
// grouped record of its identity again while it is held; so too the leader's
// own (held) file opened twice. One that cannot be opened is counted, unless
// the search itself holds it.
bool OpenUngroupedFile(int32_t record, const GroupedFiles& grouped, const ComparedFile* held,
                       std::set<int32_t>& unreadable, ComparedFile& opened) {
  thread_local std::basic_string<WCHAR> path;  // each thread's room, kept from one file to the next
  CandidatePath(FileTable[record], path);
  opened.Handle = OpenForComparison(path.c_str());
  if (opened.Handle == INVALID_HANDLE_VALUE) {
    Failure why = LastFailure();
    if (!HeldUnderAnotherPath(path.c_str(), held)) CountUnreadable(unreadable, record, why);
    return false;
  }
  opened.Known = ReadIdentity(opened.Handle, opened.Identity);
  auto grouping = opened.Known ? grouped.find(opened.Identity) : grouped.end();
  bool groupedAlready = grouping != grouped.end() && grouping->second != record &&
                        (IdentityOutlives(opened.Handle) || HeldFileIsRecords(opened, grouping->second));
  bool leadersOwn = held != nullptr && held->Known && opened.Known && opened.Identity == held->Identity;
  if (groupedAlready || leadersOwn) {
    CloseHandle(opened.Handle);
    opened.Handle = INVALID_HANDLE_VALUE;
    return false;
  }
  return true;
}

// Whether a newcomer equal to the leader is a member of its group already,
// under another path, among the members whose identity may not last: asked of
// each that shows its times (or whose times are unknown). The other members
// GroupedFiles told.
bool AlreadyAnUncertainMember(const ComparedFile& newcomer, FileTimes times, const UncertainMembers& members) {
  auto anyOf = [&newcomer](std::pair<UncertainMembers::const_iterator, UncertainMembers::const_iterator> range) {
    for (auto at = range.first; at != range.second; ++at) {
      if (HeldFileIsRecords(newcomer, at->second)) return true;
    }
    return false;
  };
  if (times == UnknownTimes) return anyOf({members.begin(), members.end()});
  return anyOf(members.equal_range(times)) || anyOf(members.equal_range(UnknownTimes));
}

// A run's digests from the cache, where it is used: null Wholes, none.
struct KeptRun {
  const RunDigest* Digests = nullptr;
  const WholeDigest* Wholes = nullptr;
  int32_t First = 0;
};

enum KeptVerdict { KeptUnsure, KeptEqual, KeptDiffer };

// Two files whose trusted digests of every compared chunk are alike are one
// group without a read; told apart by them, they never meet. The acts compare
// each copy with the file they keep, byte by byte, whatever the cache said.
KeptVerdict VerdictOfKept(const KeptRun& kept, int32_t a, int32_t b) {
  if (kept.Wholes == nullptr) return KeptUnsure;
  const WholeDigest& x = kept.Wholes[a - kept.First];
  const WholeDigest& y = kept.Wholes[b - kept.First];
  if (!x.Trusted || !y.Trusted) return KeptUnsure;
  return x.Low == y.Low && x.High == y.High ? KeptEqual : KeptDiffer;
}

// A file's group is settled once it joins one, once it has led, and for the
// last of its run once the run is done: each file of a run is counted once.
void CountSettled() { ScanProgress.FilesCompared.fetch_add(1, std::memory_order_relaxed); }

// Compares a leader with the given followers, in table order; opens the
// leader's file only once a follower needs it. False on an abort.
bool LeadGroup(int32_t leaderIndex, const std::vector<int32_t>& followers, GroupedFiles& grouped,
               std::set<int32_t>& unreadable, BYTE* leaderBuffer, BYTE* followerBuffer, const KeptRun& kept = {}) {
  FileEntry& lead = FileTable[leaderIndex];
  ComparedFile leader;
  UncertainMembers uncertain;  // of its group
  bool completed = true;
  for (int32_t j : followers) {
    if (AbortRequested()) {
      completed = false;
      break;
    }
    FileEntry& follower = FileTable[j];
    if (follower.Group != 0) continue;
    KeptVerdict verdict = VerdictOfKept(kept, leaderIndex, j);
    if (verdict == KeptDiffer) continue;
    if (verdict == KeptEqual) {
      // Trusted digests are of files whose identities last, each known.
      const FoldedFileId& leaderFile = kept.Digests[leaderIndex - kept.First].File;
      const FoldedFileId& file = kept.Digests[j - kept.First].File;
      if (lead.Group == 0 && grouped.contains(leaderFile)) break;  // in a group under another path
      if (file == leaderFile || grouped.contains(file)) continue;
      if (lead.Group == 0) grouped.insert({leaderFile, leaderIndex});
      grouped.insert({file, j});
      follower.Group = static_cast<uint32_t>(leaderIndex) + 1;
      lead.Group = static_cast<uint32_t>(leaderIndex) + 1;
      CountSettled();
      continue;
    }
    // A leader that cannot be opened leads nothing.
    if (leader.Handle == INVALID_HANDLE_VALUE &&
        !OpenUngroupedFile(leaderIndex, grouped, nullptr, unreadable, leader)) {
      break;
    }
    ComparedFile file;
    if (!OpenUngroupedFile(j, grouped, &leader, unreadable, file)) continue;
    HANDLE failed = nullptr;
    if (CompareFileChunks(leader.Handle, file.Handle, ScanOptions.Precision, leaderBuffer, followerBuffer, &failed)) {
      bool lasting = file.Known && IdentityOutlives(file.Handle);
      FileTimes times = !lasting || !uncertain.empty() ? TimesOf(file.Handle) : UnknownTimes;
      if (!AlreadyAnUncertainMember(file, times, uncertain)) {
        if (lead.Group == 0 && leader.Known && IdentityOutlives(leader.Handle)) {
          grouped.insert({leader.Identity, leaderIndex});
        }
        if (lasting) {
          grouped.insert({file.Identity, j});
        } else {
          uncertain.insert({times, j});
        }
        follower.Group = static_cast<uint32_t>(leaderIndex) + 1;
        lead.Group = static_cast<uint32_t>(leaderIndex) + 1;
        CountSettled();
      }
    }
    if (failed != nullptr) CountUnreadable(unreadable, failed == leader.Handle ? leaderIndex : j, LastFailure());
    CloseHandle(file.Handle);
  }
  if (leader.Handle != INVALID_HANDLE_VALUE) CloseHandle(leader.Handle);
  if (completed) CountSettled();
  return completed && !AbortRequested();
}

void EveryLaterRecord(int32_t leaderIndex, int32_t end, std::vector<int32_t>& followers) {
  followers.clear();
  for (int32_t j = leaderIndex + 1; j < end; ++j) followers.push_back(j);
}

bool GroupRunPairwise(int32_t first, int32_t end, BYTE* leaderBuffer, BYTE* followerBuffer) {
  std::vector<int32_t> followers;
  GroupedFiles grouped;
  std::set<int32_t> unreadable;
  for (int32_t i = first; i + 1 < end; ++i) {
    if (AbortRequested()) return false;
    if (FileTable[i].Group != 0) continue;
    EveryLaterRecord(i, end, followers);
    if (!LeadGroup(i, followers, grouped, unreadable, leaderBuffer, followerBuffer)) return false;
  }
  return true;
}

// The leader's own file, met under another path, can never be its copy: it is
// not even opened (it would not open while the leader is held). Only ever
// skipping a pair, what the digests' opens told cannot make a wrong group.
void DropLeadersOwnFile(const RunDigest& own, int32_t first, const RunDigest* digests,
                        std::vector<int32_t>& followers) {
  if (!own.FileKnown) return;
  std::erase_if(followers, [&](int32_t j) {
    const RunDigest& other = digests[j - first];
    return other.FileKnown && other.File == own.File;
  });
}

// A leader meets only the followers whose digest equals its own, and those
// whose digest is unknown; a leader of unknown digest meets every follower.
bool GroupRunByDigest(int32_t first, int32_t end, const RunDigest* digests, const WholeDigest* wholes,
                      BYTE* leaderBuffer, BYTE* followerBuffer) {
  const KeptRun kept{digests, wholes, first};
  const int32_t n = end - first;
  std::vector<std::pair<uint64_t, int32_t>> byDigest;  // known digests, then positions
  std::vector<int32_t> unknown;
  for (int32_t k = 0; k < n; ++k) {
    if (digests[k].Known) {
      byDigest.push_back({digests[k].Value, first + k});
    } else {
      unknown.push_back(first + k);
    }
  }
  std::sort(byDigest.begin(), byDigest.end());
  std::vector<int32_t> followers;
  GroupedFiles grouped;
  std::set<int32_t> unreadable;
  for (int32_t i = first; i + 1 < end; ++i) {
    if (AbortRequested()) return false;
    if (FileTable[i].Group != 0) continue;
    const RunDigest& own = digests[i - first];
    if (!own.Known) {
      EveryLaterRecord(i, end, followers);
      DropLeadersOwnFile(own, first, digests, followers);
      if (!LeadGroup(i, followers, grouped, unreadable, leaderBuffer, followerBuffer, kept)) return false;
      continue;
    }
    // Later records of the same digest and of unknown digest, in table order.
    followers.clear();
    auto same = std::upper_bound(byDigest.begin(), byDigest.end(), std::make_pair(uint64_t{own.Value}, i));
    for (; same != byDigest.end() && same->first == own.Value; ++same) followers.push_back(same->second);
    auto later = std::upper_bound(unknown.begin(), unknown.end(), i);
    size_t sameCount = followers.size();
    followers.insert(followers.end(), later, unknown.end());
    std::inplace_merge(followers.begin(), followers.begin() + static_cast<std::ptrdiff_t>(sameCount), followers.end());
    DropLeadersOwnFile(own, first, digests, followers);
    if (!LeadGroup(i, followers, grouped, unreadable, leaderBuffer, followerBuffer, kept)) return false;
  }
  return true;
}

// The runs of two or more records of one size, in table order; the long ones
// also each get their place in the digest table. With the cache every run is
// long: its digests spare the reads.
void FindSizeRuns(std::vector<SizeRun>& runs, std::vector<SizeRun>& longRuns) {
  const int32_t smallRun = DigestCacheInUse() ? 1 : SmallRun;
  uint32_t digests = 0;
  for (int32_t first = 0, end = 0; first < StoredCount; first = end) {
    end = first + 1;
    while (end < StoredCount && FileTable[end].Size == FileTable[first].Size) ++end;
    if (end - first < 2) continue;
    SizeRun run{first, end, 0};
    if (end - first > smallRun) {
      run.Digests = digests;
      digests += static_cast<uint32_t>(end - first);
      longRuns.push_back(run);
    }
    runs.push_back(run);
  }
}

// What the chunk walk reads of each file of the runs at the precision asked.
uint64_t BytesToCompareIn(const std::vector<SizeRun>& runs) {
  uint64_t precision = ScanOptions.Precision == PrecisionSizeOnly ? 1 : ScanOptions.Precision;
  uint64_t total = 0;
  for (const SizeRun& run : runs) {
    uint64_t size = FileTable[run.First].Size;
    uint64_t chunks = size / ChunkSize + (size % ChunkSize != 0);
    uint64_t readChunks = (chunks + precision - 1) / precision;
    uint64_t read = readChunks * ChunkSize < size ? readChunks * ChunkSize : size;
    uint64_t files = static_cast<uint64_t>(run.End - run.First);
    uint64_t bytes = read != 0 && files > UINT64_MAX / read ? UINT64_MAX : read * files;
    total = bytes > UINT64_MAX - total ? UINT64_MAX : total + bytes;
  }
  return total;
}

}  // namespace

ComparisonBuffers::ComparisonBuffers(uint32_t pairs) {
  while (Pairs < pairs && Pairs < MaxSearchThreads) {
    BYTE* leader = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
    if (leader == nullptr) break;
    BYTE* follower = static_cast<BYTE*>(VirtualAlloc(nullptr, ChunkSize, MEM_COMMIT, PAGE_READWRITE));
    if (follower == nullptr) {
      VirtualFree(leader, 0, MEM_RELEASE);
      break;
    }
    Leader[Pairs] = leader;
    Follower[Pairs] = follower;
    Pairs += 1;
  }
}

ComparisonBuffers::~ComparisonBuffers() {
  for (uint32_t i = 0; i < Pairs; ++i) {
    VirtualFree(Follower[i], 0, MEM_RELEASE);
    VirtualFree(Leader[i], 0, MEM_RELEASE);
  }
}

BOOL GroupByContent() {
  UnreadableFiles.store(0, std::memory_order_relaxed);
  // Fewer pairs than threads only means fewer threads; none is a failed search.
  ComparisonBuffers buffers(SearchThreads);
  if (buffers.Pairs == 0) return FALSE;
  std::vector<SizeRun> runs, longRuns;
  FindSizeRuns(runs, longRuns);
  uint64_t toCompare = 0;
  for (const SizeRun& run : runs) toCompare += static_cast<uint64_t>(run.End - run.First);
  ScanProgress.FilesToCompare.store(toCompare, std::memory_order_relaxed);
  ScanProgress.BytesToCompare.store(BytesToCompareIn(runs), std::memory_order_relaxed);
  std::vector<RunDigest> digests;
  std::vector<WholeDigest> wholes;
  bool digested = DigestCacheInUse() ? ComputeKeptRunDigests(longRuns, buffers.Pairs, buffers.Leader, digests, wholes)
                                     : ComputeRunDigests(longRuns, buffers.Pairs, buffers.Leader, digests);
  if (!digested) return TRUE;  // aborted
  // Records of different sizes never meet, so each run is grouped on its own,
  // on whichever thread takes it; its ids and rows come out the same.
  auto groupRun = [&](uint32_t worker, uint32_t r) {
    const SizeRun& run = runs[r];
    if (run.End - run.First > SmallRun || !wholes.empty()) {
      GroupRunByDigest(run.First, run.End, &digests[run.Digests], wholes.empty() ? nullptr : &wholes[run.Digests],
                       buffers.Leader[worker], buffers.Follower[worker]);
    } else {
      GroupRunPairwise(run.First, run.End, buffers.Leader[worker], buffers.Follower[worker]);
    }
    if (FileTable[run.End - 1].Group == 0) CountSettled();
  };
  ForEachInParallel(buffers.Pairs, static_cast<uint32_t>(runs.size()), groupRun);
  // The threads have ended: their counts are all in.
  PassedOverCounts.UnreadableFiles += UnreadableFiles.load(std::memory_order_relaxed);
  return TRUE;
}

HANDLE OpenForComparison(LPCWSTR path, DWORD alsoAccess, DWORD share) {
  return CreateFileW(OpenName(path).c_str(), GENERIC_READ | alsoAccess, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL CompareFileChunks(HANDLE leader, HANDLE follower, uint32_t precision, BYTE* leaderBuffer, BYTE* followerBuffer,
                       HANDLE* failed) {
  if (failed != nullptr) *failed = nullptr;
  auto failedOn = [failed](HANDLE file) {
    if (failed != nullptr) *failed = file;
    return FALSE;
  };
  if (!MoveFilePosition(leader, 0, FILE_BEGIN)) return failedOn(leader);
  std::memset(leaderBuffer, 0, ChunkSize);
  std::memset(followerBuffer, 0, ChunkSize);

  bool equal = true;
  // A skipped chunk is passed by moving both positions, not by reading.
  auto skipBoth = [&] {
    HANDLE file = !MoveFilePosition(leader, ChunkSize, FILE_CURRENT)     ? leader
                  : !MoveFilePosition(follower, ChunkSize, FILE_CURRENT) ? follower
                                                                         : nullptr;
    if (file != nullptr) failedOn(file);
    return file == nullptr;
  };
  auto readBoth = [&](DWORD& leaderRead) {
    DWORD followerRead = 0;
    // A failed read makes the files unequal: two unreadable files are no copies.
    HANDLE file = !ReadFile(leader, leaderBuffer, ChunkSize, &leaderRead, nullptr)         ? leader
                  : !ReadFile(follower, followerBuffer, ChunkSize, &followerRead, nullptr) ? follower
                                                                                           : nullptr;
    if (file != nullptr) {
      equal = failedOn(file);
      return false;
    }
    ScanProgress.BytesRead.fetch_add(static_cast<uint64_t>(leaderRead) + followerRead, std::memory_order_relaxed);
    // The whole buffers: past a short read both still hold equal bytes or zeros.
    equal = leaderRead == followerRead && std::memcmp(leaderBuffer, followerBuffer, ChunkSize) == 0;
    return equal;
  };
  return WalkChunks(precision, skipBoth, readBoth) && equal;
}
