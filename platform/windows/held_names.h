// The names in held folders as the acts on Windows reach them: through the
// folder's handle and the native calls that take a name relative to it,
// never through a path looked up again.
#pragma once

#include <windows.h>
#include <winternl.h>

#include "platform/file_ids.h"

constexpr FILE_INFORMATION_CLASS FileLinkClass = static_cast<FILE_INFORMATION_CLASS>(11);
constexpr FILE_INFORMATION_CLASS FileRenameClass = static_cast<FILE_INFORMATION_CLASS>(10);

// The last error after a call that failed; never "no error".
DWORD FailureCode();
// Opens the last part of path itself, a link rather than what it names, for
// its attributes only.
HANDLE OpenUnfollowed(LPCWSTR path, FILE_ATTRIBUTE_TAG_INFO& tag);
bool IsSymbolicLink(const FILE_ATTRIBUTE_TAG_INFO& tag);
// Opens name in folder as it stands now, not followed if it is a link.
HANDLE OpenNameIn(HANDLE folder, LPCWSTR name, ACCESS_MASK access);
// Whether name in folder, not followed, is the file of that identity; the
// last error says why not (ErrorNameMoved: another file, folder or link).
bool NameIs(HANDLE folder, LPCWSTR name, const FileId& file);
// Gives the open file name in folder: a new name of it (FileLinkClass), or
// the one it was opened by moved there (FileRenameClass).
bool SetNameIn(HANDLE file, FILE_INFORMATION_CLASS kind, BOOLEAN replace, HANDLE folder, LPCWSTR name);
// Asks that the name the handle was opened by go at its close.
bool RemoveNameAtClose(HANDLE file, bool evenReadOnly);
// Where the open file really lies, \\?\X:\...; its length. path is fixed,
// or one from the process heap when fixed is too short.
DWORD FinalPath(HANDLE file, WCHAR* fixed, DWORD capacity, WCHAR*& path);
// Whether a copy whose rename aside was refused with refusal may still be
// removed without it, no proof of the kept file possible: only where the
// disk is full and the two lie on one volume as two files (two numbers of
// one volume are two files; across volumes only the proof tells).
bool MayGoWithoutNameAside(DWORD refusal, const FileId& copy, const FileId& kept);
