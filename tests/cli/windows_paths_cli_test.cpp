// pomiruka-scan under Wine on the spellings Windows gives one folder and the
// names Win32 would rewrite: a drive root is a root however it is written, and
// a name such as "x." is listed, compared and acted on as itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Bytes(const fs::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(gone)";
  char bytes[64];
  DWORD read = 0;
  ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  return std::string(bytes, read);
}

DWORD NamesOf(const fs::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION information{};
  if (file != INVALID_HANDLE_VALUE) {
    GetFileInformationByHandle(file, &information);
    CloseHandle(file);
  }
  return information.nNumberOfLinks;
}

bool FinalPathOf(const fs::path& path) {
  HANDLE file = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> final(32768);
  DWORD length = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
  CloseHandle(file);
  return length > 0 && length < final.size();
}

// A drive whose root holds a recycle bin with a copy of a photo beside it,
// searched as ".", "..", "E:\.", "E:\Photos\..", "\\?\E:\" and through a
// link to it: the bin is passed over every time, and nothing is deleted.
TEST(WindowsPathsCli, ADriveRootIsARootHoweverItIsWritten) {
  TempTree tree;
  tree.Write("drive/$RECYCLE.BIN/S-1-5-21-1/$RK3J9QZ.jpg", "same photo bytes");
  tree.Write("drive/Photos/IMG_0001.jpg", "same photo bytes");
  tree.MakeDir("elsewhere");
  TestDrive drive(tree.At("drive"));
  if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::string root = fs::path(drive.Root()).string();  // "P:\"
  tree.LinkFolder("elsewhere/to-root", root);
  struct Case {
    fs::path Workdir;
    std::string Folder;
  } cases[] = {
      {drive.Root(), "."},
      {fs::path(drive.Root()) / "Photos", ".."},
      {tree.At("elsewhere"), root + "."},
      {tree.At("elsewhere"), root + "Photos\\.."},
      {tree.At("elsewhere"), "\\\\?\\" + root},
      {tree.At("elsewhere"), tree.At("elsewhere/to-root").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Folder);
    for (const char* act : {"--dry-run", "--delete"}) {
      std::vector<fs::path> args = {"--delete", fs::u8path(c.Folder)};
      if (std::string(act) == "--dry-run") args.insert(args.begin(), act);
      ProgramRun run = RunProgram(ScanExe, args, c.Workdir);
      EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
      EXPECT_EQ(run.Err, "No duplicate files.\npomiruka-scan: passed over 1 trash and system folder\n") << run.Out;
    }
    EXPECT_EQ(Bytes(tree.At("drive/Photos/IMG_0001.jpg")), "same photo bytes");
  }
}

// Rows keep the spelling given: "." searched from a folder lists ".\...".
TEST(WindowsPathsCli, RowsKeepTheFolderAsItWasWritten) {
  TempTree tree;
  tree.Write("data/a.bin", "same");
  tree.Write("data/b.bin", "same");
  ProgramRun run = RunProgram(ScanExe, {"--delete", "--dry-run", "."}, tree.At("data"));
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_TRUE(Has(run.Out, ".\\a.bin")) << run.Out;
  EXPECT_TRUE(Has(run.Out, ".\\b.bin")) << run.Out;
}

// Names that end in a dot or a space, made by Linux: the walk lists them,
// the comparison reads them and the acts delete exactly them, never the file
// Win32 would rewrite their names to.
TEST(WindowsPathsCli, NamesEndingInADotOrASpaceAreActedOnAsThemselves) {
  TempTree tree;
  tree.Write("d/keep.bin", "AAAA");
  tree.Write("d/x", "BBBB");
  const fs::path xDot = tree.WriteOnHost("d/x.", "AAAA");
  tree.Write("e/report.pdf", "the report");
  const fs::path reportDot = tree.WriteOnHost("e/report.pdf.", "the report");
  tree.Write("e/lonely", "plain lonely");
  const fs::path lonelySpace = tree.WriteOnHost("e/lonely ", "a lonely one");
  tree.Write("e/lonely-copy", "a lonely one");

  // By size alone with x left out: keep.bin and "x." are the group, and "x."
  // is what goes, not the x that was left out.
  ProgramRun sized = RunProgram(ScanExe, {"--precision=0", "--delete", "--exclude=x", "."}, tree.At("d"));
  EXPECT_EQ(sized.ExitCode, 0) << sized.Out << sized.Err;
  EXPECT_TRUE(Has(sized.Out, "deleted: .\\x.\n")) << sized.Out << sized.Err;
  EXPECT_EQ(Bytes(tree.At("d/x")), "BBBB");
  EXPECT_EQ(Bytes(xDot), "(gone)");
  EXPECT_EQ(Bytes(tree.At("d/keep.bin")), "AAAA");

  // At full precision the true copies are found by their contents, and one
  // of each pair is kept.
  ProgramRun full = RunProgram(ScanExe, {"--delete", "."}, tree.At("e"));
  EXPECT_EQ(full.ExitCode, 0) << full.Out << full.Err;
  EXPECT_EQ(full.Err, "Completed.\n2 files deleted, 22 freed, 0 files left\n") << full.Out;
  EXPECT_TRUE(Has(full.Out, ".\\report.pdf.")) << full.Out;
  EXPECT_TRUE(Has(full.Out, ".\\lonely \n") || Has(full.Out, ".\\lonely \"")) << full.Out;
  EXPECT_EQ((Bytes(reportDot) == "the report") + (Bytes(tree.At("e/report.pdf")) == "the report"), 1) << full.Out;
  EXPECT_EQ((Bytes(lonelySpace) == "a lonely one") + (Bytes(tree.At("e/lonely-copy")) == "a lonely one"), 1)
      << full.Out;
  EXPECT_EQ(Bytes(tree.At("e/lonely")), "plain lonely");
}

