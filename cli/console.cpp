#include "cli/console.h"

#include "cli/messages.h"
#include "engine/shared_state.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

#ifdef _WIN32

#include <algorithm>

namespace {

DWORD OutputError = 0;
HANDLE OutputFile = nullptr;  // --output's, in place of standard output
// Set while no work runs on a worker: what the console's close waits for.
HANDLE NoWorkRunning = nullptr;
// At most this many characters to WriteConsoleW at once: the console's heap
// on older systems takes no more.
constexpr size_t ConsoleSlice = 8192;

OutputOutcome Failed() {
  OutputError = GetLastError();
  // The reader of a pipe has gone: ERROR_NO_DATA while it closes, then ERROR_BROKEN_PIPE.
  if (OutputError == ERROR_NO_DATA || OutputError == ERROR_BROKEN_PIPE) return OutputPipeClosed;
  if (OutputError == NO_ERROR) OutputError = ERROR_WRITE_FAULT;  // a write that took nothing
  return OutputFailed;
}

OutputOutcome WriteToHandle(HANDLE handle, const std::string& bytes) {
  if (bytes.empty()) return OutputWritten;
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
      if (!WriteConsoleW(handle, text.data() + done, static_cast<DWORD>(slice), &written, nullptr) || written == 0) {
        return Failed();
      }
      done += written;
    }
    return OutputWritten;
  }
  for (size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    SetLastError(NO_ERROR);
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0) {
      return Failed();
    }
    done += written;
  }
  return OutputWritten;
}

}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      AbortFlag.store(1);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns (or when the system's few seconds
      // are up): the file being acted on is finished first, so no temporary
      // name is left in the user's folder.
      AbortFlag.store(1);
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

bool OpenOutputFile(const std::basic_string<WCHAR>& path) {
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    OutputError = GetLastError();
    return false;
  }
  OutputFile = file;
  // The mark that tells Windows PowerShell 5.1, type and Notepad that the text is UTF-8.
  if (WriteStdout("\xEF\xBB\xBF") != OutputWritten) return false;
  return true;
}

void NoteWorkRunning(bool running) {
  if (NoWorkRunning == nullptr) return;
  if (running) {
    ResetEvent(NoWorkRunning);
  } else {
    SetEvent(NoWorkRunning);
  }
}

std::string OutputErrorText() {
  switch (OutputError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return MessageText(MsgNoSpaceLeft);
    default:
      return MessageText(MsgSystemError, {std::to_string(OutputError)});
  }
}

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
  // A process started in a new process group has Ctrl-C turned off; turn it on.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

#else

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

int OutputError = 0;
int OutputDescriptor = STDOUT_FILENO;  // --output's file, or standard output

static_assert(std::atomic<uint32_t>::is_always_lock_free, "a signal handler may store the flag");

extern "C" void OnInterrupt(int) { AbortFlag.store(1); }

OutputOutcome WriteTo(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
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

bool OpenOutputFile(const std::basic_string<WCHAR>& path) {
  int file = open(WideToNative(path.c_str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    OutputError = errno;
    return false;
  }
  OutputDescriptor = file;
  return true;
}

// A signal's handler sets the flag and returns; the acts stop between files.
void NoteWorkRunning(bool) {}
void WriteStderr(const std::string& bytes) { WriteTo(STDERR_FILENO, bytes); }

std::string OutputErrorText() { return std::strerror(OutputError); }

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
  // temporary name behind.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

#endif
