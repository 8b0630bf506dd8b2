// The output formats of pomiruka-scan as pure functions: the du -h units of the
// summary, and the JSON form of names, also of those that are no Unicode text.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cli/act_words.h"
#include "cli/messages.h"
#include "cli/report_json.h"
#include "cli/report_text.h"
#include "tests/support/temp_tree.h"

namespace {

FileRecord Record(const WideString& path, uint64_t size, uint32_t group) {
  FileRecord record = {};
  std::copy(path.begin(), path.end(), record.Path);
  record.Size = size;
  record.Group = group;
  return record;
}

GroupList List(const std::vector<FileRecord>& records) {
  GroupList list;
  for (const FileRecord& record : records) list.Add(record);
  return list;
}

const char Replacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

TEST(CliReport, SizesAreWrittenInTheUnitsOfDuH) {
  // Each expected text is what du --apparent-size -h printed for a file of that size.
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {1023, "1023"},
      {1024, "1.0K"},
      {1025, "1.1K"},
      {1536, "1.5K"},
      {10239, "10K"},
      {10240, "10K"},
      {10241, "11K"},
      {12288, "12K"},
      {1047552, "1023K"},
      {1047553, "1.0M"},
      {1048576, "1.0M"},
      {1048577, "1.1M"},
      {3145728, "3.0M"},
      {10485760, "10M"},
      {1073741824, "1.0G"},
      {1610612736, "1.5G"},
      {1099511627776, "1.0T"},
      {UINT64_MAX, "16E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(HumanSize(c.bytes), c.text);
  }
}

TEST(CliReport, TheSummarysEnglishCountsInTheSingularForOne) {
  struct Case {
    uint64_t groups, files;
    const char* english;
  };
  const Case cases[] = {
      {0, 0, "0 groups, 0 files"}, {1, 1, "1 group, 1 file"}, {1, 2, "1 group, 2 files"}, {2, 5, "2 groups, 5 files"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    GroupTotals totals;
    totals.Groups = c.groups;
    totals.Files = c.files;
    totals.BytesToFree = 512;
    EXPECT_EQ(SummaryText(totals), std::string(c.english) + ", 512 to free by keeping one file of each group\n");
  }
}

TEST(CliReport, JsonHoldsEveryNameAsTextAndTheInexactOnesAlsoExactly) {
#ifdef _WIN32
  // A lone surrogate; its exact form is the path's UTF-16LE units.
  const WideString folder = WideString(TEXT("F")) + static_cast<WCHAR>(0xDC00);
  const std::string folderText = std::string("F") + Replacement, folderBytes = "RgAA3A==";
  const WideString inexact = WideString(TEXT("C:\\x")) + static_cast<WCHAR>(0xD800);
  const std::string inexactText = std::string("C:\\\\x") + Replacement, inexactBytes = "QwA6AFwAeAAA2A==";
#else
  // The byte 0xFF, which reaches the engine as U+DCFF; its exact form is the byte.
  const WideString folder = WideString(TEXT("F")) + static_cast<WCHAR>(0xDCFF);
  const std::string folderText = std::string("F") + Replacement, folderBytes = "Rv8=";
  const WideString inexact = WideString(TEXT("/d/x")) + static_cast<WCHAR>(0xDCFF);
  const std::string inexactText = std::string("/d/x") + Replacement, inexactBytes = "L2QveP8=";
#endif
  const WideString emoji = WideString(TEXT("e")) + static_cast<WCHAR>(0xD83D) + static_cast<WCHAR>(0xDE00);
  GroupList list = List({Record(TEXT("a b"), 3, 1), Record(TEXT("日本語"), 3, 1),
                         Record(TEXT("q\"u\\o\te\n\r\x01"), 7, 4), Record(inexact, 7, 4), Record(emoji, 7, 4)});

  CommandLine command;
  command.Folder = TEXT("F");
  command.Folders = {TEXT("F"), TEXT("G")};
  command.Options = {0, 1, PrecisionQuarter, 1536};
  command.All = true;
  EXPECT_EQ(
      JsonDocument(command, list, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
      "{\"folder\":\"F\",\"folders\":[\"F\",\"G\"],\"options\":{\"subfolders\":false,\"empty_files\":true,"
      "\"precision\":25,\"min_size\":1536,\"max_size\":null,\"all\":true,\"largest_first\":false,\"cache\":false},"
      "\"whole\":true,\"from_cache\":0,"
      "\"passed_over\":{\"unreadable_folders\":1,"
      "\"too_long\":2,\"links_not_entered\":3,\"file_links\":8,\"kernel_file_systems\":4,\"unreadable_files\":5,"
      "\"excluded\":6,"
      "\"online_only\":7,\"trash_and_system\":9,\"other_file_systems\":10,\"links_not_followed\":11,"
      "\"hidden_under_mounts\":12},\"skipped\":"
      "[],\"groups\":[\n"
      "{\"size\":3,\"paths\":[\"a b\",\"日本語\"]},\n"
      "{\"size\":7,\"paths\":[\"q\\\"u\\\\o\\te\\n\\r\\u0001\",\"" +
          inexactText + "\",\"e\xF0\x9F\x98\x80\"],\"path_bytes\":[null,\"" + inexactBytes +
          "\",null]}\n"
          "]}\n");

  // The inexact folder first and third, beside an exact one: each is given exactly.
  command = CommandLine();
  command.Folder = folder;
  command.Folders = {folder, TEXT("G"), folder};
  EXPECT_EQ(
      JsonDocument(command, GroupList(), false, {}),
      "{\"folder\":\"" + folderText + "\",\"folder_bytes\":\"" + folderBytes + "\",\"folders\":[\"" + folderText +
          "\",\"G\",\"" + folderText + "\"],\"folders_bytes\":[\"" + folderBytes + "\",null,\"" + folderBytes +
          "\"],\"options\":{\"subfolders\":true,\"empty_files\":true,\"precision\":100,\"min_size\":0,\"max_size\":"
          "null,"
          "\"all\":false,\"largest_first\":false,\"cache\":false},\"whole\":false,\"from_cache\":0,\"passed_over\":{"
          "\"unreadable_folders\":0,\"too_"
          "long\":0,"
          "\"links_not_entered\":0,\"file_links\":0,\"kernel_file_systems\":0,\"unreadable_files\":0,\"excluded\":0,"
          "\"online_only\":0,\"trash_and_system\":0,\"other_file_systems\":0,\"links_not_followed\":0,\"hidden_under_mounts\":0},"
          "\"skipped\":[],"
          "\"groups\":[\n]}"
          "\n");
}

// What was passed over: only the counts that are not 0, in one line of both
// languages, one and many told apart; nothing at all when none is. What the
// patterns left out, as the user asked, is never said.
TEST(CliReport, PassedOverLineNamesEachCountThatIsNotZero) {
  struct Case {
    PassedOver counts;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{.UnreadableFolders = 1, .TooLong = 2, .LinksNotEntered = 3},
       "pomiruka-scan: passed over 2 paths too long, 1 unreadable folder, 3 links not entered\n"},
      {{.TooLong = 1, .LinksNotEntered = 1}, "pomiruka-scan: passed over 1 path too long, 1 link not entered\n"},
      {{.KernelFileSystems = 1}, "pomiruka-scan: passed over 1 folder on a kernel file system\n"},
      {{.UnreadableFolders = 2, .KernelFileSystems = 2, .UnreadableFiles = 7},
       "pomiruka-scan: passed over 2 unreadable folders, 2 folders on kernel file systems, 7 unreadable files\n"},
      {{.UnreadableFiles = 1}, "pomiruka-scan: passed over 1 unreadable file\n"},
      {{.Excluded = 4}, ""},
      {{.OnlineOnly = 1}, "pomiruka-scan: passed over 1 online-only file\n"},
      {{.FileLinks = 2}, "pomiruka-scan: passed over 2 links to files not listed\n"},
      {{.TrashAndSystem = 2}, "pomiruka-scan: passed over 2 trash and system folders\n"},
      {{.OtherFileSystems = 1}, "pomiruka-scan: passed over 1 folder on another file system\n"},
      {{.LinksNotFollowed = 1}, "pomiruka-scan: passed over 1 folder link not followed (-L follows them)\n"},
      {{.LinksNotEntered = 3, .LinksNotFollowed = 2},
       "pomiruka-scan: passed over 3 links not entered, 2 folder links not followed (-L follows them)\n"},
      {{.TooLong = 1, .UnreadableFiles = 2, .Excluded = 9, .OnlineOnly = 3},
       "pomiruka-scan: passed over 1 path too long, 2 unreadable files, 3 online-only files\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(PassedOverText(c.counts), c.line);
    EXPECT_EQ(c.counts.Any(), !c.line.empty());
  }
}

// The language each locale asks for, as the program reads its environment
// (null: the variable is not set), and each Windows interface language.
TEST(CliMessages, TheLocaleChoosesJapaneseOnlyWithUtf8) {
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    Language expected;
  };
  const Language en = LanguageEnglish, ja = LanguageJapanese;
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, en},
      {nullptr, nullptr, nullptr, "C", en},
      {nullptr, nullptr, nullptr, "C.UTF-8", en},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8", ja},
      {nullptr, nullptr, nullptr, "ja_JP.utf8", ja},
      {nullptr, nullptr, nullptr, "ja_JP.UTF-8@cjknarrow", ja},
      {nullptr, nullptr, nullptr, "ja_JP.eucJP", en},
      {nullptr, nullptr, nullptr, "ja_JP", en},
      {nullptr, nullptr, "ja_JP.UTF-8", "C", ja},
      {nullptr, "C.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", en},
      {nullptr, "", "", "ja_JP.UTF-8", ja},  // empty is not set
      {"ja", nullptr, nullptr, "C.UTF-8", ja},
      {"ja", nullptr, nullptr, "C", en},
      {"ja", nullptr, nullptr, "POSIX", en},
      {"ja", nullptr, nullptr, nullptr, en},
      {"ja", nullptr, nullptr, "ja_JP.SJIS", en},
      {"fr:ja_JP:en", nullptr, nullptr, "en_US.UTF-8", ja},
      {"en:ja", nullptr, nullptr, "ja_JP.UTF-8", en},
      {"fr", nullptr, nullptr, "ja_JP.UTF-8", ja},
      {"", nullptr, nullptr, "ja_JP.UTF-8", ja},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language ? c.language : "-") + " " + (c.lcAll ? c.lcAll : "-") + " " +
                 (c.lcMessages ? c.lcMessages : "-") + " " + (c.lang ? c.lang : "-"));
    EXPECT_EQ(LanguageOfLocale(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
  }
  // LANGIDs: Japanese, then English (US), German, Chinese (PRC), neutral.
  EXPECT_EQ(LanguageOfUiLanguage(0x0411), ja);
  EXPECT_EQ(LanguageOfUiLanguage(0x0011), ja);
  for (uint16_t other : {0x0409, 0x0407, 0x0804, 0x0000}) EXPECT_EQ(LanguageOfUiLanguage(other), en);
}

