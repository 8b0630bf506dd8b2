#include "cli/console.h"

#include "cli/messages.h"
#include "engine/shared_state.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

#ifdef _WIN32

#include <aclapi.h>

#include <algorithm>
#include <atomic>

namespace {

DWORD OutputError = 0;
MessageId OutputRefusal = MessageCount;  // why --output's file is not written, when it is no system error
HANDLE OutputFile = nullptr;             // --output's, in place of standard output
std::basic_string<WCHAR> OutputPath;     // --output's, while it is still to be made

bool Refuse(MessageId why) {
  OutputRefusal = why;
  return false;
}

// Whether file, opened with READ_CONTROL, belongs to this process's user:
// its owner is the user, or the owner the user's new files get (an elevated
// administrator's are the Administrators'), or it has none.
bool OwnedByThisUser(HANDLE file) {
  // A volume without lasting rights (FAT, exFAT) has no owners to tell apart.
  DWORD flags = 0;
  if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_PERSISTENT_ACLS) == 0) {
    return true;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool own = owner == nullptr;
  HANDLE token = nullptr;
  if (!own && OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
      own = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid) != FALSE;
    }
    if (!own && GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size)) {
      own = EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner) != FALSE;
    }
    CloseHandle(token);
  }
  LocalFree(descriptor);
  return own;
}

bool FailWith(DWORD error) {
  OutputError = error;
  OutputRefusal = MessageCount;
  return false;
}
// Set while no work runs on a worker: what the console's close waits for.
HANDLE NoWorkRunning = nullptr;
// The thread that writes the output (the one that installed the handler),
// whether a write of it is under way, and how many slices it has begun: a
// slice that a reader who never reads holds up is cancelled once a stop is
// asked.
HANDLE WritingThread = nullptr;
std::atomic<bool> Writing{false};
std::atomic<uint64_t> SlicesBegun{0};
// At most this many characters to WriteConsoleW at once: the console's heap
// on older systems takes no more.
constexpr size_t ConsoleSlice = 8192;
// At most this many bytes to WriteFile at once, so that a reader who reads
// is seen to take them slice by slice.
constexpr size_t FileSlice = 65536;

// Must run straight after the failed call, before another one can replace the thread's last error.
OutputOutcome Failed() {
  OutputError = GetLastError();
  // The reader of a pipe has gone: ERROR_NO_DATA while it closes, then ERROR_BROKEN_PIPE.
  if (OutputError == ERROR_NO_DATA || OutputError == ERROR_BROKEN_PIPE) return OutputPipeClosed;
  if (OutputError == NO_ERROR) OutputError = ERROR_WRITE_FAULT;  // a write that took nothing
  return OutputFailed;
}

// A write cancelled by the control handler after a stop was asked.
bool Interrupted() { return GetLastError() == ERROR_OPERATION_ABORTED && AbortRequested(); }

// Marks the write under way for the control handler, the while it lasts.
struct WriteUnderWay {
  WriteUnderWay() { Writing.store(true); }
  ~WriteUnderWay() { Writing.store(false); }
};

OutputOutcome WriteToHandle(HANDLE handle, const std::string& bytes) {
  if (bytes.empty()) return OutputWritten;
  WriteUnderWay marked;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return Failed();
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (units <= 0) return Failed();
    std::wstring text(static_cast<size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), units);
    for (size_t done = 0; done < text.size();) {
      size_t slice = std::min(text.size() - done, ConsoleSlice);
      // A pair of surrogates stays in one slice.
      if (slice < text.size() - done && IS_HIGH_SURROGATE(text[done + slice - 1])) slice -= 1;
      DWORD written = 0;
      SetLastError(NO_ERROR);
      SlicesBegun.fetch_add(1);
      if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(slice), &written, nullptr) || written == 0) {
        return Interrupted() ? OutputInterrupted : Failed();
      }
      done += written;
    }
    return OutputWritten;
  }
  for (size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    SetLastError(NO_ERROR);
    SlicesBegun.fetch_add(1);
    DWORD slice = static_cast<DWORD>(std::min(bytes.size() - done, FileSlice));
    if (!WriteFile(handle, bytes.data() + done, slice, &written, nullptr) || written == 0) {
      return Interrupted() ? OutputInterrupted : Failed();
    }
    done += written;
  }
  return OutputWritten;
}

