/*
 * Checks how the rows of the global result table are saved as a UTF-16 text list named after the
 * local time, and when a save is refused. SetRows fills ResultTable and ResultCount,
 * SaveDuplicateLog turns them into a file in the current directory, and OnlyLog finds that file
 * and decodes it for comparison. Count and current directory belong to the whole process, so the
 * fixture puts both back after each test. The tests of FormatDuplicateLogName need none of this
 * state.
 */
#include "engine/duplicate_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iostream>
#include <regex>
#include <vector>

#include "tests/support/temp_tree.h"

#ifndef _WIN32
#include "platform/posix/call_hooks.h"
#endif

namespace fs = std::filesystem;

namespace {

// Runs with the tree's root as the current directory, as the log is written there.
class DuplicateLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(tree_.Root());
  }
  void TearDown() override {
    // The directory is left here, before tree_ is destroyed: Windows refuses to remove a directory
    // that is a process's current one.
    fs::current_path(previous_);
    ResultCount.store(0);
  }

  void SetRows(const std::vector<std::pair<WideString, uint32_t>>& rows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      // Clearing the record first supplies the terminator, because the copy below writes just the
      // path's units. A path may therefore have at most MAX_PATH - 1 units.
      ResultTable[i] = FileRecord{};
      std::copy(rows[i].first.begin(), rows[i].first.end(), ResultTable[i].Path);
      ResultTable[i].Group = rows[i].second;
    }
    // The count is published last, with release order, so that a reader that loads it with acquire
    // finds the rows complete. Rows past the count keep what an earlier call left.
    ResultCount.store(static_cast<uint32_t>(rows.size()), std::memory_order_release);
  }

  std::vector<fs::path> Logs() const {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(tree_.Root())) {
      if (std::regex_match(entry.path().filename().string(), std::regex("[0-9]{14}\\.txt"))) {
        logs.push_back(entry.path());
      }
    }
    return logs;
  }

  // The single log written, as UTF-16 text.
  WideString OnlyLog() const {
    std::vector<fs::path> logs = Logs();
    EXPECT_EQ(logs.size(), 1u);
    if (logs.size() != 1) return {};
    std::string bytes = ReadWholeFile(logs[0]);
    EXPECT_EQ(bytes.size() % 2, 0u);
    WideString text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      // Low byte first. Without the unsigned casts a byte from 0x80 up would be sign-extended
      // where char is signed: 写, U+5199, is stored as 99 51 and would come out as 0xFF99.
      text += static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return text;
  }

  TempTree tree_;
  fs::path previous_;
};

const WideString Hyphens = TEXT("----------------------------------------\r\n");

}  // namespace

