/*
 * Builds and clears away the folders, files and links that tests work on. A TempTree makes its
 * root when constructed, its helpers place names under that root through At, and links_ and
 * hostNames_ record what the destructor must clear before it removes the rest. Under Wine, what
 * Win32 cannot do goes to the host's programs: HostPath translates the paths and RunOnHost starts
 * the program and polls for its effect. TestDrive uses the same route to map a drive letter.
 */
#include "tests/support/temp_tree.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "tests/support/process_start.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/posix/native_path.h"
#endif

namespace fs = std::filesystem;

namespace {

// Turns a test's name into a single folder name: "Suite/0.Case" becomes "Suite_0_Case". The cast
// matters because isalnum is undefined for negative char values.
std::string SafeName(std::string name) {
  for (char& c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) c = '_';
  }
  return name;
}

#ifdef _WIN32
// Wine runs host programs too; its own call names a path's host form.
std::string HostPath(const fs::path& path) {
  typedef char*(__cdecl * UnixFileName)(const wchar_t*);
  // Looked up at run time, since Windows itself has no such export; the result is then an empty
  // string.
  auto unixName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (unixName == nullptr) return std::string();
  char* name = unixName(path.wstring().c_str());
  if (name == nullptr) return std::string();
  std::string host(name);
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

// Wine hands a host program its own process and returns at once, so the
// caller waits for what the program does instead.
void RunOnHost(const wchar_t* program, const std::string& arguments, const fs::path& path, bool present) {
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring line = std::wstring(program) + L" " + fs::u8path(arguments).wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateTestProcess(nullptr, line.data(), FALSE, 0, nullptr, nullptr, &startup, &process)) return;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Looks up to 1000 times, 10 ms apart, so for about ten seconds, and then gives up without a
  // word. LinkFolder and TestDrive check the outcome themselves.
  for (int i = 0; i < 1000; ++i) {
    if ((GetFileAttributesW(path.wstring().c_str()) != INVALID_FILE_ATTRIBUTES) == present) return;
    Sleep(10);
  }
}

void MakeLink(const std::string& target, const fs::path& link) {
  // A relative target is stored as given, because the link resolves it from its own folder; only
  // an absolute one needs its host form.
  std::string hostTarget = fs::path(target).is_absolute() ? HostPath(fs::path(target)) : target;
  RunOnHost(L"Z:\\bin\\ln", "-s \"" + hostTarget + "\" \"" + HostPath(link) + "\"", link, true);
}

void RemoveLink(const fs::path& link) { RunOnHost(L"Z:\\bin\\rm", "-f \"" + HostPath(link) + "\"", link, false); }
#else
// A symbolic link on POSIX is one kind whatever it names.
void MakeLink(const std::string& target, const fs::path& link) { fs::create_symlink(target, link); }

// Removes the link itself, not what it names. Errors are dropped because the destructor calls this
// and must not throw.
void RemoveLink(const fs::path& link) {
  std::error_code ignored;
  fs::remove(link, ignored);
}
#endif

}  // namespace

TempTree::TempTree() : TempTree(fs::temp_directory_path()) {}

TempTree::TempTree(const fs::path& under) {
  // Null when no test is running; the fixed name then stands in.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name =
      info ? SafeName(std::string(info->test_suite_name()) + "." + info->name()) : std::string("pomiruka");
  fs::path base = under / "pomiruka-tests";
  fs::create_directories(base);
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = base / (name + "-" + std::to_string(std::rand() % 1000000) + "-" + std::to_string(attempt));
    // create_directory returns false for a folder that already exists, so the root is always one
    // this object made. Other failures throw and end the loop.
    if (fs::create_directory(candidate)) {
      root_ = candidate;
      break;
    }
  }
}