// Once a stop is asked, a slice of the output's write that has not gone out
// within a fifth of a second is cancelled: a reader who reads still gets
// what was done told, one who never reads holds the run up no longer.
void CancelWaitingWrite() {
  while (Writing.load()) {
    uint64_t slice = SlicesBegun.load();
    for (int tries = 0; tries < 4 && Writing.load() && SlicesBegun.load() == slice; ++tries) Sleep(50);
    if (Writing.load() && SlicesBegun.load() == slice) {
      if (WritingThread != nullptr) CancelSynchronousIo(WritingThread);
      return;
    }
  }
}

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      AbortFlag.store(1);
      CancelWaitingWrite();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns (or when the system's few seconds
      // are up): the file being acted on is finished first, so no temporary
      // name is left in the user's folder.
      AbortFlag.store(1);
      CancelWaitingWrite();
      if (NoWorkRunning != nullptr) WaitForSingleObject(NoWorkRunning, INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

OutputOutcome WriteStdout(const std::string& bytes) {
  return WriteToHandle(OutputFile != nullptr ? OutputFile : GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}
void WriteStderr(const std::string& bytes) { WriteToHandle(GetStdHandle(STD_ERROR_HANDLE), bytes); }

// Whether path may be written; else OutputRefusal or OutputError say why.
static bool CheckOutputFile(const std::basic_string<WCHAR>& path) {
  OutputPath = path;
  // The name itself, never what a link or junction there points to; a
  // device or pipe is opened only to be told apart.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Made once the search is done, so that the walk never lists it.
    if (error == ERROR_FILE_NOT_FOUND) return true;
    // A folder is not opened as a file at all.
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return folder ? Refuse(MsgOutputNotRegular) : FailWith(error);
  }
  BY_HANDLE_FILE_INFORMATION information;
  bool refused = true;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    Refuse(MsgOutputNotRegular);
  } else if (!GetFileInformationByHandle(file, &information)) {
    FailWith(GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Refuse(MsgOutputIsLink);
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Refuse(MsgOutputNotRegular);
  } else if (information.nNumberOfLinks > 1) {
    Refuse(MsgOutputOtherNames);
  } else if (!OwnedByThisUser(file)) {
    Refuse(MsgOutputOtherOwner);
  } else {
    refused = false;
  }
  if (refused) {
    CloseHandle(file);
    return false;
  }
  OutputFile = file;
  return true;
}

bool OpenOutputFile() {
  if (OutputFile == nullptr) {
    // Never over a name made meanwhile, nor through one.
    HANDLE file = CreateFileW(OutputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Refuse(MsgOutputTaken) : FailWith(error);
    }
    OutputFile = file;
  } else if (!SetEndOfFile(OutputFile)) {
    return FailWith(GetLastError());
  }
  // The mark that tells Windows PowerShell 5.1, type and Notepad that the text is UTF-8.
  if (WriteStdout("\xEF\xBB\xBF") != OutputWritten) return false;
  return true;
}

void HoldEndingSignals(bool) {}

void NoteWorkRunning(bool running) {
  if (NoWorkRunning == nullptr) return;
  if (running) {
    ResetEvent(NoWorkRunning);
  } else {
    SetEvent(NoWorkRunning);
  }
}

std::string OutputErrorText() {
  if (OutputRefusal != MessageCount) return MessageText(OutputRefusal);
  switch (OutputError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return MessageText(MsgNoSpaceLeft);
    default:
      return MessageText(MsgSystemError, {std::to_string(OutputError)});
  }
}

// Windows has no SIGPIPE: a closed pipe already comes back as an error code, which Failed sorts
// out.
void TakeClosedPipesAsWriteErrors() {}

bool StderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdinIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(OutputFile != nullptr ? OutputFile : GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void DiscardTypedAhead() { FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE)); }

LineOutcome ReadTerminalLine(std::string& line) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring typed;
  for (;;) {
    if (AbortRequested()) return LineInterrupted;
    wchar_t buffer[256];
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), &read, nullptr) ||
        read == 0) {
      // Ctrl-C ends the read at once; its handler runs on a thread of its own, soon after.
      for (int tries = 0; tries < 10 && !AbortRequested(); ++tries) Sleep(50);
      return AbortRequested() ? LineInterrupted : LineEnded;
    }
    typed.append(buffer, read);
    size_t end = typed.find(L'\n');
    if (end == std::wstring::npos) continue;
    typed.resize(end);
    if (!typed.empty() && typed.back() == L'\r') typed.pop_back();
    if (typed.find(L'\x1a') != std::wstring::npos) return LineEnded;  // Ctrl-Z
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), nullptr, 0, nullptr, nullptr);
    line.assign(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
      WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), line.data(), bytes, nullptr,
                          nullptr);
    }
    return LineTyped;
  }
}

