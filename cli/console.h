// The console front end's contact with its process: the arguments, the two
// output streams and Ctrl-C.
#pragma once

#include <string>

#include "platform/win32.h"

// How a write of standard output ended: every byte written (a short write is
// continued), the reader gone (a closed pipe), or a failure (a full disk, an
// error of the device), or a write that blocked ended by a request to stop
// (POSIX: SIGINT, SIGTERM, SIGHUP).
enum OutputOutcome { OutputWritten, OutputPipeClosed, OutputFailed, OutputInterrupted };

// Writes the bytes (UTF-8 text) whole. A Windows console gets the same text
// through the wide console call, so it shows whatever the code page.
OutputOutcome WriteStdout(const std::string& bytes);
// --output's FILE, looked at before anything is searched, in a folder that
// others may write too. A regular file of the runner's own with no other name
// is held open, to be written over once the search is done. A free name gets
// its file now, nameless where the system can (Linux: O_TMPFILE) so that the
// walk never lists it, and its name only when it is written, never over
// another. A symbolic link, a FIFO, a device, a socket, a folder, another
// user's file and one with other names are never opened for writing
// (refused). When it will not be written, OutputErrorText says why.
enum OutputFileCheck { OutputFileReady, OutputFileRefused, OutputFileFailed };
OutputFileCheck PrepareOutputFile(const std::basic_string<WCHAR>& path);
// Standard output goes to the prepared file from now on (Windows: UTF-8 with
// a byte-order mark first, which Windows PowerShell 5.1 and cmd's type need
// to read it as UTF-8). False when it cannot be; then OutputErrorText says
// why: a name made meanwhile by another program is never written through.
bool OpenOutputFile();
// Standard error has nobody left to tell of its own failures.
void WriteStderr(const std::string& bytes);
// Why the last write of standard output failed, in words.
std::string OutputErrorText();

// From now on a write to a closed pipe fails and is told, instead of ending
// the process with a signal (Linux; Windows never ends it).
void TakeClosedPipesAsWriteErrors();

bool StderrIsTerminal();
bool StdinIsTerminal();
// Whether what WriteStdout writes goes to a terminal (never --output's file).
bool StdoutIsTerminal();

// How reading a line typed at the terminal ended.
enum LineOutcome {
  LineTyped,        // a whole line, its line end taken off
  LineEnded,        // end of input (Ctrl-D; Windows: Ctrl-Z), or the terminal gone
  LineInterrupted,  // AbortFlag was set (Ctrl-C) while waiting
};
// Waits until what was written to standard error has gone out to the
// terminal, then drops whatever is on standard input and not read yet: what
// was typed before it was there to be read.
void DiscardTypedAhead();
// Reads one line from standard input, a terminal, into line. A line that
// input ended in the middle of is not taken. Waits for as long as it takes,
// but not past a Ctrl-C once InstallAbortHandler has run.
LineOutcome ReadTerminalLine(std::string& line);

// From now on Ctrl-C (POSIX also SIGTERM and SIGHUP) sets AbortFlag instead of
// ending the process, every time. On Windows closing the console, logging off
// and shutting down set it too, and hold the process's end until no work runs.
void InstallAbortHandler();
// Holds off (true) or lets in again the signals InstallAbortHandler takes,
// on the calling thread; a thread started meanwhile keeps them held off, so
// they reach the thread that writes the output (POSIX; Windows: nothing).
void HoldEndingSignals(bool hold);
// Told by the front end as its worker starts and ends.
void NoteWorkRunning(bool running);

#ifdef _WIN32
// The handler InstallAbortHandler gives the console, on the system's thread of
// its own: TRUE when the event was taken. A console's close, a logoff and a
// shutdown return only once NoteWorkRunning(false) has been told.
BOOL WINAPI OnConsoleControl(DWORD event);
#endif
