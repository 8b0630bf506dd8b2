/*
 * Builds what the console program says about a search and its acts: listed groups, outcomes,
 * refusals, counts and progress, worded through MessageText. A path runs through PathBytes to
 * become output bytes and, where a person is to read it, mostly through ShownName for the stream
 * it is bound for. The functions keep nothing between calls; only ReadPace does, gathering samples
 * in Note, in time order, so that BytesPerSecond can feed ComparingProgressText. Some texts bring
 * their line end and others, such as StatusText and the progress lines, leave it to the caller.
 */
#include "cli/report_text.h"

#include <cstdio>
#include <cstring>

#include "cli/act_words.h"
#include "cli/messages.h"
#include "cli/terminal_names.h"
#include "engine/scan_progress.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

#ifndef POMIRUKA_VERSION
#error "the build gives POMIRUKA_VERSION"
#endif

namespace {

// What the system said, in its own numbers: Windows' error codes, errno on POSIX.
std::string SystemErrorText(int error) {
#ifdef _WIN32
  return MessageText(MsgSystemError, {std::to_string(error)});
#else
  // strerror may hand out a buffer that a later call overwrites, so its text is copied into a
  // string here at once.
  return MessageText(MsgSystemErrorErrno, {std::strerror(error), std::to_string(error)});
#endif
}

// The why of a copy left as it is.
std::string LeftReasonText(const FileAct& act) {
  // The message can name one file: Origin if there is one, else TemporaryName. With both null it
  // is formatted without an argument.
  MessageId why = WordsOf(act.Reason).Message;
  LPCWSTR named = act.Origin != nullptr ? act.Origin : act.TemporaryName;
  std::string text =
      named != nullptr ? MessageText(why, {ShownName(PathBytes(named), ShownOnStdout)}) : MessageText(why);
  // An Error of 0 means the system gave none. Otherwise the finished reason becomes the first
  // argument of a wrapping message, with the system's error as the second.
  if (act.Error != 0) return MessageText(MsgReasonWithError, {text, SystemErrorText(act.Error)});
  return text;
}

// The pieces are adjacent literals joined into one string, with the cache options left out on
// Windows. A piece that another option follows must end in a space, or the two run together.
const char UsageLine[] =
    "pomiruka-scan [--no-subfolders] [--no-empty] [--no-links] [-L|--follow] [-x] [--precision=100|50|25|0] "
    "[--min-size=N] "
    "[--max-size=N] "
    "[--exclude=PATTERN]... [--all] [-0|--json] [--output=FILE] [--largest-first] [--summary] [-q|--quiet] "
    "[--threads=N] [--save] "
#ifndef _WIN32
    "[--cache[=FILE]] [--cache-clear] "
#endif
    "[--delete|--link|--clone|--trash|--move-to=DIR [-n|--dry-run] [--keep=RULE] [--keep-in=FOLDER]... "
    "[--interactive] [--across-owners]] FOLDER...";

// The progress line's message for a stage; MessageCount while no stage worth showing runs.
MessageId StageMessage(uint32_t stage) {
  switch (stage) {
    case StageCounting:
      return MsgProgressCounting;
    case StageCollecting:
      return MsgProgressCollecting;
    case StageSorting:
      return MsgProgressSorting;
    case StageComparing:
      return MsgProgressComparing;
    default:
      return MessageCount;
  }
}

}  // namespace

namespace {

// Whether a folder as given, or an option's value after its "=", starts with
// a ~ that no shell expanded there.
bool StartsWithTilde(const CliString& argument) {
  // Only an argument that begins with a hyphen is split at its first "=", so a folder named "a=~b"
  // is judged by its own first character. In "--move-to=~/x" the "=" is at 9 and the character
  // tested is at 10.
  size_t value = argument.size() > 2 && argument[0] == '-' ? argument.find('=') : CliString::npos;
  size_t at = value == CliString::npos ? 0 : value + 1;
  // The bound covers an empty argument and an option that ends at its "=", where the position
  // equals the size.
  return at < argument.size() && argument[at] == '~';
}

}  // namespace

