/*
 * Starts a program as a child process, gathers what it writes to standard output and standard
 * error, and returns both with its exit code as a ProgramRun. Each way of starting takes its
 * environment from RunEnvironment, so the caller's own locale does not leak into the output. On
 * Windows two threads read the pipes while the caller waits. Elsewhere Spawn forks, Drain polls
 * the outputs and Finish closes them and reaps the child, while RunAtTerminal has a fork and a
 * loop of its own in order to type as well as read. The parent must close its write ends before it
 * reads, or no pipe would come to an end.
 */
#include "tests/cli/run_program.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

#ifdef _WIN32
#include <windows.h>

#include "tests/support/process_start.h"
#else
extern char** environ;
#endif

// The fixed locale comes first and the caller's changes after it, so a later entry replaces an
// earlier one: with {"LANG", "ja_JP.UTF-8"}, LANG=C.UTF-8 is added, then erased and replaced. An
// empty value removes the variable altogether.
std::vector<std::string> RunEnvironment(const ProgramEnvironment& environment) {
  ProgramEnvironment changes = {{"LANG", "C.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
  changes.insert(changes.end(), environment.begin(), environment.end());
  std::vector<std::string> entries;
#ifdef _WIN32
  // The block is a run of NUL-ended strings closed by an empty one, hence the step of length plus
  // one.
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    int size = WideCharToMultiByte(CP_UTF8, 0, entry, -1, nullptr, 0, nullptr, nullptr);
    // A length of -1 makes the conversion count and write the NUL too, which pop_back takes off
    // again.
    std::string text(size > 0 ? static_cast<size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, entry, -1, text.data(), size, nullptr, nullptr);
    text.pop_back();
    entries.push_back(text);
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** entry = environ; *entry != nullptr; ++entry) entries.push_back(*entry);
#endif
  for (const auto& [name, value] : changes) {
    // The "=" belongs to the prefix, so that a change of LANG does not also erase LANGUAGE.
    std::string prefix = name + "=";
    std::erase_if(entries, [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
    if (!value.empty()) entries.push_back(prefix + value);
  }
  return entries;
}

std::string PrintedPath(const fs::path& path) {
  std::u8string text = path.u8string();
#ifdef _WIN32
  // Native paths are wide here, so the UTF-8 form is copied byte for byte into a plain string.
  return std::string(text.begin(), text.end());
#else
  // The native bytes as they are, also when they are no valid UTF-8.
  return path.native();
#endif
}

#ifdef _WIN32

#include <thread>

namespace {

// Quotes one argument the way the C runtime's parser splits it again.
std::wstring QuoteArgument(const std::wstring& arg) {
  // Every argument is quoted, so an empty one or one with spaces stays a single argument.
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, so they are held back until the next character
    // is known. One backslash before a quote becomes 1 * 2 + 1 = 3: a pair that reads as one
    // backslash, and one that escapes the quote. Before any other character the count stays as it
    // was.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

// Built on Linux, the program's path is a Unix one; Wine maps the root to Z:.
std::wstring WindowsPath(const fs::path& path) {
  std::wstring text = path.wstring();
  // /tmp/a becomes Z:\tmp\a; a path that does not begin with a slash is returned unchanged.
  if (!text.empty() && text[0] == L'/') {
    for (wchar_t& c : text) {
      if (c == L'/') c = L'\\';
    }
    text = L"Z:" + text;
  }
  return text;
}

// Runs on a thread of its own until every write end of the pipe is closed, when ReadFile fails.
// The string belongs to that thread until it is joined.
void ReadAll(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) into->append(buffer, read);
}

}  // namespace

ProgramRun RunProgram(const fs::path& program, const std::vector<fs::path>& args, const fs::path& workdir,
                      const ProgramEnvironment& environment) {
  ProgramRun run;
  std::wstring block;
  for (const std::string& entry : RunEnvironment(environment)) {
    int size = MultiByteToWideChar(CP_UTF8, 0, entry.c_str(), -1, nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, entry.c_str(), -1, wide.data(), size);
    block += wide;  // with its NUL
  }
  // One more NUL ends the whole block, after the one that ends each entry.
  block += L'\0';
  std::wstring exe = WindowsPath(program);
  std::wstring commandLine = QuoteArgument(exe);
  // Only the program's own path goes through WindowsPath; arguments are passed as the caller gave
  // them.
  for (const fs::path& arg : args) commandLine += L" " + QuoteArgument(arg.wstring());

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe failed";
    return run;
  }
  // Both ends were created inheritable, but the child needs only the write ends.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process = {};
  std::wstring directory = workdir.empty() ? std::wstring() : workdir.wstring();
  BOOL started = CreateTestProcess(exe.c_str(), commandLine.data(), TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                                   directory.empty() ? nullptr : directory.c_str(), &startup, &process);
  // With these copies open the pipes would still have a writer after the child's end, and the
  // reader threads would never finish.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  if (!started) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    CloseHandle(outRead);
    CloseHandle(errRead);
    return run;
  }
  // The readers start before the wait: a child that fills a pipe nobody reads would block and
  // never end.
  std::thread outReader(ReadAll, outRead, &run.Out);
  std::thread errReader(ReadAll, errRead, &run.Err);
  if (WaitForSingleObject(process.hProcess, 240000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the program did not end in time";
    // Ending the child also closes its write ends, which lets the joins below return.
    TerminateProcess(process.hProcess, 0xDEAD);
  }
  outReader.join();
  errReader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  run.ExitCode = static_cast<int>(code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return run;
}

#else

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// A descriptor of -1 means there is no pipe for that stream, and Drain and Finish pass over it. A
// Pid of -1 means that no child was started, be it for want of a pipe or because fork failed.
struct Child {
  pid_t Pid = -1;
  int Out = -1;
  int Err = -1;
};

// A program's name and arguments, as execv takes them.
std::vector<std::string> ArgumentWords(const fs::path& program, const std::vector<fs::path>& args) {
  std::vector<std::string> words = {program.native()};
  for (const fs::path& arg : args) words.push_back(arg.native());
  return words;
}

// Strings and the null-ended array of pointers to them that execve takes,
// made before fork.
struct ExecStrings {
  std::vector<std::string> Strings;
  std::vector<char*> Pointers;

  // The pointers lead into the buffers of Strings, so Strings must not change afterwards. Copying
  // is deleted because a copy's pointers would still lead into the original.
  explicit ExecStrings(std::vector<std::string> strings) : Strings(std::move(strings)) {
    for (std::string& text : Strings) Pointers.push_back(text.data());
    Pointers.push_back(nullptr);
  }
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;
};

// A new pseudo-terminal's master, and the path of its other side; -1 (the
// test failed) when there is none.
int OpenPseudoTerminal(std::string& path) {
  // O_NOCTTY keeps the terminal from becoming the test's own controlling terminal, and O_CLOEXEC
  // keeps the master out of the started program.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    if (master >= 0) close(master);
    return -1;
  }
  // ptsname returns a static buffer that the next call may overwrite, so the path is copied at
  // once.
  path = ptsname(master);
  return master;
}

// Everything the child needs is prepared before fork: after it, only calls
// that are safe in a child of a threaded process.
// outFile: standard output goes there instead of to a pipe.
Child Spawn(const fs::path& program, const std::vector<fs::path>& args, const fs::path& workdir,
            const char* errTerminal, const char* outFile = nullptr, const ProgramEnvironment& environment = {}) {
  ExecStrings argv(ArgumentWords(program, args));
  ExecStrings envp(RunEnvironment(environment));

  // Close-on-exec removes the pipe's own descriptors at execve, while the copies made by dup2 do
  // not carry the flag and stay open as the program's outputs.
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (outFile == nullptr && pipe2(outPipe, O_CLOEXEC) != 0) return {};
  if (errTerminal == nullptr && pipe2(errPipe, O_CLOEXEC) != 0) return {};

  pid_t pid = fork();
  if (pid == 0) {
    int nul = open("/dev/null", O_RDONLY);
    dup2(nul, STDIN_FILENO);
    if (outFile != nullptr) {
      // Opened without O_CREAT, so the file must already exist. Status 126 stands for a failed
      // preparation in the child, 127 for a failed execve.
      int out = open(outFile, O_WRONLY);
      if (out < 0) _exit(126);
      dup2(out, STDOUT_FILENO);
    } else {
      dup2(outPipe[1], STDOUT_FILENO);
    }
    if (errTerminal != nullptr) {
      // A new session has no controlling terminal, so on Linux the open that follows makes this
      // one it.
      setsid();
      int terminal = open(errTerminal, O_RDWR);
      termios mode;
      if (terminal < 0 || tcgetattr(terminal, &mode) != 0) _exit(126);
      cfmakeraw(&mode);  // the bytes as written, no "\n" to "\r\n"
      tcsetattr(terminal, TCSANOW, &mode);
      dup2(terminal, STDERR_FILENO);
    } else {
      dup2(errPipe[1], STDERR_FILENO);
    }
    // A relative program path is looked up from workdir after this, whereas outFile was opened
    // before and counts from the test's directory.
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
    execve(argv.Pointers[0], argv.Pointers.data(), envp.Pointers.data());
    _exit(127);
  }
  if (outPipe[1] >= 0) close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  return {pid, outPipe[0], errPipe[0]};
}

// Reads both outputs to their ends, sending SIGINT, SIGTERM and SIGHUP once
// Err holds trigger;
// closes Out once it holds outLimit bytes, as a reader that has had enough.
// A pseudo-terminal's master reports EIO once the child has let go of it.
void Drain(Child& child, ProgramRun* run, std::string_view trigger, std::chrono::steady_clock::time_point deadline,
           size_t outLimit = SIZE_MAX) {
  // An empty trigger counts as already sent, so no signal goes out.
  bool interrupted = trigger.empty();
  // poll ignores negative descriptors, so a stream that is missing or has ended can keep its place
  // in the array.
  pollfd fds[2] = {{child.Out, POLLIN, 0}, {child.Err, POLLIN, 0}};
  std::string* into[2] = {&run->Out, &run->Err};
  int open = (child.Out >= 0) + (child.Err >= 0);
  while (open > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end in time";
      kill(child.Pid, SIGKILL);
      break;
    }
    // The short timeout brings the loop back to the deadline check even when the program is
    // silent.
    int ready = poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
        if (i == 0 && run->Out.size() >= outLimit) {
          // One read may overshoot the limit: with a limit of 10 and 4096 bytes read, 10 are kept.
          // Closing the read end makes the child's next write fail, and the -1 keeps Finish from
          // closing the descriptor again.
          run->Out.resize(outLimit);
          close(child.Out);
          child.Out = -1;
          fds[0].fd = -1;
          --open;
        }
      } else if (n == 0 || errno != EINTR) {
        // Only taken out of the polling here; Finish closes it.
        fds[i].fd = -1;
        --open;
      }
    }
    // The whole of Err is searched each time, so a trigger split between two reads is still found.
    if (!interrupted && run->Err.find(trigger) != std::string::npos) {
      // A Ctrl-C, and a second signal hard behind it, as when the terminal closes.
      kill(child.Pid, SIGINT);
      kill(child.Pid, SIGTERM);
      kill(child.Pid, SIGHUP);
      interrupted = true;
    }
  }
}

