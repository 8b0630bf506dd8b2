// pomiruka-scan --interactive at a real terminal (a pseudo-terminal in its
// usual line mode, as a terminal window gives): each answer's effect on real
// files, the answers asked again, the ways to stop, and the refusal without
// a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
const char Prompt[] = "?]: ";

// One group as the terminal showed it: its files by number, and the number
// of the one the rule keeps.
struct ShownGroup {
  std::map<int, std::string> Files;
  int RuleKept = 0;
};

std::vector<ShownGroup> ShownGroups(const std::string& screen) {
  static const std::regex header(R"(group (\d+) of (\d+):)");
  static const std::regex file(R"(^ ([ *]) +(\d+)  \S+ \S+  (\S+))");
  std::vector<ShownGroup> groups;
  size_t start = 0;
  for (size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = screen.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (std::regex_search(line, match, header)) {
      groups.emplace_back();
    } else if (!groups.empty() && std::regex_search(line, match, file)) {
      int number = std::stoi(match[2]);
      groups.back().Files[number] = match[3];
      if (match[1] == "*") groups.back().RuleKept = number;
    }
  }
  return groups;
}

// The files of the group the terminal shows last.
ShownGroup LastGroup(const std::string& screen) {
  std::vector<ShownGroup> groups = ShownGroups(screen);
  return groups.empty() ? ShownGroup() : groups.back();
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Groups of three files each, of sizes 10, 20, 30 ... so they come in that order.
void LayGroups(TempTree& tree, int groups) {
  for (int g = 1; g <= groups; ++g) {
    std::string content(static_cast<size_t>(10 * g), static_cast<char>('a' + g));
    for (int f = 1; f <= 3; ++f) tree.Write("search/" + Numbered("g", g) + "/" + Numbered("f", f), content);
  }
}

// Which numbers of a shown group are still there.
std::string StillThere(const ShownGroup& group) {
  std::string numbers;
  for (const auto& [number, path] : group.Files) {
    if (fs::symlink_status(path).type() != fs::file_type::not_found) numbers += std::to_string(number);
  }
  return numbers;
}

TerminalStep Answer(const std::string& typed) { return {Prompt, typed + "\r", nullptr}; }

}  // namespace