// The refusal picks the first line, and up to two hints follow it. FolderSearchable is no refusal
// and returns an empty string before a line end is added.
std::string FolderRefusalText(const CliString& folder, FolderRefusal refusal, int error) {
  std::string path = ShownName(PathBytes(folder.c_str()), ShownOnStderr);
  std::string line;
  switch (refusal) {
    case FolderNotFound:
      line = MessageText(MsgFolderNotFound, {path});
      break;
    case FolderNotAFolder:
      line = MessageText(MsgFolderNotAFolder, {path});
      break;
    // With a limit set, the number told is two below LongestPath: a limit of 260 would be told as
    // 258.
    case FolderPathTooLong:
      // Without a limit of our own the system refused it (a name past its file
      // system's, a path past Windows' 32,767 units): there is no number to give.
      line = ScanOptions.LongestPath == NoPathLimit
                 ? MessageText(MsgFolderPathTooLongForSystem, {path})
                 : MessageText(MsgFolderPathTooLong, {path, std::to_string(uint64_t{ScanOptions.LongestPath} - 2)});
      break;
    case FolderUnreadable:
      line = MessageText(MsgFolderUnreadable, {path, SystemErrorText(error)});
      break;
    case FolderSearchable:
      return std::string();
  }
  line += "\n";
  // The tilde hint is given only when the folder was not found; a folder that exists under such a
  // name but is refused for another reason gets none.
  if (refusal == FolderNotFound && StartsWithTilde(folder)) line += MessageText(MsgTildeNotExpanded) + "\n";
  if (folder.find('"') == CliString::npos) return line;
  return line + MessageText(MsgRefusedFolderQuote) + "\n";
}

std::string OutputFailedText(const std::string& reason) { return MessageText(MsgOutputFailed, {reason}) + "\n"; }

const char GroupSeparator[] = "----------------------------------------\n";

std::string PathBytes(LPCWSTR path) {
#ifdef _WIN32
  // The length is passed without the terminating NUL, so none lands in the result. An empty path
  // must return early, as WideCharToMultiByte treats a length of 0 as an error. The first call
  // measures and the second fills; a failed measurement gives an empty string.
  int length = lstrlenW(path);
  if (length == 0) return std::string();
  // A lone surrogate, which Windows allows in a name, becomes U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, 0, path, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, path, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
#else
  return WideToNative(path);
#endif
}

void AppendListedGroup(std::string& out, const GroupList& list, size_t first, size_t end) {
  // The row number tells whether this is the list's first group, so first must be a row of the
  // whole list, not a place within some part of it.
  if (first > 0) out += GroupSeparator;
  std::basic_string<WCHAR> path;
  for (size_t i = first; i < end; ++i) {
    list.Path(i, path);
    out += ShownName(PathBytes(path.c_str()), ShownOnStdout);
    out += '\n';
  }
}

void AppendNullSeparatedGroup(std::string& out, const GroupList& list, size_t first, size_t end) {
  std::basic_string<WCHAR> path;
  for (size_t i = first; i < end; ++i) {
    list.Path(i, path);
    // The bytes go out without ShownName, because a program that splits at the NULs needs the name
    // as it is. A path cannot hold a NUL itself, so even one with a line end in it stays whole.
    out += PathBytes(path.c_str());
    out += '\0';
  }
  out += '\0';
}

