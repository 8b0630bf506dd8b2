// pomiruka-scan run as a user runs it, on real temporary trees: what it prints
// on each stream and how it exits, for every outcome and every option.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/shared_state.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <unistd.h>

#include "tests/support/other_user.h"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
const char Separator[] = "----------------------------------------";
const std::string NothingPassedOver =
    "\"passed_over\":{\"unreadable_folders\":0,\"too_long\":0,\"links_not_entered\":0,\"file_links\":0,"
    "\"kernel_file_systems\":0,"
    "\"unreadable_files\":0,\"excluded\":0,\"online_only\":0,\"trash_and_system\":0,\"other_file_systems\":0,\"links_"
    "not_followed\":0,\"hidden_under_mounts\":0},\"skipped\":[]";

using Group = std::vector<std::string>;  // relative paths, '/' between folders

ProgramRun Scan(std::vector<fs::path> args, const fs::path& workdir = {}) { return RunProgram(ScanExe, args, workdir); }

// Searches folder with the options before it.
ProgramRun ScanWith(std::vector<fs::path> options, const fs::path& folder) {
  options.push_back(folder);
  return Scan(options);
}

std::string Label(const std::vector<fs::path>& args) {
  std::string label;
  for (const fs::path& arg : args) label += arg.string() + " ";
  return label;
}

// A folder's entries in the order the search lists them. On Linux by name,
// letters a to z as A to Z, else by bytes, and names alike but for case by
// their bytes; under Wine as the host's file system gives them.
std::vector<fs::directory_entry> ListingOrder(const fs::path& folder) {
  std::vector<fs::directory_entry> entries{fs::directory_iterator(folder), fs::directory_iterator()};
#ifndef _WIN32
  auto key = [](const fs::directory_entry& entry) {
    std::string name = entry.path().filename().string(), upper = name;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return std::make_pair(upper, name);
  };
  auto unsignedLess = [](const std::string& x, const std::string& y) {
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char a, char b) {
      return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
    });
  };
  std::sort(entries.begin(), entries.end(), [&](const fs::directory_entry& a, const fs::directory_entry& b) {
    auto ka = key(a), kb = key(b);
    if (ka.first != kb.first) return unsignedLess(ka.first, kb.first);
    return unsignedLess(ka.second, kb.second);
  });
#endif
  return entries;
}

