// The texts the console front end prints, built as UTF-8 bytes. Pure
// formatting: the caller decides where they go.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "engine/shared_state.h"

// A recorded path as output bytes: UTF-8 on Windows; on Linux the file
// system's own bytes, so a name that is not valid UTF-8 comes out as it is.
std::string PathBytes(LPCWSTR path);

// Rows 0 to count - 1, one path a line, a line of 40 hyphens wherever the
// group changes; nothing before the first row or after the last.
std::string DuplicateListText(const FileRecord* rows, uint32_t count);

// The one-line message of a search's outcome, without the line end.
const char* StatusText(int32_t status);
extern const char RefusedFolderText[];

// One progress line (ASCII, so its length is its width on a terminal); empty
// while no stage worth showing runs.
std::string ProgressLineText(uint32_t stage, uint64_t counted, uint64_t collected, uint64_t compared,
                             uint64_t bytesRead);

std::string UsageErrorText(const CommandLine& command);
const char* HelpText();
std::string VersionText();