TEST(InteractiveCli, EachAnswerKeepsTheFilesItNamesAndActsRightAway) {
  TempTree tree;
  LayGroups(tree, 9);
  // Group 7's third member is a link to a file outside the search: no copy to keep.
  fs::remove(tree.At("search/g7/f3"));
  tree.Write("elsewhere/t7", std::string(70, 'a' + 7));
  fs::create_symlink(tree.At("elsewhere/t7"), tree.At("search/g7/f3"));
  auto linkNumber = [](const std::string& shown) {
    for (const auto& [number, path] : LastGroup(shown).Files) {
      if (fs::is_symlink(path)) return std::to_string(number) + "\r";
    }
    return std::string("?\r");
  };
  auto notTheLink = [](const std::string& shown) {
    for (const auto& [number, path] : LastGroup(shown).Files) {
      if (!fs::is_symlink(path)) return std::to_string(number) + "\r";
    }
    return std::string("?\r");
  };
  // What each group is answered, and the numbers of its files left there after.
  struct Case {
    std::vector<TerminalStep> steps;
    std::string kept;  // "*": the rule's kept file alone
  };
  const std::vector<Case> cases = {
      {{Answer("2")}, "2"},
      {{Answer("1,3")}, "13"},
      {{Answer("2-3")}, "23"},
      {{Answer("")}, "*"},
      {{Answer("a")}, "123"},
      {{Answer("s")}, "123"},
      // Asked again after each: no such answer, no file 0, keeping only the link, help.
      {{Answer("zz"), Answer("0"), {Prompt, "", linkNumber}, Answer("?"), {Prompt, "", notTheLink}}, "link+1"},
      {{Answer("q")}, "123"},
      {{}, "123"},  // never reached
  };
  std::vector<TerminalStep> steps;
  for (const Case& c : cases) steps.insert(steps.end(), c.steps.begin(), c.steps.end());

  ProgramRun run = RunAtTerminal(ScanExe, {"--interactive", "--delete", tree.At("search")}, steps);
  std::vector<ShownGroup> shown = ShownGroups(run.Err);
  ASSERT_EQ(shown.size(), 8u) << run.Err;  // group 9 never shown
  for (size_t g = 0; g < shown.size(); ++g) {
    SCOPED_TRACE("group " + std::to_string(g + 1));
    ASSERT_EQ(shown[g].Files.size(), 3u) << run.Err;
    std::string expected = cases[g].kept;
    if (expected == "*") expected = std::to_string(shown[g].RuleKept);
    if (expected == "link+1") {
      // The link stays by rule; of the two files, the one answered.
      std::string answered = notTheLink(run.Err.substr(0, run.Err.find("group 8 of 9")));
      answered.pop_back();
      expected.clear();
      for (const auto& [number, path] : shown[g].Files) {
        if (fs::is_symlink(path) || std::to_string(number) == answered) expected += std::to_string(number);
      }
    }
    EXPECT_EQ(StillThere(shown[g]), expected);
    // Each file's line as without --interactive; none for a group skipped or not reached.
    for (const auto& [number, path] : shown[g].Files) {
      bool told = run.Out.find(path + "\n") != std::string::npos || run.Out.find(path + " (") != std::string::npos;
      EXPECT_EQ(told, g < 7 && g != 5) << path;
    }
  }
  for (int f = 1; f <= 3; ++f) EXPECT_TRUE(fs::exists(tree.At("search/g9/" + Numbered("f", f))));
  EXPECT_EQ(Occurrences(run.Err, Prompt), 12u) << run.Err;
  EXPECT_EQ(Occurrences(run.Err, "no such answer"), 2u) << run.Err;
  EXPECT_EQ(Occurrences(run.Err, "there is no deleting them all"), 1u) << run.Err;
  EXPECT_NE(run.Err.find("groups: 6 done, 1 skipped, 2 not reached"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("7 files deleted"), std::string::npos) << run.Err;
  EXPECT_EQ(run.ExitCode, 0);  // the link is kept by rule: no copy was left
}

TEST(InteractiveCli, QuitEndOfInputAndCtrlCAtThePromptStopWithWhatWasDoneKept) {
  struct Case {
    const char* name;
    const char* first;  // typed at the first group's question
    const char* then;   // at the second's
  };
  const Case cases[] = {
      {"q", "1\r", "q\r"},
      {"Ctrl-D, a line half typed", "1\r", "2\x04\x04"},
      {"Ctrl-C", "1\r", "\x03"},
      // The second Enter was typed before the second question: it answers nothing.
      {"Enter twice, then q", "1\r\r", "q\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    LayGroups(tree, 2);
    ProgramRun run = RunAtTerminal(ScanExe, {"--interactive", "--link", tree.At("search")},
                                   {{Prompt, c.first, nullptr}, {Prompt, c.then, nullptr}});
    std::vector<ShownGroup> shown = ShownGroups(run.Err);
    ASSERT_EQ(shown.size(), 2u) << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Err.find("groups: 1 done, 0 skipped, 1 not reached"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("2 files linked"), std::string::npos) << run.Err;
    // The second group untouched: three files of their own.
    fs::path first = shown[1].Files[1];
    EXPECT_EQ(fs::hard_link_count(first), 1u);
    EXPECT_EQ(StillThere(shown[1]), "123");
    EXPECT_EQ(fs::hard_link_count(shown[0].Files[1]), 3u);
  }
}

TEST(InteractiveCli, AFileChangedWhileTheQuestionWaitsIsLeftAndADryRunOnlySays) {
  struct Case {
    const char* name;
    bool dryRun;
    bool change;
    const char* copyLine;  // what is said of each copy
    int exitCode;
  };
  const Case cases[] = {
      {"changed", false, true, "its contents differ", 4},
      {"dry run", true, false, "would delete: ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    fs::path a = tree.Write("search/a", "same contents");
    fs::path b = tree.Write("search/b", "same contents");
    auto enter = [&](const std::string& shown) {
      // The copy gets other bytes of the same size after it was listed.
      ShownGroup group = LastGroup(shown);
      for (const auto& [number, path] : group.Files) {
        if (c.change && number != group.RuleKept)
          tree.Write(fs::path(path).lexically_relative(tree.Root()).string(), "SAME CONTENTS");
      }
      return std::string("\r");
    };
    std::vector<fs::path> args = {"--interactive", "--delete", tree.At("search")};
    if (c.dryRun) args.insert(args.begin(), "--dry-run");
    ProgramRun run = RunAtTerminal(ScanExe, args, {{Prompt, "", enter}});
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_EQ(Occurrences(run.Out, c.copyLine), 1u) << run.Out;
    EXPECT_EQ(Occurrences(run.Out, "kept: "), 1u) << run.Out;
  }
}

TEST(InteractiveCli, AFileInAKeepInFolderIsKeptByRuleAndTheOthersAreChosenFrom) {
  // Which file outside the kept folder is answered: the first one shown, or none of them (the kept folder's own
  // number, taken, changing nothing).
  const std::pair<const char*, bool> cases[] = {{"the first other file", true}, {"the kept folder's file", false}};
  for (const auto& [name, keepOther] : cases) {
    SCOPED_TRACE(name);
    TempTree tree;
    fs::path kept = tree.Write("search/keep/a", "same bytes");
    tree.Write("search/x/b", "same bytes");
    tree.Write("search/x/c", "same bytes");
    std::string other;
    auto answer = [&, keepOther = keepOther](const std::string& shown) {
      for (const auto& [number, path] : LastGroup(shown).Files) {
        bool inKeep = fs::path(path) == kept;
        if (!inKeep && other.empty()) other = path;
        if (inKeep != keepOther) return std::to_string(number) + "\r";
      }
      return std::string("?\r");
    };
    ProgramRun run = RunAtTerminal(
        ScanExe, {"--interactive", "--delete", "--keep-in=" + tree.At("search/keep").string(), tree.At("search")},
        {{Prompt, "", answer}});
    ShownGroup shown = LastGroup(run.Err);
    ASSERT_EQ(shown.Files.size(), 3u) << run.Err;
    EXPECT_EQ(shown.RuleKept, 0) << run.Err;  // no * on a file kept by rule
    EXPECT_EQ(Occurrences(run.Err, "[kept by rule: in a --keep-in folder]"), 1u) << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(fs::exists(kept));
    for (const auto& [number, path] : shown.Files) {
      if (fs::path(path) == kept) continue;
      EXPECT_EQ(fs::exists(path), keepOther && path == other) << path;
    }
  }
}

TEST(InteractiveCli, GroupsAreAskedInListOrderOrLargestFirst) {
  const std::pair<std::vector<fs::path>, const char*> cases[] = {
      {{}, "group 1 of 3: 3 files of 10,"},
      {{"--largest-first"}, "group 1 of 3: 3 files of 30,"},
  };
  for (const auto& [options, first] : cases) {
    SCOPED_TRACE(first);
    TempTree tree;
    LayGroups(tree, 3);
    std::vector<fs::path> args = {"--interactive", "--delete"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(tree.At("search"));
    ProgramRun run = RunAtTerminal(ScanExe, args, {Answer("q")});
    EXPECT_NE(run.Err.find(first), std::string::npos) << run.Err;
    EXPECT_EQ(ShownGroups(run.Err).size(), 1u) << run.Err;
  }
}

TEST(InteractiveCli, WithoutATerminalOrAnActItIsAUsageError) {
  TempTree tree;
  LayGroups(tree, 1);
  struct Case {
    const char* name;
    std::vector<fs::path> args;
    TerminalStreams streams;
    const char* why;
  };
  const Case cases[] = {
      {"no act", {"--interactive"}, {true, true}, "--interactive goes with --delete"},
      {"input not a terminal", {"--interactive", "--delete"}, {false, true}, "needs a terminal"},
      {"error not a terminal", {"--interactive", "--delete"}, {true, false}, "needs a terminal"},
      {"neither", {"--delete", "--interactive"}, {false, false}, "needs a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> args = c.args;
    args.push_back(tree.At("search"));
    ProgramRun run = RunAtTerminal(ScanExe, args, {}, c.streams);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find(c.why), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
    for (int f = 1; f <= 3; ++f) EXPECT_TRUE(fs::exists(tree.At("search/g1/" + Numbered("f", f))));
  }
}

#endif
