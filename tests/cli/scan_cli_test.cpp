// pomiruka-scan run as a user runs it, on real temporary trees: what it prints
// on each stream and how it exits, for every outcome and every option.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "engine/shared_state.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
const char Separator[] = "----------------------------------------";

using Group = std::vector<std::string>;  // relative paths, '/' between folders

ProgramRun Scan(std::vector<fs::path> args, const fs::path& workdir = {}) { return RunProgram(ScanExe, args, workdir); }

// The files under root in the order the search meets them: each folder's
// entries as the file system lists them, a subfolder's contents where it stands.
void WalkInto(const fs::path& folder, std::map<std::string, size_t>* order) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory()) {
      WalkInto(entry.path(), order);
    } else {
      order->emplace(PrintedPath(entry.path()), order->size());
    }
  }
}

fs::path Under(const fs::path& root, const std::string& relative) {
  fs::path path = root;
  for (size_t start = 0;;) {
    size_t slash = relative.find('/', start);
    std::string part = relative.substr(start, slash - start);
    path /= std::u8string(part.begin(), part.end());
    if (slash == std::string::npos) return path;
    start = slash + 1;
  }
}

// The printed paths of each group, members in walk order; groups as given
// (the tests give them in ascending size, the order the search lists them).
std::vector<std::vector<std::string>> PrintedGroups(const fs::path& root, const std::vector<Group>& groups) {
  std::map<std::string, size_t> order;
  WalkInto(root, &order);
  std::vector<std::vector<std::string>> printed;
  for (const Group& group : groups) {
    std::vector<std::string> paths;
    for (const std::string& relative : group) {
      paths.push_back(PrintedPath(Under(root, relative)));
      EXPECT_TRUE(order.count(paths.back())) << paths.back();
    }
    std::sort(paths.begin(), paths.end(),
              [&](const std::string& a, const std::string& b) { return order[a] < order[b]; });
    printed.push_back(paths);
  }
  return printed;
}

std::string ExpectedList(const fs::path& root, const std::vector<Group>& groups) {
  std::string text;
  for (const std::vector<std::string>& group : PrintedGroups(root, groups)) {
    if (!text.empty()) text += std::string(Separator) + "\n";
    for (const std::string& path : group) text += path + "\n";
  }
  return text;
}

struct FileSpec {
  std::string Path;
  std::string Content;
};

// Through the wide Win32 call on Windows: the C++ streams of the Windows build
// cannot open a name outside the ANSI code page.
bool WriteBytes(const fs::path& path, const std::string& content) {
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == content.size();
#else
  std::ofstream out(path, std::ios::binary);
  out << content;
  return out.good();
#endif
}

// Names are UTF-8 on every platform (the tree's own helper reads them in the
// Windows build's ANSI code page).
void Lay(TempTree& tree, const std::vector<FileSpec>& files) {
  for (const FileSpec& file : files) {
    fs::path path = Under(tree.Root(), file.Path);
    if (file.Path.back() == '/') {
      fs::create_directories(path);
      continue;
    }
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(WriteBytes(path, file.Content)) << file.Path;
  }
}

