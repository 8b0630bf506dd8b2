// A temporary folder per test, named after the test and removed after it
// (kept when POMIRUKA_KEEP_TESTDIR is set), with helpers to lay out files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shared_state.h"

using WideString = std::basic_string<WCHAR>;

class TempTree {
 public:
  TempTree();
  // One under the given folder in place of the system's temporary folder.
  explicit TempTree(const std::filesystem::path& under);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path At(std::string_view relative) const;

  // Writes a file (creating its folders) and returns its path.
  std::filesystem::path Write(std::string_view relative, std::string_view content);
  // A file of the given size: fill bytes, or a hole when sparse is set.
  // A file written by the host's own programs, by its name exactly (under
  // Wine: by Linux, so a name such as "x." or "lonely " that Win32 would
  // rewrite is made as it is); the path Win32 opens it by ("\\?\...").
  std::filesystem::path WriteOnHost(std::string_view relative, std::string_view content);
  std::filesystem::path WriteSized(std::string_view relative, uint64_t size, char fill = 'x', bool sparse = false);
  std::filesystem::path MakeDir(std::string_view relative);
  // A symbolic link to a folder: target as the link stores it, relative to the
  // link's own folder ("..", "../other") or absolute. Under Wine, where the
  // system cannot make one, the link is made on the host and seen through Z:.
  // Links are removed before the tree, so removing it never follows one.
  void LinkFolder(std::string_view relative, const std::string& target);
  // A symbolic link to a file, target as LinkFolder takes it. False when the
  // system cannot make one that it shows as a link (Wine 8 makes none, and
  // shows one made on the host as the file it names): the caller skips.
  bool LinkFile(std::string_view relative, const std::string& target);

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> links_;
  bool hostNames_ = false;  // names only the host's programs can remove
};

// The engine's UTF-16 form of a path and back.
WideString ToWide(const std::filesystem::path& path);
std::filesystem::path FromWide(const WCHAR* wide);
std::string ReadWholeFile(const std::filesystem::path& path);
// prefix followed by number, such as "f12". Built by appending, since g++ 12
// at -O3 warns falsely (-Wrestrict) about "f" + std::to_string(12).
std::string Numbered(std::string_view prefix, uint64_t number);

#ifndef _WIN32
// /dev/shm when it is a tmpfs, a folder with no disk below it; else empty.
std::filesystem::path InMemoryFolder();
// Sets or clears the immutable flag of a file or folder (chattr +i), which
// keeps even root from changing it; false when the system refuses.
bool SetImmutable(const std::filesystem::path& path, bool on);
#endif

#ifdef _WIN32
// Under Wine: a drive letter of its own (P: to Y:, the first free) for one
// folder, as the prefix's dosdevices map drives, while it lives. Root() is
// empty when none could be had.
class TestDrive {
 public:
  explicit TestDrive(const std::filesystem::path& folder);
  ~TestDrive();
  TestDrive(const TestDrive&) = delete;
  TestDrive& operator=(const TestDrive&) = delete;
  const std::wstring& Root() const { return root_; }  // such as "P:\\"

 private:
  std::wstring root_;
};

// scripts/with-wine.sh gives its prefix one drive that the system calls remote
// (GetDriveTypeW: DRIVE_REMOTE), N:, for what holds only on network drives: a
// TempTree under its root gives a test a folder there. Empty when N: is no
// such drive; the test then skips with NoNetworkDrive.
std::filesystem::path NetworkDriveRoot();
inline constexpr char NoNetworkDrive[] =
    "no network drive: N: is not one the system calls remote (run the tests under scripts/with-wine.sh)";
#endif
