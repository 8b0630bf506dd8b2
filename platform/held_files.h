// Files held for an act. Each is opened together with the folder its name was
// found in, and both stay open until the act is done: checking the name and
// acting on it go through that folder and the file's own handle, never through
// a path looked up again, which another program could meanwhile swap for a
// link to somewhere else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/act_barriers.h"
#include "platform/file_ids.h"
#include "platform/win32.h"

struct HeldFile {
  HANDLE File = INVALID_HANDLE_VALUE;    // reads; shares only what the opener asked
  HANDLE Folder = INVALID_HANDLE_VALUE;  // the folder its name is in
  WCHAR Name[MAX_PATH] = {};             // its name in that folder
};

// What the acts check of a held file, read anew at every call.
struct HeldFileState {
  FileId Identity;
  uint64_t Size;
  uint32_t Links;       // 0 once its last name is gone
  uint64_t WriteTime;   // of its contents; compared only for equality
  uint64_t ChangeTime;  // of its contents or its names and attributes; compared only for equality
};

// The error of an open whose path ends in a symbolic link, which is never
// followed here (Win32's own code for it).
constexpr DWORD ErrorSymbolicLink = 681;  // ERROR_STOPPED_ON_SYMLINK
// Whether a file with these attributes is stored online only: a placeholder
// of a cloud-synced folder, whose contents a read would fetch. The POSIX
// layer never gives such attributes.
inline bool IsStoredOnlineOnly(DWORD attributes) {
  constexpr DWORD Offline = 0x00001000;             // FILE_ATTRIBUTE_OFFLINE
  constexpr DWORD RecallOnOpen = 0x00040000;        // FILE_ATTRIBUTE_RECALL_ON_OPEN
  constexpr DWORD RecallOnDataAccess = 0x00400000;  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
  return (attributes & (Offline | RecallOnOpen | RecallOnDataAccess)) != 0;
}
// The error of an open of a file stored online only, which is never read.
constexpr DWORD ErrorStoredOnline = 4350;  // ERROR_FILE_OFFLINE

// The error of an act whose name no longer names the held file.
constexpr DWORD ErrorNameMoved = 1006;  // ERROR_FILE_INVALID
// The error of an act that moved a file to its temporary name and could not
// give it its own name back, which another file took meanwhile: that file
// stays under the temporary name, beside the copy's.
constexpr DWORD ErrorLeftUnderTemporaryName = 5010;  // ERROR_OBJECT_ALREADY_EXISTS
// The error of a delete that found, with the copy's name moved aside, the
// kept file's name gone too or naming another file: the two were one file
// seen through two file systems. The copy's name was given back (else
// ErrorLeftUnderTemporaryName); so do a trash and a move. An application's
// own code, bit 29 set.
constexpr DWORD ErrorKeptNameLost = 0x20000004;
// The error of a link that failed and whose temporary name could not be
// removed again (an application's own code, bit 29 set); LastSystemError
// says why not.
constexpr DWORD ErrorTemporaryNameStays = 0x20000001;

// Opens path for reading as the comparison opens files (alsoAccess added,
// sharing only share), and the folder it lies in. A path that ends in a
// symbolic link fails with ErrorSymbolicLink; links on the way to it are
// followed, so the folder held is the one the file really lies in. On failure
// nothing stays open and the last error says why.
BOOL OpenHeldFile(LPCWSTR path, DWORD alsoAccess, DWORD share, HeldFile& held);
// Closes what is still open of it; harmless on a closed one.
inline void CloseHeldFile(HeldFile& held) {
  if (held.File != INVALID_HANDLE_VALUE) CloseHandle(held.File);
  if (held.Folder != INVALID_HANDLE_VALUE) CloseHandle(held.Folder);
  held.File = INVALID_HANDLE_VALUE;
  held.Folder = INVALID_HANDLE_VALUE;
}