void InstallAbortHandler() {
  if (NoWorkRunning == nullptr) NoWorkRunning = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (WritingThread != nullptr) CloseHandle(WritingThread);
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &WritingThread, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    WritingThread = nullptr;
  }
  // A process started in a new process group has Ctrl-C turned off; turn it on.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

#else

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OutputError = 0;
MessageId OutputRefusal = MessageCount;  // why --output's file is not written, when it is no errno
int OutputDescriptor = STDOUT_FILENO;    // --output's file, or standard output

// --output's file as PrepareOutputFile left it for OpenOutputFile.
struct PreparedOutput {
  int Folder = -1;
  std::string Name;
  int File = -1;       // held: the runner's own file, or a nameless new one
  bool Named = false;  // File has Name already
};
PreparedOutput Prepared;

bool Refuse(MessageId why) {
  OutputRefusal = why;
  return false;
}
bool FailWith(int error) {
  OutputError = error;
  OutputRefusal = MessageCount;
  return false;
}

static_assert(std::atomic<uint32_t>::is_always_lock_free, "a signal handler may store the flag");

// Does nothing but a lock-free store, since little else is allowed inside a signal handler.
extern "C" void OnInterrupt(int) { AbortFlag.store(1); }

// Whether fd takes more within a fifth of a second.
bool TakesMoreSoon(int fd) {
  pollfd output = {fd, POLLOUT, 0};
  return poll(&output, 1, 200) == 1 && (output.revents & POLLOUT) != 0;
}

OutputOutcome WriteTo(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal ends a write that waits (a pipe nobody reads), or cuts it
    // short. Asked to stop, the run goes on writing only to a reader who
    // takes the text: what was done is still told, but nobody holds it up.
    bool cut = (written < 0 && errno == EINTR) || (written > 0 && static_cast<size_t>(written) < bytes.size() - done);
    if (cut && AbortRequested() && !TakesMoreSoon(fd)) return OutputInterrupted;
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) return OutputPipeClosed;
    if (written <= 0) {
      OutputError = written < 0 ? errno : ENOSPC;  // a write that takes nothing would never end
      return OutputFailed;
    }
    done += static_cast<size_t>(written);
  }
  return OutputWritten;
}

}  // namespace

OutputOutcome WriteStdout(const std::string& bytes) { return WriteTo(OutputDescriptor, bytes); }