TEST(ScanCli, EachOutcomeHasItsOutputAndExitStatus) {
  struct Case {
    const char* Name;
    std::vector<FileSpec> Files;
    std::vector<fs::path> Options;
    std::string Folder;  // relative to the tree; empty: the tree itself
    int Exit;
    std::vector<Group> Groups;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {"duplicates listed",
       {{"a.txt", "hello"},
        {"sub/日本語.txt", "hello"},
        {"sub/deep/er/c.bin", "goodbye"},
        {"c2.bin", "goodbye"},
        {"unique.bin", "goodbyx"},
        {"lonely", "1234567890"}},
       {},
       "",
       0,
       {{"a.txt", "sub/日本語.txt"}, {"c2.bin", "sub/deep/er/c.bin"}},
       "完了しました。\n"},
      {"no two files alike", {{"a", "1"}, {"b", "22"}, {"c", "33"}}, {}, "", 1, {}, "重複ファイルはありません。\n"},
      {"empty folder", {{"nothing/", ""}}, {}, "nothing", 1, {}, "重複ファイルはありません。\n"},
      {"only subfolders, not searched",
       {{"sub/a", "x"}, {"sub/b", "x"}},
       {"--no-subfolders"},
       "",
       1,
       {},
       "重複ファイルはありません。\n"},
      {"missing folder", {{"a", "x"}}, {}, "missing", 2, {}, "正しいフォルダ名を入力してください。\n"},
      {"a file, not a folder", {{"plain", "x"}}, {}, "plain", 2, {}, "正しいフォルダ名を入力してください。\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempTree tree;
    Lay(tree, c.Files);
    fs::path folder = c.Folder.empty() ? tree.Root() : Under(tree.Root(), c.Folder);
    std::vector<fs::path> args = c.Options;
    args.push_back(folder);
    ProgramRun run = Scan(args);
    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Out, c.Groups.empty() ? std::string() : ExpectedList(tree.Root(), c.Groups));
    EXPECT_EQ(run.Err, c.Err);
  }
}

// Chunks are 64 KiB: a pair that differs only in chunk 1 is told apart only by
// reading every chunk, a pair that differs only in chunk 2 also by every second.
std::string Chunks(size_t count, size_t differingChunk, char mark) {
  std::string content(count * 65536, 'c');
  content[differingChunk * 65536 + 100] = mark;
  return content;
}

TEST(ScanCli, EachOptionChangesWhatIsSearchedAndHowFilesAreCompared) {
  TempTree tree;
  Lay(tree, {{"empty1", ""},
             {"empty2", ""},
             {"abc", "abc"},
             {"sub/abc", "abc"},
             {"size1", "1234567890"},
             {"size2", "abcdefghij"},
             {"chunk1a", Chunks(2, 1, 'a')},
             {"chunk1b", Chunks(2, 1, 'b')},
             {"chunk2a", Chunks(3, 2, 'a')},
             {"chunk2b", Chunks(3, 2, 'b')}});
  const Group empty = {"empty1", "empty2"};
  const Group abc = {"abc", "sub/abc"};
  const Group sizes = {"size1", "size2"};
  const Group chunk1 = {"chunk1a", "chunk1b"};
  const Group chunk2 = {"chunk2a", "chunk2b"};
  struct Case {
    std::vector<fs::path> Options;
    std::vector<Group> Groups;
  };
  const std::vector<Case> cases = {
      {{}, {empty, abc}},
      {{"--precision=100"}, {empty, abc}},
      {{"--no-empty"}, {abc}},
      {{"--no-subfolders"}, {empty}},
      {{"--no-subfolders", "--no-empty"}, {}},
      {{"--precision=50"}, {empty, abc, chunk1}},
      {{"--precision=25"}, {empty, abc, chunk1, chunk2}},
      {{"--precision=0"}, {empty, abc, sizes, chunk1, chunk2}},
      {{"--precision=0", "--no-empty", "--no-subfolders"}, {sizes, chunk1, chunk2}},
      {{"--precision=0", "--precision=100"}, {empty, abc}},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const fs::path& option : c.Options) label += option.string() + " ";
    SCOPED_TRACE(label);
    std::vector<fs::path> args = c.Options;
    args.push_back(tree.Root());
    ProgramRun run = Scan(args);
    EXPECT_EQ(run.ExitCode, c.Groups.empty() ? 1 : 0);
    EXPECT_EQ(run.Out, c.Groups.empty() ? std::string() : ExpectedList(tree.Root(), c.Groups));
    EXPECT_EQ(run.Err, c.Groups.empty() ? "重複ファイルはありません。\n" : "完了しました。\n");
  }
}