BOOL ReadHeldFileState(const HeldFile& held, HeldFileState& state);
// TRUE when the name in the held folder still names the held file itself (no
// link to it); FALSE otherwise, ErrorNameMoved when it names something else.
BOOL HeldNameNamesFile(const HeldFile& held);
// TRUE when the held file's name, looked up afresh through its held folder,
// still names the held file with its size: what an act that moved another
// name aside proves of the file it keeps. POSIX: on a file system that may
// keep a look-up from before (FUSE, network) the folder is read anew and the
// file's state asked of the file system itself. Windows: the name is opened
// anew through the folder's handle.
BOOL HeldNameHoldsAfresh(const HeldFile& held);
// TRUE when both have the same owner and permissions (POSIX: owner, group and
// mode bits; Windows: owner and the read-only, hidden and system attributes).
BOOL SameOwnerAndPermissions(const HeldFile& a, const HeldFile& b);
// TRUE when both have the same owner (POSIX: user; Windows: owner SID);
// FALSE when they differ or cannot be read.
BOOL SameOwner(const HeldFile& a, const HeldFile& b);
// TRUE when a user other than root and the held file's owner may rename or
// remove names in the folder it is held in: the folder's owner is another,
// or its group or others may write it and it is not sticky, or an ACL gives
// more than its mode bits (taken as giving others the right); Windows: the
// folder's owner is another, or its DACL lets others (below). TRUE too when
// the folder's owner or rights cannot be read.
BOOL HeldFolderOpenToOthers(const HeldFile& held);
#ifdef _WIN32
// Windows' part of it, the folder's DACL read: TRUE when an entry lets a
// user other than owner, SYSTEM and the Administrators remove or rename a
// name in the folder (FILE_DELETE_CHILD), the names it gives its files
// (DELETE, inherited), or change who may (WRITE_DAC, WRITE_OWNER,
// GENERIC_ALL); a null DACL lets everyone.
BOOL AccessListLetsOthersTakeNames(const ACL* list, PSID owner);
#endif
// Who besides root may pass through a folder, by its mode bits.
struct FolderReach {
  uint32_t Owner = 0;
  uint32_t Group = 0;
  bool GroupPasses = true;  // its group's members may pass
  bool OthersPass = true;   // everyone may pass
  bool Extended = false;    // an ACL gives more than the mode bits
};
// FALSE when it cannot be read. Windows: everyone passes (not told).
BOOL ReadFolderReach(LPCWSTR folder, FolderReach& reach);
// TRUE when the two lie on two file systems of which one shows files of
// others (overlay, FUSE, a network mount) and they may be one file: the other
// lies on a device that one is known to show, or it cannot be shown to be
// open only here (POSIX: a write lease), or both lie on such file systems.
// Windows: FALSE, what it cannot tell.
BOOL HeldFilesOnStackedVolumes(const HeldFile& a, const HeldFile& b);
// TRUE when the two lie on two subvolumes (or snapshots) of one btrfs: two
// files, whatever their numbers and times, whose blocks may be shared.
// Windows: FALSE.
BOOL HeldFilesOnTwoSubvolumes(const HeldFile& a, const HeldFile& b);
// TRUE when the held file lies on an overlay and only in its read-only lower
// layers (or its upper folder cannot be read here): an act on its name would
// copy it up or hide it, freeing nothing. Windows: FALSE.
BOOL HeldFileInLowerLayer(const HeldFile& held);
// What a held file carries beyond its data and names, read through its handle.
struct HeldFileMarks {
  bool SystemFile;      // both hidden and system (desktop.ini, thumbs.db): the system's own
  bool OtherStreams;    // named data streams other than Zone.Identifier, or not known to have none
  bool ZoneIdentifier;  // the Zone.Identifier stream: where it was downloaded from
  bool Encrypted;       // FILE_ATTRIBUTE_ENCRYPTED (Windows)
};
// FALSE when the file's attributes cannot be read. POSIX: the streams are the
// extended attributes StreamAttributeOf tells, read through the handle; on
// NTFS through a driver that shows no streams (the kernel's, or ntfs-3g told
// to hide them) none is known, and POSIX files are neither system files nor
// encrypted.
BOOL ReadHeldFileMarks(const HeldFile& held, HeldFileMarks& marks);
// TRUE when the Zone.Identifier streams of two held files that both have one
// hold the same bytes; FALSE when they differ, either is over 4 KiB (more than
// a download mark holds) or cannot be read as the held file's own.
BOOL SameZoneIdentifiers(const HeldFile& a, const HeldFile& b);
// TRUE when both have the same extended attributes, names and values, or
// neither file system keeps any; FALSE when they differ or cannot be read.
// A link would give the copy's name the kept file's. Windows: TRUE (the
// streams and marks above are what it compares).
BOOL SameExtendedAttributes(const HeldFile& a, const HeldFile& b);
// The streams a FileStreamInfo answer of size bytes lists (FILE_STREAM_INFO
// records): whether one is neither the data (::$DATA) nor Zone.Identifier,
// and whether Zone.Identifier is one; false when the records run past size.
bool ReadStreamNames(const BYTE* info, DWORD size, bool& other, bool& zone);
// What an extended attribute of a POSIX file holds, by its name: a named
// stream as Samba stores them ("user.DosStream.NAME", ":$DATA" after it or
// not), a resource fork as Samba's and netatalk's Mac support store it
// ("com.apple.ResourceFork", "user.org.netatalk.ResourceFork"), and where
// userAttributesAreStreams (NTFS through ntfs-3g, whose streams are its
// "user.NAME" attributes) every user attribute. Stream names match whatever
// their case.
enum StreamAttribute {
  StreamAttributeNone,   // no stream: the file's own metadata
  StreamAttributeZone,   // the Zone.Identifier stream
  StreamAttributeOther,  // any other named stream
};
StreamAttribute StreamAttributeOf(const std::string& name, bool userAttributesAreStreams);
// FALSE only when the held file's file system is known to have no hard links
// (POSIX: FAT, exFAT, and FUSE's exFAT and FAT by the mount table).
BOOL VolumeHasHardLinks(const HeldFile& held);
// What the system would refuse of act on copy, with kept the file it stays
// or becomes: asked through the held handles, changing nothing, in a dry run
// and a real run alike. POSIX: whether the copy is itself a mount point (a
// file bind-mounted on its name), write access to the copy's folder as this user
// judges it (permissions, read-only mounts and snapshots), the immutable and
// append-only flags of the copy and its folder, the sticky rule, the kept
// file's mount for a link and free inodes for its temporary name, and for a
// clone the copy's owner or write access and copy-on-write alike. Windows: the
// read-only attribute, the folder's right to take a new name, cloud files.
// error: the system's number where it gave one, else 0.
ActBarrier CheckHeldAct(const HeldFile& kept, const HeldFile& copy, HeldAct act, int& error);
// Whether the last part of path is a symbolic link (not followed).
BOOL PathIsSymbolicLink(LPCWSTR path);

