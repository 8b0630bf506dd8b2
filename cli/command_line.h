// The console front end's arguments: what to search and how, or what to show
// instead. Pure parsing; nothing here touches the engine's state.
#pragma once

#include <string>
#include <vector>

#include "engine/shared_state.h"

using CliString = std::basic_string<WCHAR>;

enum CommandAction {
  ActionScan,
  ActionHelp,
  ActionVersion,
  ActionUsageError,
};

enum UsageProblem {
  ProblemNone,
  ProblemUnknownOption,
  ProblemBadPrecision,
  ProblemNoFolder,
  ProblemExtraFolder,
};

struct CommandLine {
  CommandAction Action = ActionUsageError;
  ScanSettings Options = DefaultScanOptions;
  bool Save = false;
  CliString Folder;
  UsageProblem Problem = ProblemNone;
  CliString Offending;  // the argument that caused Problem, if any
};

// args: the arguments after the program name. "--help" or "--version" anywhere
// before "--" wins over everything else; after "--" every argument is a folder.
CommandLine ParseCommandLine(const std::vector<CliString>& args);
