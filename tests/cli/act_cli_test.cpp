// pomiruka-scan --delete, --link and --dry-run run as a user runs them, on
// real temporary trees: what each prints, how it exits, and what is left on
// disk, above all that no group ever loses its last file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include <iostream>

#include "tests/support/loop_image.h"
#endif

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
const char Separator[] = "----------------------------------------";
const char DiffersWhy[] = " (its contents differ, or could not be read)";

ProgramRun ScanWith(std::vector<fs::path> options, const fs::path& folder) {
  options.push_back(folder);
  return RunProgram(ScanExe, options);
}

std::string Label(const std::vector<fs::path>& args) {
  std::string label;
  for (const fs::path& arg : args) label += arg.string() + " ";
  return label;
}

// The files of a tree by the path the program prints for each, so that its
// output can be read back into files.
struct LaidTree {
  TempTree Tree;
  std::map<std::string, std::string> Relative;  // printed path -> relative path

  fs::path Put(const std::string& relative, const std::string& content) {
    fs::path path = Tree.Write(relative, content);
    Alias(relative, path);
    return path;
  }
  // The program prints the platform's separators.
  void Alias(const std::string& relative, fs::path path) { Relative[PrintedPath(path.make_preferred())] = relative; }
  fs::path At(const std::string& relative) const { return Tree.At(relative); }
  // The relative path of a printed one; fails the test for a path never laid.
  std::string Of(const std::string& printed) const {
    auto found = Relative.find(printed);
    EXPECT_NE(found, Relative.end()) << printed;
    return found == Relative.end() ? std::string("?") : found->second;
  }
};

// The groups of the plain list, as printed paths, members in list order.
std::vector<std::vector<std::string>> ListedGroups(const fs::path& root, std::vector<fs::path> options = {}) {
  options.push_back("--all");
  ProgramRun run = ScanWith(options, root);
  std::vector<std::vector<std::string>> groups;
  if (run.ExitCode != 0) return groups;
  groups.emplace_back();
  size_t start = 0;
  for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = run.Out.substr(start, end - start);
    if (line == Separator) {
      groups.emplace_back();
    } else {
      groups.back().push_back(line);
    }
  }
  return groups;
}

// What an act prints: one line a file, the first of each group kept, the
// others in the words given (a why follows a left copy).
std::string ExpectedOutput(const std::vector<std::vector<std::string>>& groups,
                           const std::function<std::string(const std::string&)>& copyLine) {
  std::string text;
  for (const auto& group : groups) {
    if (!text.empty()) text += std::string(Separator) + "\n";
    text += "kept: " + group[0] + "\n";
    for (size_t i = 1; i < group.size(); ++i) text += copyLine(group[i]) + "\n";
  }
  return text;
}

std::string ThreeChunks() { return std::string(3 * 65536 + 100, 'c'); }
std::string ThreeChunksButTheSecond() {
  std::string content = ThreeChunks();
  content[65536 + 7] = 'X';
  return content;
}

enum Effect { Gone, Linked, Unchanged };

}  // namespace