// Removes the held file's name from its folder, only while that name still
// names the held file; opened with DELETE among alsoAccess. On POSIX the name
// is first renamed, never over another, to temporaryName in the same folder,
// which is checked to hold the held file and only then removed: a rename by
// another program in between can never have the wrong file removed. Anything
// else found there is renamed back; ErrorLeftUnderTemporaryName when that
// was refused (its own name taken meanwhile, or any other refusal). Where
// the folder has no room for the temporary name (ENOSPC, EDQUOT, EMLINK) or
// the system no such rename, the name is checked and removed at once, with
// nothing between. Windows removes the name through the handle itself and
// uses no temporary name. ERROR_ALREADY_EXISTS: temporaryName is
// taken (nothing done, the handle still open; try another). Otherwise closes
// the file's handle; on TRUE its name is gone.
BOOL DeleteHeldFile(HeldFile& held, LPCWSTR temporaryName);
// DeleteHeldFile, proving that kept survives it. POSIX: with the copy's name
// aside (where no rename refuses to replace, as on FUSE views, and the two
// lie on two file systems of which one may show the other's files: renamed to
// the random temporary name found free), kept's name is looked up afresh
// through its held folder and must still name kept's file with its size
// (HeldNameHoldsAfresh); else the copy's name is given back and the call
// fails with ErrorKeptNameLost. Windows alike: the copy is renamed to
// temporaryName through its handle, then kept's name proven, then the copy
// removed through its handle; where the disk is too full for the rename, it
// is removed without one only when the two lie on one volume as two files,
// and any other refusal of the rename leaves it.
BOOL DeleteHeldFileKeeping(HeldFile& held, const HeldFile& kept, LPCWSTR temporaryName);

// Puts a new name of kept's file in copy's place, which must still name
// copy's file. The new name is made from kept's handle as temporaryName in
// copy's folder, then renamed over copy's name, checked just before. POSIX:
// swapped where the file system can, the signals that end a process held off
// from the new name to the rename. Windows: the copy's handle (opened with
// DELETE) is closed before the rename, which it would refuse; ended at any
// instant, the process leaves the copy's name naming the copy or the kept
// file, and at most the temporary name, another name of the kept file.
// ERROR_ALREADY_EXISTS: temporaryName is taken (nothing done, the copy still
// held; try another). ErrorNameMoved: copy's name no longer names it, or was
// taken meanwhile (the temporary name is gone again). On any other failure
// nothing is left under temporaryName; should removing it fail,
// ErrorTemporaryNameStays.
BOOL LinkHeldFileOver(const HeldFile& kept, HeldFile& copy, LPCWSTR temporaryName);
#ifdef _WIN32
// For tests: called between the steps of LinkHeldFileOver that change names.
// The names then are what the end of the process at that instant leaves: no
// step in between asks for a name to go at a close. Null: none.
void SetLinkStepHook(void (*hook)(void* context), void* context);
#endif