// Divides by 1,024 until the amount is below it, carrying one decimal and a flag for anything
// smaller, and rounds up only at the end. It uses integers throughout, so large counts lose no
// precision. 1,536 gives amount 1, tenths 5 and "1.5K"; 1,537 leaves a rest, so it becomes "1.6K".
std::string HumanSize(uint64_t bytes) {
  static const char Units[] = "KMGTPE";
  // amount + (tenths + a nonzero rest, if inexact) / 10 units, as du counts.
  uint64_t amount = bytes;
  unsigned tenths = 0;
  bool inexact = false;
  int unit = -1;
  // The second condition keeps unit within the six letters of Units.
  while (amount >= 1024 && unit + 1 < 6) {
    // The tenths of the smaller unit are carried into the next. The largest value is 1023 * 10 + 9
    // = 10,239, which divided by 1,024 gives 9, so tenths stays one digit.
    unsigned rest = static_cast<unsigned>(amount % 1024) * 10 + tenths;
    // Once set, the flag stays set through later divisions, so a single odd byte still rounds a
    // size in gigabytes up.
    inexact = inexact || rest % 1024 != 0;
    tenths = rest / 1024;
    amount /= 1024;
    unit += 1;
  }
  if (unit < 0) return std::to_string(amount);
  if (amount < 10) {
    if (inexact) {
      // Cleared because the rounding is done here. For 10,239 bytes, 9 and 9 tenths with a rest
      // becomes 10 with 0 tenths and prints "10K"; a flag still set would round it again to "11K".
      inexact = false;
      if (++tenths == 10) {
        amount += 1;
        tenths = 0;
      }
    }
    if (amount < 10) return std::to_string(amount) + "." + std::to_string(tenths) + Units[unit];
  }
  // From 10 on there is no decimal, so any fraction adds a whole unit: 12,289 bytes give "13K". If
  // that reaches 1,024, the next unit is used: 1,048,575 bytes give "1.0M", not "1024K".
  if (tenths != 0 || inexact) {
    amount += 1;
    if (amount == 1024 && unit + 1 < 6) {
      unit += 1;
      return std::string("1.0") + Units[unit];
    }
  }
  return std::to_string(amount) + Units[unit];
}

std::string SummaryText(const GroupTotals& totals) {
  return MessageText(MsgSummary,
                     {std::to_string(totals.Groups), std::to_string(totals.Files), HumanSize(totals.BytesToFree)}) +
         "\n";
}

std::string PassedOverText(const PassedOver& passedOver) {
  // The order here is the order of the phrases in the line. A count without an entry in this table
  // is not told.
  const std::pair<uint32_t, MessageId> items[] = {
      {passedOver.TooLong, MsgPassedTooLong},
      {passedOver.UnreadableFolders, MsgPassedUnreadableFolders},
      {passedOver.LinksNotEntered, MsgPassedLinksNotEntered},
      {passedOver.FileLinks, MsgPassedFileLinks},
      {passedOver.KernelFileSystems, MsgPassedKernelFileSystems},
      {passedOver.UnreadableFiles, MsgPassedUnreadableFiles},
      {passedOver.OnlineOnly, MsgPassedOnlineOnly},
      {passedOver.TrashAndSystem, MsgPassedTrashAndSystem},
      {passedOver.OtherFileSystems, MsgPassedOtherFileSystems},
      {passedOver.LinksNotFollowed, MsgPassedLinksNotFollowed},
      {passedOver.HiddenUnderMounts, MsgPassedHiddenUnderMounts},
  };
  // A list of counts, each a whole phrase of its own.
  std::string list;
  for (const auto& [count, message] : items) {
    if (count == 0) continue;
    // The separator goes in only before a second or later phrase, so skipped zero counts leave no
    // stray one behind.
    if (!list.empty()) list += MessageText(MsgListSeparator);
    list += MessageText(message, {std::to_string(count)});
  }
  if (list.empty()) return std::string();
  return MessageText(MsgPassedOver, {list}) + "\n";
}

std::string SkippedPathsText(const std::vector<SkippedPath>& skipped) {
  std::string text;
  for (const SkippedPath& path : skipped) {
    // Locked and in use have wordings of their own; any other reason is told by the system's error
    // number.
    SkippedReason reason = ReasonOf(path);
    std::string why = reason == SkippedLocked  ? MessageText(MsgSkippedLocked)
                      : reason == SkippedInUse ? MessageText(MsgSkippedInUse)
                                               : SystemErrorText(path.SystemError);
    text += MessageText(MsgSkippedPath, {ShownName(PathBytes(path.Path.c_str()), ShownOnStderr), why}) + "\n";
  }
  return text;
}