TEST(ActCli, EachActKeepsTheFirstOfEachGroupAndLeavesTheLoneFile) {
  struct Case {
    std::vector<fs::path> options;
    const char* copyWords;
    Effect effect;
    const char* counts;
  };
  const Case cases[] = {
      {{"--delete"}, "deleted: ", Gone, "3 files deleted, 69K freed, 0 files left\n"},
      {{"--link"}, "linked: ", Linked, "3 files linked, 69K freed, 0 files left\n"},
      {{"--delete", "--dry-run"},
       "would delete: ",
       Unchanged,
       "3 files would be deleted, 69K would be "
       "freed, 0 files left\n"},
      {{"-n", "--link"},
       "would link: ",
       Unchanged,
       "3 files would be linked, 69K would be "
       "freed, 0 files left\n"},
  };
  std::string big(70000, 'b');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.options));
    LaidTree laid;
    std::map<std::string, std::string> contents = {
        {"one/a.txt", "hello\n"}, {"two/a.txt", "hello\n"}, {"b.txt", "hello\n"}, {"big1", big},
        {"sub/big2", big},        {"empty1", ""},           {"sub/empty2", ""},   {"lone.txt", "only one"}};
    for (const auto& [relative, content] : contents) laid.Put(relative, content);
    std::vector<std::vector<std::string>> groups = ListedGroups(laid.Tree.Root());
    ASSERT_EQ(groups.size(), 3u);

    ProgramRun run = ScanWith(c.options, laid.Tree.Root());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // Empty files are listed, and kept by rule: there is nothing to free.
    EXPECT_EQ(run.Out, ExpectedOutput(groups, [&](const std::string& path) {
                return contents[laid.Of(path)].empty() ? "kept: " + path + " (an empty file: nothing to free)"
                                                       : c.copyWords + path;
              }));
    EXPECT_EQ(run.Err, std::string("Completed.\n") + c.counts);

    for (const auto& group : groups) {
      std::string kept = laid.Of(group[0]);
      EXPECT_EQ(ReadWholeFile(laid.At(kept)), contents[kept]) << kept;
      for (size_t i = 1; i < group.size(); ++i) {
        std::string copy = laid.Of(group[i]);
        SCOPED_TRACE(copy);
        switch (contents[copy].empty() ? Unchanged : c.effect) {
          case Gone:
            EXPECT_FALSE(fs::exists(laid.At(copy)));
            break;
          case Linked:
            EXPECT_TRUE(fs::equivalent(laid.At(kept), laid.At(copy)));
            EXPECT_EQ(ReadWholeFile(laid.At(copy)), contents[copy]);
            break;
          case Unchanged:
            EXPECT_FALSE(fs::equivalent(laid.At(kept), laid.At(copy)));
            EXPECT_EQ(ReadWholeFile(laid.At(copy)), contents[copy]);
            break;
        }
      }
    }
    EXPECT_EQ(ReadWholeFile(laid.At("lone.txt")), "only one");
    // Nothing else came or went, no temporary link name either; and after a
    // real act only the empty files are left to find.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(laid.Tree.Root())) files += entry.is_regular_file();
    EXPECT_EQ(files, c.effect == Gone ? 5u : 8u);
    EXPECT_EQ(ListedGroups(laid.Tree.Root()).size(), c.effect == Unchanged ? 3u : 1u);
  }
}

TEST(ActCli, FilesASampledOrSizeOnlySearchGroupedButThatDifferAreLeftWithExitStatus4) {
  struct Case {
    const char* precision;
    std::string first, second;
  };
  const Case cases[] = {
      {"--precision=25", ThreeChunks(), ThreeChunksButTheSecond()},
      {"--precision=50", ThreeChunks(), ThreeChunksButTheSecond()},
      {"--precision=0", "abcd", "abce"},
  };
  struct Act {
    std::vector<fs::path> options;
    const char* leftWords;
  };
  const Act acts[] = {{{"--delete"}, "left: "}, {{"--link"}, "left: "}, {{"--delete", "-n"}, "would leave: "}};
  for (const Case& c : cases) {
    for (const Act& act : acts) {
      std::vector<fs::path> options = act.options;
      options.push_back(c.precision);
      SCOPED_TRACE(Label(options));
      LaidTree laid;
      laid.Put("first", c.first);
      laid.Put("second", c.second);
      // The search does find them a group: that is what the act must not trust.
      std::vector<std::vector<std::string>> groups = ListedGroups(laid.Tree.Root(), {c.precision});
      ASSERT_EQ(groups.size(), 1u);

      ProgramRun run = ScanWith(options, laid.Tree.Root());
      EXPECT_EQ(run.ExitCode, 4);
      EXPECT_EQ(run.Out,
                ExpectedOutput(groups, [&](const std::string& path) { return act.leftWords + path + DiffersWhy; }));
      EXPECT_NE(run.Err.find(" 1 file left\n"), std::string::npos) << run.Err;
      EXPECT_EQ(ReadWholeFile(laid.At("first")), c.first);
      EXPECT_EQ(ReadWholeFile(laid.At("second")), c.second);
      EXPECT_FALSE(fs::equivalent(laid.At("first"), laid.At("second")));
    }
  }
}