// What a link ended between its two steps leaves, another name of the kept
// file beside the copy, is taken away by the next run, which links the copy;
// its dry run changes nothing.
TEST(WindowsPathsCli, ALinksLeftoverIsRemovedByTheNextRun) {
  TempTree tree;
  const fs::path kept = tree.Write("t/a/kept", "same contents");
  fs::last_write_time(kept, fs::file_time_type::clock::now() - std::chrono::hours(1));
  tree.Write("t/b/copy", "same contents");
  const fs::path leftover = tree.At("t/b/~pomiruka-0123456789abcdef.tmp");
  ASSERT_TRUE(CreateHardLinkW(leftover.wstring().c_str(), kept.wstring().c_str(), nullptr)) << GetLastError();

  const std::string shown = fs::path(leftover).make_preferred().string();
  ProgramRun dry = RunProgram(ScanExe, {"--link", "--dry-run", tree.At("t")});
  EXPECT_EQ(dry.ExitCode, 0) << dry.Out << dry.Err;
  EXPECT_TRUE(fs::exists(leftover)) << dry.Out;

  ProgramRun run = RunProgram(ScanExe, {"--link", tree.At("t")});
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_TRUE(Has(run.Out, "removed: " + shown + " (")) << run.Out;
  EXPECT_TRUE(Has(run.Out, "linked: ")) << run.Out;
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(Bytes(tree.At("t/b/copy")), "same contents");
  EXPECT_EQ(Bytes(kept), "same contents");
  EXPECT_EQ(NamesOf(kept), 2u) << "the kept file and the copy's name";
}

// A copy whose path is past 259 units, made by Linux in folders made through
// "\\?\" paths: the console lists it and acts on it, searched as absolute and
// as "." alike.
TEST(WindowsPathsCli, APathPast259UnitsIsListedAndActedOn) {
  TempTree tree;
  tree.Write("deep/orig", "deep contents");
  fs::last_write_time(tree.At("deep/orig"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::string relative = "deep";
  std::wstring folder = L"\\\\?\\" + tree.At("deep").wstring();
  for (int level = 0; level < 4; ++level) {
    const std::string name(70, static_cast<char>('a' + level));
    relative += "/" + name;
    folder += L"\\" + fs::u8path(name).wstring();
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const fs::path copy = tree.WriteOnHost(relative + "/copy", "deep contents");
  ASSERT_GT(copy.wstring().size(), 4u + 300u);
  ASSERT_EQ(Bytes(copy), "deep contents");
  for (const fs::path& searched : {tree.At("deep"), fs::path(".")}) {
    SCOPED_TRACE(searched.string());
    ProgramRun list = RunProgram(ScanExe, {searched}, tree.At("deep"));
    EXPECT_EQ(list.ExitCode, 0) << list.Out << list.Err;
    EXPECT_TRUE(Has(list.Out, std::string(70, 'd') + "\\copy\n")) << list.Out;
    EXPECT_TRUE(Has(list.Out, "orig\n")) << list.Out;
    EXPECT_FALSE(Has(list.Err, "too long")) << list.Err;
  }
  // The acts judge where a file lies by its final path, which Wine's call
  // gives for no path past 259 units: there the copy is kept, never lost.
  const bool finalPathKnown = FinalPathOf(copy);
  ProgramRun act = RunProgram(ScanExe, {"--delete", tree.At("deep")});
  EXPECT_EQ(act.ExitCode, 0) << act.Out << act.Err;
  EXPECT_EQ(Has(act.Out, "deleted: "), finalPathKnown) << act.Out;
  EXPECT_EQ(Bytes(copy), finalPathKnown ? "(gone)" : "deep contents");
  EXPECT_EQ(Bytes(tree.At("deep/orig")), "deep contents");
}

}  // namespace
