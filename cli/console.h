// The console front end's contact with its process: the arguments, the two
// output streams and Ctrl-C.
#pragma once

#include <string>

// How a write of standard output ended: every byte written (a short write is
// continued), the reader gone (a closed pipe), or a failure (a full disk, an
// error of the device).
enum OutputOutcome { OutputWritten, OutputPipeClosed, OutputFailed };

// Writes the bytes (UTF-8 text) whole. A Windows console gets the same text
// through the wide console call, so it shows whatever the code page.
OutputOutcome WriteStdout(const std::string& bytes);
// Standard error has nobody left to tell of its own failures.
void WriteStderr(const std::string& bytes);
// Why the last write of standard output failed, in words.
std::string OutputErrorText();

// From now on a write to a closed pipe fails and is told, instead of ending
// the process with a signal (Linux; Windows never ends it).
void TakeClosedPipesAsWriteErrors();

bool StderrIsTerminal();
bool StdinIsTerminal();

// How reading a line typed at the terminal ended.
enum LineOutcome {
  LineTyped,        // a whole line, its line end taken off
  LineEnded,        // end of input (Ctrl-D; Windows: Ctrl-Z), or the terminal gone
  LineInterrupted,  // AbortFlag was set (Ctrl-C) while waiting
};
// Drops whatever was typed at the terminal on standard input and not read yet.
void DiscardTypedAhead();
// Reads one line from standard input, a terminal, into line. A line that
// input ended in the middle of is not taken. Waits for as long as it takes,
// but not past a Ctrl-C once InstallAbortHandler has run.
LineOutcome ReadTerminalLine(std::string& line);

// From now on Ctrl-C (POSIX also SIGTERM and SIGHUP) sets AbortFlag instead of
// ending the process, every time.
void InstallAbortHandler();
