// pomiruka-scan: the search from a terminal. Options in, the engine's outcome
// out; the engine does all the work on its own worker thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/folder_check.h"
#include "cli/interactive_review.h"
#include "cli/messages.h"
#include "cli/output_writer.h"
#include "engine/group_acts.h"
#include "engine/group_list.h"
#include "cli/report_text.h"
#include "cli/review_text.h"
#include "cli/terminal_names.h"
#include "engine/duplicate_log.h"
#include "engine/folder_walk.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/shared_state.h"
#include "platform/system_folders.h"

#ifndef _WIN32
#include "cli/digest_store.h"
#include "platform/posix/native_path.h"
#endif
#include "engine/digest_cache.h"

namespace {

enum ExitCode {
  ExitDuplicates = 0,
  ExitNoDuplicates = 1,
  ExitUsage = 2,
  ExitFailed = 3,
  ExitCopiesLeft = 4,  // an act left a copy as it was, or failed
  ExitAborted = 130,
  ExitPipeClosed = 141,  // what a shell shows for a program that SIGPIPE ended
};

// The exit status of a write of standard output that did not go out whole. A
// reader that has gone (| head) wants no more and no message; any other
// failure leaves a list that is not whole, so it is told and fails the run.
int OutputEnd(OutputOutcome outcome) {
  if (outcome == OutputPipeClosed) return ExitPipeClosed;
  if (outcome == OutputInterrupted) {
    WriteStderr(StatusText(StatusAborted) + "\n");
    return ExitAborted;
  }
  WriteStderr(OutputFailedText(OutputErrorText()));
  return ExitFailed;
}

std::string OutputFileFailedText(const CliString& file) {
  return MessageText(MsgOutputFileFailed, {ShownName(PathBytes(file.c_str()), ShownOnStderr), OutputErrorText()}) +
         "\n";
}

// Redraws one line on standard error in place, padding over a longer previous one.
class ProgressLine {
 public:
  void Show(const std::string& text) {
    std::string line(1, '\r');
    line += text;
    size_t width = DisplayWidth(text);
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width > width_ ? width : width_;
    WriteStderr(line);
  }
  void Clear() {
    if (width_ == 0) return;
    std::string blank(width_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    WriteStderr(blank);
    width_ = 0;
  }

 private:
  size_t width_ = 0;
};

// When the comparing stage was first seen, and the pace of its reads since.
std::chrono::steady_clock::time_point ComparingSince;
bool ComparingSeen = false;
ReadPace ComparingPace;

std::string CurrentProgressText() {
  uint32_t stage = ScanProgress.Stage.load(std::memory_order_relaxed);
  uint64_t bytesToCompare = ScanProgress.BytesToCompare.load(std::memory_order_relaxed);
  if (stage == StageComparing && !ComparingSeen) {
    ComparingSeen = true;
    ComparingSince = std::chrono::steady_clock::now();
  }
  if (stage == StageComparing && bytesToCompare != 0) {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - ComparingSince;
    uint64_t bytesRead = ScanProgress.BytesRead.load(std::memory_order_relaxed);
    ComparingPace.Note(elapsed.count(), bytesRead);
    return ComparingProgressText(ScanProgress.FilesCompared.load(std::memory_order_relaxed),
                                 ScanProgress.FilesToCompare.load(std::memory_order_relaxed), bytesRead, bytesToCompare,
                                 ComparingPace.BytesPerSecond());
  }
  return ProgressLineText(stage, ScanProgress.FilesCounted.load(std::memory_order_relaxed),
                          ScanProgress.FilesCollected.load(std::memory_order_relaxed),
                          ScanProgress.FilesCompared.load(std::memory_order_relaxed),
                          ScanProgress.BytesRead.load(std::memory_order_relaxed));
}

// Lines a worker has for standard output, written by the thread that waits for
// it, so that they and the progress line on a terminal never cut into each other.
struct PendingOutput {
  std::mutex Mutex;
  std::condition_variable Arrived;
  std::string Text;
};

// Runs work on a worker thread and waits for it; a few times a second, and as
// soon as output arrives, writes the worker's output and draws the progress
// line when asked to. Once a write of the output fails, no one can see what the
// work does any more: it is stopped through AbortFlag, between two files, and
// what it still has to say is dropped. Returns how the output went.
OutputOutcome RunWithProgress(const std::function<void()>& work, std::string (*progressText)(), bool showProgress,
                              PendingOutput& output) {
  OutputOutcome written = OutputWritten;
  bool done = false;
  NoteWorkRunning(true);
  // The worker and every thread it starts hold the signals off: they reach
  // this thread, and end a write of the output that blocks.
  HoldEndingSignals(true);
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> lock(output.Mutex);
    done = true;
    output.Arrived.notify_one();
  });
  HoldEndingSignals(false);
  ProgressLine progress;
  for (bool ended = false; !ended;) {
    std::string text;
    {
      std::unique_lock<std::mutex> lock(output.Mutex);
      output.Arrived.wait_for(lock, std::chrono::milliseconds(250), [&] { return done || !output.Text.empty(); });
      ended = done;
      text.swap(output.Text);
    }
    if (!text.empty() && written == OutputWritten) {
      progress.Clear();
      written = WriteStdout(text);
      if (written != OutputWritten) AbortFlag.store(1);
    }
    if (showProgress && !ended) {
      std::string line = progressText();
      if (!line.empty()) progress.Show(line);
    }
  }
  worker.join();
  NoteWorkRunning(false);
  progress.Clear();
  return written;
}

