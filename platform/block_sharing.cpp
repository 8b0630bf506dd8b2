#include "platform/block_sharing.h"

namespace {

// Less than 4 GiB a call.
constexpr uint64_t CallLimit = (uint64_t{1} << 32) - 1;

// Reads a map's extents as runs: cut at the end, empty ones passed over, and
// each joined with those that continue it in the file and on the volume.
class Runs {
 public:
  Runs(const FileExtent* extents, size_t count, uint64_t end) : extents_(extents), count_(count), end_(end) {}

  bool Next(FileExtent& run) {
    FileExtent piece;
    if (!pending_ && !Piece(piece)) return false;
    run = pending_ ? held_ : piece;
    pending_ = false;
    while (Piece(piece)) {
      if (piece.Logical != run.Logical + run.Length || piece.Physical != run.Physical + run.Length) {
        held_ = piece;
        pending_ = true;
        break;
      }
      run.Length += piece.Length;
    }
    return true;
  }

 private:
  // The next extent with bytes below the end, cut there.
  bool Piece(FileExtent& piece) {
    while (next_ < count_) {
      piece = extents_[next_++];
      if (piece.Length == 0 || piece.Logical >= end_) continue;
      if (piece.Length > end_ - piece.Logical) piece.Length = end_ - piece.Logical;
      return true;
    }
    return false;
  }

  const FileExtent* extents_;
  size_t count_;
  uint64_t end_;
  size_t next_ = 0;
  FileExtent held_ = {};
  bool pending_ = false;
};

}  // namespace

bool NextShareRange(uint64_t size, uint32_t clusterSize, uint64_t from, ShareRange& range) {
  if (clusterSize == 0 || from >= size) return false;
  const uint64_t cluster = clusterSize;
  uint64_t start = from - from % cluster;
  uint64_t clusters = (size - start + cluster - 1) / cluster;
  uint64_t most = CallLimit / cluster;
  range = {start, (clusters < most ? clusters : most) * cluster};
  return range.Length != 0;
}

uint64_t DataBytes(const FileExtent* b, size_t bCount, uint64_t size) {
  Runs runs(b, bCount, size);
  FileExtent run;
  uint64_t bytes = 0;
  while (runs.Next(run)) bytes += run.Length;
  return bytes;
}

uint64_t SharedBytes(const FileExtent* a, size_t aCount, const FileExtent* b, size_t bCount, uint64_t size) {
  Runs first(a, aCount, size), second(b, bCount, size);
  FileExtent x, y;
  uint64_t bytes = 0;
  bool haveX = first.Next(x), haveY = second.Next(y);
  while (haveX && haveY) {
    uint64_t from = x.Logical > y.Logical ? x.Logical : y.Logical;
    uint64_t xEnd = x.Logical + x.Length, yEnd = y.Logical + y.Length;
    uint64_t to = xEnd < yEnd ? xEnd : yEnd;
    // The same place: both runs put the byte at from in the same block.
    if (from < to && x.Physical + (from - x.Logical) == y.Physical + (from - y.Logical)) bytes += to - from;
    if (xEnd <= yEnd) haveX = first.Next(x);
    if (yEnd <= xEnd) haveY = second.Next(y);
  }
  return bytes;
}