// Every message has both languages, and places and plurals are filled.
TEST(CliMessages, EachMessageHasBothLanguagesAndFillsItsPlaces) {
  for (int id = 0; id < MessageCount; ++id) {
    SCOPED_TRACE(id);
    std::string english = MessageTextIn(LanguageEnglish, static_cast<MessageId>(id), {"1", "2", "3", "4"});
    std::string japanese = MessageTextIn(LanguageJapanese, static_cast<MessageId>(id), {"1", "2", "3", "4"});
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(japanese.empty());
    EXPECT_EQ(english.find('{'), std::string::npos) << english;
    EXPECT_EQ(japanese.find('{'), std::string::npos) << japanese;
  }
  EXPECT_EQ(MessageTextIn(LanguageEnglish, MsgCountsDeleted, {"1", "4", "2"}), "1 file deleted, 4 freed, 2 files left");
  EXPECT_EQ(MessageTextIn(LanguageJapanese, MsgCountsDeleted, {"1", "4", "2"}),
            "1 ファイルを削除し、4 空きました。2 ファイルはそのままです");
  EXPECT_EQ(DisplayWidth("ab"), 2u);
  EXPECT_EQ(DisplayWidth("完了しました。"), 14u);
  EXPECT_EQ(DisplayWidth("x: 1 個"), 7u);
}