// Whether path may be written; else OutputRefusal or OutputError say why.
static bool CheckOutputFile(const std::basic_string<WCHAR>& path) {
  std::string native = WideToNative(path.c_str());
  size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  Prepared.Name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (Prepared.Name.empty() || Prepared.Name == "." || Prepared.Name == "..") return Refuse(MsgOutputNotRegular);
  // The folder as given, links and all: the one who typed it chose it.
  Prepared.Folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Prepared.Folder < 0) return FailWith(errno);
  const char* name = Prepared.Name.c_str();
  struct stat named;
  if (fstatat(Prepared.Folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return FailWith(errno);
    // Nameless until written: the walk cannot list it, and nobody can swap it.
    Prepared.File = openat(Prepared.Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Prepared.File < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FailWith(errno);
    return true;  // without O_TMPFILE, made under its name once the search is done
  }
  if (S_ISLNK(named.st_mode)) return Refuse(MsgOutputIsLink);
  if (!S_ISREG(named.st_mode)) return Refuse(MsgOutputNotRegular);
  if (named.st_uid != geteuid()) return Refuse(MsgOutputOtherOwner);
  if (named.st_nlink > 1) return Refuse(MsgOutputOtherNames);
  // Opened never through a link, never waiting on a FIFO put there meanwhile,
  // and checked again through its handle.
  Prepared.File = openat(Prepared.Folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Prepared.File < 0) return errno == ELOOP ? Refuse(MsgOutputIsLink) : FailWith(errno);
  struct stat held;
  if (fstat(Prepared.File, &held) != 0) return FailWith(errno);
  if (!S_ISREG(held.st_mode)) return Refuse(MsgOutputNotRegular);
  if (held.st_uid != geteuid()) return Refuse(MsgOutputOtherOwner);
  if (held.st_nlink > 1) return Refuse(MsgOutputOtherNames);
  Prepared.Named = true;
  return true;
}

bool OpenOutputFile() {
  const char* name = Prepared.Name.c_str();
  if (Prepared.File < 0) {
    Prepared.File =
        openat(Prepared.Folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (Prepared.File < 0) return errno == EEXIST ? Refuse(MsgOutputTaken) : FailWith(errno);
  } else if (!Prepared.Named) {
    // A link never replaces a name: whatever was put there meanwhile stays, unwritten.
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", Prepared.File);
    int linked = linkat(AT_FDCWD, self, Prepared.Folder, name, AT_SYMLINK_FOLLOW);
    // Without /proc, through the handle itself, which needs a privilege root has.
    if (linked != 0 && errno == ENOENT && access("/proc/self/fd", F_OK) != 0) {
      linked = linkat(Prepared.File, "", Prepared.Folder, name, AT_EMPTY_PATH);
    }
    if (linked != 0) return errno == EEXIST ? Refuse(MsgOutputTaken) : FailWith(errno);
  } else {
    // The list goes where it was asked, or nowhere: a name that no longer
    // names the file held (removed or replaced meanwhile) is not written.
    struct stat held, named;
    if (fstat(Prepared.File, &held) != 0) return FailWith(errno);
    bool same = fstatat(Prepared.Folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
                named.st_ino == held.st_ino;
    if (!same) return Refuse(MsgOutputTaken);
    if (ftruncate(Prepared.File, 0) != 0) return FailWith(errno);
  }
  // Written as any regular file is, waiting when it must.
  int flags = fcntl(Prepared.File, F_GETFL);
  if (flags >= 0) fcntl(Prepared.File, F_SETFL, flags & ~O_NONBLOCK);
  close(Prepared.Folder);
  Prepared.Folder = -1;
  OutputDescriptor = Prepared.File;
  return true;
}

// A signal's handler sets the flag and returns; the acts stop between files.
void NoteWorkRunning(bool) {}

void HoldEndingSignals(bool hold) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, signal);
  pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &ending, nullptr);
}
void WriteStderr(const std::string& bytes) { WriteTo(STDERR_FILENO, bytes); }

std::string OutputErrorText() {
  return OutputRefusal != MessageCount ? MessageText(OutputRefusal) : std::strerror(OutputError);
}

// With the signal ignored, write returns EPIPE instead, which WriteTo reports as OutputPipeClosed.
void TakeClosedPipesAsWriteErrors() { signal(SIGPIPE, SIG_IGN); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool StdoutIsTerminal() { return isatty(OutputDescriptor) == 1; }

void DiscardTypedAhead() {
  tcdrain(STDERR_FILENO);
  tcflush(STDIN_FILENO, TCIFLUSH);
}

LineOutcome ReadTerminalLine(std::string& line) {
  line.clear();
  for (;;) {
    if (AbortRequested()) return LineInterrupted;
    // Signals restart reads; a wait that looks at the flag between them does not hang on past a Ctrl-C.
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    int ready = poll(&input, 1, 100);
    if (ready < 0 && errno != EINTR) return LineEnded;
    if (ready <= 0) continue;
    // A byte at a time: what was typed after the line stays for the next question.
    char c = 0;
    ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return LineEnded;
    if (c == '\n') return LineTyped;
    line += c;
  }
}

void InstallAbortHandler() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Every one of them, the second as the first, asks to stop between two
  // files: ending the process in the middle of an act could leave a link's
  // temporary name behind. Not restarted: a write that blocks on a pipe
  // nobody reads ends with EINTR, and the run with it.
  action.sa_flags = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

#endif

OutputFileCheck PrepareOutputFile(const std::basic_string<WCHAR>& path) {
  if (CheckOutputFile(path)) return OutputFileReady;
  return OutputRefusal != MessageCount ? OutputFileRefused : OutputFileFailed;
}
