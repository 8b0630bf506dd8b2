// Counters a front end may read while a search runs, to show how far it got.
// The worker stores them with relaxed ordering; they order nothing else.
#pragma once

#include <atomic>
#include <cstdint>

enum ScanStage : uint32_t {
  StageIdle = 0,
  StageCounting,
  StageCollecting,
  StageSorting,
  StageComparing,
  StageDone,
};

struct ScanProgressCounters {
  std::atomic<uint32_t> Stage{StageIdle};
  std::atomic<uint64_t> FilesCounted{0};
  std::atomic<uint64_t> FilesCollected{0};
  std::atomic<uint64_t> FilesToCompare{0};  // in runs of two or more of one size
  std::atomic<uint64_t> FilesCompared{0};   // of those, the ones whose group is settled
  std::atomic<uint64_t> BytesRead{0};
  // What comparing the runs reads at the precision asked, once the runs are
  // known: a pair reads both files, so an estimate of BytesRead at the end.
  std::atomic<uint64_t> BytesToCompare{0};
};

extern ScanProgressCounters ScanProgress;