// The files under root in the order the search meets them: each folder's
// entries in listing order, a subfolder's contents where it stands.
void WalkInto(const fs::path& folder, std::map<std::string, size_t>* order) {
  for (const fs::directory_entry& entry : ListingOrder(folder)) {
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
  std::vector<Case> cases = {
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
       "Completed.\n"},
      {"no two files alike", {{"a", "1"}, {"b", "22"}, {"c", "33"}}, {}, "", 1, {}, "No duplicate files.\n"},
      {"empty folder", {{"nothing/", ""}}, {}, "nothing", 1, {}, "No duplicate files.\n"},
      {"only subfolders, not searched",
       {{"sub/a", "x"}, {"sub/b", "x"}},
       {"--no-subfolders"},
       "",
       1,
       {},
       "No duplicate files.\n"},
      {"missing folder", {{"a", "x"}}, {}, "missing", 2, {}, "pomiruka-scan: @: no such folder\n"},
      {"a file, not a folder", {{"plain", "x"}}, {}, "plain", 2, {}, "pomiruka-scan: @: not a folder\n"},
  };
#ifndef _WIN32
  // A name longer than the file system takes: the console sets no limit of its
  // own, so the line gives none.
  cases.push_back({"a name too long for the file system", {{"a", "x"}}, {}, std::string(300, 'n'), 2, {},
                   "pomiruka-scan: @: the path is too long for the system\n"});
#endif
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
    // "@" stands for the folder searched.
    std::string err = c.Err;
    if (size_t at = err.find('@'); at != std::string::npos) err.replace(at, 1, PrintedPath(folder));
    EXPECT_EQ(run.Err, err);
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
      {{"--precision=0", "--min-size=1"}, {abc, sizes, chunk1, chunk2}},
      {{"--precision=0", "--min-size=3"}, {abc, sizes, chunk1, chunk2}},
      {{"--precision=0", "--min-size=4"}, {sizes, chunk1, chunk2}},
      {{"--precision=0", "--min-size=131071"}, {chunk1, chunk2}},
      {{"--precision=0", "--min-size=128K"}, {chunk1, chunk2}},
      {{"--precision=0", "--min-size=128k"}, {chunk1, chunk2}},
      {{"--precision=0", "--min-size=131073"}, {chunk2}},
      {{"--precision=0", "--min-size=192K"}, {chunk2}},
      {{"--min-size=192K"}, {}},
      {{"--precision=0", "--min-size=1M"}, {}},
      {{"--precision=0", "--min-size=1M", "--min-size=0"}, {empty, abc, sizes, chunk1, chunk2}},
      {{"--threads=1"}, {empty, abc}},
      {{"--threads=8", "--precision=25"}, {empty, abc, chunk1, chunk2}},
      {{"--threads=64", "--precision=0"}, {empty, abc, sizes, chunk1, chunk2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    ProgramRun run = ScanWith(c.Options, tree.Root());
    EXPECT_EQ(run.ExitCode, c.Groups.empty() ? 1 : 0);
    EXPECT_EQ(run.Out, c.Groups.empty() ? std::string() : ExpectedList(tree.Root(), c.Groups));
    EXPECT_EQ(run.Err, c.Groups.empty() ? "No duplicate files.\n" : "Completed.\n");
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
      {"-Z", root},
      {"--precision=75", root},
      {"--precision=", root},
      {"--precision", root},
      {"--precision=100%", root},
      {"--min-size=-1", root},
      {"--min-size=1X", root},
      {"--min-size=1KB", root},
      {"--min-size=K", root},
      {"--min-size=", root},
      {"--min-size", root},
      {"--min-size=18446744073709551616", root},
      {"--min-size=17179869184G", root},
      {"--json", "-0", root},
      {"--null", "--json", root},
      {"--threads=0", root},
      {"--threads=65", root},
      {"--threads=x", root},
      {"--threads=", root},
      {"--threads", root},
      {"--exclude=", root},
      {root, "--exclude=*.tmp", "--exclude="},
      {root, "--exclude"},  // an option that takes a value, with none after it
  };
  for (const std::vector<fs::path>& args : cases) {
    SCOPED_TRACE(Label(args));
    ProgramRun run = Scan(args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("pomiruka-scan: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("Usage: pomiruka-scan [--no-subfolders] [--no-empty] [--no-links] [-L|--follow] [-x] "
                           "[--precision=100|50|25|0] "
                           "[--min-size=N] [--max-size=N] [--exclude=PATTERN]... [--all] [-0|--json] [--output=FILE] "
                           "[--largest-first] "
                           "[--summary] "
                           "[-q|--quiet] [--threads=N] "
                           "[--save] "
#ifndef _WIN32
                           "[--cache[=FILE]] [--cache-clear] "
#endif
                           "[--delete|--link|--clone|--trash|--move-to=DIR [-n|--dry-run] [--keep=RULE] "
                           "[--keep-in=FOLDER]... [--interactive] [--across-owners]] "
                           "FOLDER...\n"),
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
  EXPECT_EQ(run.Err, "Completed.\n");
}

// The console searches a folder of any length (the window's rows hold 259).
TEST(ScanCli, FolderPathsUpToTheConsolesLongestAreSearchedLongerOnesRefused) {
  TempTree tree;
  // Relative to the tree, so the argument's length is exactly what is checked.
  const std::string longest = std::string(200, 'x') + "/" + std::string(56, 'y');
  const std::string tooLong = std::string(200, 'x') + "/" + std::string(57, 'z');
  ASSERT_EQ(longest.size(), 257u);
  tree.MakeDir(longest);
  tree.MakeDir(tooLong);

  ProgramRun accepted = Scan({Under(fs::path(), longest)}, tree.Root());
  EXPECT_EQ(accepted.ExitCode, 1);
  EXPECT_EQ(accepted.Err, "No duplicate files.\n");

  ProgramRun longer = Scan({Under(fs::path(), tooLong)}, tree.Root());
  EXPECT_EQ(longer.ExitCode, 1);
  EXPECT_EQ(longer.Err, "No duplicate files.\n");
}

TEST(ScanCli, HelpTellsEveryOptionAndVersionIsTheProjects) {
  ProgramRun help = Scan({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Err, "");
  for (const char* expected : {"Usage:",        "--no-subfolders", "subfolders", "--no-empty",  "empty",
                               "--precision=",  "sizes only",      "--save",     "--version",   "130",
                               "--min-size=N",  "smaller than N",  "--all",      "every group", "-0, --null",
                               "NUL",           "--json",          "JSON",       "U+FFFD",      "path_bytes",
                               "UTF-16LE",      "--summary",       "du -h",      "--delete",    "--link",
                               "-n, --dry-run", "recycle bin",     "hard link",  "FOLDER...",   "--exclude=PATTERN",
                               "photos/cache",  "folders",         "excluded",   "online_only", "online only"}) {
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
  EXPECT_EQ(run.Err, "Completed.\n");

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
  EXPECT_EQ(run.Err, "Could not write the log.\n");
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
  EXPECT_EQ(run.Err, "Completed.\n");
}

// "." and the platform's separator start every path of a search of ".".
#ifdef _WIN32
const std::string Here = ".\\", JsonHere = ".\\\\";
#else
const std::string Here = "./", JsonHere = "./";
#endif
const char Fffd[] = "\xEF\xBF\xBD";

TEST(ScanCli, EachFormatListsTheSameGroupsInItsOwnBytes) {
  struct Name {
    std::string Relative;  // '/' between folders
    std::string Json;      // the JSON string's text after JsonHere
    std::string Exact;     // base64 of the exact bytes; empty when the text is exact
  };
  struct GroupSpec {
    std::string Content;  // of its own size: the groups come in this order
    std::vector<Name> Names;
  };
  std::vector<GroupSpec> groups = {
      {"one",
       {{"a b.txt", "a b.txt", ""},
        {"sub/日本語 ファイル.txt", "sub" + JsonHere.substr(1) + "日本語 ファイル.txt", ""}}},
#ifndef _WIN32
      {"four", {{"new\nline", "new\\nline", ""}, {"plain", "plain", ""}}},
      {"fives",
       {{"bad\xff\xfe name", "bad" + std::string(Fffd) + Fffd + " name", "Li9iYWT//iBuYW1l"},
        {"sub\x80/x", "sub" + std::string(Fffd) + "/x", "Li9zdWKAL3g="}}},
#endif
  };
  TempTree tree;
  std::vector<Group> relative;
  std::map<std::string, const Name*> byPrinted;
  const std::string root = PrintedPath(tree.Root());
  for (const GroupSpec& group : groups) {
    relative.emplace_back();
    for (const Name& name : group.Names) {
      Lay(tree, {{name.Relative, group.Content}});
      relative.back().push_back(name.Relative);
    }
  }
  std::string lines, nulls, json;
  std::vector<std::vector<std::string>> printed = PrintedGroups(tree.Root(), relative);
  for (size_t g = 0; g < printed.size(); ++g) {
    if (g > 0) lines += std::string(Separator) + "\n";
    json += g > 0 ? ",\n" : "\n";
    json += "{\"size\":" + std::to_string(groups[g].Content.size()) + ",\"paths\":[";
    std::string exact;
    bool inexact = false;
    for (size_t i = 0; i < printed[g].size(); ++i) {
      std::string path = "." + printed[g][i].substr(root.size());
      const Name* name = nullptr;
      for (const Name& n : groups[g].Names) {
        if (path == Here + PrintedPath(Under(fs::path(), n.Relative))) name = &n;
      }
      ASSERT_NE(name, nullptr) << path;
      lines += path + "\n";
      nulls += path + '\0';
      json += std::string(i > 0 ? "," : "") + "\"" + JsonHere + name->Json + "\"";
      exact += std::string(i > 0 ? "," : "") + (name->Exact.empty() ? "null" : "\"" + name->Exact + "\"");
      inexact = inexact || !name->Exact.empty();
    }
    nulls += '\0';
    json += "]";
    if (inexact) json += ",\"path_bytes\":[" + exact + "]";
    json += "}";
  }
  const std::string options =
      "{\"subfolders\":true,\"empty_files\":true,\"precision\":100,\"min_size\":0,\"max_size\":null,\"all\":false,"
      "\"largest_first\":false,\"cache\":false}";
  json = "{\"folder\":\".\",\"folders\":[\".\"],\"options\":" + options + ",\"whole\":true,\"from_cache\":0," +
         NothingPassedOver + ",\"groups\":[" + json + "\n]}\n";

  struct Case {
    std::vector<fs::path> Options;
    std::string Out;
  };
  const std::vector<Case> cases = {
      {{}, lines}, {{"-0"}, nulls}, {{"--null"}, nulls}, {{"--json"}, json}, {{"--all", "--json"}, ""}};
  for (const Case& c : cases) {
    std::vector<fs::path> args = c.Options;
    args.push_back(".");
    ProgramRun run = Scan(args, tree.Root());
    if (c.Out.empty()) {
      // With --all the same document says so.
      std::string all = json;
      all.replace(all.find("\"all\":false"), 11, "\"all\":true");
      EXPECT_EQ(run.Out, all);
    } else {
      EXPECT_EQ(run.Out, c.Out);
    }
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "Completed.\n");
  }

  // A search without duplicates still gives a JSON document, without groups.
  tree.MakeDir("nothing");
  ProgramRun none = Scan({"--json", "--min-size=2", "--no-subfolders", "nothing"}, tree.Root());
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_EQ(none.Out,
            "{\"folder\":\"nothing\",\"folders\":[\"nothing\"],\"options\":{\"subfolders\":false,\"empty_files\":true,"
            "\"precision\":100,"
            "\"min_size\":2,\"max_size\":null,\"all\":false,\"largest_first\":false,\"cache\":false},"
            "\"whole\":true,\"from_cache\":0," +
                NothingPassedOver + ",\"groups\":[\n]}\n");
  EXPECT_EQ(none.Err, "No duplicate files.\n");
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(ScanCli, EveryGroupIsListedWithOrWithoutAllInEveryFormat) {
  // Pairs of sizes 1 to 2048, and one more member of the last: 4,097 grouped
  // files, one more than the window's rows.
  TempTree tree;
  std::vector<Group> groups;
  for (int size = 1; size <= 2048; ++size) {
    std::string name = "g" + std::to_string(size);
    tree.WriteSized(name + "a", static_cast<uint64_t>(size));
    tree.WriteSized(name + "b", static_cast<uint64_t>(size));
    groups.push_back({name + "a", name + "b"});
  }
  tree.WriteSized("g2048c", 2048);
  groups.back().push_back("g2048c");
  const fs::path root = tree.Root();
  const std::vector<Group> descending(groups.rbegin(), groups.rend());
  struct Case {
    std::vector<fs::path> Options;
    std::vector<Group> Groups;
  };
  const std::vector<Case> cases = {
      {{}, groups},
      {{"--all"}, groups},
      {{"--largest-first"}, descending},
      {{"--all", "--largest-first"}, descending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    std::vector<fs::path> options = c.Options;
    options.insert(options.begin(), "--precision=0");
    ProgramRun run = ScanWith(options, root);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, ExpectedList(root, c.Groups));
    EXPECT_EQ(run.Err, "Completed.\n");
  }

  // Output for programs is whole with or without --all.
  ProgramRun json = Scan({"--precision=0", "--json", root});
  EXPECT_NE(json.Out.find("\"whole\":true"), std::string::npos);
  EXPECT_NE(json.Out.find("{\"size\":2048,\"paths\":["), std::string::npos);
  EXPECT_EQ(Occurrences(json.Out, "{\"size\":"), 2048u);
  EXPECT_EQ(Occurrences(json.Out, root.filename().string()), 4097u + 2);  // and folder, folders
  EXPECT_EQ(json.Err, "Completed.\n");
  const std::string allJson = Scan({"--precision=0", "--json", "--all", root}).Out;
  EXPECT_EQ(allJson.substr(allJson.find("\"whole\"")), json.Out.substr(json.Out.find("\"whole\"")));
  ProgramRun nulls = Scan({"--precision=0", "-0", root});
  EXPECT_EQ(nulls.Err, "Completed.\n");
  EXPECT_EQ(std::count(nulls.Out.begin(), nulls.Out.end(), '\0'), 4097 + 2048);
  EXPECT_EQ(nulls.Out, Scan({"--precision=0", "-0", "--all", root}).Out);

  // 1 + 2 + ... + 2048 bytes, and 2048 more, are 2,100,224 bytes, 2.003 MiB.
  const std::string summary = "2048 groups, 4097 files, 2.1M to free by keeping one file of each group\n";
  EXPECT_EQ(Scan({"--precision=0", "--summary", root}).Err, "Completed.\n" + summary);
  EXPECT_EQ(Scan({"--precision=0", "--summary", "-0", root}).Err, "Completed.\n" + summary);
}

#ifndef _WIN32
// Natively: under Wine the 5,000 files take long to make, and the window
// program's test of its cut runs there.

// Three copies of a 1-byte file and a pair of every size from 2 to 2499:
// 4,999 grouped files, and row 4,096 would be the first of a pair.
void LayTripleAndPairs(TempTree& tree) {
  for (const char* name : {"s1_1", "s1_2", "s1_3"}) tree.WriteSized(name, 1);
  for (int size = 2; size <= 2499; ++size) {
    for (const char* copy : {"_1", "_2"})
      tree.WriteSized("s" + std::to_string(size) + copy, static_cast<uint64_t>(size));
  }
}

TEST(ScanCli, ThousandsOfRowsGoToAPipeWholeWhileTheSavedListIsTheWindowsCut) {
  TempTree tree;
  LayTripleAndPairs(tree);
  const fs::path root = tree.Root();
  const fs::path here = tree.MakeDir("here");
  std::vector<Group> groups = {{"s1_1", "s1_2", "s1_3"}};
  for (int size = 2; size <= 2499; ++size) {
    groups.push_back({"s" + std::to_string(size) + "_1", "s" + std::to_string(size) + "_2"});
  }
  // The window's rows stop before row 4,096 would leave the pair of 2,048
  // bytes one row: its list ends with the pair of 2,047.
  const std::vector<Group> cut(groups.begin(), groups.begin() + 2047);
  for (const char* precision : {"--precision=0", "--precision=100"}) {
    SCOPED_TRACE(precision);
    ProgramRun run = Scan({precision, "--save", root}, here);
    ASSERT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Err, "Completed.\n");
    EXPECT_EQ(run.Out, ExpectedList(root, groups));
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 4999 + 2498);  // paths and separators

    std::vector<fs::path> saved;
    for (const fs::directory_entry& entry : fs::directory_iterator(here)) saved.push_back(entry.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(ReadWholeFile(saved[0]), Utf16Log(PrintedGroups(root, cut)));
    fs::remove(saved[0]);
  }
}

#endif

TEST(ScanCli, SummaryCountsGroupsFilesAndTheBytesThatDeletingCopiesFrees) {
  TempTree tree;
  for (const char* name : {"k1", "k2", "sub/k3"}) tree.WriteSized(name, 1536);
  tree.WriteSized("t1", 10);
  tree.WriteSized("t2", 10);
  tree.WriteSized("alone", 11);
  // Two copies of 1,536 bytes and one of 10: 3,082 bytes, 3.01 KiB, rounded
  // up; without the subfolder 1,546 bytes, 1.51 KiB.
  const std::string figures = "2 groups, 5 files, 3.1K to free by keeping one file of each group\n";
  const std::string nothing = "0 groups, 0 files, 0 to free by keeping one file of each group\n";
  struct Case {
    std::vector<fs::path> Options;
    int Exit;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {{"--summary"}, 0, "Completed.\n" + figures},
      {{"--summary", "--json", "--all"}, 0, "Completed.\n" + figures},
      {{"--summary", "--no-subfolders"},
       0,
       "Completed.\n2 groups, 4 files, 1.6K to free by keeping one file of each group\n"},
      {{"--summary", "--min-size=1537"}, 1, "No duplicate files.\n" + nothing},
      // English has a singular.
      {{"--summary", "--min-size=11", "--no-subfolders"},
       0,
       "Completed.\n1 group, 2 files, 1.5K to free by keeping one file of each group\n"},
      {{}, 0, "Completed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    ProgramRun run = ScanWith(c.Options, tree.Root());
    EXPECT_EQ(run.ExitCode, c.Exit);
    EXPECT_EQ(run.Err, c.Err);
  }
}

#ifndef _WIN32

// Output that cannot be written is a failure, never a list taken for whole: the
// reason on standard error and exit status 3, nothing else said or saved.
TEST(ScanCli, OutputThatCannotBeWrittenFailsWithExitStatus3) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/b", "one"}, {"data/c", "two"}});
  const fs::path data = tree.At("data");
  const fs::path here = tree.MakeDir("here");
  const std::string failed = "pomiruka-scan: could not write standard output: No space left on device\n";
  const std::vector<std::vector<fs::path>> cases = {
      {data},
      {"--json", data},
      {"-0", "--summary", data},
      {"--json", "--min-size=4", data},
      {"--all", data},
      {"--all", "--json", data},
      {"--help"},
      {"--version"},
  };
  for (const std::vector<fs::path>& args : cases) {
    SCOPED_TRACE(Label(args));
    ProgramRun run = RunProgramWritingTo(ScanExe, args, "/dev/full");
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err, failed);
  }
  // With --save, no list is saved after the output failed.
  ProgramRun saving = RunProgramWritingTo(ScanExe, {"--save", data}, "/dev/full", here);
  EXPECT_EQ(saving.ExitCode, 3);
  EXPECT_EQ(saving.Err, failed);
  EXPECT_TRUE(fs::is_empty(here));
}

// A reader that has had enough (| head) is no failure: the program stops
// quietly with the status a shell shows for SIGPIPE.
TEST(ScanCli, AClosedPipeEndsTheProgramQuietlyWithExitStatus141) {
  TempTree tree;
  LayTripleAndPairs(tree);  // some hundreds of kilobytes of list, more than a pipe holds
  for (const std::vector<fs::path>& args : std::vector<std::vector<fs::path>>{
           {tree.Root()}, {"--all", "--json", tree.Root()}, {"-0", "--summary", tree.Root()}}) {
    SCOPED_TRACE(Label(args));
    ProgramRun run = RunProgramIntoClosedPipe(ScanExe, args, 10);
    EXPECT_EQ(run.ExitCode, 141);
    EXPECT_EQ(run.Out.size(), 10u);
    EXPECT_EQ(run.Err, "");
  }
}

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
  EXPECT_EQ(run.Err, "Completed.\n");
}

TEST(ScanCli, CtrlCDuringASearchAbortsItWithoutAListAndExitStatus130) {
  TempTree tree;
  // Sparse files read fast: enough of them that the time left, told after
  // three seconds of reading, comes well before the end on a quick machine.
  LayLongSearch(tree, 64, uint64_t{2048} << 20);
  // Nor is anything of a whole list, a document or a summary written.
  for (std::vector<fs::path> options : {std::vector<fs::path>{}, {"--all", "--json", "--summary"}}) {
    options.push_back(tree.Root());
    ProgramRun run = RunAndInterrupt(ScanExe, options, "comparing: ", std::chrono::seconds(120));
    EXPECT_EQ(run.ExitCode, 130);
    EXPECT_EQ(run.Out, "");
    // On a terminal the progress line was drawn with the stage and its counts,
    // then cleared before the one line of the outcome.
    // Once the bytes to compare are known (64 files of 2 GiB), their share.
    EXPECT_TRUE(std::regex_search(run.Err, std::regex("\rcomparing: [0-9]+ of 64 files settled, [0-9]+\\.[0-9] of "
                                                      "131072\\.0 MiB read \\([0-9]+ %\\)")))
        << run.Err;
    EXPECT_TRUE(std::regex_search(run.Err, std::regex("\r +\rAborted.\n$"))) << run.Err;
  }
  // After three seconds of reading, the time left; and the bytes read move from
  // one drawing of the line to the next.
  ProgramRun run = RunAndInterrupt(ScanExe, {tree.Root()}, " s left", std::chrono::seconds(120));
  EXPECT_EQ(run.ExitCode, 130);
  std::regex line("comparing: [0-9]+ of 64 files settled, ([0-9]+\\.[0-9]) of 131072\\.0 MiB read \\([0-9]+ %\\)");
  std::set<std::string> reads;
  for (auto it = std::sregex_iterator(run.Err.begin(), run.Err.end(), line); it != std::sregex_iterator(); ++it) {
    reads.insert((*it)[1].str());
  }
  EXPECT_GE(reads.size(), 2u) << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("%\\), about [0-9]+ (min [0-9]+ )?s left"))) << run.Err;
}