TEST_F(DuplicateLogTest, TextLayout) {
  struct Case {
    const char* name;
    std::vector<std::pair<WideString, uint32_t>> rows;
    WideString text;
  };
  // A separator is expected where the group id changes, not after the last group; ids may skip, as
  // from 1 to 4.
  const Case cases[] = {
      {"one row", {{TEXT("A"), 1}}, TEXT("A\r\n")},
      {"two groups",
       {{TEXT("A"), 1}, {TEXT("B"), 1}, {TEXT("C"), 4}, {TEXT("D"), 4}, {TEXT("E"), 4}},
       TEXT("A\r\nB\r\n") + Hyphens + TEXT("C\r\nD\r\nE\r\n")},
      {"equal groups never part", {{TEXT("same"), 7}, {TEXT("same"), 7}}, TEXT("same\r\nsame\r\n")},
      {"three groups",
       {{TEXT("a"), 1}, {TEXT("b"), 1}, {TEXT("c"), 3}, {TEXT("d"), 3}, {TEXT("e"), 9}, {TEXT("f"), 9}},
       TEXT("a\r\nb\r\n") + Hyphens + TEXT("c\r\nd\r\n") + Hyphens + TEXT("e\r\nf\r\n")},
      {"names outside ASCII stand as their units",
       {{TEXT("写真/ぽみ.jpg"), 2}, {TEXT("写真/ぽみ (2).jpg"), 2}},
       TEXT("写真/ぽみ.jpg\r\n写真/ぽみ (2).jpg\r\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases can run within one second and would then get the same name, which a save refuses;
    // OnlyLog also expects a single file.
    for (const fs::path& old : Logs()) fs::remove(old);
    SetRows(c.rows);
    ASSERT_EQ(SaveDuplicateLog(), 1);
    EXPECT_EQ(OnlyLog(), c.text);
  }
}

TEST_F(DuplicateLogTest, AFullRowOfTheLongestPathFits) {
  WideString longest(MAX_PATH - 1, static_cast<WCHAR>('p'));
  SetRows({{longest, 1}, {longest, 1}, {longest, 2}, {longest, 2}});
  ASSERT_EQ(SaveDuplicateLog(), 1);
  EXPECT_EQ(OnlyLog(), longest + TEXT("\r\n") + longest + TEXT("\r\n") + Hyphens + longest + TEXT("\r\n") + longest +
                           TEXT("\r\n"));
}

TEST_F(DuplicateLogTest, NoRowsWritesNoFile) {
  SetRows({});
  EXPECT_EQ(SaveDuplicateLog(), 0);
  EXPECT_TRUE(Logs().empty());
}

// The name comes from the clock; lay a file under every name the next seconds
// can give, so that whichever second the save falls in meets one.
static std::vector<fs::path> NamesOfTheComingSeconds(const fs::path& folder) {
  std::vector<fs::path> names;
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::tm local{};
  local.tm_year = now.wYear - 1900, local.tm_mon = now.wMonth - 1, local.tm_mday = now.wDay;
  // A tm_isdst of -1 leaves it to mktime to find whether daylight saving time applies; a fixed
  // value could shift the names by an hour.
  local.tm_hour = now.wHour, local.tm_min = now.wMinute, local.tm_sec = now.wSecond, local.tm_isdst = -1;
  std::time_t base = std::mktime(&local);
  // Covers the current second and the four after it. Adding to a time_t carries over: 23:59:58
  // plus 3 gives 00:00:01 of the next day.
  for (int s = 0; s < 5; ++s) {
    std::time_t t = base + s;
    std::tm when{};
#ifdef _WIN32
    localtime_s(&when, &t);
#else
    localtime_r(&t, &when);
#endif
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d%H%M%S.txt", &when);
    names.push_back(folder / name);
  }
  return names;
}

// A save always makes its file new: a name that is taken, by an older list or
// by a link to some other file, is never written through; the save fails.
TEST_F(DuplicateLogTest, ANameThatIsTakenIsNeverWritten) {
  struct Case {
    const char* name;
    bool link;
  };
  const Case cases[] = {{"an older list", false}, {"a link to another file", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> names = NamesOfTheComingSeconds(tree_.Root());
    fs::path victim = tree_.Write("victim.txt", "not a list");
    for (const fs::path& name : names) {
      if (c.link) {
        std::error_code error;
        fs::create_symlink(victim, name, error);
        if (error) break;
      } else {
        // 5000 bytes outlast the new list, which takes 14 units or 28 bytes, so both an
        // overwritten start and a truncation would show.
        tree_.Write(name.filename().string(), std::string(5000, 'o'));
      }
    }
    if (c.link && !fs::is_symlink(names.front())) {
      std::cout << "[  SKIPPED ] " << c.name << ": no symbolic links here\n";
      continue;
    }
    SetRows({{TEXT("new-a"), 1}, {TEXT("new-b"), 1}});
    EXPECT_EQ(SaveDuplicateLog(), 0);
    EXPECT_EQ(ReadWholeFile(victim), "not a list");
    for (const fs::path& name : names) {
      if (!c.link) {
        EXPECT_EQ(ReadWholeFile(name), std::string(5000, 'o'));
      }
      // Frees the names for the next case, whose links could not be created over existing files.
      // Removing a link leaves its target in place.
      fs::remove(name);
    }
  }
}

TEST_F(DuplicateLogTest, AFileOfThatNameHeldOpenWithoutSharingFailsTheSave) {
  std::vector<fs::path> names = NamesOfTheComingSeconds(tree_.Root());
  std::vector<HANDLE> held;
  for (const fs::path& name : names) {
    tree_.Write(name.filename().string(), "keep");
    held.push_back(
        CreateFileW(ToWide(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
  SetRows({{TEXT("a"), 1}, {TEXT("b"), 1}});
  EXPECT_EQ(SaveDuplicateLog(), 0);
  // Opened with share mode 0, the files can't be read on Windows until these handles are closed.
  for (HANDLE h : held) CloseHandle(h);
  for (const fs::path& name : names) EXPECT_EQ(ReadWholeFile(name), "keep");
}

TEST(DuplicateLogName, DigitsAreZeroPaddedAfterTheDirectory) {
  struct Case {
    WideString directory;
    SYSTEMTIME time;
    WideString name;
  };
  const WideString sep = PATH_SEPARATOR;
  // In each time the third field is the day of the week and the last the milliseconds; neither
  // enters the name.
  const Case cases[] = {
      {TEXT("dir"), {2027, 2, 0, 3, 9, 5, 7, 0}, TEXT("dir") + sep + TEXT("20270203090507.txt")},
      {TEXT("dir"), {987, 12, 0, 31, 23, 59, 59, 999}, TEXT("dir") + sep + TEXT("09871231235959.txt")},
      // At a drive's root the directory ends with a separator: two stand in a row.
      {sep, {2026, 1, 0, 1, 0, 0, 0, 0}, sep + sep + TEXT("20260101000000.txt")},
  };
  for (const Case& c : cases) {
    WCHAR name[MAX_PATH];
    ASSERT_EQ(FormatDuplicateLogName(name, c.directory.c_str(), c.time), 1);
    EXPECT_EQ(WideString(name), c.name);
  }
}

TEST(DuplicateLogName, ADirectoryTooLongForTheNameIsRefused) {
  SYSTEMTIME time{2026, 12, 0, 21, 10, 0, 0, 0};
  WCHAR name[MAX_PATH];
  // The name adds 19 units: one separator, 14 digits and .txt. With a MAX_PATH of 260, a directory
  // of 240 units makes 259 and leaves room for the terminator; 241 would not.
  WideString fits(MAX_PATH - 1 - 19, static_cast<WCHAR>('d'));
  WideString tooLong = fits + TEXT("d");
  EXPECT_EQ(FormatDuplicateLogName(name, fits.c_str(), time), 1);
  EXPECT_EQ(lstrlenW(name), MAX_PATH - 1);
  EXPECT_EQ(FormatDuplicateLogName(name, tooLong.c_str(), time), 0);
}

#ifndef _WIN32
namespace {
int FailWrite(PlatformCall call, void*) { return call == CallWriteFile; }
}  // namespace

// A save that fails part way leaves no list cut short behind: the file it
// made goes again, and nothing else is touched.
TEST_F(DuplicateLogTest, AFailedWriteRemovesTheFileItMade) {
  SetRows({{TEXT("a"), 1}, {TEXT("b"), 1}});
  SetPlatformCallHook(FailWrite, nullptr);
  EXPECT_EQ(SaveDuplicateLog(), 0);
  SetPlatformCallHook(nullptr, nullptr);
  EXPECT_TRUE(Logs().empty());
  // The failing path must also close its handle and free its memory.
  EXPECT_EQ(PlatformOpenHandleCount(), 0);
  EXPECT_EQ(PlatformLiveAllocationCount(), 0);
}
#endif