// By size alone two names of one file are one group: the act knows the copy
// for the kept file's other name, keeps it as no copy at all, and the summary
// counts the file once.
TEST(ActCli, TwoNamesOfOneFileNeverLoseBothAndAreToldAsOneFile) {
  struct Case {
    std::vector<fs::path> Options;
    std::string Counts;
  };
  const std::vector<Case> cases = {
      {{"--delete"}, "0 files deleted, 0 freed, 0 files left\n"},
      {{"--link"}, "0 files linked, 0 freed, 0 files left\n"},
      {{"--delete", "-n"}, "0 files would be deleted, 0 would be freed, 0 files left\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Label(c.Options));
    LaidTree laid;
    fs::path file = laid.Put("name", "one file");
    fs::create_hard_link(file, laid.At("other-name"));
    laid.Alias("other-name", laid.At("other-name"));
    std::vector<std::vector<std::string>> groups = ListedGroups(laid.Tree.Root(), {"--precision=0"});
    ASSERT_EQ(groups.size(), 1u);
    std::vector<fs::path> options = c.Options;
    options.push_back("--precision=0");
    options.push_back("--summary");
    ProgramRun run = ScanWith(options, laid.Tree.Root());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, ExpectedOutput(groups, [](const std::string& path) {
                return "kept: " + path + " (another name of the kept file)";
              }));
    EXPECT_EQ(run.Err, "Completed.\n1 group, 1 file, 0 to free by keeping one file of each group\n" + c.Counts);
    EXPECT_EQ(ReadWholeFile(laid.At("name")), "one file");
    EXPECT_TRUE(fs::equivalent(laid.At("name"), laid.At("other-name")));
  }
  // Two files, one of them under two names: the file is counted once.
  LaidTree laid;
  fs::path file = laid.Put("name", "one file");
  fs::create_hard_link(file, laid.At("other-name"));
  laid.Put("copy", "one file");
  ProgramRun listed = ScanWith({"--precision=0", "--summary"}, laid.Tree.Root());
  EXPECT_EQ(listed.Err, "Completed.\n1 group, 2 files, 8 to free by keeping one file of each group\n");
  ProgramRun full = ScanWith({"--summary"}, laid.Tree.Root());
  EXPECT_EQ(full.Err, "Completed.\n1 group, 2 files, 8 to free by keeping one file of each group\n");
}

// What the search passed over is said after the outcome line, as after a
// list, before the summary and the counts.
TEST(ActCli, WhatTheSearchPassedOverIsSaidAfterTheOutcome) {
  LaidTree laid;
  laid.Put("a", "same");
  laid.Put("b", "same");
  // Paths of any length are listed: a folder link, which the console does
  // not follow, is what it passes over.
  laid.Tree.MakeDir("elsewhere");
  laid.Tree.LinkFolder("link", "elsewhere");
  const std::string outcome =
      "Completed.\n"
      "pomiruka-scan: passed over 1 folder link not followed (-L follows them)\n";
  // The summary line as the list writes it.
  ProgramRun listed = ScanWith({"--summary"}, laid.Tree.Root());
  ASSERT_EQ(listed.Err.rfind(outcome, 0), 0u) << listed.Err;
  const std::string summary = listed.Err.substr(outcome.size());
  const std::string counts =
      "1 file would be deleted, 4 would be freed, 0 "
      "files "
      "left\n";
  ProgramRun plain = ScanWith({"--delete", "-n"}, laid.Tree.Root());
  EXPECT_EQ(plain.ExitCode, 0);
  EXPECT_EQ(plain.Err, outcome + counts);
  ProgramRun summed = ScanWith({"--delete", "-n", "--summary"}, laid.Tree.Root());
  EXPECT_EQ(summed.ExitCode, 0);
  EXPECT_EQ(summed.Err, outcome + summary + counts);
}