#endif

#ifdef _WIN32
// Two copies whose paths would not fit 259 characters, the window's rows,
// are listed by the console as any others, in the list and in the JSON
// document, with nothing passed over.
TEST(ScanCli, PathsPast259CharactersAreListedByTheConsole) {
  TempTree tree;
  const size_t root = tree.Root().native().size();
  ASSERT_LT(root + 40, static_cast<size_t>(MAX_PATH));
  const std::string folder(MAX_PATH - root - 1 - 1 - 3, 'd');  // its files' paths take 260 units and more
  std::error_code error;
  fs::create_directories(tree.Root() / folder, error);
  { std::ofstream(tree.Root() / folder / "copy-1", std::ios::binary) << "same"; }
  { std::ofstream(tree.Root() / folder / "copy-2", std::ios::binary) << "same"; }
  if (error || !fs::exists(tree.Root() / folder / "copy-2")) GTEST_SKIP() << "this file system refuses long paths";

  ProgramRun run = Scan({tree.Root()});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find(folder + "\\copy-1\n"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(folder + "\\copy-2\n"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err, "Completed.\n");
  ProgramRun json = Scan({"--json", tree.Root()});
  EXPECT_EQ(json.ExitCode, 0);
  EXPECT_NE(json.Out.find("\"passed_over\":{\"unreadable_folders\":0,\"too_long\":0,\"links_not_entered\":0,"),
            std::string::npos)
      << json.Out;
}
#endif

// Names that are not ASCII (units that fit a byte, units past one, pairs of
// surrogates) and paths of exactly 259 characters come out whole in the list,
// with --all and in JSON, and are acted on where they lie.
TEST(ScanCli, NamesOfEveryWidthAndPathsOf259CharactersAreListedAndActedOnWhole) {
  TempTree tree;
  const size_t root = tree.Root().native().size();  // one unit a character on both systems here
  ASSERT_LT(root + 40, static_cast<size_t>(MAX_PATH));
  const std::string deep(MAX_PATH - 1 - root - 1 - 1 - 20, 'd');  // leaves 20 characters for a name
  std::string wide20, mixed20 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // é × 9
  for (int i = 0; i < 20; ++i) wide20 += "\xe3\x81\x82";  // あ × 20
  for (int i = 0; i < 9; ++i) mixed20 += "\xe6\x97\xa5";  // 日 × 9
  mixed20 += "\xf0\x9f\x98\x80";                          // two units
  const std::vector<Group> groups = {
      {"caf\xc3\xa9 \xc3\x9c\xc3\xbf", "\xc5\x92uvre \xc4\x81", "sub/\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e"},
      {deep + "/" + std::string(20, 'n'), deep + "/" + wide20, deep + "/" + mixed20}};
  for (const std::string& path : groups[0]) Lay(tree, {{path, "x"}});
  for (const std::string& path : groups[1]) Lay(tree, {{path, "three bytes"}});
  Lay(tree, {{"lone \xf0\x9f\x98\x80", "no other of its size"}});
  std::error_code error;
  if (!fs::exists(Under(tree.Root(), groups[1][2]), error)) GTEST_SKIP() << "this file system refuses long paths";

  const std::string list = ExpectedList(tree.Root(), groups);
  const std::vector<std::vector<std::string>> printed = PrintedGroups(tree.Root(), groups);
  ProgramRun run = Scan({tree.Root()});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, list);
  EXPECT_EQ(run.Err, "Completed.\n");
  EXPECT_EQ(Scan({"--all", tree.Root()}).Out, list);
  // Every list of every group is put together from the kept rows.
  std::string nulls;
  for (const std::vector<std::string>& group : printed) {
    for (const std::string& path : group) nulls += path + '\0';
    nulls += '\0';
  }
  EXPECT_EQ(Scan({"-0", "--all", tree.Root()}).Out, nulls);
  for (const std::vector<fs::path>& args : std::vector<std::vector<fs::path>>{{"--json"}, {"--json", "--all"}}) {
    SCOPED_TRACE(Label(args));
    std::vector<fs::path> withRoot = args;
    withRoot.push_back(tree.Root());
    ProgramRun json = Scan(withRoot);
    EXPECT_EQ(json.ExitCode, 0);
    for (const std::vector<std::string>& group : printed) {
      std::string paths;
      for (const std::string& path : group) {
        std::string escaped;
        for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        paths += (paths.empty() ? "\"" : ",\"") + escaped + "\"";
      }
      EXPECT_NE(json.Out.find("\"paths\":[" + paths + "]}"), std::string::npos) << json.Out;
    }
  }

  // The first of each group in the list is kept, the others deleted.
  ProgramRun deleted = Scan({"--delete", tree.Root()});
  EXPECT_EQ(deleted.ExitCode, 0) << deleted.Err;
  for (const std::vector<std::string>& group : printed) {
    for (size_t i = 0; i < group.size(); ++i) {
      const char* word = i == 0 ? "kept: " : "deleted: ";
      EXPECT_NE(deleted.Out.find(word + group[i] + "\n"), std::string::npos) << group[i];
    }
  }
  size_t left = 0;
  for (const Group& group : groups) {
    for (const std::string& relative : group) left += fs::exists(Under(tree.Root(), relative)) ? 1 : 0;
  }
  EXPECT_EQ(left, groups.size());
  EXPECT_TRUE(fs::exists(Under(tree.Root(), "lone \xf0\x9f\x98\x80")));
  EXPECT_EQ(Scan({tree.Root()}).ExitCode, 1);
}

