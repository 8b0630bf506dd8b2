// The arithmetic of sharing a copy's blocks with the kept file's, the same on
// both systems: in which pieces Windows is asked to share a file's clusters,
// and how much of two files' maps of blocks places their data in the same
// blocks. Extents are taken in order of Logical and cut at the file's size;
// one that goes on where the one before it ends, on the volume too, counts as
// part of it, so how a file system splits its records does not matter.
#pragma once

#include <cstddef>
#include <cstdint>

// One piece of a file to share, the same bytes of both files.
struct ShareRange {
  uint64_t Offset;
  uint64_t Length;
};

// Windows shares whole clusters, less than 4 GiB a call, within the file: the
// piece of a file of size bytes, on a volume of clusterSize bytes a cluster,
// that starts at from (0, or where the last piece ended). Every piece starts
// on a cluster and is a whole number of clusters; the last is rounded up to
// the end of the cluster holding the file's last byte, which lies inside the
// file's allocation. False once from reaches the end, or for a cluster size of 0.
bool NextShareRange(uint64_t size, uint32_t clusterSize, uint64_t from, ShareRange& range);

// Where a file's bytes [Logical, Logical + Length) lie on its volume. Holes
// have none.
struct FileExtent {
  uint64_t Logical;
  uint64_t Physical;
  uint64_t Length;
};

// The bytes of b's data in [0, size), holes left out.
uint64_t DataBytes(const FileExtent* b, size_t bCount, uint64_t size);
// The bytes of b in [0, size) that lie in a's very blocks at the same offsets.
uint64_t SharedBytes(const FileExtent* a, size_t aCount, const FileExtent* b, size_t bCount, uint64_t size);