std::string UnmatchedPatternsText(const std::vector<CliString>& patterns, const std::vector<size_t>& unmatched) {
  std::string text;
  // The entries of unmatched are used as indices into patterns unchecked, so both must come from
  // the same command line.
  for (size_t i : unmatched) text += MessageText(MsgPatternMatchedNothing, {PathBytes(patterns[i].c_str())}) + "\n";
  return text;
}

std::string StatusText(int32_t status) {
  switch (status) {
    case StatusCompleted:
      return MessageText(MsgCompleted);
    case StatusNoDuplicates:
      return MessageText(MsgNoDuplicates);
    case StatusFileInfoFailed:
      return MessageText(MsgFileInfoFailed);
    case StatusAborted:
      return MessageText(MsgAborted);
    case StatusLogWriteFailed:
      return MessageText(MsgLogWriteFailed);
    default:
      return std::string();
  }
}

namespace {

std::string MebibytesText(uint64_t bytes) {
  char text[32];
  // The largest 64-bit count gives 16 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// The time left, rounded to a second, at the pace of done of total in elapsed seconds; done > 0.
uint64_t SecondsLeft(double elapsedSeconds, uint64_t done, uint64_t total) {
  // done must not exceed total, or the unsigned difference wraps. 25 of 100 done in 30 seconds
  // gives 30 * 75 / 25 = 90 seconds.
  double left = elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done);
  // The cap comes before the cast, since converting a double too large for the integer type is
  // undefined. Adding 0.5 rounds to the nearest second.
  return left > 1e9 ? 1000000000 : static_cast<uint64_t>(left + 0.5);
}

uint64_t SecondsAtPace(uint64_t bytesLeft, double bytesPerSecond) {
  // bytesPerSecond must be above 0, which ComparingProgressText checks before it calls.
  double left = static_cast<double>(bytesLeft) / bytesPerSecond;
  return left > 1e9 ? 1000000000 : static_cast<uint64_t>(left + 0.5);
}

}  // namespace

std::string DurationText(uint64_t seconds) {
  if (seconds < 60) return MessageText(MsgDurationSeconds, {std::to_string(seconds)});
  if (seconds < 3600) {
    return MessageText(MsgDurationMinutes, {std::to_string(seconds / 60), std::to_string(seconds % 60)});
  }
  // Seconds are dropped from an hour on: 7,384 gives 2 hours and 184 / 60 = 3 minutes.
  return MessageText(MsgDurationHours, {std::to_string(seconds / 3600), std::to_string(seconds % 3600 / 60)});
}

void ReadPace::Note(double seconds, uint64_t bytesRead) {
  if (bytesRead == 0) return;  // reading has not begun
  // A negative value means no byte has been seen yet. The start is kept apart from the samples
  // because the oldest of them are dropped later.
  if (readingSince_ < 0) readingSince_ = seconds;
  // The front sample goes only when the one after it is itself as old as the window, so the
  // samples kept still span the whole window. With samples at 0, 4, 11 and 15 seconds, the one at
  // 0 is dropped and the one at 4 stays, as 11 is only 4 seconds old. Two samples are kept in any
  // case, as a pace needs both ends.
  samples_.push_back({seconds, bytesRead});
  while (samples_.size() > 2 && seconds - samples_[1].Seconds >= PaceWindowSeconds) samples_.pop_front();
}

double ReadPace::BytesPerSecond() const {
  if (samples_.size() < 2 || samples_.back().Seconds - readingSince_ < MinimumReadingSeconds) return 0.0;
  double span = samples_.back().Seconds - samples_.front().Seconds;
  // Stops a division by zero, and an unsigned difference that would wrap if the byte count went
  // back. The 0 returned makes ComparingProgressText leave out the estimate.
  if (span <= 0 || samples_.back().Bytes <= samples_.front().Bytes) return 0.0;
  return static_cast<double>(samples_.back().Bytes - samples_.front().Bytes) / span;
}