// By size alone no file is opened: a link to a folder the search walks where
// it lies is not followed, so no file of it is listed twice, and the search
// says it passed the link over.
TEST(ScanCli, ALinkToAFolderInsideListsNoFileTwiceBySizeAlone) {
  TempTree tree;
  tree.Write("x/f", "same");
  tree.LinkFolder("L", "x");
  ProgramRun run = Scan({"-L", "--precision=0", tree.Root()});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err,
            "No duplicate files.\n"
            "pomiruka-scan: passed over 1 link not entered\n");
  ProgramRun json = Scan({"-L", "--precision=0", "--json", tree.Root()});
  EXPECT_EQ(json.ExitCode, 1);
  EXPECT_NE(json.Out.find("\"links_not_entered\":1,"), std::string::npos) << json.Out;
  EXPECT_NE(json.Out.find("\"groups\":[\n]}"), std::string::npos) << json.Out;
}

#ifndef _WIN32
// A kernel file system is not walked, as the search folder or behind a link:
// the search ends at once and says so.
TEST(ScanCli, KernelFileSystemsAreNotWalked) {
  for (const char* folder : {"/sys", "/proc/self"}) {
    SCOPED_TRACE(folder);
    ProgramRun run = Scan({"--json", folder});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Err,
              "No duplicate files.\n"
              "pomiruka-scan: passed over 1 folder on a "
              "kernel file system\n");
    EXPECT_NE(run.Out.find("\"kernel_file_systems\":1,"), std::string::npos) << run.Out;
  }
}
#endif