// A folder on a file system of its own: /dev/shm, a tmpfs, where the tree is
// on the disk. Empty where there is none.
fs::path OtherFileSystemFolder(const std::string& name) {
#ifdef _WIN32
  fs::path memory = "Z:\\dev\\shm";
  if (!fs::is_directory(memory)) return {};
#else
  fs::path memory = InMemoryFolder();
  if (memory.empty()) return {};
#endif
  fs::path folder = memory / (name + "-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  return folder;
}

// A folder link out of the searched folder, here onto another file system:
// what lies behind it is no file of the tree, never acted on and never kept
// while a file of the group lies inside; kept by rule, it is no copy left.
TEST(ActCli, AFileReachedThroughALinkOutOfTheSearchedFolderIsKeptByRule) {
  fs::path other = OtherFileSystemFolder("pomiruka-act-test");
  if (other.empty()) GTEST_SKIP() << "no second file system here";
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    LaidTree laid;
    laid.Put("kept", "same bytes");
    laid.Put("near", "same bytes");
    laid.Tree.LinkFolder("elsewhere", other.string());
    laid.Alias("elsewhere/far", laid.At("elsewhere/far"));
    laid.Put("elsewhere/far", "same bytes");
    std::vector<std::vector<std::string>> groups = ListedGroups(laid.Tree.Root(), {"-L"});
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].size(), 3u);
    auto outside = [&](const std::string& printed) { return laid.Of(printed) == "elsewhere/far"; };
    // The first listed that lies inside is kept, wherever the one outside stands.
    std::string kept = outside(groups[0][0]) ? groups[0][1] : groups[0][0];
    std::string expected;
    for (const std::string& path : groups[0]) {
      expected += path == kept    ? "kept: " + path + "\n"
                  : outside(path) ? "kept: " + path + " (outside the searched folders)\n"
                  : act[2] == 'd' ? "deleted: " + path + "\n"
                                  : "linked: " + path + "\n";
    }
    ProgramRun run = ScanWith({act, "-L"}, laid.Tree.Root());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, expected);
    EXPECT_EQ(ReadWholeFile(laid.At("elsewhere/far")), "same bytes");
    EXPECT_EQ(fs::hard_link_count(laid.At("elsewhere/far")), 1u);
    fs::remove(laid.At("elsewhere/far"));
  }
  std::error_code ignored;
  fs::remove_all(other, ignored);
}

namespace {

// A dry run's wording turned into the real run's.
std::string AsDone(std::string text) {
  const std::pair<std::string, std::string> words[] = {
      {"would delete", "deleted"},
      {"would link", "linked"},
      {"would leave", "left"},
  };
  for (const auto& [would, did] : words) {
    for (size_t at; (at = text.find(would)) != std::string::npos;) text.replace(at, would.size(), did);
  }
  return text;
}

}  // namespace

// On an unchanged tree the dry run prints what the real run then does, file
// by file, and ends with the same status: a copy too deep for the link's
// temporary name, one of other permissions and a symbolic link among them.
TEST(ActCli, ADryRunSaysWhatTheRealRunDoes) {
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    auto lay = [](LaidTree& laid) {
      laid.Put("a/kept", "same bytes");
      laid.Put("b/copy", "same bytes");
      laid.Put("c/differs", "some bytes");
      size_t room = MAX_PATH - 1 - ToWide(laid.Tree.Root()).size();
      std::string deep;
      while (deep.size() + 1 + 40 < room - 20) deep += std::string(40, 'd') + "/";
      deep += std::string(room - 20 - deep.size() - 1, 'e');
      laid.Put(deep + "/copy", "same bytes");
#ifndef _WIN32
      fs::path other = laid.Put("p/other-permissions", "same bytes");
      fs::permissions(other, fs::perms::owner_read | fs::perms::owner_write);
      laid.Put("real/target", "same bytes");
      fs::create_symlink(laid.At("real/target"), laid.At("s/link"));
      laid.Alias("s/link", laid.At("s/link"));
#endif
    };
    LaidTree laid;
    laid.Tree.MakeDir("s");
    lay(laid);
    // The dry run changes nothing, so the real run meets the same tree.
    ProgramRun dryRun = ScanWith({act, "--dry-run"}, laid.Tree.Root());
    ProgramRun realRun = ScanWith({act}, laid.Tree.Root());
    EXPECT_EQ(dryRun.ExitCode, realRun.ExitCode);
    // The link is listed, or left out for its target, as the walk meets them.
    EXPECT_EQ(realRun.ExitCode, realRun.Out.find("left: ") != std::string::npos ? 4 : 0);
    EXPECT_EQ(AsDone(dryRun.Out), realRun.Out);
    std::string dryCounts = dryRun.Err.substr(dryRun.Err.rfind('/') + 1);
    std::string realCounts = realRun.Err.substr(realRun.Err.rfind('/') + 1);
    for (const char* would : {" would be deleted,", " would be linked,", " would be freed,"}) {
      std::string said(would);
      size_t at = dryCounts.find(said);
      if (at != std::string::npos) dryCounts.replace(at, said.size(), said.substr(9));
    }
    EXPECT_EQ(dryCounts, realCounts);
#ifndef _WIN32
    EXPECT_TRUE(fs::is_symlink(laid.At("s/link")));
    if (std::string(act) == "--link") {
      EXPECT_EQ(fs::hard_link_count(laid.At("p/other-permissions")), 1u);
    }
#endif
  }
}