// What an earlier run cut short may have left under one of the acts'
// temporary names, as the held file shows it. POSIX: a delete or a link
// records, before it moves a file with no other name aside, the name it had
// (an extended attribute of the file: trusted.*, else user.* where user
// attributes are no streams), and only a mark no other user could have
// written is believed. Windows: no name moved aside is recorded (the link
// moves none), so only LeftoverOtherName, by the file's count of names, or
// LeftoverUnknown.
enum LeftoverKind {
  LeftoverUnknown,      // nothing says what it is
  LeftoverOtherName,    // another name of a file that has more: a link's leftover
  LeftoverMovedAside,   // moved aside from origin, a name in its folder that is free
  LeftoverOriginTaken,  // moved aside from origin, which another file has now
};
// origin: with LeftoverMovedAside and LeftoverOriginTaken, the name it had.
LeftoverKind ReadLeftover(const HeldFile& held, WCHAR (&origin)[MAX_PATH]);
// Gives a file moved aside its own name back, origin in its own folder,
// never over another name, while the held name still names it; its mark
// goes. ERROR_ALREADY_EXISTS: origin is taken. On TRUE held.Name is origin.
BOOL RestoreLeftover(HeldFile& held, LPCWSTR origin);

// What became of a copy asked to share the kept file's blocks. Whatever it
// is, the copy keeps its own name, owner, permissions and times.
enum CloneOutcome {
  CloneShared,         // its data now lies in the kept file's blocks
  CloneAlreadyShared,  // Windows: it lay there already (HeldFilesShareAllExtents): nothing done, nothing freed
  CloneDiffers,        // the two differ in size or in a byte: the copy is left as it is
  CloneNotSupported,   // the file system cannot share blocks, or not between these two files
  CloneUnlikeStorage,  // the two are stored unlike (Windows: sparse or integrity streams; btrfs:
                       // copy-on-write turned off for one): the copy is left as it is
  CloneFailed,         // the last error and LastSystemError say why
};

// What CloneHeldFileFrom needs of the copy's handle, to be given among
// OpenHeldFile's alsoAccess. Windows rewrites the copy's map of clusters
// through it and then puts back the copy's times; on POSIX the kernel lets the
// file's owner, or a user who may write it, share its blocks through a handle
// open for reading.
// CloneComparesBytes: whether the system compares the two itself, so that
// the acts need not read them first.
#ifdef _WIN32
constexpr DWORD CloneCopyAccess = FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;
constexpr bool CloneComparesBytes = false;
#else
constexpr DWORD CloneCopyAccess = 0;
constexpr bool CloneComparesBytes = true;
#endif

// Makes the copy's data, over its whole length of size bytes, share the kept
// file's blocks (copy-on-write: a later write to either goes to blocks of its
// own). Both must be size bytes long, else CloneDiffers. On POSIX the kernel
// compares each range itself under its locks and shares only what is equal, so
// a file changed meanwhile is never overwritten; on Windows the acts' own
// comparison has run and both are held without write sharing. Stopped at any
// point, the copy is whole: each of its ranges holds either its own bytes or
// the kept file's, which are the same.
CloneOutcome CloneHeldFileFrom(const HeldFile& kept, const HeldFile& copy, uint64_t size);

// How the copy's data lies against the kept file's, over the copy's length,
// as the system's maps show it now: POSIX reads both with FIEMAP; Windows
// reads their cluster maps (FSCTL_GET_RETRIEVAL_POINTERS) on volumes that
// share blocks only. A compressed extent's place is where the whole extent
// starts, the same for each part of it: SharedBytes proves sharing only for
// two files known to hold the same bytes (compared in full, or just shared by
// the kernel, which compares them).
struct HeldSharing {
  uint64_t DataBytes = 0;    // the copy's bytes that lie in blocks (holes left out)
  uint64_t SharedBytes = 0;  // of them, those in the kept file's very blocks at the same offsets,
                             // POSIX: marked shared by the file system
  bool Shareable = true;     // false when data of either lies where no blocks are shared (inside
                             // the inode, unaligned, or at a place the system does not know)
};
BOOL ReadHeldSharing(const HeldFile& kept, const HeldFile& copy, HeldSharing& sharing);
// TRUE when b's data, over its whole length, lies in a's very blocks (as
// ReadHeldSharing shows them) and b has at least one block: sharing it again
// would free nothing. FALSE when not, and when the system cannot tell.
BOOL HeldFilesShareAllExtents(const HeldFile& a, const HeldFile& b);

// Whether the held file's file system can share blocks between files, as a
// dry run says it. Windows: the volume says FILE_SUPPORTS_BLOCK_REFCOUNTING.
// POSIX: btrfs, OCFS2, and XFS made with reflinks; FALSE for every other, such
// as ext4, tmpfs, FAT or a network share.
BOOL VolumeCanShareBlocks(const HeldFile& held);

// Fills size bytes from the system's random source, which no other user can
// foretell: what makes a temporary name nobody can take first. FALSE when the
// system gives none; LastSystemError says why.
BOOL ReadRandomBytes(void* bytes, DWORD size);

// The system's own number for the last failure on this thread: POSIX errno
// (0 when the failure had none), Windows GetLastError.
int LastSystemError();
