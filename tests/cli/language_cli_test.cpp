// pomiruka-scan in the user's language: each locale a user may have, the
// program's every kind of line in the language it asks for and never in both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

bool HasNonAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Every line of a Japanese text holds Japanese; an English one holds no byte
// outside ASCII (the tree's paths are ASCII).
void ExpectLanguage(const std::string& text, bool japanese, const char* what) {
  SCOPED_TRACE(what);
  if (!japanese) {
    EXPECT_FALSE(HasNonAscii(text)) << text;
    return;
  }
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line.find_first_not_of('-') == std::string::npos) continue;
    EXPECT_TRUE(HasNonAscii(line)) << line;
  }
}

}  // namespace

#ifndef _WIN32
TEST(LanguageCli, EachLocaleGetsEveryLineInItsOneLanguage) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  tree.Write("c", "other");
  struct Case {
    const char* label;
    ProgramEnvironment environment;
    bool japanese;
  };
  const Case cases[] = {
      {"C", {{"LANG", "C"}}, false},
      {"C.UTF-8", {{"LANG", "C.UTF-8"}}, false},
      {"en_US.UTF-8", {{"LANG", "en_US.UTF-8"}}, false},
      {"ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}}, true},
      {"ja_JP.utf8 in LC_MESSAGES", {{"LANG", "C"}, {"LC_MESSAGES", "ja_JP.utf8"}}, true},
      {"LANGUAGE=ja, LANG=C.UTF-8", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "ja"}}, true},
      {"LANGUAGE=fr:ja, LANG=en_US.UTF-8", {{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "fr:ja"}}, true},
      {"LANGUAGE=en:ja, LANG=ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en:ja"}}, false},
      // gettext reads no LANGUAGE under the C locale.
      {"LANGUAGE=ja, LANG=C", {{"LANG", "C"}, {"LANGUAGE", "ja"}}, false},
      // LC_ALL wins over LANG.
      {"LC_ALL=C.UTF-8, LANG=ja_JP.UTF-8", {{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, false},
      // Not UTF-8: Japanese would come out as garbage.
      {"ja_JP.eucJP", {{"LANG", "ja_JP.eucJP"}}, false},
      {"LANGUAGE=ja, LANG=ja_JP.SJIS", {{"LANG", "ja_JP.SJIS"}, {"LANGUAGE", "ja"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramRun listing = RunProgram(ScanExe, {"--summary", tree.Root()}, {}, c.environment);
    EXPECT_EQ(listing.ExitCode, 0);
    EXPECT_EQ(listing.Err.rfind(c.japanese ? "完了しました。\n" : "Completed.\n", 0), 0u) << listing.Err;
    ExpectLanguage(listing.Err, c.japanese, "outcome and summary");
    // The list itself is paths alone, in every locale.
    EXPECT_FALSE(HasNonAscii(listing.Out)) << listing.Out;

    ProgramRun usage = RunProgram(ScanExe, {"--precision=7", tree.Root()}, {}, c.environment);
    EXPECT_EQ(usage.ExitCode, 2);
    ExpectLanguage(usage.Err, c.japanese, "usage error");

    for (const char* folder : {"missing", "a"}) {
      ProgramRun refused = RunProgram(ScanExe, {tree.At(folder)}, {}, c.environment);
      EXPECT_EQ(refused.ExitCode, 2);
      ExpectLanguage(refused.Err, c.japanese, "folder error");
    }

    ProgramRun help = RunProgram(ScanExe, {"--help"}, {}, c.environment);
    EXPECT_EQ(help.Out.rfind(c.japanese ? "使い方: " : "Usage:  ", 0), 0u) << help.Out.substr(0, 80);
    if (!c.japanese) ExpectLanguage(help.Out, false, "help");

    ProgramRun act = RunProgram(ScanExe, {"--delete", "--dry-run", tree.Root()}, {}, c.environment);
    EXPECT_EQ(act.ExitCode, 0);
    ExpectLanguage(act.Out, c.japanese, "act lines");
    ExpectLanguage(act.Err, c.japanese, "act counts");

    // Machine-readable output does not change with the locale.
    EXPECT_EQ(RunProgram(ScanExe, {"--json", tree.Root()}, {}, c.environment).Out,
              RunProgram(ScanExe, {"--json", tree.Root()}).Out);
  }
}
#endif

#ifndef _WIN32
// A dry run's lines read as plans in both languages; the real run's as done.
TEST(LanguageCli, DryRunLinesReadAsPlans) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  const std::string a = PrintedPath(tree.At("a")), b = PrintedPath(tree.At("b"));
  struct Case {
    const char* Act;
    const char* Language;
    std::string Out;
  };
  const Case cases[] = {
      {"--delete", "ja_JP.UTF-8", "残します: " + a + "\n削除する予定: " + b + "\n"},
      {"--link", "ja_JP.UTF-8", "残します: " + a + "\nリンクにする予定: " + b + "\n"},
      {"--delete", "C.UTF-8", "kept: " + a + "\nwould delete: " + b + "\n"},
      {"--link", "C.UTF-8", "kept: " + a + "\nwould link: " + b + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Act) + " " + c.Language);
    ProgramRun run = RunProgram(ScanExe, {c.Act, "-n", tree.Root()}, {}, {{"LANG", c.Language}});
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, c.Out);
  }
}
#endif

#ifdef _WIN32
// Wine gives the program the interface language of the test's own locale: the
// tests' English one, or Japanese where the test is registered to run under
// a Japanese locale (POMIRUKA_TEST_JAPANESE_UI set).
TEST(LanguageCli, TheWindowsInterfaceLanguageChoosesTheMessages) {
  TempTree tree;
  tree.Write("a", "same");
  tree.Write("b", "same");
  bool japanese = std::getenv("POMIRUKA_TEST_JAPANESE_UI") != nullptr;
  ProgramRun listing = RunProgram(ScanExe, {tree.Root()});
  EXPECT_EQ(listing.ExitCode, 0);
  EXPECT_EQ(listing.Err, japanese ? "完了しました。\n" : "Completed.\n");
  ProgramRun usage = RunProgram(ScanExe, {"--bogus", tree.Root()});
  EXPECT_EQ(usage.ExitCode, 2);
  ExpectLanguage(usage.Err, japanese, "usage error");
}
#endif
