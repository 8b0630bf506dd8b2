// pomiruka-scan run by root over folders that other users may write: names
// that other users chose, as a terminal shows them (drawn by tmux, as a
// person would see them), and the answers typed about them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/terminal_names.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A terminal window of its own, drawn by a tmux server whose socket lies in
// the test's folder, running one command; what it shows is read back as text.
class TerminalWindow {
 public:
  // The socket's path is given from the folder: a socket's whole path may be
  // no longer than 107 bytes.
  TerminalWindow(const fs::path& folder, const std::vector<std::string>& command) : folder_(folder) {
    std::string line;
    for (const std::string& part : command) line += Quoted(part) + " ";
    line += "; echo EXIT=$?; sleep 600";
    ProgramRun run = Tmux({"new-session", "-d", "-x", "150", "-y", "50", "sh", "-c", line});
    started_ = run.ExitCode == 0;
    if (!started_) ADD_FAILURE() << "tmux: " << run.Err;
  }
  ~TerminalWindow() { Tmux({"kill-server"}); }
  TerminalWindow(const TerminalWindow&) = delete;
  TerminalWindow& operator=(const TerminalWindow&) = delete;

  bool Started() const { return started_; }
  std::string Shown() { return Tmux({"capture-pane", "-p", "-J"}).Out; }
  // Waits until the window shows text; false after 60 seconds.
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 600; ++i) {
      if (Shown().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  void Type(const std::string& line) {
    Tmux({"send-keys", "-l", line});
    Tmux({"send-keys", "Enter"});
  }

 private:
  ProgramRun Tmux(std::vector<fs::path> args) {
    args.insert(args.begin(), {"-S", "tmux.socket", "-f", "/dev/null"});
    return RunProgram("/usr/bin/tmux", args, folder_, {{"TERM", "xterm-256color"}});
  }
  fs::path folder_;
  bool started_ = false;
};

bool TmuxThere() { return fs::exists("/usr/bin/tmux"); }

// A name another user gave a copy: it takes the cursor up, back and erases
// the line, draws a row of its own, and asks the terminal for the cursor's
// place, whose answer a terminal types as if from the keyboard.
const std::string HostileName = "b\x1b[1A\r\x1b[2K    1  2027-01-04 20:00:00  kept.txt\n\x1b[2K\x1b[6n";

}  // namespace

TEST(SharedFolderCli, TheReviewShowsEveryNameEscapedAndTheAnswerKeepsTheFileShownUnderIt) {
  if (!TmuxThere()) {
    GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
  }
  TempTree tree;
  fs::path real = tree.Write("t/a.txt", "same");
  fs::path hostile = tree.Write("t/" + HostileName, "same");
  TerminalWindow window(tree.Root(), {ScanExe.string(), "--interactive", "--delete", tree.At("t").string()});
  ASSERT_TRUE(window.Started());
  ASSERT_TRUE(window.WaitFor("?]: ")) << window.Shown();
  std::string screen = window.Shown();
  // Each file on one row of its own, its name as the escaped form shows it.
  static const std::regex row(R"(^ [ *] +(\d+)  \S+ \S+  (.*?)(  [\(\[].*)?$)");
  std::vector<std::pair<std::string, std::string>> rows;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, row)) rows.emplace_back(match[1], match[2]);
  }
  ASSERT_EQ(rows.size(), 2u) << screen;
  std::string realNumber;
  for (const auto& [number, path] : rows) {
    if (path == real.string()) {
      realNumber = number;
    } else {
      EXPECT_EQ(path, NameForTerminal(hostile.string())) << screen;
    }
  }
  ASSERT_FALSE(realNumber.empty()) << screen;
  EXPECT_NE(screen.find("\\033[6n"), std::string::npos) << screen;
  window.Type(realNumber);
  ASSERT_TRUE(window.WaitFor("EXIT=")) << window.Shown();
  screen = window.Shown();
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("deleted: " + NameForTerminal(hostile.string())), std::string::npos) << screen;
  EXPECT_TRUE(fs::exists(real));
  EXPECT_FALSE(fs::exists(hostile));
}

// The list and the acts' lines, on a terminal, show the escaped form; to a
// pipe they are the name's very bytes, for the programs that read them.
TEST(SharedFolderCli, ListsAndActLinesShowEscapedNamesOnATerminalAndExactBytesToAPipe) {
  if (!TmuxThere()) {
    GTEST_SKIP() << "tmux is not installed (scripts/install-deps.sh installs it)";
  }
  const std::vector<std::vector<std::string>> cases = {{}, {"--delete", "-n"}, {"--link", "-n"}};
  for (const auto& options : cases) {
    SCOPED_TRACE(options.empty() ? "the list" : options[0]);
    TempTree tree;
    tree.Write("t/a.txt", "same");
    fs::path hostile = tree.Write("t/" + HostileName, "same");
    std::vector<std::string> command = {ScanExe.string()};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(tree.At("t").string());
    TerminalWindow window(tree.Root(), command);
    ASSERT_TRUE(window.Started());
    ASSERT_TRUE(window.WaitFor("EXIT=")) << window.Shown();
    std::string screen = window.Shown();
    EXPECT_NE(screen.find(NameForTerminal(hostile.string())), std::string::npos) << screen;
    EXPECT_EQ(screen.find("kept.txt\n"), std::string::npos) << screen;

    std::vector<fs::path> args(command.begin() + 1, command.end());
    ProgramRun piped = RunProgram(ScanExe, args);
    EXPECT_NE(piped.Out.find(hostile.string()), std::string::npos) << piped.Out;
    EXPECT_EQ(piped.Out.find("\\033"), std::string::npos) << piped.Out;
  }
}

#endif