TempTree::~TempTree() {
  if (std::getenv("POMIRUKA_KEEP_TESTDIR")) return;
  for (const fs::path& link : links_) RemoveLink(link);
#ifdef _WIN32
  // Win32 would take "x." for "x" and never remove it.
  if (hostNames_) RunOnHost(L"Z:\\bin\\rm", "-rf \"" + HostPath(root_) + "\"", root_, false);
#endif
  std::error_code ignored;
  // A test may have taken the owner's rights from the root, and without them its entries could not
  // be listed or removed.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

fs::path TempTree::WriteOnHost(std::string_view relative, std::string_view content) {
#ifdef _WIN32
  hostNames_ = true;
  // Written under a plain name first and renamed by the host, so Win32 never has to create the
  // final name.
  fs::path staging = Write("host-staging.tmp", content);
  std::string host = HostPath(root_) + "/" + std::string(relative);
  // The prefix turns off Win32's rewriting of names, and with it the conversion of forward
  // slashes, so make_preferred must turn them into backslashes.
  fs::path exact = L"\\\\?\\" + (root_ / fs::u8path(relative)).make_preferred().wstring();
  RunOnHost(L"Z:\\bin\\mv", "\"" + HostPath(staging) + "\" \"" + host + "\"", exact, true);
  return exact;
#else
  return Write(relative, content);
#endif
}

#ifdef _WIN32
namespace {

// The host's path of a drive's mapping in the prefix, which Wine hands on in
// its environment; empty without one.
std::string DriveMapping(wchar_t letter) {
  wchar_t prefix[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
  // Zero means the variable is unset, and a length beyond the buffer means it did not fit.
  if (length == 0 || length >= MAX_PATH) return std::string();
  // With the prefix /tmp/w, L'P' gives "/tmp/w/dosdevices/p:".
  return fs::path(prefix).generic_string() + "/dosdevices/" + static_cast<char>(letter - L'A' + 'a') + ":";
}

// Whether two paths name one folder; another test may have taken a letter first.
bool SameFolder(const fs::path& a, const fs::path& b) {
  BY_HANDLE_FILE_INFORMATION information[2] = {};
  const fs::path* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; reading its identity
    // needs no access rights.
    HANDLE folder = CreateFileW(paths[i]->wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BOOL read = GetFileInformationByHandle(folder, &information[i]);
    CloseHandle(folder);
    if (!read) return false;
  }
  // The volume's serial number and the two halves of the file index identify a folder whatever
  // path opened it.
  return information[0].dwVolumeSerialNumber == information[1].dwVolumeSerialNumber &&
         information[0].nFileIndexHigh == information[1].nFileIndexHigh &&
         information[0].nFileIndexLow == information[1].nFileIndexLow;
}

}  // namespace

TestDrive::TestDrive(const fs::path& folder) {
  std::string target = HostPath(folder);
  // An empty target, as outside Wine, skips the loop and leaves root_ empty. If the new root does
  // not turn out to be this folder, the next letter is tried.
  for (wchar_t letter = L'P'; letter <= L'Y' && !target.empty(); ++letter) {
    std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetDriveTypeW(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
    std::string mapping = DriveMapping(letter);
    if (mapping.empty()) return;
    RunOnHost(L"Z:\\bin\\ln", "-s \"" + target + "\" \"" + mapping + "\"", fs::path(root), true);
    if (SameFolder(fs::path(root), folder)) {
      root_ = root;
      return;
    }
  }
}

TestDrive::~TestDrive() {
  // root_ is set only once SameFolder has agreed, so a mapping made by another test is left alone.
  if (root_.empty()) return;
  RunOnHost(L"Z:\\bin\\rm", "-f \"" + DriveMapping(root_[0]) + "\"", fs::path(root_), false);
}

fs::path NetworkDriveRoot() {
  const wchar_t* root = L"N:\\";
  return GetDriveTypeW(root) == DRIVE_REMOTE ? fs::path(root) : fs::path();
}
#endif

// relative is read as UTF-8 and must not be absolute, or the / operator would drop root_.
fs::path TempTree::At(std::string_view relative) const { return root_ / fs::u8path(relative.begin(), relative.end()); }

fs::path TempTree::Write(std::string_view relative, std::string_view content) {
  fs::path path = At(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_TRUE(out.good()) << path;
  return path;
}

fs::path TempTree::WriteSized(std::string_view relative, uint64_t size, char fill, bool sparse) {
  fs::path path = At(relative);
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!sparse) {
      std::string block(1 << 16, fill);
      // Goes out in blocks of 64 KiB, so a big file needs no buffer of its size: 150000 bytes are
      // written as 65536, 65536 and 18928.
      for (uint64_t left = size; left > 0;) {
        uint64_t n = left < block.size() ? left : block.size();
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    EXPECT_TRUE(out.good()) << path;
  }
  // The stream has closed at the end of its block. Growing the empty file gives bytes that read as
  // zero, so fill plays no part here.
  if (sparse) fs::resize_file(path, size);
  return path;
}

fs::path TempTree::MakeDir(std::string_view relative) {
  fs::path path = At(relative);
  fs::create_directories(path);
  return path;
}

void TempTree::LinkFolder(std::string_view relative, const std::string& target) {
  fs::path link = At(relative);
  fs::create_directories(link.parent_path());
  MakeLink(target, link);
  // Recorded before the check, so the destructor tries to remove the link even when the check
  // fails.
  links_.push_back(link);
  // exists follows the link, so the target folder must be there before its link is made.
  EXPECT_TRUE(fs::exists(link)) << "no link at " << link;
}

bool TempTree::LinkFile(std::string_view relative, const std::string& target) {
  fs::path link = At(relative);
  fs::create_directories(link.parent_path());
  std::error_code error;
  fs::create_symlink(target, link, error);
  if (error) return false;
  links_.push_back(link);
#ifdef _WIN32
  // Creation may succeed and the link still look like a plain file; the reparse point attribute
  // tells them apart. It is in links_ already, so it is removed either way.
  DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
  return true;
#endif
}

WideString ToWide(const fs::path& path) {
#ifdef _WIN32
  return path.wstring();
#else
  return NativeToWide(path.native());
#endif
}

fs::path FromWide(const WCHAR* wide) {
#ifdef _WIN32
  return fs::path(wide);
#else
  return fs::path(WideToNative(wide));
#endif
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Numbered(std::string_view prefix, uint64_t number) {
  std::string name(prefix);
  name += std::to_string(number);
  return name;
}

#ifndef _WIN32
fs::path InMemoryFolder() {
  struct statfs info;
  if (statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC) return {};
  return "/dev/shm";
}

bool SetImmutable(const fs::path& path, bool on) {
  // Read access is enough for the flags, and an immutable file could not be opened for writing to
  // clear them.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  // Changes one bit of the flags just read, so the others stay. After a failed read, done is false
  // and nothing is written back.
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}
#endif