std::string ComparingProgressText(uint64_t settled, uint64_t files, uint64_t bytesRead, uint64_t bytesToRead,
                                  double bytesPerSecond) {
  // Computed in double so that multiplying by 100 cannot overflow; with nothing to read the share
  // is 0 instead of a division by zero.
  uint64_t share =
      bytesToRead == 0
          ? 0
          : static_cast<uint64_t>(static_cast<double>(bytesRead) * 100.0 / static_cast<double>(bytesToRead));
  // Bytes read more than once can exceed the estimate: 250 of 200 would show as 125.
  if (share > 99) share = 99;
  std::initializer_list<std::string> first = {std::to_string(settled), std::to_string(files), MebibytesText(bytesRead),
                                              MebibytesText(bytesToRead), std::to_string(share)};
  // None is told before the pace is known, nor past the estimate.
  if (bytesPerSecond <= 0 || bytesRead >= bytesToRead) return MessageText(MsgProgressComparingShare, first);
  // Here bytesRead is below bytesToRead, so the difference cannot wrap. 600 bytes left at 200 a
  // second give 3 seconds.
  return MessageText(
      MsgProgressComparingEstimate,
      {std::to_string(settled), std::to_string(files), MebibytesText(bytesRead), MebibytesText(bytesToRead),
       std::to_string(share), DurationText(SecondsAtPace(bytesToRead - bytesRead, bytesPerSecond))});
}

std::string ProgressLineText(uint32_t stage, uint64_t counted, uint64_t collected, uint64_t compared,
                             uint64_t bytesRead) {
  MessageId message = StageMessage(stage);
  if (message == MessageCount) return std::string();
  // Whichever stage's message was chosen gets the same four values in this order, so the messages'
  // placeholders depend on it.
  return MessageText(message, {std::to_string(counted), std::to_string(collected), std::to_string(compared),
                               MebibytesText(bytesRead)});
}

std::string UsageErrorText(const CommandLine& command) {
  MessageId message = MessageCount;
  switch (command.Problem) {
    case ProblemUnknownOption:
      message = MsgUsageUnknownOption;
      break;
    case ProblemBadPrecision:
      message = MsgUsageBadPrecision;
      break;
    case ProblemBadMinimumSize:
      message = MsgUsageBadMinimumSize;
      break;
    case ProblemBadMaximumSize:
      message = MsgUsageBadMaximumSize;
      break;
    case ProblemMaximumBelowMinimum:
      message = MsgUsageMaximumBelowMinimum;
      break;
    case ProblemBadThreads:
      message = MsgUsageBadThreads;
      break;
    case ProblemTwoFormats:
      message = MsgUsageTwoFormats;
      break;
    case ProblemNoFolder:
      message = MsgUsageNoFolder;
      break;
    case ProblemEmptyOutput:
      message = MsgUsageEmptyOutput;
      break;
    case ProblemEmptyExclude:
      message = MsgUsageEmptyExclude;
      break;
    case ProblemEmptyCache:
      message = MsgUsageEmptyCache;
      break;
    case ProblemDeleteAndLink:
      message = MsgUsageDeleteAndLink;
      break;
    case ProblemActAndFormat:
      message = MsgUsageActAndFormat;
      break;
    case ProblemInteractiveAndJson:
      message = MsgUsageInteractiveAndJson;
      break;
    case ProblemDryRunAlone:
      message = MsgUsageDryRunAlone;
      break;
    case ProblemBadKeepRule:
      message = MsgUsageBadKeepRule;
      break;
    case ProblemKeepAlone:
      message = MsgUsageKeepAlone;
      break;
    case ProblemKeepInNoFolder:
      message = MsgUsageKeepInNoFolder;
      break;
    case ProblemInteractiveAlone:
      message = MsgUsageInteractiveAlone;
      break;
    case ProblemInteractiveNoTerminal:
      message = MsgUsageInteractiveNoTerminal;
      break;
    case ProblemMoveToNoFolder:
      message = MsgUsageMoveToNoFolder;
      break;
    case ProblemMoveToInSearched:
      message = MsgUsageMoveToInSearched;
      break;
    case ProblemSearchedInMoveTo:
      message = MsgUsageSearchedInMoveTo;
      break;
    case ProblemKeepInUnreadable:
      message = MsgUsageKeepInUnreadable;
      break;
    case ProblemNone:
      break;
  }
  CliString offending = command.Offending;
  std::string hint;
  // Only for these two problems is the offending text checked for a tilde. StartsWithTilde copes
  // with a bare folder as well as with an option and its value.
  bool folderValue = command.Problem == ProblemKeepInNoFolder || command.Problem == ProblemMoveToNoFolder;
  if (folderValue && StartsWithTilde(offending)) hint = MessageText(MsgTildeNotExpanded) + "\n";
  return MessageText(message, {ShownName(PathBytes(offending.c_str()), ShownOnStderr)}) + "\n" + hint +
         MessageText(MsgUsageFooter, {UsageLine});
}