// Runs the search of ScanScope on a worker thread and waits for it, drawing
// the progress line a few times a second when asked to.
void RunScanJob(bool showProgress) {
  PendingOutput none;
  RunWithProgress([] { ScanFoldersJob(nullptr); }, CurrentProgressText, showProgress, none);
}

// What the search passed over, and the patterns that left nothing out, unless --quiet.
void TellPassedOver(const CommandLine& command) {
  if (command.Quiet) return;
  WriteStderr(PassedOverText(PassedOverCounts));
  WriteStderr(SkippedPathsText(SkippedPaths()));
  WriteStderr(UnmatchedPatternsText(command.Exclusions, UnmatchedExclusions));
}

// Whether this run's search took digests from a cache.
bool CacheUsed = false;

// The outcome's line, then what the search passed over.
// --quiet keeps only failures: the exit status tells the rest.
void TellOutcome(const CommandLine& command, int32_t status) {
  bool told = status != StatusCompleted && status != StatusNoDuplicates;
  if (told || !command.Quiet) WriteStderr(StatusText(status) + "\n");
  if (CacheUsed && !command.Quiet) {
    WriteStderr(MessageText(MsgCacheFilesKept, {std::to_string(FilesFromCache())}) + "\n");
  }
  TellPassedOver(command);
}

// Progress goes to a terminal only, and never with --quiet.
bool ShowsProgress(const CommandLine& command) { return !command.Quiet && StderrIsTerminal(); }

// What the front end lists and counts: the rows the search kept when every
// group is listed, counted or ordered; else empty, and the list is the
// ResultTable's.
struct Listing {
  GroupList Rows;
  GroupTotals Totals;
};

// Written a piece at a time, never gathered whole: a list of every group may
// hold millions of paths.
constexpr size_t ListPieceBytes = size_t{1} << 16;

OutputOutcome WriteList(OutputWriter& writer, const GroupList& list) {
  std::string out = writer.ListStart();
  for (size_t first = 0; first < list.Count();) {
    size_t end = list.EndOfGroup(first);
    writer.AppendGroup(out, list, first, end);
    first = end;
    if (out.size() >= ListPieceBytes) {
      OutputOutcome written = WriteStdout(out);
      if (written != OutputWritten) return written;
      out.clear();
    }
  }
  out += writer.ListEnd();
  return out.empty() ? OutputWritten : WriteStdout(out);
}

// What the acts need on their worker thread.
struct ActSession {
  const CommandLine& Command;
  OutputWriter& Writer;
  PendingOutput Output;
};

void TellFileAct(const GroupList& list, const FileAct& act, void* context) {
  auto* run = static_cast<ActSession*>(context);
  std::string text = run->Writer.FileActText(list, act);
  std::lock_guard<std::mutex> lock(run->Output.Mutex);
  run->Output.Text += text;
  run->Output.Arrived.notify_one();
}

