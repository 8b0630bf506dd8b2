// The --json document: the first folder ("folder", as readers of one folder
// know it) and every folder ("folders"), the options, whether the list is
// whole, what the search passed over ("passed_over", every count, zeros too),
// and the groups in list order, each with its size and its paths.
//
// Paths are JSON strings of UTF-8. A name the file system holds in a form that
// is no Unicode text (bytes that are not valid UTF-8 on Linux, a lone UTF-16
// surrogate on Windows) has U+FFFD in its place in the string, and its exact
// form in base64 beside it: "folder_bytes" for the first folder; for the
// folders and for a group with such a path "folders_bytes" and "path_bytes",
// one entry per folder or path, null for the exact ones. The
// exact form is the file system's bytes on Linux and the UTF-16LE code units
// on Windows.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "engine/group_acts.h"
#include "engine/group_list.h"
#include "engine/passed_over.h"

// The whole document, ending with a line end.
std::string JsonDocument(const CommandLine& command, const GroupList& list, bool whole, const PassedOver& passedOver);

// The same document in pieces, for a list written as it is put together:
// the start up to the groups, each group (rows first to end - 1) with what
// comes before it, and the end.
std::string JsonDocumentStart(const CommandLine& command, bool whole, const PassedOver& passedOver);
void AppendJsonGroup(std::string& out, const GroupList& list, size_t first, size_t end);
extern const char JsonDocumentEnd[];

// With an act, each group's files as objects in list order: "path" (and
// "path_bytes" for an inexact name), "outcome" (kept, deleted, linked,
// cloned, already_shared, left) and, for a file left or kept by rule,
// "reason", with "errno" (Windows: "win32_error") where the system gave one;
// "other_name": true for another name of a file acted on above it. The keys
// and their values are the same in every locale; with a dry run they say
// what the real run would do. After the groups: "act", "dry_run", "stopped"
// and "counts".
void AppendJsonFileAct(std::string& out, const GroupList& list, const FileAct& act);
// groupOpen: the acts stopped inside a group, whose files' list is closed first.
std::string JsonActsEnd(GroupAct act, bool dryRun, const ActTotals& totals, bool groupOpen);