#ifdef _WIN32
// Windows neither deletes a read-only file, nor renames over it, nor writes
// its clusters: each act leaves it, said, in the dry run as in the run, and
// goes on with the rest.
TEST(ActCli, AReadOnlyCopyIsLeftByTheDryRunAndTheRunAlike) {
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    LaidTree laid;
    for (const char* name : {"a", "b", "c"}) laid.Put(name, "same");
    std::vector<std::vector<std::string>> groups = ListedGroups(laid.Tree.Root());
    ASSERT_EQ(groups.size(), 1u);
    const std::string stuck = groups[0][1];
    fs::permissions(laid.At(laid.Of(stuck)), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ProgramRun dryRun = ScanWith({act, "--dry-run"}, laid.Tree.Root());
    ProgramRun run = ScanWith({act}, laid.Tree.Root());
    EXPECT_EQ(dryRun.ExitCode, 4);
    EXPECT_EQ(run.ExitCode, 4);
    const std::string done = std::string(act) == "--delete" ? "deleted: " : "linked: ";
    EXPECT_EQ(run.Out, ExpectedOutput(groups, [&](const std::string& path) {
                return path == stuck ? "left: " + path + " (read-only)" : done + path;
              }));
    EXPECT_EQ(AsDone(dryRun.Out), run.Out);
    EXPECT_TRUE(fs::exists(laid.At(laid.Of(groups[0][0]))));
    EXPECT_TRUE(fs::exists(laid.At(laid.Of(stuck))));
    EXPECT_EQ(fs::exists(laid.At(laid.Of(groups[0][2]))), std::string(act) == "--link");
    fs::permissions(laid.At(laid.Of(stuck)), fs::perms::owner_write, fs::perm_options::add);
  }
}
#endif

// Bytes are freed only with a file's last name: a copy that keeps a name
// outside the searched folder frees nothing, in the dry run and the run alike
// (on Windows as nNumberOfLinks gives it).
TEST(ActCli, ACopyWithANameOutsideTheSearchFreesNothing) {
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    LaidTree laid;
    laid.Put("searched/k", std::string(3000, 's'));
    fs::path copy = laid.Put("searched/cc/b", std::string(3000, 's'));
    fs::create_directories(laid.At("elsewhere"));
    fs::create_hard_link(copy, laid.At("elsewhere/b"));
    ProgramRun dryRun = ScanWith({act, "--dry-run", "--keep=shortest"}, laid.At("searched"));
    ProgramRun run = ScanWith({act, "--keep=shortest"}, laid.At("searched"));
    EXPECT_EQ(dryRun.ExitCode, 0) << dryRun.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const std::string done = std::string(act) == "--delete" ? "deleted" : "linked";
    EXPECT_NE(dryRun.Err.find("1 file would be " + done + ", 0 would be freed, 0 files left"), std::string::npos)
        << dryRun.Err;
    EXPECT_NE(run.Err.find("1 file " + done + ", 0 freed, 0 files left"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadWholeFile(laid.At("elsewhere/b")), std::string(3000, 's'));
  }
}