uint64_t ActBytesAtStart = 0;

ActSettings ActSettingsOf(const CommandLine& command) {
  ActSettings settings;
  settings.Act = command.Act;
  settings.DryRun = command.DryRun;
  settings.Keep.Rule = command.Keep;
  settings.Keep.SearchedFolders = command.Folders;
  settings.Keep.ProtectedFolders = command.KeepIn;
  settings.AcrossOwners = command.AcrossOwners;
  settings.MoveTo = command.MoveTo;
  return settings;
}

std::chrono::steady_clock::time_point ActsSince;

std::string CurrentActProgressText() {
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - ActsSince;
  return ActProgressLineText(ActProgress.FilesDone.load(std::memory_order_relaxed),
                             ActProgress.FilesTotal.load(std::memory_order_relaxed),
                             ScanProgress.BytesRead.load(std::memory_order_relaxed) - ActBytesAtStart, elapsed.count());
}

// The acts on one group the review was answered for, its lines as those of
// every group; a separator before each group but the first.
struct ReviewedActs {
  ActSession Run;
  OutputOutcome Written = OutputWritten;
  bool AnyGroup = false;
};

bool ActOnReviewedGroup(const GroupList& group, const ActSettings& settings, ActTotals& totals, void* context) {
  auto* acts = static_cast<ReviewedActs*>(context);
  if (acts->AnyGroup) acts->Run.Output.Text += GroupSeparator;
  acts->AnyGroup = true;
  ActBytesAtStart = ScanProgress.BytesRead.load(std::memory_order_relaxed);
  ActsSince = std::chrono::steady_clock::now();
  acts->Written = RunWithProgress([&] { totals = ActOnGroups(group, settings, TellFileAct, &acts->Run); },
                                  CurrentActProgressText, !acts->Run.Command.Quiet, acts->Run.Output);
  return acts->Written == OutputWritten;
}

// --delete and --link: every group of a completed search, one line a file on
// standard output, then the outcome and the counts. With --interactive, each
// group is acted on as its answer says, and the counts say how far it went.
int ActOnListing(const CommandLine& command, OutputWriter& writer, const Listing& listing) {
  if (command.Save && !SaveDuplicateLog()) {
    TellOutcome(command, StatusLogWriteFailed);
    return ExitFailed;
  }
  ActSession run{command, writer, {}};
  ActTotals totals;
  OutputOutcome written = OutputWritten;
  std::string reviewCounts;
  if (command.Interactive) {
    ReviewedActs acts{{command, writer, {}}};
    ReviewOutcome review = ReviewGroups(listing.Rows, ActSettingsOf(command), ActOnReviewedGroup, &acts);
    totals = review.Totals;
    written = acts.Written;
    reviewCounts = ReviewCountsText(review.Acted, review.Skipped, review.Groups - review.Acted - review.Skipped);
  } else {
    ActBytesAtStart = ScanProgress.BytesRead.load(std::memory_order_relaxed);
    ActsSince = std::chrono::steady_clock::now();
    written = RunWithProgress([&] { totals = ActOnGroups(listing.Rows, ActSettingsOf(command), TellFileAct, &run); },
                              CurrentActProgressText, ShowsProgress(command), run.Output);
  }
  // What was done stays done; the acts stopped at the next file.
  if (written != OutputWritten) return OutputEnd(written);
  if (!totals.Started) {
    WriteStderr(ActNotStartedText() + "\n");
    TellPassedOver(command);
    return ExitFailed;
  }
  std::string end = writer.ActsEnd(totals);
  if (!end.empty()) written = WriteStdout(end);
  if (written != OutputWritten) return OutputEnd(written);
  // The lines after the outcome come as after a list: what the search passed
  // over first.
  TellOutcome(command, totals.Stopped ? StatusAborted : StatusCompleted);
  if (command.Summary) WriteStderr(SummaryText(listing.Totals));
  WriteStderr(reviewCounts);
  WriteStderr(ActCountsText(totals, command.Act, command.DryRun));
  if (totals.Stopped) return ExitAborted;
  return totals.Left > 0 ? ExitCopiesLeft : ExitDuplicates;
}

