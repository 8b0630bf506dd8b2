// Runs a built program as a user would, with its standard output and error
// captured, and reports how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ProgramRun {
  int ExitCode = -1;  // the code passed to exit; on Linux -N when signal N ended it
  std::string Out;
  std::string Err;
};

// Runs program with args in workdir (the caller's when empty), standard input
// empty and both outputs on pipes.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::filesystem::path>& args,
                      const std::filesystem::path& workdir = {});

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
#endif

// A path as the program prints it: the file system's bytes on Linux, UTF-8 on
// Windows.
std::string PrintedPath(const std::filesystem::path& path);
