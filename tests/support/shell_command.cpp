/*
 * Runs shell commands through popen and collects their output, with helpers to find programs,
 * quote paths and list folders.
 */
#include "tests/support/shell_command.h"

#include <algorithm>
#include <cstdio>

std::string ShellOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  pclose(pipe);
  return out;
}

bool HaveProgram(const char* name) { return !ShellOutput(std::string("command -v ") + name + " 2>/dev/null").empty(); }

std::string ShellQuoted(const std::filesystem::path& path) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and opens
  // it again: it's becomes 'it'\''s'.
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
