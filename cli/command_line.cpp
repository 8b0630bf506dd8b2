#include "cli/command_line.h"

namespace {

bool StartsWith(const CliString& text, const CliString& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The percentages the settings dialog shows, and the precision each stands for.
bool PrecisionFromPercent(const CliString& percent, uint32_t* precision) {
  if (percent == TEXT("100")) {
    *precision = PrecisionFull;
  } else if (percent == TEXT("50")) {
    *precision = PrecisionHalf;
  } else if (percent == TEXT("25")) {
    *precision = PrecisionQuarter;
  } else if (percent == TEXT("0")) {
    *precision = PrecisionSizeOnly;
  } else {
    return false;
  }
  return true;
}

CommandLine Refuse(UsageProblem problem, const CliString& offending) {
  CommandLine refused;
  refused.Action = ActionUsageError;
  refused.Problem = problem;
  refused.Offending = offending;
  return refused;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<CliString>& args) {
  for (const CliString& arg : args) {
    if (arg == TEXT("--")) break;
    if (arg == TEXT("--help")) {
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

  const CliString precisionPrefix = TEXT("--precision=");
  CommandLine command;
  bool haveFolder = false;
  bool optionsEnded = false;
  for (const CliString& arg : args) {
    bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!isOption) {
      if (haveFolder) return Refuse(ProblemExtraFolder, arg);
      command.Folder = arg;
      haveFolder = true;
    } else if (arg == TEXT("--")) {
      optionsEnded = true;
    } else if (arg == TEXT("--no-subfolders")) {
      command.Options.IncludeSubfolders = 0;
    } else if (arg == TEXT("--no-empty")) {
      command.Options.IncludeEmptyFiles = 0;
    } else if (arg == TEXT("--save")) {
      command.Save = true;
    } else if (StartsWith(arg, precisionPrefix)) {
      if (!PrecisionFromPercent(arg.substr(precisionPrefix.size()), &command.Options.Precision)) {
        return Refuse(ProblemBadPrecision, arg);
      }
    } else {
      return Refuse(ProblemUnknownOption, arg);
    }
  }
  if (!haveFolder) return Refuse(ProblemNoFolder, CliString());
  command.Action = ActionScan;
  return command;
}