// The comparing stage's line: files and bytes done of those known, the share,
// and once a second of reading is done the time left at that pace.
TEST(CliReport, TheComparingLineTellsTheShareAndTheTimeLeft) {
  struct Case {
    uint64_t settled, files, read, toRead;
    double pace;  // bytes a second; 0 not yet known
    const char* line;
  };
  const uint64_t MiB = 1024 * 1024;
  const Case cases[] = {
      {0, 10, 0, 100 * MiB, 0.0, "comparing: 0 of 10 files settled, 0.0 of 100.0 MiB read (0 %)"},
      {2, 10, 25 * MiB, 100 * MiB, 0.0, "comparing: 2 of 10 files settled, 25.0 of 100.0 MiB read (25 %)"},
      {2, 10, 25 * MiB, 100 * MiB, 2.5 * MiB,
       "comparing: 2 of 10 files settled, 25.0 of 100.0 MiB read (25 %), about 30 s left"},
      {5, 10, 10 * MiB, 100 * MiB, 0.5 * MiB,
       "comparing: 5 of 10 files settled, 10.0 of 100.0 MiB read (10 %), about 3 min 0 s left"},
      {5, 10, 1 * MiB, 1000 * MiB, 0.05 * MiB,
       "comparing: 5 of 10 files settled, 1.0 of 1000.0 MiB read (0 %), about 5 h 33 min left"},
      // Read past the estimate: below 100 % and no time told.
      {9, 10, 120 * MiB, 100 * MiB, 4.0 * MiB, "comparing: 9 of 10 files settled, 120.0 of 100.0 MiB read (99 %)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ComparingProgressText(c.settled, c.files, c.read, c.toRead, c.pace), c.line);
  }
  SetMessageLanguage(LanguageJapanese);
  EXPECT_EQ(ComparingProgressText(2, 10, 25 * MiB, 100 * MiB, 2.5 * MiB),
            "比べています: 10 個のうち 2 個が決まり、100.0 MiB のうち 25.0 MiB 読みました（25 %）、残り約 30 秒");
  EXPECT_EQ(DurationText(3725), "1 時間 2 分");
  SetMessageLanguage(LanguageEnglish);
  EXPECT_EQ(DurationText(59), "59 s");
  EXPECT_EQ(DurationText(60), "1 min 0 s");
}

// The pace of the reads: not before a few seconds of reading (what came
// before the first byte does not count), then over the last seconds only, so
// a cold start that speeds up once the cache is warm is soon forgotten.
TEST(CliReport, TheReadPaceIsKnownAfterAFewSecondsOfReadingAndFollowsTheLastOnes) {
  const double MiB = 1024 * 1024;
  struct Case {
    const char* Label;
    std::vector<std::pair<double, double>> Samples;  // seconds, MiB read
    double Pace;                                     // MiB a second
  };
  const std::vector<Case> cases = {
      {"nothing read", {{0, 0}, {5, 0}, {9, 0}}, 0},
      {"reading for 2 s only", {{0, 0}, {5, 1}, {6, 2}, {7, 3}}, 0},
      {"reading for 3 s", {{0, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}}, 1},
      {"a stall", {{1, 4}, {2, 4}, {3, 4}, {5, 4}}, 0},
      {"a slow start forgotten",
       {{0, 0.1}, {1, 0.2}, {2, 0.3}, {3, 0.4}, {4, 10.4}, {9, 60.4}, {14, 110.4}, {15, 120.4}},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    ReadPace pace;
    for (const auto& [seconds, mebibytes] : c.Samples) pace.Note(seconds, static_cast<uint64_t>(mebibytes * MiB));
    EXPECT_NEAR(pace.BytesPerSecond() / MiB, c.Pace, 0.01);
  }
}

// The acts' line: files done of all, the share, and after a second the time
// left at the pace of the files so far.
TEST(CliReport, TheActingLineTellsTheShareAndTheTimeLeft) {
  const uint64_t MiB = 1024 * 1024;
  EXPECT_EQ(ActProgressLineText(0, 16, 0, 0.0), "acting: 0 of 16 files (0 %), 0.0 MiB compared");
  EXPECT_EQ(ActProgressLineText(4, 16, 8 * MiB, 0.5), "acting: 4 of 16 files (25 %), 8.0 MiB compared");
  EXPECT_EQ(ActProgressLineText(4, 16, 8 * MiB, 2.0), "acting: 4 of 16 files (25 %), 8.0 MiB compared, about 6 s left");
  EXPECT_EQ(ActProgressLineText(999, 1000, 0, 999.0),
            "acting: 999 of 1000 files (99 %), 0.0 MiB compared, about 1 s left");
  EXPECT_EQ(ActProgressLineText(16, 16, 8 * MiB, 5.0), "acting: 16 of 16 files (100 %), 8.0 MiB compared");
}

// A reason a script reads in JSON, or a user in the text, is told apart from
// every other: no two share a key or a message.
TEST(CliReport, EachReasonHasAKeyAndAMessageOfItsOwn) {
  std::set<std::string> keys;
  std::set<MessageId> messages;
  EXPECT_EQ(WordsOf(LeftNone).Key, nullptr);
  for (int i = LeftNone + 1; i < LeftReasonCount; ++i) {
    const ReasonWords& words = WordsOf(static_cast<LeftReason>(i));
    SCOPED_TRACE(i);
    ASSERT_NE(words.Key, nullptr);
    EXPECT_TRUE(keys.insert(words.Key).second) << words.Key;
    EXPECT_NE(words.Message, MessageCount);
    EXPECT_TRUE(messages.insert(words.Message).second) << words.Key;
  }
  // What an act makes of a file: its own word, but for the two ways of being kept.
  std::set<std::string> outcomes;
  for (int i = 0; i < FileOutcomeCount; ++i) outcomes.insert(WordsOf(static_cast<FileOutcome>(i)).Key);
  EXPECT_EQ(outcomes.size(), static_cast<size_t>(FileOutcomeCount) - 1);
}
