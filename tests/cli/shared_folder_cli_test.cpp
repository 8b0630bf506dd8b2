// pomiruka-scan run by root over folders that other users may write: names
// that other users chose, as a terminal shows them (drawn by tmux, as a
// person would see them), and the answers typed about them; an output file
// whose name another user prepared; an output nobody reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/terminal_names.h"
#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/other_user.h"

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

// Root's secret, in a folder only root may enter, and a sticky folder all
// may write, where user B has put two equal files.
struct SharedTree {
  TempTree Tree;
  ThrowawayUser B;
  fs::path Secret, Shared;

  SharedTree() {
    fs::permissions(Tree.Root(), fs::perms(0755));
    Secret = Tree.Write("secret/secret.conf", "root-only secret");
    fs::permissions(Tree.At("secret"), fs::perms(0700));
    fs::permissions(Secret, fs::perms(0600));
    Shared = Tree.MakeDir("shared");
    fs::permissions(Shared, fs::perms(01777));
  }
  bool Ready() const { return B.Made() && UserMayReach(B.Uid(), Shared); }
  // Writes a new file of user's own in the shared folder.
  bool WriteAs(const ThrowawayUser& user, const std::string& name, const std::string& content,
               mode_t mode = 0644) const {
    fs::path path = Shared / name;
    return user.Run([&] {
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
      bool written = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
      if (fd >= 0) close(fd);
      return written;
    });
  }
  bool WriteAsB(const std::string& name, const std::string& content) const { return WriteAs(B, name, content); }
  // Gives B's file in the shared folder a last-write time, as touch -d reads it.
  bool TouchAsB(const std::string& name, const std::string& when) const {
    fs::path path = Shared / name;
    return B.Run([&] {
      return execl("/usr/bin/touch", "touch", "-d", when.c_str(), path.c_str(), static_cast<char*>(nullptr)) == 0;
    });
  }
};

#define SKIP_UNLESS_READY(tree)                                                                          \
  if (!(tree).Ready()) {                                                                                 \
    GTEST_SKIP() << "needs root, useradd and a temporary folder another user may reach, to make user B"; \
  }

}  // namespace

