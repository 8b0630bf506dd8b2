// The texts the console front end prints, built as UTF-8 bytes from the
// messages' table in the language set there. Pure formatting: the caller
// decides where they go.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "cli/command_line.h"
#include "cli/folder_check.h"
#include "engine/group_acts.h"
#include "engine/group_list.h"
#include "engine/passed_over.h"
#include "engine/shared_state.h"
#include "engine/skipped_paths.h"

// A recorded path as output bytes: UTF-8 on Windows; on Linux the file
// system's own bytes, so a name that is not valid UTF-8 comes out as it is.
std::string PathBytes(LPCWSTR path);

// The line between two groups, in the list and in the acts' lines alike.
extern const char GroupSeparator[];
// The list a group at a time: appends rows first to end - 1, one group, to
// out. Lines: one path a line, after a line of 40 hyphens when the group is
// not the list's first. Null separated: a NUL after each path and one more
// after the group.
void AppendListedGroup(std::string& out, const GroupList& list, size_t first, size_t end);
void AppendNullSeparatedGroup(std::string& out, const GroupList& list, size_t first, size_t end);

// The one-line message of a search's outcome, without the line end.
std::string StatusText(int32_t status);
// Why a folder given cannot be searched, with its line end; for a folder
// holding a quote, a second line on how cmd reads a backslash before one.
std::string FolderRefusalText(const CliString& folder, FolderRefusal refusal, int error);
// The line, with its line end, when standard output could not be written.
std::string OutputFailedText(const std::string& reason);

// The line after the outcome that says what the search passed over, with its
// line end; empty when it passed over nothing. What the patterns left out,
// as the user asked, is not said.
std::string PassedOverText(const PassedOver& passedOver);
// A line for each --exclude pattern that left nothing out (its places in
// patterns), in the order given; a typo would otherwise go unseen.
// A line for each path the search passed over for the system's reason, with
// that reason, in the order met.
std::string SkippedPathsText(const std::vector<SkippedPath>& skipped);
std::string UnmatchedPatternsText(const std::vector<CliString>& patterns, const std::vector<size_t>& unmatched);

// A byte count as du -h writes it: bytes below 1,024, else K, M, G, T, P or E
// in steps of 1,024, rounded up, with one decimal below 10 ("1.5K", "12K").
std::string HumanSize(uint64_t bytes);
// The --summary line, with its line end.
std::string SummaryText(const GroupTotals& totals);

// One progress line; empty while no stage worth showing runs.
std::string ProgressLineText(uint32_t stage, uint64_t counted, uint64_t collected, uint64_t compared,
                             uint64_t bytesRead);
// The comparing stage's line once the bytes to compare are known: files
// settled of those to compare, bytes read of those to read, the share, and
// once the pace of the reads is known (bytesPerSecond above 0) the time the
// bytes still to read take at it. The share stays below 100 % while the
// stage runs (a run of many reads its first file more than once).
std::string ComparingProgressText(uint64_t settled, uint64_t files, uint64_t bytesRead, uint64_t bytesToRead,
                                  double bytesPerSecond);

// The pace of the comparison's reads, from samples of the bytes read so far
// at a time in seconds: over the last PaceWindowSeconds, and known only once
// MinimumReadingSeconds of reading are behind it. A cold start (a disk's
// first seeks, files opened before a byte comes) says little of the rest.
class ReadPace {
 public:
  static constexpr double MinimumReadingSeconds = 3.0;
  static constexpr double PaceWindowSeconds = 10.0;

  void Note(double seconds, uint64_t bytesRead);
  // 0 while not yet known, or while nothing was read in the window.
  double BytesPerSecond() const;

 private:
  struct Sample {
    double Seconds;
    uint64_t Bytes;
  };
  std::deque<Sample> samples_;
  double readingSince_ = -1.0;
};
// A time as "1 min 5 s", "2 h 3 min", "40 s".
std::string DurationText(uint64_t seconds);

std::string UsageErrorText(const CommandLine& command);
std::string HelpText();
std::string VersionText();

// One line of an act's output, with its line end: what became of one file
// (with a dry run, what would), and why a copy was left.
std::string FileActLine(const GroupList& list, const FileAct& act, bool dryRun);
// The line after the outcome: files deleted or linked, space freed, files left.
std::string ActCountsText(const ActTotals& totals, GroupAct kind, bool dryRun);
// The progress line while acting, with the share of files done and, after
// elapsed seconds of acting, the time left at the pace so far.
std::string ActProgressLineText(uint64_t done, uint64_t total, uint64_t bytesRead, double elapsedSeconds);
// When the comparison buffers of the acts could not be had.
std::string ActNotStartedText();