// Which copy is kept, as the user says: over two folders, the one protected
// wins wherever it is given; by the files' times; by the paths' lengths.
TEST(ActCli, TheKeepRulesChooseTheKeptFileOverSeveralFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> options;  // "@x" stands for the tree's folder x
    std::vector<std::string> folders;
    std::set<std::string> kept;  // relative paths
  };
  const Case cases[] = {
      {"the first folder given", {}, {"@downloads", "@photos"}, {"downloads/a.jpg"}},
      {"the protected folder given second",
       {"--keep-in=@photos"},
       {"@downloads", "@photos"},
       {"photos/a.jpg", "photos/old/a.jpg"}},
      {"the newest", {"--keep=newest"}, {"@downloads", "@photos"}, {"photos/old/a.jpg"}},
      {"the oldest", {"--keep=oldest"}, {"@downloads", "@photos"}, {"photos/a.jpg"}},
      {"the shortest path", {"--keep=shortest"}, {"@photos", "@downloads"}, {"photos/a.jpg"}},
      {"the newest of the protected",
       {"--keep=newest", "--keep-in=@photos"},
       {"@photos", "@downloads"},
       {"photos/a.jpg", "photos/old/a.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LaidTree laid;
    const auto now = fs::file_time_type::clock::now();
    const std::pair<const char*, int> files[] = {{"downloads/a.jpg", 2}, {"photos/a.jpg", 5}, {"photos/old/a.jpg", 1}};
    for (const auto& [relative, hoursAgo] : files) {
      fs::last_write_time(laid.Put(relative, "one photo"), now - std::chrono::hours(hoursAgo));
    }
    auto expand = [&](const std::string& arg) {
      size_t at = arg.find('@');
      return at == std::string::npos ? fs::path(arg)
                                     : fs::path(arg.substr(0, at) + laid.At(arg.substr(at + 1)).string());
    };
    std::vector<fs::path> args = {"--delete", "--dry-run"};
    for (const std::string& option : c.options) args.push_back(expand(option));
    for (const std::string& folder : c.folders) args.push_back(expand(folder));
    ProgramRun run = RunProgram(ScanExe, args);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::set<std::string> kept;
    size_t deleted = 0;
    std::regex line("^(kept|would delete): (.*?)( \\(in a --keep-in folder\\))?$");
    size_t start = 0;
    for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::smatch match;
      std::string text = run.Out.substr(start, end - start);
      ASSERT_TRUE(std::regex_match(text, match, line)) << text;
      if (match[1].str().rfind("kept", 0) == 0) {
        kept.insert(laid.Of(match[2].str()));
      } else {
        deleted += 1;
      }
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(deleted, 3 - c.kept.size());
    for (const auto& [relative, hoursAgo] : files) EXPECT_EQ(ReadWholeFile(laid.At(relative)), "one photo");
  }
}

// A path as a JSON string holds it.
std::string JsonText(const std::string& path) {
  std::string text = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text + "\"";
}

// --json with an act: one document, each group's files with what became of
// them and why, in keys that are the same in every locale, and the counts.
TEST(ActCli, JsonTellsEachFilesOutcomeAndReasonAndTheCounts) {
  LaidTree laid;
  laid.Put("a1", "alpha");
  laid.Put("a2", "alpha");
  laid.Put("b1", "abcd");  // grouped by size alone, and then found to differ
  laid.Put("b2", "abce");
  laid.Put("e1", "");
  laid.Put("e2", "");
  const fs::path root = laid.Tree.Root();
  std::vector<std::vector<std::string>> groups = ListedGroups(root, {"--precision=0"});
  ASSERT_EQ(groups.size(), 3u);  // by size: empty, 4 and 5 bytes
  auto file = [](const std::string& path, const std::string& rest) {
    return "{\"path\":" + JsonText(path) + ",\"outcome\":" + rest + "}";
  };
  for (bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "real run");
    std::vector<fs::path> options = {"--json", "--delete", "--precision=0"};
    if (dryRun) options.push_back("-n");
    ProgramRun run = ScanWith(options, root);
    EXPECT_EQ(run.ExitCode, 4);  // a copy was left
    const std::string expected =
        "\"groups\":[\n{\"size\":0,\"files\":[" + file(groups[0][0], "\"kept\"") + "," +
        file(groups[0][1], "\"kept\",\"reason\":\"empty\"") + "]},\n{\"size\":4,\"files\":[" +
        file(groups[1][0], "\"kept\"") + "," + file(groups[1][1], "\"left\",\"reason\":\"differs\"") +
        "]},\n{\"size\":5,\"files\":[" + file(groups[2][0], "\"kept\"") + "," + file(groups[2][1], "\"deleted\"") +
        "]}\n],\"act\":\"delete\",\"dry_run\":" + (dryRun ? "true" : "false") +
        ",\"stopped\":false,\"counts\":{\"acted\":1,\"bytes_freed\":5,\"already_shared\":0,\"left\":1}}\n";
    EXPECT_EQ(run.Out.rfind("{\"folder\":", 0), 0u) << run.Out;
    ASSERT_GE(run.Out.size(), expected.size());
    EXPECT_EQ(run.Out.substr(run.Out.size() - expected.size()), expected) << run.Out;
    // The people's lines stay on standard error: the outcome and the counts.
    EXPECT_EQ(run.Err.rfind("Completed.\n", 0), 0u) << run.Err;
    EXPECT_EQ(fs::exists(laid.At(groups[2][1].substr(groups[2][1].rfind(fs::path::preferred_separator) + 1))), dryRun);
    laid.Put("a2", "alpha");
  }
#ifndef _WIN32
  // The document is the same whatever language the user reads.
  ProgramRun english = ScanWith({"--json", "--delete", "-n", "--precision=0"}, root);
  ProgramRun japanese =
      RunProgram(ScanExe, {"--json", "--delete", "-n", "--precision=0", root}, {}, {{"LANG", "ja_JP.UTF-8"}});
  EXPECT_EQ(japanese.Out, english.Out);
  EXPECT_NE(japanese.Err, english.Err);
#endif
  // No duplicates: the document still says the act and its counts, all 0.
  ProgramRun none = ScanWith({"--json", "--link", "--min-size=1K"}, root);
  EXPECT_EQ(none.ExitCode, 1);
  const std::string end =
      "\"groups\":[\n],\"act\":\"link\",\"dry_run\":false,\"stopped\":false,"
      "\"counts\":{\"acted\":0,\"bytes_freed\":0,\"already_shared\":0,\"left\":0}}\n";
  EXPECT_NE(none.Out.find(end), std::string::npos) << none.Out;
}

