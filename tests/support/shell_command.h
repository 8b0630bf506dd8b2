// The system's own programs run from a test (the trash tools, gio), through
// the shell, in this process's mounts and environment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// What the command writes to standard output; empty when it cannot be run.
std::string ShellOutput(const std::string& command);
// Whether a program of that name is found in PATH.
bool HaveProgram(const char* name);
// path quoted for the shell, whatever it holds.
std::string ShellQuoted(const std::filesystem::path& path);
// The names in a folder, sorted; none when it does not exist.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);