TEST(ScanCli, BadArgumentsAreRefusedWithUsageAndExitStatus2) {
  TempTree tree;
  Lay(tree, {{"a", "x"}, {"b", "x"}});
  const fs::path root = tree.Root();
  const std::vector<std::vector<fs::path>> cases = {
      {},
      {"--no-empty"},
      {"--bogus", root},
      {"-x", root},
      {"--precision=75", root},
      {"--precision=", root},
      {"--precision", root},
      {"--precision=100%", root},
      {root, root},
      {"--save", root, "--", "other"},
  };
  for (const std::vector<fs::path>& args : cases) {
    std::string label;
    for (const fs::path& arg : args) label += arg.string() + " ";
    SCOPED_TRACE(label);
    ProgramRun run = Scan(args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("pomiruka-scan: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("usage: pomiruka-scan [--no-subfolders] [--no-empty] "
                           "[--precision=100|50|25|0] [--save] FOLDER\n"),
              std::string::npos)
        << run.Err;
  }
}

TEST(ScanCli, AFolderNamedLikeAnOptionIsSearchedAfterDoubleDash) {
  TempTree tree;
  Lay(tree, {{"-dash/a", "same"}, {"-dash/b", "same"}});
  ProgramRun run = Scan({"--", "-dash"}, tree.Root());
  EXPECT_EQ(run.ExitCode, 0);
  std::map<std::string, size_t> order;
  WalkInto(tree.At("-dash"), &order);
  std::vector<std::string> names = {PrintedPath(fs::path("-dash") / "a"), PrintedPath(fs::path("-dash") / "b")};
  if (order[PrintedPath(tree.At("-dash") / "b")] < order[PrintedPath(tree.At("-dash") / "a")]) {
    std::swap(names[0], names[1]);
  }
  EXPECT_EQ(run.Out, names[0] + "\n" + names[1] + "\n");
  EXPECT_EQ(run.Err, "完了しました。\n");
}

TEST(ScanCli, FolderPathsUpTo257CharactersAreSearchedLongerOnesRefused) {
  TempTree tree;
  // Relative to the tree, so the argument's length is exactly what is checked.
  const std::string longest = std::string(200, 'x') + "/" + std::string(56, 'y');
  const std::string tooLong = std::string(200, 'x') + "/" + std::string(57, 'z');
  ASSERT_EQ(longest.size(), 257u);
  tree.MakeDir(longest);
  tree.MakeDir(tooLong);

  ProgramRun accepted = Scan({Under(fs::path(), longest)}, tree.Root());
  EXPECT_EQ(accepted.ExitCode, 1);
  EXPECT_EQ(accepted.Err, "重複ファイルはありません。\n");

  ProgramRun refused = Scan({Under(fs::path(), tooLong)}, tree.Root());
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err, "正しいフォルダ名を入力してください。\n");
}