TEST(ActCli, UsageErrorsChangeNothing) {
  LaidTree laid;
  laid.Put("a", "same");
  laid.Put("b", "same");
  const std::vector<std::vector<fs::path>> cases = {
      {"--delete", "--link"},
      {"--link", "--delete", "-n"},
      {"--delete", "-0"},
      {"--link", "--null"},
      {"--delete", "--interactive", "--json"},
      {"-n"},
      {"--dry-run", "--all"},
      {"--delete", "--clone"},
      {"--clone", "-0", "-n"},
      {"--delete", "--keep=largest"},
      {"--delete", "--keep="},
      {"--keep=newest"},
      {"--keep-in=" + laid.At("a").parent_path().string()},
      {"--delete", "--keep-in=" + (laid.Tree.Root() / "no-such-folder").string()},
      {"--delete", "--keep-in=" + laid.At("a").string()},  // a file, no folder
      {"--delete", "--keep-in="},
  };
  for (const std::vector<fs::path>& options : cases) {
    SCOPED_TRACE(Label(options));
    ProgramRun run = ScanWith(options, laid.Tree.Root());
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err.rfind("pomiruka-scan: ", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("Usage: "), std::string::npos) << run.Err;
    EXPECT_EQ(ReadWholeFile(laid.At("a")), "same");
    EXPECT_EQ(ReadWholeFile(laid.At("b")), "same");
    EXPECT_FALSE(fs::equivalent(laid.At("a"), laid.At("b")));
  }
}

#ifndef _WIN32
namespace {

// A tree whose acts take a while: sized alone no file is read in the search,
// and every act then reads two whole files.
void LayLongActs(LaidTree& laid) {
  for (int i = 0; i < 16; ++i) {
    std::string relative = "f" + std::to_string(i);
    laid.Alias(relative, laid.Tree.WriteSized(relative, uint64_t{64} << 20, 0, true));
  }
}

// Each file of a LayLongActs tree is there as it was, or deleted or linked
// whole; and some were never reached.
void ExpectStoppedBetweenTwoFiles(const LaidTree& laid, const char* act) {
  fs::path kept;
  size_t untouched = 0;
  for (int i = 0; i < 16; ++i) {
    fs::path file = laid.At("f" + std::to_string(i));
    if (!fs::exists(file)) {
      EXPECT_STREQ(act, "--delete") << file;
      continue;
    }
    EXPECT_EQ(fs::file_size(file), uint64_t{64} << 20) << file;
    if (fs::hard_link_count(file) == 1) {
      untouched += 1;
    } else {
      EXPECT_STREQ(act, "--link") << file;
      if (kept.empty()) kept = file;
      EXPECT_TRUE(fs::equivalent(kept, file)) << file;
    }
  }
  EXPECT_GT(untouched, 1u);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(laid.Tree.Root())) files += entry.is_regular_file();
  EXPECT_LE(files, 16u);  // no temporary link name left behind
}

}  // namespace

// Output that cannot be written leaves the user blind to what is done: the
// acts stop between two files, and the program ends as a list would.
TEST(ActCli, OutputThatCannotBeWrittenStopsTheActsWithExitStatus3) {
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    LaidTree laid;
    LayLongActs(laid);
    ProgramRun run = RunProgramWritingTo(ScanExe, {act, "--precision=0", laid.Tree.Root()}, "/dev/full");
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_EQ(run.Err,
              "pomiruka-scan: could not write standard output: No space left on "
              "device\n");
    ExpectStoppedBetweenTwoFiles(laid, act);
  }
}

