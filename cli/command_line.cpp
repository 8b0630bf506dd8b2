/*
 * Turns the program's arguments into one CommandLine, or into a refusal that names the problem
 * and, where a single argument caused it, that argument. JoinedOptionValues first brings both
 * spellings of a value option into the "--option=VALUE" form, then one pass looks for help and
 * version, and a second fills in the settings and refuses bad values at once. Rules about
 * combinations are checked only after that pass, because options may come in any order. The file
 * system is consulted only for the folders of --keep-in and --move-to.
 */
#include "cli/command_line.h"

#include "engine/keep_choice.h"

#include "engine/search_threads.h"
#include "platform/system_folders.h"

namespace {

// The percentages the settings dialog shows, and the precision each stands for.
struct PrecisionChoice {
  uint32_t Percent;
  uint32_t Precision;
};
// Read in both directions: PrecisionFromPercent goes from percentage to precision,
// PrecisionPercent back. A percentage missing here, such as 75, is refused and not rounded.
constexpr PrecisionChoice PrecisionChoices[] = {
    {100, PrecisionFull}, {50, PrecisionHalf}, {25, PrecisionQuarter}, {0, PrecisionSizeOnly}};

bool StartsWith(const CliString& text, const CliString& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Decimal digits only, at least one, and a value that fits.
bool ParseDecimal(const CliString& digits, uint64_t* value) {
  if (digits.empty()) return false;
  uint64_t result = 0;
  for (WCHAR c : digits) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. For
    // 18446744073709551615 the last step has result 1844674407370955161 and digit 5, and
    // (UINT64_MAX - 5) / 10 is just that, so it passes; with a last digit of 6 the limit is one
    // lower and the number is refused.
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

// Written as the settings dialog shows it: no sign, no leading zero.
bool PrecisionFromPercent(const CliString& text, uint32_t* precision) {
  uint64_t percent = 0;
  // "0" passes because the leading zero only counts when more digits follow; "050" and "00" are
  // refused.
  if (!ParseDecimal(text, &percent) || (text.size() > 1 && text[0] == '0')) return false;
  for (const PrecisionChoice& choice : PrecisionChoices) {
    // Compared in 64 bits, so 4294967396, which would be 100 if cut to 32 bits, matches nothing.
    if (choice.Percent == percent) {
      *precision = choice.Precision;
      return true;
    }
  }
  return false;
}

// Bytes, or with a K, M, G or T (either case) after the digits, KiB, MiB, GiB
// or TiB.
bool SizeFromText(const CliString& text, uint64_t* bytes) {
  CliString digits = text;
  unsigned shift = 0;
  if (!digits.empty()) {
    switch (digits.back()) {
      case 'K':
      case 'k':
        shift = 10;
        break;
      case 'M':
      case 'm':
        shift = 20;
        break;
      case 'G':
      case 'g':
        shift = 30;
        break;
      case 'T':
      case 't':
        shift = 40;
        break;
      default:
        break;
    }
  }
  // A suffix alone, such as "K", leaves no digits here, and ParseDecimal refuses the empty text.
  // Only one letter is taken off, so "10KB" and "10KK" fail as well.
  if (shift != 0) digits.pop_back();
  uint64_t value = 0;
  // Keeps the shift from losing high bits. For T the limit is UINT64_MAX >> 40, or 16777215, so
  // "16777215T" is taken and "16777216T" refused. On failure *bytes keeps its earlier value.
  if (!ParseDecimal(digits, &value) || value > (UINT64_MAX >> shift)) return false;
  *bytes = value << shift;
  return true;
}

// The name must match exactly, in lower case; *rule is left alone when nothing matches.
bool KeepRuleFromName(const CliString& name, KeepRule* rule) {
  const std::pair<const WCHAR*, KeepRule> rules[] = {{TEXT("first"), KeepFirst},
                                                     {TEXT("newest"), KeepNewest},
                                                     {TEXT("oldest"), KeepOldest},
                                                     {TEXT("shortest"), KeepShortest}};
  for (const auto& [text, value] : rules) {
    if (name == text) {
      *rule = value;
      return true;
    }
  }
  return false;
}

// The options that take a value, each also given as "--option VALUE".
const WCHAR* const ValueOptions[] = {TEXT("--precision"), TEXT("--min-size"), TEXT("--max-size"),
                                     TEXT("--threads"),   TEXT("--exclude"),  TEXT("--output"),
                                     TEXT("--keep"),      TEXT("--keep-in"),  TEXT("--move-to")};

// The arguments with each "--option VALUE" made "--option=VALUE"; an option
// that ends the arguments gets an empty value, which its own check refuses.
std::vector<CliString> JoinedOptionValues(const std::vector<CliString>& args) {
  std::vector<CliString> joined;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const CliString& arg = args[i];
    // The "--" itself is still passed on, since ParseCommandLine needs it to stop looking for
    // options. After it, "--exclude" is an ordinary argument and takes no value from the next one.
    if (arg == TEXT("--")) optionsEnded = true;
    bool takesValue = false;
    // Only the bare option matches; "--min-size=5" already has its value and goes through
    // unchanged.
    for (const WCHAR* option : ValueOptions) takesValue = takesValue || (!optionsEnded && arg == option);
    if (!takesValue) {
      joined.push_back(arg);
      continue;
    }
    CliString option = arg + TEXT("=");
    // The next argument is taken whatever it looks like: "--exclude --help" becomes
    // "--exclude=--help" and asks for no help, and a "--" taken this way does not end the options.
    // The increment keeps the value from being handled again as an argument of its own.
    if (i + 1 < args.size()) option += args[++i];
    joined.push_back(option);
  }
  return joined;
}

// Starts from a fresh CommandLine, so nothing parsed before the problem reaches the caller.
CommandLine Refuse(UsageProblem problem, const CliString& offending) {
  CommandLine refused;
  refused.Action = ActionUsageError;
  refused.Problem = problem;
  refused.Offending = offending;
  return refused;
}

}  // namespace

// A precision outside the table is given as 100.
uint32_t PrecisionPercent(uint32_t precision) {
  for (const PrecisionChoice& choice : PrecisionChoices) {
    if (choice.Precision == precision) return choice.Percent;
  }
  return 100;
}

CommandLine ParseCommandLine(const std::vector<CliString>& given) {
  const std::vector<CliString> args = JoinedOptionValues(given);
  // A pass of its own, ahead of all checks, so that "--threads=0 --help" shows the help and not a
  // usage error. It must run on the joined arguments, or a value that reads "--help" would count
  // as the option.
  for (const CliString& arg : args) {
    if (arg == TEXT("--")) break;
    if (arg == TEXT("--help") || arg == TEXT("-h")) {
      CommandLine help;
      help.Action = ActionHelp;
      return help;
    }
    if (arg == TEXT("--version")) {
      CommandLine version;
      version.Action = ActionVersion;
      return version;
    }
  }

  // Each prefix includes the "=", so "--keep-in=x" cannot be taken for "--keep=", and the length
  // of the prefix is where the value starts.
  const CliString precisionPrefix = TEXT("--precision=");
  const CliString minimumSizePrefix = TEXT("--min-size=");
  const CliString maximumSizePrefix = TEXT("--max-size=");
  const CliString threadsPrefix = TEXT("--threads=");
  const CliString excludePrefix = TEXT("--exclude=");
  const CliString outputPrefix = TEXT("--output=");
  const CliString keepPrefix = TEXT("--keep=");
  const CliString keepInPrefix = TEXT("--keep-in=");
  const CliString moveToPrefix = TEXT("--move-to=");
  const CliString cachePrefix = TEXT("--cache=");
  CommandLine command;
  bool optionsEnded = false;
  int actsAsked = 0;
  bool keepAsked = false;
  for (const CliString& arg : args) {
    // A lone "-" and an empty argument are too short to be options and are taken as folders.
    bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    // Set anew for each argument, so the format check at the end of the loop acts only on an
    // argument that chose one.
    ListFormat format = FormatLines;
    if (!isOption) {
      command.Folders.push_back(arg);
    } else if (arg == TEXT("--")) {
      optionsEnded = true;
    } else if (arg == TEXT("--no-subfolders")) {
      command.Options.IncludeSubfolders = 0;
    } else if (arg == TEXT("--no-empty")) {
      command.Options.IncludeEmptyFiles = 0;
    } else if (arg == TEXT("--no-links")) {
      command.Options.NoLinks = 1;
    } else if (arg == TEXT("-L") || arg == TEXT("--follow")) {
      command.Options.FollowFolderLinks = 1;
    } else if (arg == TEXT("-x") || arg == TEXT("--one-file-system")) {
      command.Options.OneFileSystem = 1;
    } else if (arg == TEXT("--save")) {
      command.Save = true;
    } else if (arg == TEXT("--all")) {
      command.All = true;
    } else if (arg == TEXT("--delete") || arg == TEXT("--link") || arg == TEXT("--clone") || arg == TEXT("--trash")) {
      GroupAct act = arg == TEXT("--delete")  ? GroupActDelete
                     : arg == TEXT("--link")  ? GroupActLink
                     : arg == TEXT("--clone") ? GroupActClone
                                              : GroupActTrash;
      // Counts changes of act, not options: "--delete --delete" gives 1 and is accepted, "--delete
      // --link" gives 2 and is refused after the loop.
      if (command.Act != act) actsAsked += 1;
      command.Act = act;
    } else if (StartsWith(arg, moveToPrefix)) {
      CliString folder = arg.substr(moveToPrefix.size());
      // Copies go only into a folder that is there: a typo makes none.
      if (folder.empty() || PathIsFolder(folder.c_str()) == FALSE || !FolderPlaceReadable(folder.c_str())) {
        return Refuse(ProblemMoveToNoFolder, arg);
      }
      // Two different folders count as two acts even though the act is the same, so a second
      // --move-to never silently replaces the first. The texts are compared as given: "out" and
      // "out/" differ.
      if (command.Act != GroupActMove || command.MoveTo != folder) actsAsked += 1;
      command.Act = GroupActMove;
      command.MoveTo = folder;
    } else if (arg == TEXT("-n") || arg == TEXT("--dry-run")) {
      command.DryRun = true;
    } else if (arg == TEXT("--interactive")) {
      command.Interactive = true;
    } else if (arg == TEXT("--across-owners")) {
      command.AcrossOwners = true;
    } else if (arg == TEXT("-q") || arg == TEXT("--quiet")) {
      command.Quiet = true;
    } else if (arg == TEXT("--largest-first")) {
      command.LargestFirst = true;
    } else if (arg == TEXT("--summary")) {
      command.Summary = true;
    } else if (arg == TEXT("-0") || arg == TEXT("--null")) {
      format = FormatNull;
    } else if (arg == TEXT("--json")) {
      format = FormatJson;
    } else if (StartsWith(arg, precisionPrefix)) {
      if (!PrecisionFromPercent(arg.substr(precisionPrefix.size()), &command.Options.Precision)) {
        return Refuse(ProblemBadPrecision, arg);
      }
    } else if (StartsWith(arg, minimumSizePrefix)) {
      if (!SizeFromText(arg.substr(minimumSizePrefix.size()), &command.Options.MinimumSize)) {
        return Refuse(ProblemBadMinimumSize, arg);
      }
    } else if (StartsWith(arg, maximumSizePrefix)) {
      if (!SizeFromText(arg.substr(maximumSizePrefix.size()), &command.Options.MaximumSize)) {
        return Refuse(ProblemBadMaximumSize, arg);
      }
    } else if (StartsWith(arg, threadsPrefix)) {
      uint64_t threads = 0;
      // Zero is refused because Threads uses 0 for leaving the number to the engine. The range is
      // checked in 64 bits, before the cast below could cut a large number down to an acceptable
      // one.
      if (!ParseDecimal(arg.substr(threadsPrefix.size()), &threads) || threads < 1 || threads > MaxSearchThreads) {
        return Refuse(ProblemBadThreads, arg);
      }
      command.Threads = static_cast<uint32_t>(threads);
    } else if (StartsWith(arg, keepPrefix)) {
      if (!KeepRuleFromName(arg.substr(keepPrefix.size()), &command.Keep)) return Refuse(ProblemBadKeepRule, arg);
      // Needed beside command.Keep, whose default is KeepFirst: "--keep=first" without an act
      // could not be told from no --keep at all.
      keepAsked = true;
    } else if (StartsWith(arg, keepInPrefix)) {
      CliString folder = arg.substr(keepInPrefix.size());
      // A typo must never leave the originals unprotected.
      if (folder.empty() || PathIsFolder(folder.c_str()) == FALSE) return Refuse(ProblemKeepInNoFolder, arg);
      // Protection by place needs the place: never a protection weaker than asked.
      if (!FolderPlaceReadable(folder.c_str())) return Refuse(ProblemKeepInUnreadable, arg);
      command.KeepIn.push_back(folder);
      keepAsked = true;
#ifndef _WIN32
    } else if (arg == TEXT("--cache")) {
      // "--cache" is not among ValueOptions since it is complete without a value, so in "--cache
      // FILE" the second argument is a folder to search; a file is named only with "=".
      command.Cache = true;
    } else if (StartsWith(arg, cachePrefix)) {
      if (arg.size() == cachePrefix.size()) return Refuse(ProblemEmptyCache, arg);
      command.Cache = true;
      command.CacheFile = arg.substr(cachePrefix.size());
    } else if (arg == TEXT("--cache-clear")) {
      command.CacheClear = true;
#endif
    } else if (StartsWith(arg, outputPrefix)) {
      if (arg.size() == outputPrefix.size()) return Refuse(ProblemEmptyOutput, arg);
      command.Output = arg.substr(outputPrefix.size());
    } else if (StartsWith(arg, excludePrefix)) {
      if (arg.size() == excludePrefix.size()) return Refuse(ProblemEmptyExclude, arg);
      command.Exclusions.push_back(arg.substr(excludePrefix.size()));
    } else {
      return Refuse(ProblemUnknownOption, arg);
    }
    if (format != FormatLines) {
      // Repeating one format is fine; "--json -0" is refused with "-0" as the offending argument.
      if (command.Format != FormatLines && command.Format != format) return Refuse(ProblemTwoFormats, arg);
      command.Format = format;
    }
  }
  // Equal limits are allowed and pick files of exactly one size. This and the checks below that
  // concern a combination name no offending argument.
  if (command.Options.MaximumSize < command.Options.MinimumSize) return Refuse(ProblemMaximumBelowMinimum, CliString());
  // Must come before the check for a missing folder, which would refuse a plain "--cache-clear".
  // With a folder, CacheClear stays set and the action is a scan.
  if (command.Folders.empty() && command.CacheClear) {
    command.Action = ActionCacheClear;
    return command;
  }
  if (command.Folders.empty()) return Refuse(ProblemNoFolder, CliString());
  // Safe to take the first one only because an empty list has returned above.
  command.Folder = command.Folders.front();
  if (actsAsked > 1) return Refuse(ProblemDeleteAndLink, CliString());
  bool acting = command.Act != GroupActNone;
  // -0 has no room for what became of each file; --json has.
  if (acting && command.Format == FormatNull) return Refuse(ProblemActAndFormat, CliString());
  if (command.Interactive && command.Format == FormatJson) return Refuse(ProblemInteractiveAndJson, CliString());
  // DryRun, the keep options and Interactive only qualify an act, so without one they are refused
  // and not ignored.
  if (command.DryRun && !acting) return Refuse(ProblemDryRunAlone, CliString());
  if (keepAsked && !acting) return Refuse(ProblemKeepAlone, CliString());
  if (command.Interactive && !acting) return Refuse(ProblemInteractiveAlone, CliString());
  // Every group is acted on, not only the rows the window program would show.
  if (command.Act != GroupActNone) command.All = true;
  // Set last, once every check has passed; until here Action holds its default, ActionUsageError.
  command.Action = ActionScan;
  return command;
}