int ReportOutcome(const CommandLine& command, Listing& listing) {
  std::unique_ptr<OutputWriter> writer = OutputWriterFor(command);
  switch (ScanStatus) {
    case StatusCompleted: {
      if (command.Act != GroupActNone) return ActOnListing(command, *writer, listing);
      // The console lists every group, text too: a list written to a file is
      // read whole. Only the window's rows (and --save, its list) stop at
      // ResultCapacity.
      OutputOutcome written = WriteList(*writer, listing.Rows);
      if (written != OutputWritten) return OutputEnd(written);
      if (command.Save && !SaveDuplicateLog()) {
        TellOutcome(command, StatusLogWriteFailed);
        return ExitFailed;
      }
      TellOutcome(command, StatusCompleted);
      if (command.Summary) WriteStderr(SummaryText(listing.Totals));
      return ExitDuplicates;
    }
    case StatusNoDuplicates: {
      // A script reading JSON gets a document whenever the search ran; with
      // an act, the act's keys too: nothing done.
      std::string none =
          command.Act == GroupActNone ? writer->ListStart() + writer->ListEnd() : writer->ActsEnd(ActTotals());
      OutputOutcome written = none.empty() ? OutputWritten : WriteStdout(none);
      if (written != OutputWritten) return OutputEnd(written);
      TellOutcome(command, StatusNoDuplicates);
      if (command.Summary) WriteStderr(SummaryText(GroupTotals()));
      return ExitNoDuplicates;
    }
    case StatusAborted:
      WriteStderr(StatusText(StatusAborted) + "\n");
      return ExitAborted;
    default:
      TellOutcome(command, StatusFileInfoFailed);
      return ExitFailed;
  }
}

#ifndef _WIN32
// The digests' cache of --cache and --cache-clear, while the run lasts. One
// that cannot be used is said once, and the search goes on without it.
class CacheSession {
 public:
  explicit CacheSession(const CommandLine& command) {
    if (!command.Cache && !command.CacheClear) return;
    std::string problem;
    path_ = command.CacheFile.empty() ? DefaultDigestStorePath(problem) : WideToNative(command.CacheFile.c_str());
    if (!path_.empty()) store_ = DigestStore::Open(path_, problem);
    if (store_ != nullptr && command.CacheClear) {
      if (store_->Clear(problem)) {
        if (!command.Quiet) WriteStderr(MessageText(MsgCacheCleared, {Shown(path_)}) + "\n");
      } else {
        store_.reset();
      }
    }
    failed_ = store_ == nullptr;
    if (failed_) Tell(problem);
    if (store_ != nullptr && command.Cache) UseDigestCache(store_.get());
    CacheUsed = DigestCacheInUse();
  }
  ~CacheSession() { UseDigestCache(nullptr); }
  CacheSession(const CacheSession&) = delete;
  CacheSession& operator=(const CacheSession&) = delete;
  // Writes what the search kept; a failure said once.
  void Finish() {
    if (store_ == nullptr || !DigestCacheInUse()) return;
    std::string problem;
    if (!store_->Finish(problem)) Tell(problem);
    UseDigestCache(nullptr);
    store_.reset();
  }
  bool Failed() const { return failed_; }

 private:
  static std::string Shown(const std::string& path) { return ShownName(path, ShownOnStderr); }
  void Tell(const std::string& problem) {
    std::string where = path_.empty() ? std::string("~/.cache/pomiruka") : path_;
    WriteStderr(MessageText(MsgCacheUnusable, {Shown(where), problem}) + "\n");
  }
  std::string path_;
  std::unique_ptr<DigestStore> store_;
  bool failed_ = false;
};
#endif