TEST(ActCli, AClosedPipeStopsTheActsQuietlyWithExitStatus141) {
  for (const char* act : {"--delete", "--link"}) {
    SCOPED_TRACE(act);
    LaidTree laid;
    LayLongActs(laid);
    ProgramRun run = RunProgramIntoClosedPipe(ScanExe, {act, "--precision=0", laid.Tree.Root()}, 10);
    EXPECT_EQ(run.ExitCode, 141);
    EXPECT_EQ(run.Out.size(), 10u);
    EXPECT_EQ(run.Err, "");
    ExpectStoppedBetweenTwoFiles(laid, act);
  }
}

TEST(ActCli, CtrlCWhileActingStopsBetweenTwoFilesWithExitStatus130) {
  LaidTree laid;
  // Sized alone no file is read in the search; every act then reads two
  // whole files, long enough to be interrupted.
  for (int i = 0; i < 16; ++i) {
    std::string relative = "f" + std::to_string(i);
    laid.Alias(relative, laid.Tree.WriteSized(relative, uint64_t{256} << 20, 0, true));
  }
  ProgramRun run =
      RunAndInterrupt(ScanExe, {"--delete", "--precision=0", laid.Tree.Root()}, "acting: ", std::chrono::seconds(120));
  EXPECT_EQ(run.ExitCode, 130);
  EXPECT_TRUE(std::regex_search(run.Err,
                                std::regex("\racting: [0-9]+ of 16 files \\([0-9]+ %\\), [0-9]+\\.[0-9] MiB compared")))
      << run.Err;
  EXPECT_TRUE(std::regex_search(run.Err, std::regex("\r +\rAborted.\n[0-9]+ files? deleted, .* files left\n$")))
      << run.Err;
  // Every file told deleted is gone; every other one is still there, and some
  // were never reached.
  size_t deleted = 0, kept = 0;
  std::regex line("^(deleted|kept): (.*)$");
  size_t start = 0;
  std::map<std::string, bool> gone;
  for (size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch match;
    std::string text = run.Out.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(text, match, line)) << text;
    bool deletedLine = match[1].str().rfind("deleted", 0) == 0;
    gone[match[2].str()] = deletedLine;
    (deletedLine ? deleted : kept) += 1;
  }
  EXPECT_EQ(kept, 1u);
  EXPECT_LT(deleted, 15u);
  for (const auto& [printed, relative] : laid.Relative) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(fs::exists(laid.At(relative)), !gone[printed]);
  }
}

// --clone on file systems that share blocks and on one that cannot: every
// file stays, the copies' data in the kept file's blocks where it can be.
TEST(ActCli, CloneSharesWhereItCanAndLeavesTheRestWithExitStatus4) {
  struct Case {
    const char* kind;
    const char* options;
    int exitCode;
    const char* copyWords;
  };
  const Case cases[] = {
      {"btrfs", "", 0, "cloned: "},
      {"ext4", "", 4, "left: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LoopMountedImage image(c.kind, c.options);
    if (!image.Mounted()) {
      std::cout << "[  SKIPPED ] " << c.kind << ": " << image.WhyNot() << "\n";
      continue;
    }
    const std::string bytes(200000, 'p');
    for (const char* name : {"a", "b"}) std::ofstream(image.Root() / name, std::ios::binary) << bytes;
    ProgramRun run = RunProgram(ScanExe, {"--clone", image.Root()});
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
    EXPECT_NE(run.Out.find(c.copyWords), std::string::npos) << run.Out;
    for (const char* name : {"a", "b"}) {
      EXPECT_EQ(ReadWholeFile(image.Root() / name), bytes);
      EXPECT_EQ(fs::hard_link_count(image.Root() / name), 1u);
    }
    if (c.exitCode == 0) {
      ProgramRun again = RunProgram(ScanExe, {"--clone", image.Root()});
      EXPECT_EQ(again.ExitCode, 0);
      EXPECT_NE(again.Out.find("already shared: "), std::string::npos) << again.Out;
      EXPECT_NE(again.Err.find("0 files cloned, 0 shared, 1 already shared, 0 files left"), std::string::npos)
          << again.Err;
    } else {
      EXPECT_NE(run.Out.find("(this file system cannot share blocks)"), std::string::npos) << run.Out;
    }
  }
}
#endif
