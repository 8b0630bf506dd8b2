// The console front end's contact with its process: the arguments, the two
// output streams and Ctrl-C.
#pragma once

#include <string>

// Writes the bytes (UTF-8 text) whole. A Windows console gets the same text
// through the wide console call, so it shows whatever the code page.
void WriteStdout(const std::string& bytes);
void WriteStderr(const std::string& bytes);

bool StderrIsTerminal();

// From now on Ctrl-C sets AbortFlag instead of ending the process.
void InstallAbortHandler();