// The printed list of groups whose members are paths in the form the search
// prints them, each group's in the order the search meets them: the folders
// in the order given, each walked as WalkInto walks it. Groups as given.
std::string ExpectedAcross(const std::vector<fs::path>& folders, const std::vector<std::vector<fs::path>>& groups) {
  std::map<std::string, size_t> order;
  for (const fs::path& folder : folders) WalkInto(folder, &order);
  std::string text;
  for (const std::vector<fs::path>& group : groups) {
    std::vector<std::string> paths;
    for (const fs::path& path : group) {
      paths.push_back(PrintedPath(path));
      EXPECT_TRUE(order.count(paths.back())) << paths.back();
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [&](const std::string& a, const std::string& b) { return order[a] < order[b]; });
    if (!text.empty()) text += std::string(Separator) + "\n";
    for (const std::string& path : paths) text += path + "\n";
  }
  return text;
}

// A path as a JSON string's text.
std::string JsonText(const fs::path& path) {
  std::string text;
  for (char c : PrintedPath(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return text;
}

// Several folders are one search: walked in the order given into one list,
// so groups span them and the first folder's file comes first. A folder met
// under two of them is searched once, its files listed under the path met
// first, also by size alone; nothing of that is said to be passed over.
TEST(ScanCli, SeveralFoldersAreOneSearchInTheOrderGiven) {
  TempTree tree;
  Lay(tree, {{"one/x", "1"},
             {"two/x", "1"},
             {"one/sub/y", "22"},
             {"two/y", "22"},
             {"one/sub/z", "333"},
             {"one/w", "333"},
             {"two/lonely", "4444"}});
  const fs::path one = tree.At("one"), two = tree.At("two"), sub = tree.At("one") / "sub";
  const fs::path subAgain = one / "." / "sub";  // the same folder, spelt another way
  struct Case {
    const char* Name;
    std::vector<fs::path> Folders;
    std::vector<std::vector<fs::path>> Groups;  // in ascending size
  };
  const std::vector<Case> cases = {
      {"two folders", {one, two}, {{one / "x", two / "x"}, {sub / "y", two / "y"}, {one / "w", sub / "z"}}},
      {"the same two the other way round",
       {two, one},
       {{one / "x", two / "x"}, {sub / "y", two / "y"}, {one / "w", sub / "z"}}},
      {"a folder given twice", {one, one}, {{one / "w", sub / "z"}}},
      {"the outer folder first", {one, subAgain}, {{one / "w", sub / "z"}}},
      {"the inner folder first", {subAgain, one}, {{one / "w", subAgain / "z"}}},
      {"the inner folder first, another after",
       {subAgain, one, two},
       {{one / "x", two / "x"}, {subAgain / "y", two / "y"}, {one / "w", subAgain / "z"}}},
  };
  for (const Case& c : cases) {
    for (const char* precision : {"--precision=100", "--precision=0"}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << precision);
      std::vector<fs::path> args = {precision};
      args.insert(args.end(), c.Folders.begin(), c.Folders.end());
      ProgramRun run = Scan(args);
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Out, ExpectedAcross(c.Folders, c.Groups));
      EXPECT_EQ(run.Err, "Completed.\n");
    }
  }
  // The first folder stays "folder", for readers of one; "folders" has them all as given.
  ProgramRun json = Scan({"--json", two, one, two});
  EXPECT_EQ(json.ExitCode, 0);
  EXPECT_EQ(json.Out.rfind("{\"folder\":\"" + JsonText(two) + "\",\"folders\":[\"" + JsonText(two) + "\",\"" +
                               JsonText(one) + "\",\"" + JsonText(two) + "\"],\"options\":",
                           0),
            0u)
      << json.Out;
  EXPECT_NE(json.Out.find(NothingPassedOver), std::string::npos) << json.Out;
}

// A link from one search folder into another is not followed, whichever is
// walked first: those files are listed where they lie, and the link is said
// to be passed over. Searched alone, the folder's link leads outside it.
TEST(ScanCli, ALinkBetweenTwoSearchFoldersIsNotFollowed) {
  TempTree tree;
  Lay(tree, {{"p/f", "same"}, {"q/g", "same"}});
  tree.LinkFolder("p/L", "../q");
  const fs::path p = tree.At("p"), q = tree.At("q");
  const std::string linkNotEntered = "pomiruka-scan: passed over 1 link not entered\n";
  struct Case {
    std::vector<fs::path> Folders;
    std::vector<fs::path> Group;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {{p, q}, {p / "f", q / "g"}, "Completed.\n" + linkNotEntered},
      {{q, p}, {p / "f", q / "g"}, "Completed.\n" + linkNotEntered},
      {{p}, {p / "f", p / "L" / "g"}, "Completed.\n"},
  };
  for (const Case& c : cases) {
    for (const char* precision : {"--precision=100", "--precision=0"}) {
      SCOPED_TRACE(testing::Message() << Label(c.Folders) << precision);
      std::vector<fs::path> args = {"-L", precision};
      args.insert(args.end(), c.Folders.begin(), c.Folders.end());
      ProgramRun run = Scan(args);
      EXPECT_EQ(run.ExitCode, 0);
      EXPECT_EQ(run.Out, ExpectedAcross(c.Folders, {c.Group}));
      EXPECT_EQ(run.Err, c.Err);
    }
  }
}