TEST(ScanCli, HelpIsInJapaneseAndEnglishAndVersionIsTheProjects) {
  ProgramRun help = Scan({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Err, "");
  for (const char* expected :
       {"使い方", "Usage:", "--no-subfolders", "サブフォルダ", "subfolders", "--no-empty", "空のファイル", "empty",
        "--precision=", "サイズだけ", "sizes only", "--save", "保存", "--version", "130"}) {
    EXPECT_NE(help.Out.find(expected), std::string::npos) << expected;
  }
  // --help wins wherever it stands, even beside a bad argument.
  EXPECT_EQ(Scan({"--bogus", "--help"}).Out, help.Out);

  ProgramRun version = Scan({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, std::string("pomiruka-scan ") + POMIRUKA_VERSION + "\n");
  EXPECT_EQ(version.Err, "");
}

std::string Utf16Log(const std::vector<std::vector<std::string>>& groups) {
  std::u16string text;
  auto append = [&](const WideString& line) {
    text.append(line.begin(), line.end());
    text += u"\r\n";
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) append(ToWide(fs::path(Separator)));
    for (const std::string& path : groups[g]) {
      std::u8string utf8(path.begin(), path.end());
#ifdef _WIN32
      append(ToWide(fs::path(utf8)));
#else
      append(ToWide(fs::path(path)));
#endif
    }
  }
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

TEST(ScanCli, SaveWritesTheListIntoTheCurrentDirectoryAsWell) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/sub/b", "one"}, {"data/c", "three"}, {"data/d", "three"}});
  const fs::path data = tree.At("data");
  const fs::path here = tree.MakeDir("here");
  const std::vector<Group> groups = {{"a", "sub/b"}, {"c", "d"}};

  ProgramRun run = Scan({"--save", data}, here);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, ExpectedList(data, groups));
  EXPECT_EQ(run.Err, "完了しました。\n");

  std::vector<fs::path> saved;
  for (const fs::directory_entry& entry : fs::directory_iterator(here)) saved.push_back(entry.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(std::regex_match(saved[0].filename().string(), std::regex("[0-9]{14}\\.txt"))) << saved[0];
  EXPECT_EQ(ReadWholeFile(saved[0]), Utf16Log(PrintedGroups(data, groups)));

  // Without --save nothing is written.
  fs::remove(saved[0]);
  EXPECT_EQ(Scan({data}, here).ExitCode, 0);
  EXPECT_TRUE(fs::is_empty(here));
}

TEST(ScanCli, ALogThatCannotBeWrittenIsReportedWithExitStatus3) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/b", "one"}});
  const fs::path data = tree.At("data");
  const fs::path here = tree.MakeDir("here");
  // Folders stand where the log of each of the next seconds would go.
  std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 2; t < now + 30; ++t) {
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S.txt", std::localtime(&t));
    fs::create_directory(here / name);
  }
  ProgramRun run = Scan({"--save", data}, here);
  EXPECT_EQ(run.ExitCode, 3);
  EXPECT_EQ(run.Out, ExpectedList(data, {{"a", "b"}}));
  EXPECT_EQ(run.Err, "ログの書き込みに失敗しました。\n");
}

// Large files of one size, all holes: every one is read in full, at memory
// speed, without taking disk space; the comparing stage lasts long enough to be
// seen and interrupted.
void LayLongSearch(TempTree& tree, int files, uint64_t size) {
  for (int i = 0; i < files; ++i) tree.WriteSized("long/f" + std::to_string(i), size, 0, true);
}

TEST(ScanCli, NoProgressIsWrittenWhenStandardErrorIsNotATerminal) {
  TempTree tree;
  LayLongSearch(tree, 8, uint64_t{128} << 20);
  ProgramRun run = Scan({tree.At("long")});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, ExpectedList(tree.At("long"), {{"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7"}}));
  EXPECT_EQ(run.Err, "完了しました。\n");
}

#ifndef _WIN32

TEST(ScanCli, ANameThatIsNotUtf8IsPrintedAsItsOwnBytes) {
  TempTree tree;
  const std::string badName = "bad\xff\xfe name.bin";
  const std::string badFolder = "sub\x80";
  tree.Write("good.bin", "same bytes");
  { std::ofstream(tree.Root() / badName, std::ios::binary) << "same bytes"; }
  fs::create_directory(tree.Root() / badFolder);
  { std::ofstream(tree.Root() / badFolder / "x", std::ios::binary) << "same bytes"; }

  ProgramRun run = Scan({tree.Root()});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, ExpectedList(tree.Root(), {{"good.bin", badName, badFolder + "/x"}}));
  EXPECT_NE(run.Out.find(tree.Root().native() + "/" + badName + "\n"), std::string::npos);
  EXPECT_EQ(run.Err, "完了しました。\n");
}

TEST(ScanCli, CtrlCDuringASearchAbortsItWithoutAListAndExitStatus130) {
  TempTree tree;
  LayLongSearch(tree, 64, uint64_t{512} << 20);
  ProgramRun run = RunAndInterrupt(ScanExe, {tree.Root()}, "comparing: ", std::chrono::seconds(120));
  EXPECT_EQ(run.ExitCode, 130);
  EXPECT_EQ(run.Out, "");
  // On a terminal the progress line was drawn with the stage and its counts,
  // then cleared before the one line of the outcome.
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\rcomparing: 64 counted, 64 collected, [0-9]+ compared, "
                                                    "[0-9]+\\.[0-9] MiB read")))
      << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\r +\r中止しました。\n$"))) << run.Err;
}

#endif

}  // namespace