// Must run once for each started child, also after Drain gave up, so that no descriptor or zombie
// is left.
void Finish(const Child& child, ProgramRun* run) {
  if (child.Out >= 0) close(child.Out);
  if (child.Err >= 0) close(child.Err);
  int status = 0;
  while (waitpid(child.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal is given as a negative number: a child killed with SIGKILL at the deadline
  // yields -9.
  run->ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Gathers what a started program writes until it ends, four minutes at most.
ProgramRun RunToTheEnd(Child child, const fs::path& program) {
  ProgramRun run;
  if (child.Pid < 0) {
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  Drain(child, &run, {}, std::chrono::steady_clock::now() + std::chrono::minutes(4));
  Finish(child, &run);
  return run;
}

}  // namespace

ProgramRun RunProgram(const fs::path& program, const std::vector<fs::path>& args, const fs::path& workdir,
                      const ProgramEnvironment& environment) {
  return RunToTheEnd(Spawn(program, args, workdir, nullptr, nullptr, environment), program);
}

ProgramRun RunProgramWritingTo(const fs::path& program, const std::vector<fs::path>& args, const fs::path& out,
                               const fs::path& workdir) {
  return RunToTheEnd(Spawn(program, args, workdir, nullptr, out.c_str()), program);
}

ProgramRun RunProgramIntoClosedPipe(const fs::path& program, const std::vector<fs::path>& args, size_t keep) {
  ProgramRun run;
  Child child = Spawn(program, args, {}, nullptr);
  if (child.Pid < 0) {
    ADD_FAILURE() << "could not start " << program;
    return run;
  }
  Drain(child, &run, {}, std::chrono::steady_clock::now() + std::chrono::minutes(4), keep);
  Finish(child, &run);
  return run;
}

ProgramRun RunAndInterrupt(const fs::path& program, const std::vector<fs::path>& args, std::string_view trigger,
                           std::chrono::seconds limit) {
  ProgramRun run;
  std::string slave;
  int master = OpenPseudoTerminal(slave);
  if (master < 0) return run;
  Child child = Spawn(program, args, {}, slave.c_str());
  if (child.Pid < 0) {
    ADD_FAILURE() << "could not start " << program;
    close(master);
    return run;
  }
  // Spawn made no error pipe for a terminal, so Err was -1. From here Drain reads the master in
  // its place, and Finish closes it.
  child.Err = master;
  Drain(child, &run, trigger, std::chrono::steady_clock::now() + limit);
  Finish(child, &run);
  return run;
}

ProgramRun RunAtTerminal(const fs::path& program, const std::vector<fs::path>& args,
                         const std::vector<TerminalStep>& steps, TerminalStreams streams, std::chrono::seconds limit) {
  ProgramRun run;
  std::string terminal;
  int master = OpenPseudoTerminal(terminal);
  if (master < 0) return run;
  int held = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held < 0) {
    ADD_FAILURE() << "cannot open " << terminal;
    close(master);
    return run;
  }
  ExecStrings argv(ArgumentWords(program, args));
  ExecStrings envp(RunEnvironment({}));
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    close(held);
    close(master);
    return run;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own, whose controlling terminal this is: Ctrl-C there reaches it.
    setsid();
    int slave = open(terminal.c_str(), O_RDWR);
    int nul = open("/dev/null", O_RDONLY);
    if (slave < 0 || nul < 0) _exit(126);
    // Unlike Spawn, this leaves the terminal's mode alone, so Err may hold "\r\n" line ends and
    // the echo of what was typed.
    dup2(streams.In ? slave : nul, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(streams.Err ? slave : errPipe[1], STDERR_FILENO);
    execve(argv.Pointers[0], argv.Pointers.data(), envp.Pointers.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "could not start " << program;
    close(held);
    close(master);
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }
  // What the terminal shows and what the error pipe gets both go to Err. The
  // terminal stays open on this side too, so it is read to its end once the
  // program has ended, however early or late the program opened it.
  pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* into[3] = {&run.Out, &run.Err, &run.Err};
  size_t step = 0;
  size_t seen = 0;  // where in Err the next step looks
  int status = 0;
  bool ended = false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (!ended && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the program did not end in time; at step " << step << ", the terminal showed:\n" << run.Err;
      kill(pid, SIGKILL);
    }
    // Once reaped, the pid is not waited for again and status keeps its value.
    if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
    // After the program's end nothing new is waited for; the loop goes on only while there is
    // something left to read.
    int ready = poll(fds, 3, ended ? 0 : 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready == 0 && ended) break;
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
      }
    }
    // One read can satisfy several steps. As seen moves past each match, the same text does not
    // answer two steps: with "Go? Go? " and two steps waiting for "Go? ", the first matches at 0
    // and the second at 4.
    while (step < steps.size()) {
      size_t found = run.Err.find(steps[step].WaitFor, seen);
      if (found == std::string::npos) break;
      seen = found + steps[step].WaitFor.size();
      // TypeFor, when set, takes precedence over Type and is given all of Err so far, not just the
      // part after the match.
      std::string type = steps[step].TypeFor ? steps[step].TypeFor(run.Err) : steps[step].Type;
      if (write(master, type.data(), type.size()) != static_cast<ssize_t>(type.size())) ADD_FAILURE() << "typing";
      ++step;
    }
  }
  close(held);
  close(master);
  close(outPipe[0]);
  close(errPipe[0]);
  // Needed only when a failed poll left the loop before the program had been reaped.
  if (!ended) waitpid(pid, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  // A step whose text never appeared fails the test, even if the program ended normally.
  EXPECT_EQ(step, steps.size()) << "the terminal showed:\n" << run.Err;
  return run;
}

#endif
