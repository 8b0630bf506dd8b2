/*
 * Turns the engine's act, outcome and reason values into the JSON keys and message ids that the
 * reports use. Three constant tables hold the words, and the WordsOf overloads index them directly
 * with the enum value, so there is no search and nothing to set up at run time. That lookup is
 * right only while row i describes value i, which InEnumOrder checks for each table during
 * compilation. A value at or past the enum's count is first replaced by a fixed one, so it yields
 * a valid static row too.
 */
#include "cli/act_words.h"

#include <iterator>

namespace {

// GroupActNone carries MessageCount in both message fields because without an act there are no
// counts to tell. It is no message to print, so a caller must rule this row out before it looks up
// a text.
constexpr ActWords Acts[] = {
    {GroupActNone, "none", MessageCount, MessageCount},
    {GroupActDelete, "delete", MsgCountsDeleted, MsgCountsWouldDelete},
    {GroupActLink, "link", MsgCountsLinked, MsgCountsWouldLink},
    // Shared, not freed: every copy of a clone stays a file of its own.
    {GroupActClone, "clone", MsgCountsCloned, MsgCountsWouldClone},
    // Freed once the trash is emptied; moved out of the searched folders.
    {GroupActTrash, "trash", MsgCountsTrashed, MsgCountsWouldTrash},
    {GroupActMove, "move", MsgCountsMoved, MsgCountsWouldMove},
};

// The two messages are the same where a dry run changes nothing in the telling, as for OutcomeKept
// and OutcomeAlreadyShared. Keys are not unique: OutcomeKept and OutcomeKeptByRule both give
// "kept", so a key cannot be mapped back to one outcome; only the lines differ.
constexpr OutcomeWords Outcomes[] = {
    {OutcomeKept, "kept", MsgActKept, MsgActKept},
    {OutcomeDeleted, "deleted", MsgActDeleted, MsgActWouldDelete},
    {OutcomeLinked, "linked", MsgActLinked, MsgActWouldLink},
    {OutcomeCloned, "cloned", MsgActCloned, MsgActWouldClone},
    // {2}: where it lies now (a dry run: would go)
    {OutcomeTrashed, "trashed", MsgActTrashedTo, MsgActWouldTrash},
    {OutcomeMoved, "moved", MsgActMoved, MsgActWouldMove},
    {OutcomeAlreadyShared, "already_shared", MsgActAlreadyShared, MsgActAlreadyShared},
    {OutcomeLeft, "left", MsgActLeft, MsgActWouldLeave},
    {OutcomeKeptByRule, "kept", MsgActKeptByRule, MsgActKeptByRule},
    {OutcomeLeftoverRemoved, "leftover_removed", MsgActRemovedLeftover, MsgActWouldRemoveLeftover},
    {OutcomeLeftoverRestored, "leftover_restored", MsgActRestoredLeftover, MsgActWouldRestoreLeftover},
};

// Keys are fixed strings, independent of the enum names: LeftInKeepFolder is "protected". Renaming
// a value therefore leaves the JSON as it was, while editing a key changes it for whoever reads
// it. LeftNone has a null key, which must be tested for before it is used as a string.
constexpr ReasonWords Reasons[] = {
    {LeftNone, nullptr, MessageCount},
    {LeftKeptUnavailable, "kept_unavailable", MsgLeftKeptUnavailable},
    {LeftGone, "gone", MsgLeftGone},
    {LeftInUse, "in_use", MsgLeftInUse},
    {LeftUnopenable, "cannot_open", MsgLeftUnopenable},
    {LeftSameFile, "same_file", MsgLeftSameFile},
    {LeftSizeChanged, "size_changed", MsgLeftSizeChanged},
    {LeftDiffers, "differs", MsgLeftDiffers},
    {LeftOtherVolume, "other_volume", MsgLeftOtherVolume},
    {LeftNoHardLinks, "no_hard_links", MsgLeftNoHardLinks},
    {LeftPathTooLong, "path_too_long", MsgLeftPathTooLong},
    {LeftDeleteFailed, "delete_failed", MsgLeftDeleteFailed},
    {LeftLinkFailed, "link_failed", MsgLeftLinkFailed},
    {LeftSymbolicLink, "symbolic_link", MsgLeftSymbolicLink},
    {LeftOwnerDiffers, "owner_or_permissions", MsgLeftOwnerDiffers},
    {LeftChanged, "changed", MsgLeftChanged},
    {LeftOutside, "outside", MsgLeftOutside},
    {LeftCannotShare, "cannot_share", MsgLeftCannotShare},
    {LeftUnlikeStorage, "unlike_storage", MsgLeftUnlikeStorage},
    {LeftCloneFailed, "clone_failed", MsgLeftCloneFailed},
    {LeftOnlineOnly, "online_only", MsgLeftOnlineOnly},
    {LeftUnderTemporaryName, "under_temporary_name", MsgLeftUnderTemporaryName},
    {LeftFolderNotWritable, "folder_not_writable", MsgLeftFolderNotWritable},
    {LeftLocked, "locked", MsgLeftLocked},
    {LeftFolderLocked, "folder_locked", MsgLeftFolderLocked},
    {LeftStickyFolder, "sticky_folder", MsgLeftStickyFolder},
    {LeftOtherMount, "other_mount", MsgLeftOtherMount},
    {LeftNoInodes, "no_inodes", MsgLeftNoInodes},
    {LeftNotOwner, "not_owner", MsgLeftNotOwner},
    {LeftReadOnly, "read_only", MsgLeftReadOnly},
    {LeftCloudFile, "cloud_file", MsgLeftCloudFile},
    {LeftNotShareable, "not_shareable", MsgLeftNotShareable},
    {LeftNothingShared, "nothing_shared", MsgLeftNothingShared},
    {LeftTemporaryStays, "temporary_stays", MsgLeftTemporaryStays},
    {LeftTemporaryName, "temporary_name", MsgLeftTemporaryName},
    {LeftInKeepFolder, "protected", MsgLeftInKeepFolder},
    {LeftEmpty, "empty", MsgLeftEmpty},
    {LeftSystemFile, "system_file", MsgLeftSystemFile},
    {LeftOtherStreams, "other_streams", MsgLeftOtherStreams},
    {LeftUnlikeMarks, "unlike_marks", MsgLeftUnlikeMarks},
    {LeftNoTrash, "no_trash", MsgLeftNoTrash},
    {LeftTrashView, "trash_view", MsgLeftTrashView},
    {LeftTrashFailed, "trash_failed", MsgLeftTrashFailed},
    {LeftTargetNotWritable, "target_not_writable", MsgLeftTargetNotWritable},
    {LeftNoRoom, "no_room", MsgLeftNoRoom},
    {LeftMoveFailed, "move_failed", MsgLeftMoveFailed},
    {LeftMovedDiffers, "moved_differs", MsgLeftMovedDiffers},
    {LeftStopped, "stopped", MsgLeftStopped},
    {LeftUnlikeAttributes, "unlike_attributes", MsgLeftUnlikeAttributes},
    {LeftLeftoverNameTaken, "leftover_name_taken", MsgLeftLeftoverNameTaken},
    {LeftRestoreFailed, "restore_failed", MsgLeftRestoreFailed},
    {LeftSeenThroughOther, "seen_through_other_file_system", MsgLeftSeenThroughOther},
    {LeftMountPoint, "mount_point", MsgLeftMountPoint},
    {LeftLowerLayer, "lower_layer", MsgLeftLowerLayer},
    {LeftOtherOwner, "other_owner", MsgLeftOtherOwner},
    {LeftFolderOpenToOthers, "folder_open_to_others", MsgLeftFolderOpenToOthers},
    {LeftReachDiffers, "reach_differs", MsgLeftReachDiffers},
    {LeftTargetOpenToOthers, "target_open_to_others", MsgLeftTargetOpenToOthers},
};

// Each table has one row for each value, in the enum's order.
template <typename Row, size_t N, typename Enum, typename Field>
constexpr bool InEnumOrder(const Row (&rows)[N], Enum count, Field field) {
  // The loop alone would miss a row left out at the end: Acts without its GroupActMove row would
  // still have rows 0 to 4 in order.
  if (N != static_cast<size_t>(count)) return false;
  for (size_t i = 0; i < N; ++i) {
    // With the delete and link rows swapped, rows[1] would hold GroupActLink, which is 2 and not
    // 1, and the build would stop.
    if (static_cast<size_t>(rows[i].*field) != i) return false;
  }
  return true;
}
// The member pointer names the field that holds the enum value, so one template serves three
// unrelated row types.
static_assert(InEnumOrder(Acts, GroupActCount, &ActWords::Act), "one row per act, in GroupAct order");
static_assert(InEnumOrder(Outcomes, FileOutcomeCount, &OutcomeWords::Outcome),
              "one row per outcome, in FileOutcome order");
static_assert(InEnumOrder(Reasons, LeftReasonCount, &ReasonWords::Reason), "one row per reason, in LeftReason order");

}  // namespace

const ActWords& WordsOf(GroupAct act) { return Acts[act < GroupActCount ? act : GroupActNone]; }
// An unknown outcome reads as OutcomeLeft, so its line never claims that a file was deleted,
// linked or moved.
const OutcomeWords& WordsOf(FileOutcome outcome) {
  return Outcomes[outcome < FileOutcomeCount ? outcome : OutcomeLeft];
}
// The fallback row is LeftNone, so an unknown reason also comes back with a null key and
// MessageCount.
const ReasonWords& WordsOf(LeftReason reason) { return Reasons[reason < LeftReasonCount ? reason : LeftNone]; }
