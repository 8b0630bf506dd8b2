// The walk of a search's folder tree: which folders it enters, the listings it
// keeps for the fill, and the counts of what it passed over.
//
// Folders are walked depth first, each folder's entries in the order the
// platform's listing gives them (by name, on NTFS and in our POSIX layer
// alike), and no folder twice in one search, so that even by size
// alone, where no file is opened, no file is listed twice through a link. A
// subfolder behind a link, junction or mount point is not entered when its
// real path is the search folder's or lies in it (a mount point lies where it
// stands, and is entered): the walk lists those files where they lie. Nor is
// it entered when it is one of the folders on the path down to it, or one
// already entered through such a point in this search; below a folder
// entered through one, each subfolder is held to that too. So a loop is
// never walked, and a tree of links that is no loop is walked once, not once
// for every path into it. A tree without links reads no identity and no real
// path. No folder on one of the kernel's own file systems is walked. Each
// folder is read once: the counting pass keeps its candidates, names and
// sizes only, and the fill pass stores exactly those.
//
// A search may be given several folders: they are walked in the order given,
// into one list, under these rules across the whole search. A link into any
// of them is not followed; a folder entered through a link is not entered
// through another one in the same or another search folder. A search folder
// that the walk of an earlier one has entered (the same folder given twice,
// or one inside an earlier one) is not walked again, nor is counted as passed
// over: its files are listed under the path met first. The walk of a folder
// that holds a search folder given before it does not enter that one again;
// one it did not reach (without subfolders, or behind an excluded folder) is
// walked as given. A link to a file is not listed when the file it leads to,
// by its real path, lies where the walk lists it: in a searched folder (right
// in it without subfolders), under no folder the patterns leave out; so a
// file is never listed through a link in its own place, at any precision. A
// link to a file out of every searched folder is listed: it is the only way
// the search reaches that file. Asked to follow no link, the walk lists no
// link to a file and enters no folder link or junction (mounts it enters).
// Asked to keep to one file system, it enters no folder on another than its
// search folder's. Files and folders whose names the search's patterns leave
// out are not walked, and counted; so are files stored online only, which
// only a search by size alone may list, as it opens no file. A volume's
// recycle bin and system folders at its root and the desktop's trash are not
// entered, and counted; a search folder inside one is walked as any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/passed_over.h"
#include "engine/scan_job.h"
#include "platform/win32.h"

// The patterns of ScanScope.Exclusions, by their places there, that left
// nothing out in the last walk (in the order given), for a front end to say.
extern std::vector<size_t> UnmatchedExclusions;

// The counting pass: walks the folders (each at most MaxFolderPathLength
// units) in order, leaving out what ScanScope's patterns name, adds 1 to
// FileCount for each candidate and keeps it for the fill, and sets the walk's
// counts in PassedOverCounts. False when memory to keep a candidate could not
// be had: the walk ended there.
bool WalkForCandidates(const std::vector<std::basic_string<WCHAR>>& folders);
