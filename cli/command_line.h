// The console front end's arguments: what to search and how, or what to show
// instead. Parsing, and a look whether each --keep-in folder is one; nothing
// here touches the engine's state.
#pragma once

#include <string>
#include <vector>

#include "engine/group_acts.h"
#include "engine/shared_state.h"

using CliString = std::basic_string<WCHAR>;

// Paths of any length where the system's calls take them: POSIX through
// held folders, Windows through "\\?\" paths (platform/exact_paths.h), up to
// the system's own 32,767 units. The window keeps its 259.
inline constexpr uint32_t ConsoleLongestPath = NoPathLimit;

// The console's defaults are the window's but for folder links, which it
// enters only when asked (-L): a link in a home to / (a Wine prefix's drive)
// would walk the whole system, and an act keeps what it reaches by rule. Nor
// does it keep the window's longest path, which its rows need.
inline constexpr ScanSettings ConsoleScanOptions = {.IncludeSubfolders = 1,
                                                    .IncludeEmptyFiles = 1,
                                                    .Precision = PrecisionFull,
                                                    .FollowFolderLinks = 0,
                                                    .LongestPath = ConsoleLongestPath};

enum CommandAction {
  ActionScan,
  ActionHelp,
  ActionVersion,
  ActionCacheClear,  // --cache-clear without a folder: only the cache emptied
  ActionUsageError,
};

enum UsageProblem {
  ProblemNone,
  ProblemUnknownOption,
  ProblemBadPrecision,
  ProblemBadMinimumSize,
  ProblemBadMaximumSize,
  ProblemMaximumBelowMinimum,  // --max-size below --min-size
  ProblemBadThreads,
  ProblemTwoFormats,
  ProblemNoFolder,
  ProblemEmptyOutput,            // --output= with no file
  ProblemEmptyCache,             // --cache= with no file
  ProblemEmptyExclude,           // --exclude= with no pattern
  ProblemDeleteAndLink,          // two of --delete, --link and --clone
  ProblemActAndFormat,           // an act with -0
  ProblemInteractiveAndJson,     // --interactive with --json
  ProblemDryRunAlone,            // --dry-run without an act
  ProblemBadKeepRule,            // --keep= with no rule it knows
  ProblemKeepAlone,              // --keep or --keep-in without an act
  ProblemKeepInNoFolder,         // --keep-in= naming no folder
  ProblemKeepInUnreadable,       // --keep-in= naming a folder whose real place cannot be read
  ProblemInteractiveAlone,       // --interactive without an act
  ProblemInteractiveNoTerminal,  // --interactive with standard input or error no terminal
  ProblemMoveToNoFolder,         // --move-to= naming no folder, or one whose real place cannot be read
  ProblemMoveToInSearched,       // the --move-to folder lies in a searched folder
  ProblemSearchedInMoveTo,       // a searched folder lies in the --move-to folder
};

// How standard output lists the groups.
enum ListFormat {
  FormatLines,  // one path a line, hyphens between groups
  FormatNull,   // -0: NUL after each path and after each group
  FormatJson,
};

struct CommandLine {
  CommandAction Action = ActionUsageError;
  ScanSettings Options = ConsoleScanOptions;
  bool Save = false;
  bool All = false;  // every group, not only the first ResultCapacity rows
  ListFormat Format = FormatLines;
  bool Summary = false;
  bool Quiet = false;           // no passed-over lines and no progress
  bool LargestFirst = false;    // groups by the space their copies take, largest first
  uint32_t Threads = 0;         // 0: as the engine decides
  GroupAct Act = GroupActNone;  // with an act, every group is listed and acted on
  bool DryRun = false;
  bool Interactive = false;           // each group asked about at the terminal before it is acted on
  CliString Folder;                   // the first of Folders
  std::vector<CliString> Folders;     // every folder, in the order given
  std::vector<CliString> Exclusions;  // the --exclude patterns, in the order given
  KeepRule Keep = KeepFirst;
  std::vector<CliString> KeepIn;  // folders whose files are never acted on, as given
  bool AcrossOwners = false;      // a copy may go for a kept file of another owner
  CliString Output;               // --output's file; empty: standard output
  CliString MoveTo;               // --move-to's folder, with GroupActMove
  bool Cache = false;             // digests kept between searches (POSIX)
  bool CacheClear = false;        // the cache emptied first
  CliString CacheFile;            // --cache=FILE; empty: the user's own cache folder
  UsageProblem Problem = ProblemNone;
  CliString Offending;  // the argument that caused Problem, if any
};

// args: the arguments after the program name; an option that takes a value
// takes it after "=" or as the next argument. "--help" (-h) or "--version" anywhere
// before "--" wins over everything else; after "--" every argument is a folder.
// Every argument that is no option is a folder, wherever it stands.
CommandLine ParseCommandLine(const std::vector<CliString>& args);

// The percentage a precision is given as: 100, 50, 25 or 0.
uint32_t PrecisionPercent(uint32_t precision);