// What B may have put under the name root gives --output: each is refused
// before anything is searched, nothing is written through it, and it stays
// as it was; a free name and root's own earlier list are written.
TEST(SharedFolderCli, AnOutputFileAnotherUserPreparedIsRefusedBeforeTheSearch) {
  struct Case {
    const char* what;
    std::function<bool(SharedTree&)> plant;  // B's part, or root's where B is refused it
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      {"a link to root's secret",
       [](SharedTree& t) {
         return t.B.Run([&] { return symlink(t.Secret.c_str(), (t.Shared / "dups.txt").c_str()) == 0; });
       },
       2, "it is a symbolic link, which is never written through"},
      {"a dangling link into root's folder",
       [](SharedTree& t) {
         fs::path target = t.Secret.parent_path() / "new-file";
         return t.B.Run([&] { return symlink(target.c_str(), (t.Shared / "dups.txt").c_str()) == 0; });
       },
       2, "it is a symbolic link, which is never written through"},
      {"a FIFO nobody reads",
       [](SharedTree& t) { return t.B.Run([&] { return mkfifo((t.Shared / "dups.txt").c_str(), 0666) == 0; }); }, 2,
       "not a regular file"},
      {"a folder",
       [](SharedTree& t) { return t.B.Run([&] { return mkdir((t.Shared / "dups.txt").c_str(), 0777) == 0; }); }, 2,
       "not a regular file"},
      {"a file of B's own, for B to read the list", [](SharedTree& t) { return t.WriteAsB("dups.txt", "B's"); }, 2,
       "it belongs to another user"},
      // protected_hardlinks keeps B from this; root stands in for a system without it.
      {"a second name of root's secret",
       [](SharedTree& t) { return link(t.Secret.c_str(), (t.Shared / "dups.txt").c_str()) == 0; }, 2,
       "it has other names (hard links)"},
      {"nothing", [](SharedTree&) { return true; }, 0, ""},
      {"root's own earlier list", [](SharedTree& t) { return t.Tree.Write("shared/dups.txt", "an old list\n") != ""; },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SharedTree t;
    SKIP_UNLESS_READY(t);
    ASSERT_TRUE(t.WriteAsB("a.bin", "same") && t.WriteAsB("b.bin", "same"));
    ASSERT_TRUE(t.WriteAsB("empty1", "") && t.WriteAsB("empty2", ""));
    ASSERT_TRUE(c.plant(t));
    fs::path output = t.Shared / "dups.txt";
    struct stat before = {};
    lstat(output.c_str(), &before);
    ProgramRun run = RunProgram(ScanExe, {"--output=dups.txt", "."}, t.Shared);
    EXPECT_EQ(run.ExitCode, c.exitCode) << run.Err;
    EXPECT_EQ(ReadWholeFile(t.Secret), "root-only secret");
    EXPECT_FALSE(fs::exists(t.Secret.parent_path() / "new-file"));
    struct stat after = {};
    ASSERT_EQ(lstat(output.c_str(), &after), 0);
    if (c.exitCode != 0) {
      EXPECT_NE(run.Err.find("could not make the output file: dups.txt: " + c.said), std::string::npos) << run.Err;
      EXPECT_EQ(run.Err.find("Completed"), std::string::npos) << run.Err;  // nothing was searched
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      if (S_ISREG(after.st_mode)) {
        EXPECT_EQ(after.st_size, before.st_size);
      }
      continue;
    }
    // Root's own file, holding the list; never listed itself, though it was
    // there, empty, beside the empty files while the search ran.
    EXPECT_TRUE(S_ISREG(after.st_mode));
    EXPECT_EQ(after.st_uid, 0u);
    if (before.st_ino != 0) {
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    std::string list = ReadWholeFile(output);
    for (const char* line : {"./empty1\n", "./empty2\n", "./a.bin\n", "./b.bin\n"}) {
      EXPECT_NE(list.find(line), std::string::npos) << list;
    }
    EXPECT_EQ(list.find("dups.txt"), std::string::npos) << list;
    EXPECT_EQ(list.find("an old list"), std::string::npos) << list;
  }
}

// LeakSanitizer cannot run under a tracer; the traced run's leaks are the
// untraced runs' to find.
constexpr const char* LeakCheckOff = "ASAN_OPTIONS=detect_leaks=0";

// B waits for root's run to open the shared folder and then puts a link
// under the output's name, which was free when root's run looked; root's
// giving the file its name is slowed down (strace) as a slow disk would.
// The name is never written through: the run fails, nothing else changes.
TEST(SharedFolderCli, AnOutputNameTakenByALinkWhileTheSearchRunsIsNeverWrittenThrough) {
  SharedTree t;
  SKIP_UNLESS_READY(t);
  if (!fs::exists("/usr/bin/strace") || !fs::exists("/usr/bin/inotifywait")) {
    GTEST_SKIP() << "needs strace and inotifywait (scripts/install-deps.sh installs them)";
  }
  ASSERT_TRUE(t.WriteAsB("a.bin", "same") && t.WriteAsB("b.bin", "same"));
  fs::path watch = t.Tree.MakeDir("b");
  ASSERT_EQ(chown(watch.c_str(), t.B.Uid(), t.B.Gid()), 0);
  fs::path ready = watch / "ready.log";
  std::string script = "inotifywait -e open " + Quoted(t.Shared.string()) + " 2>" + Quoted(ready.string()) +
                       " >/dev/null && sleep 0.3 && ln -s " + Quoted(t.Secret.string()) + " " +
                       Quoted((t.Shared / "dups.txt").string());
  bool planted = false;
  std::thread b([&] { planted = t.B.Run([&] { return execl("/bin/sh", "sh", "-c", script.c_str(), nullptr) == 0; }); });
  for (int i = 0; i < 100 && ReadWholeFile(ready).find("Watches established") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ProgramRun run = RunProgram("/usr/bin/strace",
                              {"-o", t.Tree.At("strace.log"), "-E", LeakCheckOff, "-e", "trace=linkat", "-e",
                               "inject=linkat:delay_enter=1000000", ScanExe, "--output=dups.txt", "."},
                              t.Shared);
  b.join();
  ASSERT_TRUE(planted) << ReadWholeFile(ready);
  EXPECT_EQ(run.ExitCode, 3) << run.Err;
  EXPECT_NE(
      run.Err.find("could not make the output file: dups.txt: another program made that name while the search ran"),
      std::string::npos)
      << run.Err;
  EXPECT_EQ(ReadWholeFile(t.Secret), "root-only secret");
  EXPECT_TRUE(fs::is_symlink(t.Shared / "dups.txt"));
  EXPECT_EQ(fs::read_symlink(t.Shared / "dups.txt"), t.Secret);
}

// In a sticky folder, where B may not remove A's file, B places an equal
// copy that the keep rule prefers, so that root's run would keep B's copy and
// delete A's; B would then remove its own. A's file is left instead, told
// why, in the dry run and the run alike; --across-owners gives that away.
TEST(SharedFolderCli, ACopyOfAnotherOwnerIsNeverDeletedForAKeptFileItsOwnerDoesNotOwn) {
  struct Case {
    const char* rule;
    std::string bName;  // B's copy, in the same folder as A's file
    const char* bTime;  // touch -d for B's copy, or null
  };
  const Case cases[] = {
      {"oldest", "b-copy.txt", "2000-01-01"},
      {"newest", "b-copy.txt", "2090-01-01"},
      {"shortest", "b", nullptr},
      {"first", "", nullptr},  // a name the walk meets before A's, found by trying
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    SharedTree t;
    SKIP_UNLESS_READY(t);
    ThrowawayUser a;
    ASSERT_TRUE(a.Made());
    fs::path aFile = t.Shared / "a-report.txt";
    ASSERT_TRUE(t.WriteAs(a, "a-report.txt", "A's content"));
    // B may not remove A's file itself.
    EXPECT_FALSE(t.B.Run([&] { return unlink(aFile.c_str()) == 0; }));
    std::string bName = c.bName;
    for (int i = 0; bName.empty() && i < 100; ++i) {
      // Whatever order the walk meets names in: of hashes, or sorted.
      std::string name = (i % 2 == 0 ? "0-" : "b") + std::to_string(i);
      ASSERT_TRUE(t.WriteAsB(name, "A's content"));
      ProgramRun listed = RunProgram(ScanExe, {t.Shared});
      if (listed.Out.find(name) < listed.Out.find("a-report.txt")) {
        bName = name;
      } else {
        ASSERT_TRUE(t.B.Run([&] { return unlink((t.Shared / name).c_str()) == 0; }));
      }
    }
    ASSERT_FALSE(bName.empty());
    fs::path bFile = t.Shared / bName;
    if (!fs::exists(bFile)) {
      ASSERT_TRUE(t.WriteAsB(bName, "A's content"));
    }
    if (c.bTime != nullptr) {
      ASSERT_TRUE(t.TouchAsB(bName, c.bTime));
    }
    std::string rule = std::string("--keep=") + c.rule;
    const std::string left = "left: " + aFile.string() + " (owned by another user than the kept file)";
    ProgramRun dry = RunProgram(ScanExe, {"--delete", "-n", rule, t.Shared});
    EXPECT_EQ(dry.ExitCode, 4) << dry.Out << dry.Err;
    EXPECT_NE(dry.Out.find("kept: " + bFile.string() + "\n"), std::string::npos) << dry.Out;
    ProgramRun run = RunProgram(ScanExe, {"--delete", rule, t.Shared});
    EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(left), std::string::npos) << run.Out;
    EXPECT_NE(dry.Out.find("would leave: " + aFile.string() + " (owned by another user than the kept file)"),
              std::string::npos)
        << dry.Out;
    ASSERT_TRUE(t.B.Run([&] { return unlink(bFile.c_str()) == 0; }));
    EXPECT_EQ(ReadWholeFile(aFile), "A's content");

    // Asked across owners, the run does what it was asked: A's file goes.
    ASSERT_TRUE(t.WriteAsB(bName, "A's content"));
    if (c.bTime != nullptr) {
      ASSERT_TRUE(t.TouchAsB(bName, c.bTime));
    }
    ProgramRun across = RunProgram(ScanExe, {"--delete", "--across-owners", rule, t.Shared});
    EXPECT_EQ(across.ExitCode, 0) << across.Out << across.Err;
    EXPECT_NE(across.Out.find("deleted: " + aFile.string()), std::string::npos) << across.Out;
    EXPECT_FALSE(fs::exists(aFile));
  }
}

// A's PIN, which B may not read, beside B's guesses: the guess that matches
// is grouped with it, but nothing of either owner is deleted, so B cannot
// learn the PIN from which of its files went.
TEST(SharedFolderCli, GuessesBesideAnUnreadableFileLoseNoneOfTheirFiles) {
  SharedTree t;
  SKIP_UNLESS_READY(t);
  ThrowawayUser a;
  ASSERT_TRUE(a.Made());
  fs::path pin = t.Shared / "pin";
  ASSERT_TRUE(t.WriteAs(a, "pin", "4711\n", 0600));
  for (int guess = 4700; guess < 4720; ++guess) {
    ASSERT_TRUE(t.WriteAsB("guess-" + std::to_string(guess), std::to_string(guess) + "\n"));
  }
  ASSERT_TRUE(t.TouchAsB("guess-4711", "2000-01-01"));
  ProgramRun run = RunProgram(ScanExe, {"--delete", "--keep=oldest", t.Shared});
  EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
  EXPECT_EQ(ReadWholeFile(pin), "4711\n");
  for (int guess = 4700; guess < 4720; ++guess) {
    EXPECT_TRUE(fs::exists(t.Shared / ("guess-" + std::to_string(guess)))) << guess;
  }
}

// Root's own earlier list, replaced by another file while the search runs
// (the walk slowed down with strace): the new file is not written over, and
// the run fails rather than say it wrote a list that is not there.
TEST(SharedFolderCli, AnOutputFileReplacedWhileTheSearchRunsIsNotWritten) {
  if (!fs::exists("/usr/bin/strace")) {
    GTEST_SKIP() << "needs strace (scripts/install-deps.sh installs it)";
  }
  TempTree tree;
  tree.Write("t/a", "same");
  tree.Write("t/b", "same");
  fs::path list = tree.Write("t/dups.txt", "an old list\n");
  std::thread replace([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tree.Write("t/new.txt", "someone's new file\n");
    fs::rename(tree.At("t/new.txt"), list);
  });
  ProgramRun run = RunProgram("/usr/bin/strace",
                              {"-f", "-o", tree.At("strace.log"), "-E", LeakCheckOff, "-e", "trace=getdents64", "-e",
                               "inject=getdents64:delay_exit=700000", ScanExe, "--output=dups.txt", "."},
                              tree.At("t"));
  replace.join();
  EXPECT_EQ(run.ExitCode, 3) << run.Err;
  EXPECT_NE(run.Err.find("could not make the output file: dups.txt: another program made that name"), std::string::npos)
      << run.Err;
  EXPECT_EQ(ReadWholeFile(list), "someone's new file\n");
}

// An output nobody reads fills its pipe and the write waits: SIGINT, SIGTERM
// and SIGHUP each end the run at once, as a stop asked for (exit 130).
TEST(SharedFolderCli, ASignalEndsAWriteThatWaitsForAReaderWhoNeverReads) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    TempTree tree;
    // A list far longer than a pipe holds.
    for (int i = 0; i < 3000; ++i) tree.Write(Numbered("d/file-with-a-long-name-", i), "same");
    fs::path fifo = tree.At("list.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::path errors = tree.At("errors.txt");
    pid_t child = fork();
    if (child == 0) {
      int out = open(fifo.c_str(), O_WRONLY);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(99);
      execl(ScanExe.c_str(), ScanExe.c_str(), "--all", tree.At("d").c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    ASSERT_GT(child, 0);
    // Waits until the pipe is full: the program's write is waiting then.
    int capacity = fcntl(reader, F_GETPIPE_SZ);
    int queued = 0;
    for (int i = 0; i < 600 && queued < capacity; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ioctl(reader, FIONREAD, &queued);
    }
    EXPECT_EQ(queued, capacity);
    kill(child, signal);
    int status = -1;
    bool ended = false;
    for (int i = 0; i < 10 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    EXPECT_TRUE(ended) << "still running a second after the signal";
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_NE(ReadWholeFile(errors).find("Aborted"), std::string::npos) << ReadWholeFile(errors);
  }
}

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
