// pomiruka-scan: the search from a terminal. Options in, the engine's outcome
// out; the engine does all the work on its own worker thread.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/group_list.h"
#include "cli/report_json.h"
#include "cli/report_text.h"
#include "engine/duplicate_log.h"
#include "engine/scan_job.h"
#include "engine/scan_progress.h"
#include "engine/search_threads.h"
#include "engine/shared_state.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

namespace {

enum ExitCode {
  ExitDuplicates = 0,
  ExitNoDuplicates = 1,
  ExitUsage = 2,
  ExitFailed = 3,
  ExitAborted = 130,
};

// Redraws one line on standard error in place, padding over a longer previous one.
class ProgressLine {
 public:
  void Show(const std::string& text) {
    std::string line(1, '\r');
    line += text;
    if (text.size() < width_) line.append(width_ - text.size(), ' ');
    width_ = text.size() > width_ ? text.size() : width_;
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

std::string CurrentProgressText() {
  return ProgressLineText(ScanProgress.Stage.load(std::memory_order_relaxed),
                          ScanProgress.FilesCounted.load(std::memory_order_relaxed),
                          ScanProgress.FilesCollected.load(std::memory_order_relaxed),
                          ScanProgress.FilesCompared.load(std::memory_order_relaxed),
                          ScanProgress.BytesRead.load(std::memory_order_relaxed));
}

// Runs ScanJob on FolderPath on a worker thread and waits for it, drawing the
// progress line a few times a second when asked to.
void RunScanJob(bool showProgress) {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread worker([&] {
    ScanJob(FolderPath);
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    ended.notify_one();
  });
  ProgressLine progress;
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(250), [&] { return done; })) {
      if (showProgress) {
        std::string text = CurrentProgressText();
        if (!text.empty()) progress.Show(text);
      }
    }
  }
  worker.join();
  progress.Clear();
}

// What the front end keeps of the engine's hand-over: the totals, and the rows
// themselves when every group is listed.
struct Listing {
  bool KeepRows = false;
  GroupList Rows;
  GroupTotals Totals;
};

void TakeGroupedRecord(const FileRecord& record, void* context) {
  auto* listing = static_cast<Listing*>(context);
  listing->Totals.Add(record);
  if (listing->KeepRows) listing->Rows.Add(record);
}

std::string ListText(const CommandLine& command, const GroupList& list, bool whole) {
  switch (command.Format) {
    case FormatNull:
      return NullSeparatedList(list);
    case FormatJson:
      return JsonDocument(command, list, whole, PassedOverCounts);
    case FormatLines:
      break;
  }
  return DuplicateListText(list);
}

int ReportOutcome(const CommandLine& command, Listing& listing) {
  switch (ScanStatus) {
    case StatusCompleted: {
      bool whole = command.All || GroupedCount <= ResultCapacity;
      if (!command.All) listing.Rows.AddRows(ResultTable, ResultCount.load(std::memory_order_acquire));
      WriteStdout(ListText(command, listing.Rows, whole));
      if (!whole) WriteStderr(std::string(CutListText) + "\n");
      if (command.Save && !SaveDuplicateLog()) {
        WriteStderr(std::string(StatusText(StatusLogWriteFailed)) + "\n");
        WriteStderr(PassedOverText(PassedOverCounts));
        return ExitFailed;
      }
      WriteStderr(std::string(StatusText(StatusCompleted)) + "\n");
      WriteStderr(PassedOverText(PassedOverCounts));
      if (command.Summary) WriteStderr(SummaryText(listing.Totals));
      return ExitDuplicates;
    }
    case StatusNoDuplicates:
      // A script reading JSON gets a document whenever the search ran.
      if (command.Format == FormatJson) WriteStdout(JsonDocument(command, GroupList(), true, PassedOverCounts));
      WriteStderr(std::string(StatusText(StatusNoDuplicates)) + "\n");
      WriteStderr(PassedOverText(PassedOverCounts));
      if (command.Summary) WriteStderr(SummaryText(GroupTotals()));
      return ExitNoDuplicates;
    case StatusAborted:
      WriteStderr(std::string(StatusText(StatusAborted)) + "\n");
      return ExitAborted;
    default:
      WriteStderr(std::string(StatusText(StatusFileInfoFailed)) + "\n");
      WriteStderr(PassedOverText(PassedOverCounts));
      return ExitFailed;
  }
}

int Run(const std::vector<CliString>& args) {
  CommandLine command = ParseCommandLine(args);
  switch (command.Action) {
    case ActionHelp:
      WriteStdout(HelpText());
      return 0;
    case ActionVersion:
      WriteStdout(VersionText());
      return 0;
    case ActionUsageError:
      WriteStderr(UsageErrorText(command));
      return ExitUsage;
    case ActionScan:
      break;
  }

  // The same check as the folder box's: an existing directory that fits FolderPath.
  if (command.Folder.empty() || command.Folder.size() >= MAX_PATH) {
    WriteStderr(std::string(RefusedFolderText) + "\n");
    return ExitUsage;
  }
  lstrcpynW(FolderPath, command.Folder.c_str(), MAX_PATH);
  if (!IsSearchableFolder(FolderPath)) {
    WriteStderr(std::string(RefusedFolderText) + "\n");
    return ExitUsage;
  }

  ScanOptions = command.Options;
  RequestedThreads = command.Threads;
  Listing listing;
  listing.KeepRows = command.All;
  if (command.All || command.Summary) SetGroupedRecordConsumer(TakeGroupedRecord, &listing);
  AbortFlag.store(0);
  InstallAbortHandler();
  RunScanJob(StderrIsTerminal());
  SetGroupedRecordConsumer(nullptr, nullptr);
  return ReportOutcome(command, listing);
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