// --exclude leaves out the files and folders its patterns name, a folder with
// all below it; --json counts them, standard error does not tell of them.
TEST(ScanCli, ExcludeLeavesOutWhatItsPatternsName) {
  const std::vector<std::string> all = {"keep.txt", "skip.tmp",  "Upper.TMP",       "a1.log",   "b1.log",
                                        "ab.log",   "photos/p1", "photos/cache/c1", "cache/c2", "photos/cache/deep/c3"};
  TempTree tree;
  for (const std::string& name : all) Lay(tree, {{"d/" + name, "same"}});
  const fs::path d = tree.At("d");
#ifdef _WIN32
  const bool caseless = true;
#else
  const bool caseless = false;
#endif
  struct Case {
    std::vector<fs::path> Options;
    std::vector<std::string> Left;  // what the patterns leave out
    uint32_t Excluded;
    std::string Said = "";  // after the outcome: the patterns that matched nothing
  };
  const std::string inD = PrintedPath(d);
  std::vector<Case> cases = {
      {{}, {}, 0},
      {{"--exclude=*.tmp"}, {"skip.tmp"}, 1},
      {{"--exclude=cache"}, {"photos/cache/c1", "photos/cache/deep/c3", "cache/c2"}, 2},
      {{"--exclude=photos/cache"}, {"photos/cache/c1", "photos/cache/deep/c3"}, 1},
      {{"--exclude=" + inD + "/cache"}, {"cache/c2"}, 1},
      {{"--exclude=/cache"}, {}, 0, "pomiruka-scan: --exclude=/cache matched nothing\n"},
      {{"--exclude=cache/"}, {"photos/cache/c1", "photos/cache/deep/c3", "cache/c2"}, 2},
      {{"--exclude=keep.txt/"}, {}, 0, "pomiruka-scan: --exclude=keep.txt/ matched nothing\n"},
      {{"--exclude=photos/cache/"}, {"photos/cache/c1", "photos/cache/deep/c3"}, 1},
      {{"--exclude=*/deep"}, {}, 0, "pomiruka-scan: --exclude=*/deep matched nothing\n"},
      {{"--exclude=nothing", "--exclude=skip.*", "--exclude=none/"},
       {"skip.tmp"},
       1,
       "pomiruka-scan: --exclude=nothing matched nothing\npomiruka-scan: --exclude=none/ matched nothing\n"},
      {{"--exclude=photos/*/deep"}, {"photos/cache/deep/c3"}, 1},
      {{"--exclude=[ab]1.log"}, {"a1.log", "b1.log"}, 2},
      {{"--exclude=?1.log"}, {"a1.log", "b1.log"}, 2},
      {{"--exclude=[!a]?.log"}, {"b1.log"}, 1},
      {{"--exclude=*.log", "--precision=0"}, {"a1.log", "b1.log", "ab.log"}, 3},
      {{"--exclude=*.txt", "--exclude=cache"}, {"keep.txt", "photos/cache/c1", "photos/cache/deep/c3", "cache/c2"}, 3},
      {{"--exclude=p*", "--exclude=p*"}, {"photos/p1", "photos/cache/c1", "photos/cache/deep/c3"}, 1},
  };
  // Letters in either case on Windows, as its names; in their own on Linux.
  if (caseless) {
    cases[1].Left.push_back("Upper.TMP");
    cases[1].Excluded += 1;
    cases.push_back({{"--exclude=KEEP.TXT"}, {"keep.txt"}, 1});
    cases.push_back({{"--exclude=Photos\\Cache"}, {"photos/cache/c1", "photos/cache/deep/c3"}, 1});
  } else {
    cases.push_back({{"--exclude=KEEP.TXT"}, {}, 0, "pomiruka-scan: --exclude=KEEP.TXT matched nothing\n"});
    cases.push_back({{"--exclude=*.TMP"}, {"Upper.TMP"}, 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    std::vector<fs::path> listed;
    for (const std::string& name : all) {
      if (std::find(c.Left.begin(), c.Left.end(), name) == c.Left.end()) listed.push_back(Under(d, name));
    }
    ProgramRun run = ScanWith(c.Options, d);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, ExpectedAcross({d}, {listed}));
    EXPECT_EQ(run.Err, "Completed.\n" + c.Said);
    std::vector<fs::path> quiet = c.Options;
    quiet.push_back("-q");
    EXPECT_EQ(ScanWith(quiet, d).Err.find("matched nothing"), std::string::npos);
    std::vector<fs::path> json = c.Options;
    json.push_back("--json");
    ProgramRun document = ScanWith(json, d);
    EXPECT_NE(
        document.Out.find(",\"unreadable_files\":0,\"excluded\":" + std::to_string(c.Excluded) +
                          ",\"online_only\":0,\"trash_and_system\":0,\"other_file_systems\":0,\"links_not_followed\":0,"
                          "\"hidden_under_mounts\":0},"),
        std::string::npos)
        << document.Out;
    EXPECT_EQ(document.Err, "Completed.\n" + c.Said);
  }
  // A whole path names the folder also when the FOLDER is given relative to
  // the current one, as the list then prints it.
  for (const fs::path& folder : {fs::path("d"), fs::path(".") / "d" / ".." / "d"}) {
    SCOPED_TRACE(folder.string());
    ProgramRun run = Scan({"--exclude=" + inD + "/cache", folder}, tree.Root());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.find("c2"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("c1"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err, "Completed.\n");
  }
}

// Each folder is checked before anything is searched: one that is refused,
// wherever it stands, refuses the search, and nothing is listed or saved.
TEST(ScanCli, AFolderAfterTheFirstThatIsNoFolderRefusesTheSearch) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/b", "one"}, {"plain", "x"}});
  const fs::path data = tree.At("data"), here = tree.MakeDir("here");
  const std::string missing = "pomiruka-scan: " + PrintedPath(tree.At("missing")) + ": no such folder\n";
  const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
      {{data, tree.At("missing")}, missing},
      {{data, tree.At("plain")}, "pomiruka-scan: " + PrintedPath(tree.At("plain")) + ": not a folder\n"},
      {{tree.At("missing"), data}, missing},
      {{data, data, ""}, "pomiruka-scan: : no such folder\n"}};
  for (const auto& [folders, refusal] : cases) {
    SCOPED_TRACE(Label(folders));
    std::vector<fs::path> args = {"--save", "--json"};
    args.insert(args.end(), folders.begin(), folders.end());
    ProgramRun run = Scan(args, here);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, refusal);
    EXPECT_TRUE(fs::is_empty(here));
  }
  // The same folders, each of them a folder: searched.
  EXPECT_EQ(Scan({data, data}, here).ExitCode, 0);
}

// --output writes what standard output would show into a file made anew
// after the walk (so never listed), on Windows after a byte-order mark; a
// file that cannot be made fails the run and says so.
TEST(ScanCli, OutputGoesToTheFileItNames) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/b", "one"}, {"data/日本語", "one"}});
  const fs::path data = tree.At("data");
  ProgramRun plain = ScanWith({}, data);
  ASSERT_EQ(plain.ExitCode, 0);
  for (const fs::path& file : {tree.At("list.txt"), data / "list.txt"}) {
    SCOPED_TRACE(file.string());
    tree.Write("list.txt", "old contents, longer than one");
    ProgramRun run = ScanWith({"--output=" + file.string()}, data);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "Completed.\n");
#ifdef _WIN32
    EXPECT_EQ(ReadWholeFile(file), "\xEF\xBB\xBF" + plain.Out);
#else
    EXPECT_EQ(ReadWholeFile(file), plain.Out);
#endif
    fs::remove(file);
  }
  ProgramRun refused = ScanWith({"--output=" + tree.At("missing/list.txt").string()}, data);
  EXPECT_EQ(refused.ExitCode, 3);
  EXPECT_EQ(refused.Out, "");
  EXPECT_EQ(refused.Err.rfind("pomiruka-scan: could not make the output file: ", 0), 0u) << refused.Err;
  EXPECT_EQ(ScanWith({"--output="}, data).ExitCode, 2);
}

// --output never writes where it would reach another file than a file of
// its own: a folder, a device and a file with a second name are refused
// before the search, with exit status 2, and stay as they were.
TEST(ScanCli, OutputRefusesWhatIsNoFileOfItsOwn) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/b", "one"}});
  tree.Write("other/original", "someone's");
  fs::create_hard_link(tree.At("other/original"), tree.At("second-name"));
  tree.MakeDir("a-folder");
  const struct {
    const char* what;
    fs::path file;
  } cases[] = {
      {"a folder", tree.At("a-folder")},
      {"a file with another name", tree.At("second-name")},
#ifdef _WIN32
      {"a device", "NUL"},
#else
      {"a device", "/dev/zero"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRun run = ScanWith({"--output=" + c.file.string()}, tree.At("data"));
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("pomiruka-scan: could not make the output file: ", 0), 0u) << run.Err;
    EXPECT_EQ(run.Err.find("Completed"), std::string::npos) << run.Err;  // nothing was searched
  }
  EXPECT_EQ(ReadWholeFile(tree.At("other/original")), "someone's");
  EXPECT_TRUE(fs::is_directory(tree.At("a-folder")));
}

// A folder given with separators at its end lists its files with one; a
// folder name holding a quote is told how cmd reads a backslash before one.
TEST(ScanCli, ASeparatorAtTheFolderEndIsNotDoubledAndAQuoteIsExplained) {
  TempTree tree;
  Lay(tree, {{"data/a", "one"}, {"data/sub/b", "one"}});
  const std::string data = tree.At("data").string();
  const std::string separator(1, fs::path::preferred_separator);
  for (const std::string& given : {data + separator, data + separator + separator}) {
    SCOPED_TRACE(given);
    ProgramRun run = Scan({given});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out.find(separator + separator), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.rfind(data + separator, 0), 0u) << run.Out;
  }
  ProgramRun quoted = Scan({data + "\" --all"});
  EXPECT_EQ(quoted.ExitCode, 2);
  EXPECT_EQ(quoted.Err.rfind("pomiruka-scan: " + data +
                                 "\" --all: no such folder\npomiruka-scan: the folder name holds "
                                 "a \"",
                             0),
            0u)
      << quoted.Err;
  EXPECT_EQ(Scan({tree.At("missing").string()}).Err,
            "pomiruka-scan: " + tree.At("missing").string() + ": no such folder\n");
}

#ifdef _WIN32
// A hidden system file (desktop.ini) is the system's own: listed, never
// deleted, in the dry run and the run alike.
TEST(ScanCli, AHiddenSystemFileIsKeptByRule) {
  TempTree tree;
  Lay(tree, {{"data/a/desktop.ini", "[.ShellClassInfo]"}, {"data/b/desktop.ini", "[.ShellClassInfo]"}});
  const fs::path system = tree.At("data/b/desktop.ini");
  SetFileAttributesW(system.wstring().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  const DWORD attributes = GetFileAttributesW(system.wstring().c_str());
  if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) !=
      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
    GTEST_SKIP() << "this file system keeps no hidden and system attributes";
  }
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun);
    std::vector<fs::path> args = {"--delete", tree.At("data")};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    ProgramRun run = Scan(args);
    EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
    EXPECT_NE(run.Out.find("a hidden system file"), std::string::npos) << run.Out;
    EXPECT_TRUE(fs::exists(system));
    EXPECT_TRUE(fs::exists(tree.At("data/a/desktop.ini")));
  }
}

