#include "platform/exact_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/held_files.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

std::string ReadHeld(const HeldFile& held) {
  char bytes[64];
  DWORD read = 0;
  if (!ReadFile(held.File, bytes, sizeof bytes, &read, nullptr)) return "(unreadable)";
  return std::string(bytes, read);
}

#ifdef _WIN32

// The current folder, set for one test and put back after it.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(ExactPaths, SearchFolderSpellingsOpenAsTheFolderTheyName) {
  TempTree tree;
  tree.Write("Photos/a.jpg", "a");
  std::wstring root = tree.Root().wstring();
  InFolder in(tree.At("Photos"));
  std::wstring exact = ExactFolderPath(root);
  ASSERT_EQ(exact.rfind(L"\\\\?\\", 0), 0u) << fs::path(exact).string();
  struct Case {
    std::wstring Spelled;
    std::wstring Path;      // as the walk spells one below it
    std::wstring Expected;  // as it is opened
  } cases[] = {
      {L"..", L"..\\Photos\\a.jpg", exact + L"\\Photos\\a.jpg"},
      {L"..", L"..", exact},
      {root + L"\\Photos\\..", root + L"\\Photos\\..\\Photos\\x.", exact + L"\\Photos\\x."},
      {root + L"/.", root + L"/.\\Photos\\lonely ", exact + L"\\Photos\\lonely "},
      {L".", L".\\NUL", exact + L"\\Photos\\NUL"},
      // Slashes are separators; a typed "." or ".." is Win32's to resolve.
      {root, root + L"/Photos/a.jpg", exact + L"\\Photos\\a.jpg"},
      {root, root + L"\\Photos\\..\\b.txt", L"\\\\?\\" + root + L"\\b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.Spelled).string() + " / " + fs::path(c.Path).string());
    UseSearchFolders({c.Spelled});
    EXPECT_EQ(std::wstring(OpenName(c.Path.c_str()).c_str()), c.Expected);
  }
  // Not below a search folder: an absolute path as it is, a relative one as Win32 makes it full.
  UseSearchFolders({root + L"\\Photos"});
  EXPECT_EQ(std::wstring(OpenName((root + L"\\other\\x.").c_str()).c_str()), L"\\\\?\\" + root + L"\\other\\x.");
  EXPECT_EQ(std::wstring(OpenName(L"\\\\?\\C:\\y.").c_str()), L"\\\\?\\C:\\y.");
  EXPECT_EQ(std::wstring(OpenName(L"b.txt").c_str()), L"\\\\?\\" + root + L"\\Photos\\b.txt");
  UseSearchFolders({});
}

#endif

// A name that Win32 would rewrite is held as itself, not as the file it would
// be rewritten to: "x." is not "x", "lonely " is not "lonely".
TEST(ExactPaths, NamesEndingInADotOrSpaceAreHeldAsThemselves) {
  TempTree tree;
  tree.Write("x", "the plain one");
  tree.Write("lonely", "the plain one");
  struct Case {
    const char* Name;
    const char* Content;
  } cases[] = {{"x.", "dot"}, {"lonely ", "space"}, {"x..", "two dots"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path path = tree.WriteOnHost(c.Name, c.Content);
    HeldFile held;
    ASSERT_TRUE(OpenHeldFile(ToWide(path).c_str(), 0, FILE_SHARE_READ, held)) << GetLastError();
    EXPECT_EQ(WideString(held.Name), ToWide(fs::u8path(c.Name)));
    EXPECT_EQ(ReadHeld(held), c.Content);
    CloseHeldFile(held);
  }
}

}  // namespace
