// What a search passed over: its own header, so that the comparison and the
// front ends count and read it without the walk.
#pragma once

#include <cstdint>

// What a search passed over, each counted once. ScanJob clears them as it
// starts; a front end reads them after the worker has ended.
struct PassedOver {
  uint32_t UnreadableFolders = 0;  // folders that could not be listed, from their start or part way
  uint32_t TooLong = 0;            // files and subfolders whose path would not fit 259 characters
  uint32_t LinksNotEntered = 0;    // folders behind links, junctions and mount points not entered
  uint32_t KernelFileSystems = 0;  // folders on the kernel's own file systems, not walked
  uint32_t UnreadableFiles = 0;    // files the comparison could not open or read
  uint32_t Excluded = 0;           // files and folders the search's patterns left out, as asked
  uint32_t OnlineOnly = 0;         // files stored online only, which reading would download
  uint32_t FileLinks = 0;  // links to files not listed: their files are listed where they lie, or no link is followed
  uint32_t TrashAndSystem = 0;    // recycle bins, trash and system folders (engine/system_folders.h), not walked
  uint32_t OtherFileSystems = 0;  // folders on another file system than their search folder's, not entered (-x)
  uint32_t LinksNotFollowed = 0;  // folder links and junctions not entered, as asked unless links are followed
  uint32_t HiddenUnderMounts = 0;  // folders a mount covers that no path reaches (Linux), not walked

  // Whether anything was passed over that the user did not ask for: all but Excluded.
  bool Any() const {
    return UnreadableFolders != 0 || TooLong != 0 || LinksNotEntered != 0 || FileLinks != 0 || KernelFileSystems != 0 ||
           UnreadableFiles != 0 || OnlineOnly != 0 || TrashAndSystem != 0 || OtherFileSystems != 0 ||
           LinksNotFollowed != 0 || HiddenUnderMounts != 0;
  }
};
extern PassedOver PassedOverCounts;