// "D:" alone is that drive's current folder, for the walk and the keep rules
// alike: its files are inside the searched folder, and the acts reach them.
TEST(ScanCli, ADriveAloneIsSearchedAsItsCurrentFolder) {
  TempTree tree;
  Lay(tree, {{"drive/work/a", "one"}, {"drive/work/b", "one"}, {"drive/elsewhere/c", "one"}});
  TestDrive drive(tree.At("drive"));
  if (drive.Root().empty()) GTEST_SKIP() << "no drive letter could be mapped";
  const std::string letter = fs::path(drive.Root().substr(0, 2)).string();
  const ProgramEnvironment current = {{"=" + letter, letter + "\\work"}};
  ProgramRun run = RunProgram(ScanExe, {"--delete", "--dry-run", letter}, tree.At("drive/elsewhere"), current);
  EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
  EXPECT_NE(run.Out.find(letter + "\\work\\a"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find(letter + "\\work\\b"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("elsewhere"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find("outside"), std::string::npos) << run.Out;
}
#endif

}  // namespace

// The folder error names the folder and why, in the words of each cause;
// nothing is searched and the exit status is 2.
TEST(ScanCli, TheFolderErrorNamesTheFolderAndWhy) {
  TempTree tree;
  tree.Write("plain", "x");
  tree.Write("folder/a", "same");
  tree.Write("folder/b", "same");
  const std::string tooLong = std::string(200, 'x') + "/" + std::string(57, 'z');
  tree.MakeDir(tooLong);
  struct Case {
    fs::path Folder;
    std::string Why;
  };
  const Case cases[] = {
      {tree.At("missing"), "no such folder"},
      {tree.At("missing") / "below", "no such folder"},
      {tree.At("plain"), "not a folder"},
      {tree.At("plain") / "below", "no such folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PrintedPath(c.Folder));
    ProgramRun run = Scan({"--json", c.Folder, tree.At("folder")}, tree.Root());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "pomiruka-scan: " + PrintedPath(c.Folder) + ": " + c.Why + "\n");
  }
}

#ifndef _WIN32
namespace {

// pomiruka-scan with args, as nobody where the test runs as root (who passes
// every permission): program and args for RunProgram. False, and why, when
// that user cannot be had or cannot reach the program or the tree.
bool RunsAsNobody(const TempTree& tree, fs::path& program, std::vector<fs::path>& args, std::string& whyNot) {
  program = ScanExe;
  if (geteuid() != 0) return true;
  program = "/usr/bin/setpriv";
  if (!fs::exists(program)) {
    whyNot = "running as root and no setpriv to run as another user";
    return false;
  }
  if (!UserMayReach(65534, ScanExe) || !UserMayReach(65534, tree.Root())) {
    whyNot = "another user cannot reach the program or " + tree.Root().string() + " here: a folder above it is closed";
    return false;
  }
  args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", ScanExe});
  return true;
}

}  // namespace
#endif

#ifndef _WIN32
// A folder its user may not read: refused before the search, with the
// system's reason. Root reads every folder, so the program then runs as nobody.
TEST(ScanCli, AFolderThatCannotBeReadIsRefused) {
  TempTree tree;
  tree.Write("locked/a", "same");
  tree.Write("locked/b", "same");
  fs::permissions(tree.Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(tree.At("locked"), fs::perms::none);
  fs::path program;
  std::vector<fs::path> args = {tree.At("locked")};
  std::string whyNot;
  if (!RunsAsNobody(tree, program, args, whyNot)) GTEST_SKIP() << whyNot;
  ProgramRun run = RunProgram(program, args);
  fs::permissions(tree.At("locked"), fs::perms::owner_all);
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err, "pomiruka-scan: " + PrintedPath(tree.At("locked")) +
                         ": cannot read the folder (Permission denied, errno 13)\n");
}
#endif

#ifndef _WIN32
// A folder that may be listed but not entered (r--) shows names and nothing of
// them: it is counted as a folder that could not be read, its files neither
// listed nor left out unsaid. Root enters every folder, so the program runs as
// nobody there.
TEST(ScanCli, AFolderThatCanBeListedButNotEnteredIsCountedUnreadable) {
  TempTree tree;
  tree.Write("open/a", "same");
  tree.Write("open/b", "same");
  tree.Write("listed-only/c", "also the same");
  tree.Write("listed-only/d", "also the same");
  tree.Write("listed-only/e", "same");
  for (const char* folder : {"", "open"}) {
    fs::permissions(tree.At(folder), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  }
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(tree.At("listed-only"), readOnly);
  fs::path program;
  std::vector<fs::path> args = {tree.Root()};
  std::string whyNot;
  if (!RunsAsNobody(tree, program, args, whyNot)) GTEST_SKIP() << whyNot;
  ProgramRun run = RunProgram(program, args);
  std::vector<fs::path> jsonArgs = args;
  jsonArgs.insert(jsonArgs.end() - 1, "--json");
  ProgramRun json = RunProgram(program, jsonArgs);
  fs::permissions(tree.At("listed-only"), fs::perms::owner_all);
  EXPECT_EQ(run.ExitCode, 0);
  std::vector<std::string> listed = {PrintedPath(tree.At("open/a")), PrintedPath(tree.At("open/b"))};
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> out;
  for (size_t start = 0, end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(run.Out.substr(start, end - start));
  }
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, listed);
  EXPECT_EQ(run.Err, "Completed.\npomiruka-scan: passed over 1 unreadable folder\npomiruka-scan: cannot read " +
                         PrintedPath(tree.At("listed-only")) + ": Permission denied, errno 13\n");
  EXPECT_NE(json.Out.find("\"unreadable_folders\":1,"), std::string::npos) << json.Out;
}
#endif

// What users of other duplicate finders type: -h, a value after a space, a
// largest size, a T suffix, and -q for no passed-over lines.
TEST(ScanCli, ShortHelpSpacedValuesMaximumSizeAndQuiet) {
  TempTree tree;
  tree.WriteSized("small-1", 10);
  tree.WriteSized("small-2", 10);
  tree.WriteSized("large-1", 2048);
  tree.WriteSized("large-2", 2048);
  const fs::path root = tree.Root();
  EXPECT_EQ(Scan({"-h"}).Out, Scan({"--help"}).Out);

  const std::string small = Scan({"--min-size=1K", root}).Out;
  EXPECT_NE(small.find(PrintedPath(tree.At("large-1"))), std::string::npos) << small;
  EXPECT_EQ(small.find(PrintedPath(tree.At("small-1"))), std::string::npos) << small;
  struct Case {
    std::vector<fs::path> Options;
    int Exit;
    std::vector<std::string> Listed;  // of the files above, those listed
  };
  const Case cases[] = {
      {{"--min-size", "1K"}, 0, {"large-1", "large-2"}},
      {{"--min-size", "1k", "--precision", "0"}, 0, {"large-1", "large-2"}},
      {{"--max-size=2047"}, 0, {"small-1", "small-2"}},
      {{"--max-size", "10"}, 0, {"small-1", "small-2"}},  // the largest size itself is in
      {{"--max-size=9"}, 1, {}},
      {{"--min-size=10", "--max-size=2K"}, 0, {"small-1", "small-2", "large-1", "large-2"}},
      {{"--min-size=11", "--max-size=2K"}, 0, {"large-1", "large-2"}},
      {{"--max-size=1T"}, 0, {"small-1", "small-2", "large-1", "large-2"}},
      {{"--min-size=1t"}, 1, {}},
      {{"--exclude", "small-*"}, 0, {"large-1", "large-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    ProgramRun run = ScanWith(c.Options, root);
    EXPECT_EQ(run.ExitCode, c.Exit) << run.Err;
    for (const char* name : {"small-1", "small-2", "large-1", "large-2"}) {
      bool listed = std::find(c.Listed.begin(), c.Listed.end(), name) != c.Listed.end();
      EXPECT_EQ(run.Out.find(PrintedPath(tree.At(name))) != std::string::npos, listed) << name << "\n" << run.Out;
    }
  }

  struct Refusal {
    std::vector<fs::path> Options;
    std::string Line;
  };
  const Refusal refusals[] = {
      {{"--min-size=2K", "--max-size=1K"}, "pomiruka-scan: --max-size is below --min-size\n"},
      {{"--max-size", "1K", "--min-size", "1025"}, "pomiruka-scan: --max-size is below --min-size\n"},
      {{"--max-size=1P"},
       "pomiruka-scan: the maximum size is a number of bytes, optionally followed by K, M, G or T: --max-size=1P\n"},
      {{"--min-size=16777216T"},  // 2^64 bytes
       "pomiruka-scan: the minimum size is a number of bytes, optionally followed by K, M, G or T: "
       "--min-size=16777216T\n"},
      {{"--threads", "0"}, "pomiruka-scan: the number of threads is 1 to 64: --threads=0\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(Label(r.Options));
    ProgramRun run = ScanWith(r.Options, root);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n') + 1), r.Line);
  }
  // A value option at the end has no value: its own refusal, nothing searched.
  ProgramRun last = Scan({root, "--max-size"});
  EXPECT_EQ(last.ExitCode, 2);
  EXPECT_EQ(last.Out, "");
  // After "--" an option's name is a folder.
  EXPECT_EQ(Scan({"--", "--min-size", root}).Err, "pomiruka-scan: --min-size: no such folder\n");
}

#ifndef _WIN32
// -q leaves out what the search passed over, and nothing else: the list, the
// outcome line and the acts' lines stay.
TEST(ScanCli, QuietLeavesOutThePassedOverLinesAndTheOutcomesButNotTheFailures) {
  TempTree tree;
  tree.Write("data/a", "same");
  tree.Write("data/b", "same");
  tree.Write("alone/c", "one");
  fs::create_directory_symlink(tree.At("data"), tree.Root() / "link");
  const std::string passed = "pomiruka-scan: passed over 1 folder link not followed (-L follows them)\n";
  ProgramRun loud = Scan({tree.Root()});
  ASSERT_EQ(loud.Err, "Completed.\n" + passed);
  struct Case {
    std::vector<fs::path> Options;
    fs::path Folder;
    int Exit;
    std::string Err;
  };
  const std::vector<Case> cases = {
      {{"-q"}, tree.Root(), 0, ""},
      {{"--quiet"}, tree.Root(), 0, ""},
      {{"-q", "--summary"}, tree.Root(), 0, "1 group, 2 files, 4 to free by keeping one file of each group\n"},
      {{"-q"}, tree.At("alone"), 1, ""},
      {{"-q", "--delete", "-n"}, tree.Root(), 0, "1 file would be deleted, 4 would be freed, 0 files left\n"},
      // A failure is said whatever -q asks.
      {{"-q", "--precision=7"}, tree.Root(), 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    ProgramRun quiet = ScanWith(c.Options, c.Folder);
    EXPECT_EQ(quiet.ExitCode, c.Exit);
    if (c.Exit == 0) {
      EXPECT_FALSE(quiet.Out.empty());
    }
    if (c.Exit == 2) {
      EXPECT_EQ(quiet.Err.rfind("pomiruka-scan: ", 0), 0u) << quiet.Err;
    } else {
      EXPECT_EQ(quiet.Err, c.Err);
    }
  }
  EXPECT_EQ(ScanWith({"-q"}, tree.Root()).Out, loud.Out);
  // No standard output to write to: the failure is told.
  ProgramRun full = RunProgramWritingTo(ScanExe, {"-q", tree.Root()}, "/dev/full");
  EXPECT_EQ(full.ExitCode, 3);
  EXPECT_EQ(full.Err.rfind("pomiruka-scan: could not write standard output: ", 0), 0u) << full.Err;
}
#endif

// --largest-first orders the groups by the space their copies take, not by
// their size: three copies of 100 bytes (200 to free) before two of 150, in
// every format and in the order the acts work.
TEST(ScanCli, LargestFirstOrdersGroupsByTheSpaceTheirCopiesTake) {
  TempTree tree;
  std::vector<Group> bySize, bySpace;
  struct Spec {
    const char* Name;
    uint64_t Size;
    int Copies;
  };
  const Spec specs[] = {{"d", 10, 4}, {"a", 100, 3}, {"b", 150, 2}, {"c", 500, 2}};
  for (const Spec& spec : specs) {
    Group group;
    for (int i = 0; i < spec.Copies; ++i) {
      std::string name = std::string(spec.Name) + std::to_string(i);
      tree.WriteSized(name, spec.Size, spec.Name[0]);
      group.push_back(name);
    }
    bySize.push_back(group);
  }
  bySpace = {bySize[3], bySize[1], bySize[2], bySize[0]};  // 500, 200, 150, 30 bytes to free
  const fs::path root = tree.Root();
  EXPECT_EQ(Scan({root}).Out, ExpectedList(root, bySize));
  ProgramRun text = Scan({"--largest-first", root});
  EXPECT_EQ(text.ExitCode, 0);
  EXPECT_EQ(text.Out, ExpectedList(root, bySpace));

  std::string nul;
  for (const std::vector<std::string>& group : PrintedGroups(root, bySpace)) {
    for (const std::string& path : group) nul += path + '\0';
    nul += '\0';
  }
  EXPECT_EQ(Scan({"--largest-first", "-0", root}).Out, nul);

  std::string json = Scan({"--largest-first", "--json", root}).Out;
  std::vector<std::string> sizes;
  std::regex size("\"size\":([0-9]+)");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), size); it != std::sregex_iterator(); ++it) {
    sizes.push_back((*it)[1].str());
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"500", "100", "150", "10"})) << json;
  EXPECT_NE(json.find(",\"max_size\":null,\"all\":false,\"largest_first\":true,\"cache\":false},"), std::string::npos)
      << json;
  EXPECT_NE(Scan({"--max-size=1K", "--json", root})
                .Out.find(",\"max_size\":1024,\"all\":false,\"largest_first\":false,\"cache\":false},"),
            std::string::npos);

  // The acts go the same way: each group's first file kept, the rest after it.
  ProgramRun act = Scan({"--largest-first", "--delete", "-n", root});
  EXPECT_EQ(act.ExitCode, 0);
  std::string expected;
  for (const std::vector<std::string>& group : PrintedGroups(root, bySpace)) {
    if (!expected.empty()) expected += std::string(Separator) + "\n";
    expected += "kept: " + group[0] + "\n";
    for (size_t i = 1; i < group.size(); ++i) expected += "would delete: " + group[i] + "\n";
  }
  EXPECT_EQ(act.Out, expected);
  // The summary counts the same groups in any order.
  EXPECT_EQ(Scan({"--largest-first", "--summary", root}).Err, Scan({"--summary", root}).Err);
}

// A ~ no shell expanded (after = or inside quotes) gets a hint; a folder that
// is missing for another reason, and a ~ a shell did expand, get none.
TEST(ScanCli, AFolderStartingWithATildeTheShellLeftGetsAHint) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  const std::string hint =
      "pomiruka-scan: the shell expands no ~ after = or inside quotes: write $HOME/... instead, or give the value "
      "after a space (--keep-in ~/...)\n";
  struct Case {
    std::vector<fs::path> Args;
    bool Hinted;
  };
  const std::vector<Case> cases = {
      {{"~/Pictures"}, true},
      {{"--delete", "--keep-in=~/Photos", tree.Root()}, true},
      {{"--delete", "--keep-in", "~/Photos", tree.Root()}, true},  // quoted
      {{"missing/~x"}, false},
      {{"--delete", "--keep-in=missing", tree.Root()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Args));
    ProgramRun run = Scan(c.Args, tree.Root());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.find(hint) != std::string::npos, c.Hinted) << run.Err;
    EXPECT_EQ(run.Err.rfind("pomiruka-scan: ", 0), 0u) << run.Err;
  }
}