int Run(const std::vector<CliString>& args) {
  SetMessageLanguage(UserLanguage());
  TakeClosedPipesAsWriteErrors();
  SetTerminalStreams(StdoutIsTerminal(), StderrIsTerminal());
  CommandLine command = ParseCommandLine(args);
  switch (command.Action) {
    case ActionHelp:
    case ActionVersion: {
      OutputOutcome written = WriteStdout(command.Action == ActionHelp ? HelpText() : VersionText());
      return written == OutputWritten ? 0 : OutputEnd(written);
    }
    case ActionUsageError:
      WriteStderr(UsageErrorText(command));
      return ExitUsage;
    case ActionCacheClear: {
#ifndef _WIN32
      CacheSession cleared(command);
      return cleared.Failed() ? ExitFailed : 0;
#else
      return ExitUsage;
#endif
    }
    case ActionScan:
      break;
  }
  // Questions need someone to see them and answer them.
  if (command.Interactive && (!StdinIsTerminal() || !StderrIsTerminal())) {
    command.Problem = ProblemInteractiveNoTerminal;
    WriteStderr(UsageErrorText(command));
    return ExitUsage;
  }

  // Each an existing directory that can be read, whose path leaves room for
  // the pattern. One refused, none is searched. Each is made absolute once,
  // for the walk and the keep rules alike ("D:" is that drive's current
  // folder), and loses a separator at its end but for a root's. How long a
  // path may be is the search's own setting.
  ScanOptions = command.Options;
  for (CliString& folder : command.Folders) {
    CliString full = FullFolderPath(folder);
    int error = 0;
    // Windows makes no full path of MAX_PATH units or more.
    FolderRefusal refusal = CheckSearchFolder(full.empty() ? folder : full, &error);
    if (refusal == FolderSearchable && full.empty()) refusal = FolderPathTooLong;
    if (refusal != FolderSearchable) {
      WriteStderr(FolderRefusalText(folder, refusal, error));
      return ExitUsage;
    }
    folder = full;
  }
  command.Folder = command.Folders.front();
  for (CliString& folder : command.KeepIn) {
    CliString full = FullFolderPath(folder);
    if (!full.empty()) folder = full;
  }
  if (command.Act == GroupActMove) {
    CliString full = FullFolderPath(command.MoveTo);
    if (!full.empty()) command.MoveTo = full;
    // Copies moved into a searched folder would be found again, and a
    // searched folder inside the target would take its own copies.
    command.Problem = CheckMoveToFolder(command.MoveTo, command.Folders, command.Offending);
    if (command.Problem != ProblemNone) {
      WriteStderr(UsageErrorText(command));
      return ExitUsage;
    }
  }

  // Where the list goes is settled before the search: a FILE that will not
  // be written ends the run before it has searched anything.
  if (!command.Output.empty()) {
    OutputFileCheck check = PrepareOutputFile(command.Output);
    if (check != OutputFileReady) {
      WriteStderr(OutputFileFailedText(command.Output));
      return check == OutputFileRefused ? ExitUsage : ExitFailed;
    }
  }

#ifndef _WIN32
  CacheSession cache(command);
#endif
  ScanScope.Folders = command.Folders;
  ScanScope.Exclusions = command.Exclusions;
  RequestedThreads = command.Threads;
  Listing listing;
  StoreGroupedRows(true);
  AbortFlag.store(0);
  InstallAbortHandler();
  RunScanJob(ShowsProgress(command));
#ifndef _WIN32
  cache.Finish();
#endif
  StoreGroupedRows(false);
  if (ScanStatus == StatusCompleted && FileTable != nullptr) {
    listing.Rows.UseStoredRows(FileTable, GroupedCount);
    // By size alone, names of one file may share a group: the summary counts the file once.
    if (command.Summary && ScanOptions.Precision == PrecisionSizeOnly) {
      listing.Totals.AddListByFile(listing.Rows);
    } else {
      listing.Totals.AddList(listing.Rows);
    }
    if (command.LargestFirst) listing.Rows.OrderLargestFirst();
  }
  // Named only now, so that the walk never lists the file being written.
  if (!command.Output.empty() && !OpenOutputFile()) {
    WriteStderr(OutputFileFailedText(command.Output));
    ReleaseGroupedRows();
    return ExitFailed;
  }
  SetTerminalStreams(StdoutIsTerminal(), StderrIsTerminal());
  int exitCode = ReportOutcome(command, listing);
  ReleaseGroupedRows();
  return exitCode;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<CliString> args(argv + 1, argv + argc);
  return Run(args);
}
#else
int main(int argc, char** argv) {
  std::vector<CliString> args;
  for (int i = 1; i < argc; ++i) args.push_back(NativeToWide(std::string(argv[i])));
  return Run(args);
}
#endif
