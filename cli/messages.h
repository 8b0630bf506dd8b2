// Every text pomiruka-scan prints for people, each in Japanese and in English,
// in one table; the language is chosen once, from the user's locale. Paths and
// the machine-readable formats (-0, --json) never pass through here.
//
// A message is one whole sentence with numbered places: "{1}" stands for the
// first argument, "{1:file:files}" for the first word when argument 1 is "1"
// and the second otherwise. No sentence is put together from pieces.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

enum Language { LanguageEnglish, LanguageJapanese };

enum MessageId : uint16_t {
  // The outcome lines.
  MsgCompleted,
  MsgNoDuplicates,
  MsgFileInfoFailed,
  MsgAborted,
  MsgLogWriteFailed,
  // The folder error: {1} the folder, {2} the longest path, or the system's error.
  MsgFolderNotFound,
  MsgFolderNotAFolder,
  MsgFolderPathTooLong,
  MsgFolderPathTooLongForSystem,
  MsgFolderUnreadable,
  MsgRefusedFolderQuote,  // the folder holds a quote: how cmd reads \"
  MsgOutputFailed,        // {1}: why
  MsgOutputFileFailed,    // {1} the file, {2} why
  // Why --output's FILE is not written: each the {2} of MsgOutputFileFailed.
  MsgOutputIsLink,
  MsgOutputNotRegular,
  MsgOutputOtherOwner,
  MsgOutputOtherNames,
  MsgOutputTaken,
  MsgNoSpaceLeft,
  MsgSystemError,       // Windows: {1} the error code
  MsgSystemErrorErrno,  // POSIX: {1} the system's words, {2} errno
  // The passed-over line: the list of {1} items in one sentence.
  MsgPassedOver,
  MsgSkippedPath,
  MsgSkippedLocked,
  MsgSkippedInUse,
  MsgPatternMatchedNothing,
  MsgTildeNotExpanded,
  MsgListSeparator,
  MsgPassedTooLong,  // {1}: the count, in each of these
  MsgPassedUnreadableFolders,
  MsgPassedLinksNotEntered,
  MsgPassedLinksNotFollowed,
  MsgPassedHiddenUnderMounts,
  MsgPassedFileLinks,
  MsgPassedKernelFileSystems,
  MsgPassedUnreadableFiles,
  MsgPassedOnlineOnly,
  MsgPassedTrashAndSystem,
  MsgPassedOtherFileSystems,
  MsgSummary,  // {1} groups, {2} files, {3} bytes to free
  // Progress: {1} counted, {2} collected, {3} compared, {4} MiB read.
  MsgProgressCounting,
  MsgProgressCollecting,
  MsgProgressSorting,
  MsgProgressComparing,
  // Once the bytes to compare are known: {1} of {2} files settled, {3} of
  // {4} MiB read, {5} per cent, {6} the time left.
  MsgProgressComparingShare,
  MsgProgressComparingEstimate,
  MsgDurationSeconds,      // {1} s
  MsgDurationMinutes,      // {1} min {2} s
  MsgDurationHours,        // {1} h {2} min
  MsgActProgress,          // {1} done of {2} files, {3} MiB compared, {4} per cent
  MsgActProgressEstimate,  // the same, and {5} the time left
  // Usage errors: {1} is the offending argument where there is one.
  MsgUsageUnknownOption,
  MsgUsageBadPrecision,
  MsgUsageBadMinimumSize,
  MsgUsageBadMaximumSize,
  MsgUsageMaximumBelowMinimum,
  MsgUsageBadThreads,
  MsgUsageTwoFormats,
  MsgUsageNoFolder,
  MsgUsageEmptyOutput,
  MsgUsageEmptyExclude,
  MsgUsageEmptyCache,
  MsgUsageDeleteAndLink,
  MsgUsageMoveToNoFolder,
  MsgUsageMoveToInSearched,
  MsgUsageSearchedInMoveTo,
  MsgUsageActAndFormat,
  MsgUsageInteractiveAndJson,
  MsgUsageDryRunAlone,
  MsgUsageBadKeepRule,
  MsgUsageKeepAlone,
  MsgUsageKeepInNoFolder,
  MsgUsageKeepInUnreadable,
  MsgUsageInteractiveAlone,
  MsgUsageInteractiveNoTerminal,
  MsgUsageFooter,  // {1}: the usage line
  MsgHelp,
  MsgActNotStarted,
  // One line of an act: {1} the path, {2} the why of a copy left.
  MsgActKept,
  MsgActKeptByRule,  // {1} the path, {2} why
  MsgActDeleted,
  MsgActWouldDelete,
  MsgActLinked,
  MsgActWouldLink,
  MsgActCloned,
  MsgActWouldClone,
  MsgActTrashed,
  MsgActTrashedTo,  // {1} the path, {2} where it lies in the trash
  MsgActWouldTrash,
  MsgActMoved,          // {1} the path, {2} where it lies now
  MsgActMovedNumbered,  // as MsgActMoved, its name there taken
  MsgActWouldMove,
  MsgActWouldMoveNumbered,
  MsgActAlreadyShared,
  MsgActLeft,
  MsgActWouldLeave,
  MsgActRemovedLeftover,
  MsgActWouldRemoveLeftover,
  MsgActRestoredLeftover,  // {1} the path, {2} the name it gets back
  MsgActWouldRestoreLeftover,
  MsgReasonWithError,  // {1} the why, {2} the system's error
  // Why a copy was left.
  MsgLeftKeptUnavailable,
  MsgLeftGone,
  MsgLeftInUse,
  MsgLeftUnopenable,
  MsgLeftSameFile,
  MsgLeftSizeChanged,
  MsgLeftDiffers,
  MsgLeftOtherVolume,
  MsgLeftNoHardLinks,
  MsgLeftPathTooLong,
  MsgLeftDeleteFailed,
  MsgLeftLinkFailed,
  MsgLeftSymbolicLink,
  MsgLeftOwnerDiffers,
  MsgLeftChanged,
  MsgLeftOutside,
  MsgLeftInKeepFolder,
  MsgLeftEmpty,
  MsgLeftSystemFile,
  MsgLeftOtherStreams,
  MsgLeftUnlikeMarks,
  MsgLeftCannotShare,
  MsgLeftUnlikeStorage,
  MsgLeftCloneFailed,
  MsgLeftOnlineOnly,
  MsgLeftUnderTemporaryName,  // {1}: the temporary name
  MsgLeftFolderNotWritable,
  MsgLeftLocked,
  MsgLeftFolderLocked,
  MsgLeftStickyFolder,
  MsgLeftOtherMount,
  MsgLeftNoInodes,
  MsgLeftNotOwner,
  MsgLeftReadOnly,
  MsgLeftCloudFile,
  MsgLeftNotShareable,
  MsgLeftNothingShared,
  MsgLeftTemporaryStays,  // {1}: the temporary name
  MsgLeftTemporaryName,
  MsgLeftNoTrash,
  MsgLeftTrashView,
  MsgLeftTrashFailed,
  MsgLeftTargetNotWritable,
  MsgLeftNoRoom,
  MsgLeftMoveFailed,
  MsgLeftMovedDiffers,
  MsgLeftStopped,
  MsgLeftUnlikeAttributes,
  MsgLeftLeftoverNameTaken,  // {1}: the name it was moved aside from
  MsgLeftRestoreFailed,      // {1}: the name it was moved aside from
  MsgLeftSeenThroughOther,
  MsgLeftMountPoint,
  MsgLeftLowerLayer,
  MsgLeftOtherOwner,
  MsgLeftFolderOpenToOthers,
  MsgLeftReachDiffers,
  MsgLeftTargetOpenToOthers,
  // After a file's line: another name of a file whose line came before.
  MsgActOtherName,  // {1}: the line without it
  // The counts after an act: {1} acted, {2} bytes, {3} left; a clone's {4} already shared.
  MsgCountsDeleted,
  MsgCountsWouldDelete,
  MsgCountsLinked,
  MsgCountsWouldLink,
  MsgCountsCloned,
  MsgCountsWouldClone,
  MsgCountsTrashed,
  MsgCountsWouldTrash,
  MsgCountsMoved,
  MsgCountsWouldMove,
  // --interactive: one group's header ({1} of {2} groups, {3} files of {4}
  // each, {5} the copies take), the marks of its files, the question ({1}
  // the highest number) and what is said to the answers.
  MsgReviewHeader,
  MsgReviewRuleKeeps,
  MsgReviewKeptIn,
  MsgReviewLink,
  MsgReviewOutside,
  MsgReviewEmpty,
  MsgReviewPrompt,
  MsgReviewHelp,
  MsgReviewBadAnswer,
  MsgReviewKeepsNone,
  MsgReviewNothingToChoose,
  MsgReviewSkipped,
  MsgReviewCounts,  // groups: {1} done (answered, or by rule), {2} skipped, {3} not reached
  // The digests' cache: {1} the database, {2} why it cannot be used.
  MsgCacheUnusable,
  MsgCacheCleared,
  MsgCacheFilesKept,  // {1} files whose digests the cache gave
  MessageCount
};

// The language a POSIX locale asks for. Each argument is the variable's value,
// or null when it is not set: LANGUAGE as gettext reads it (a list, the first
// entry naming a language we have wins; ignored under the C locale), else the
// first set of LC_ALL, LC_MESSAGES and LANG. Japanese only with a UTF-8 code
// set in that locale: any other would show the Japanese as garbage.
Language LanguageOfLocale(const char* language, const char* lcAll, const char* lcMessages, const char* lang);
// The language a Windows user interface language (a LANGID) asks for.
Language LanguageOfUiLanguage(uint16_t langId);

// The language of this process's user: the environment on POSIX, the user's
// interface language on Windows.
Language UserLanguage();

// From now on every message is in this language (English until then).
void SetMessageLanguage(Language language);

// The message in the language set, its places filled from args.
std::string MessageText(MessageId id, std::initializer_list<std::string> args = {});
// The same in the language given.
std::string MessageTextIn(Language language, MessageId id, std::initializer_list<std::string> args = {});

// The columns text takes on a terminal: two for each wide (East Asian) character.
size_t DisplayWidth(const std::string& text);