std::string HelpText() { return MessageText(MsgHelp); }

std::string VersionText() { return std::string("pomiruka-scan ") + POMIRUKA_VERSION + "\n"; }

std::string ActNotStartedText() { return MessageText(MsgActNotStarted); }

std::string FileActLine(const GroupList& list, const FileAct& act, bool dryRun) {
  const OutcomeWords& words = WordsOf(act.Outcome);
  // The outcome sets the usual wording and the two checks below may replace it. The trash check
  // comes last, so it wins over a numbered name in a real run.
  MessageId message = dryRun ? words.DryRunLine : words.Line;
  // A name taken where it went is said; a trash that tells no place, none.
  if (act.NameNumbered) message = dryRun ? MsgActWouldMoveNumbered : MsgActMovedNumbered;
  if (!dryRun && act.Outcome == OutcomeTrashed && act.NewPath == nullptr) message = MsgActTrashed;
  std::basic_string<WCHAR> listed;
  list.Path(act.Row, listed);
  // The act's own path goes before the listed one. listed has to live until here, since its
  // characters are read in this line.
  std::string path = ShownName(PathBytes(act.Path != nullptr ? act.Path : listed.c_str()), ShownOnStdout);
  // The second argument depends on the outcome: the reason for a file left or kept by rule, else
  // the new path, else the origin of a restored leftover, else an empty string.
  std::string line =
      act.Outcome == OutcomeLeft || act.Outcome == OutcomeKeptByRule
          ? MessageText(message, {path, LeftReasonText(act)})
          : MessageText(message, {path, act.NewPath != nullptr ? ShownName(PathBytes(act.NewPath), ShownOnStdout)
                                        : act.Origin != nullptr && act.Outcome == OutcomeLeftoverRestored
                                            ? ShownName(PathBytes(act.Origin), ShownOnStdout)
                                            : std::string()});
  // The finished line is wrapped before its line end is added, so the line end stays last.
  if (act.OtherName) line = MessageText(MsgActOtherName, {line});
  return line + "\n";
}

std::string ActCountsText(const ActTotals& totals, GroupAct kind, bool dryRun) {
  MessageId message = dryRun ? WordsOf(kind).DryRunCounts : WordsOf(kind).Counts;
  return MessageText(message, {std::to_string(totals.Acted), HumanSize(totals.BytesFreed), std::to_string(totals.Left),
                               std::to_string(totals.AlreadyShared)}) +
         "\n";
}

std::string ActProgressLineText(uint64_t done, uint64_t total, uint64_t bytesRead, double elapsedSeconds) {
  // Integer division rounds down, so 199 of 200 shows 99.
  uint64_t share = total == 0 ? 0 : done * 100 / total;
  if (share > 99 && done < total) share = 99;
  // No estimate in the first second, when the pace says little, nor with done at 0, which
  // SecondsLeft would divide by, nor once nothing is left. Past that, 50 of 200 done in 10 seconds
  // gives 30 seconds left.
  if (elapsedSeconds < 1.0 || done == 0 || done >= total) {
    return MessageText(MsgActProgress,
                       {std::to_string(done), std::to_string(total), MebibytesText(bytesRead), std::to_string(share)});
  }
  return MessageText(MsgActProgressEstimate,
                     {std::to_string(done), std::to_string(total), MebibytesText(bytesRead), std::to_string(share),
                      DurationText(SecondsLeft(elapsedSeconds, done, total))});
}
