// Runs a built program as a user would, with its standard output and error
// captured, and reports how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ProgramRun {
  int ExitCode = -1;  // the code passed to exit; on Linux -N when signal N ended it
  std::string Out;
  std::string Err;
};

// Variables given to the program on top of the caller's environment, as
// NAME=value; an empty value removes the variable. Every run starts from an
// English locale (LANG=C.UTF-8, none of LC_ALL, LC_MESSAGES and LANGUAGE), so
// that what a test expects does not hang on the locale it was started in.
// (Under Wine the program's interface language follows the test's own Unix
// locale instead, whatever the environment given.)
using ProgramEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs program with args in workdir (the caller's when empty), standard input
// empty and both outputs on pipes.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                      const std::filesystem::path& workdir = {}, const ProgramEnvironment& environment = {});

#ifndef _WIN32
// Runs program with standard output on the file at out (/dev/full, say).
ProgramRun RunProgramWritingTo(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                               const std::filesystem::path& out, const std::filesystem::path& workdir = {});
// Runs program with standard output on a pipe that is closed once its first
// `keep` bytes are read, as `| head -c keep` does; Out holds those bytes.
ProgramRun RunProgramIntoClosedPipe(const std::filesystem::path& program,
                                    const std::vector<std::filesystem::path>& args, size_t keep);

// Runs program with standard error on a pseudo-terminal, as in a terminal
// window, and sends SIGINT, then SIGTERM and SIGHUP, once standard error
// shows `trigger` (each must stop it as the first does); gives up
// (killing the program) after `limit`.
ProgramRun RunAndInterrupt(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                           std::string_view trigger, std::chrono::seconds limit);

// One step of a dialogue at a terminal: once the terminal shows WaitFor
// (after where the step before found its own), Type is typed, or what TypeFor
// makes of what the terminal has shown so far.
struct TerminalStep {
  std::string WaitFor;
  std::string Type;
  std::function<std::string(const std::string& shown)> TypeFor;
};
// Which of standard input and standard error are the terminal; the others
// are /dev/null and a pipe.
struct TerminalStreams {
  bool In = true;
  bool Err = true;
};
// Runs program with standard output on a pipe (Out) and, as streams says,
// standard input and error on a pseudo-terminal in its usual line mode, its
// controlling terminal: Ctrl-D ("\x04") ends input, Ctrl-C ("\x03") sends
// SIGINT. Err holds what the terminal showed, typed echoes included. Gives up
// (killing the program, failing the test) after limit.
ProgramRun RunAtTerminal(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                         const std::vector<TerminalStep>& steps, TerminalStreams streams = {},
                         std::chrono::seconds limit = std::chrono::seconds(120));
#endif

// The environment of a run: the caller's with the English locale and then
// environment applied; each entry NAME=value.
std::vector<std::string> RunEnvironment(const ProgramEnvironment& environment);

// A path as the program prints it: the file system's bytes on Linux, UTF-8 on
// Windows.
std::string PrintedPath(const std::filesystem::path& path);
