// pomiruka-scan --cache on real trees: a second search lists what a search
// without the cache lists, a changed file is read again, a cache that cannot
// be used is told once and never fails the search, and no act trusts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

const fs::path ScanExe = POMIRUKA_SCAN_EXE;
// The words the program puts on standard error when it cannot use the cache. Tests count them
// rather than look for them, so 1 means told once and 0 means the cache worked.
const char UnusableWords[] = "the digest cache ";

// Every run keeps its cache, and its home, inside the test's own folder.
ProgramRun Scan(const TempTree& tree, const std::vector<fs::path>& args, ProgramEnvironment environment = {}) {
  // The caller's pairs go in after the two defaults, so a test can name XDG_CACHE_HOME a second
  // time; the cases with an empty or relative value rely on the later pair winning.
  ProgramEnvironment inTree = {{"XDG_CACHE_HOME", tree.At("cache").string()}, {"HOME", tree.At("home").string()}};
  inTree.insert(inTree.end(), environment.begin(), environment.end());
  return RunProgram(ScanExe, args, {}, inTree);
}

// Takes the number out of the JSON text with a pattern. A missing field gives UINT64_MAX and not
// 0, so a test that expects 0 cannot pass on output that lacks the field.
uint64_t FromCache(const std::string& json) {
  std::smatch match;
  if (!std::regex_search(json, match, std::regex("\"from_cache\":([0-9]+)"))) return UINT64_MAX;
  return std::stoull(match[1].str());
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& words) {
  size_t count = 0;
  for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++count;
  return count;
}

// Each byte is the low byte of one draw. The generators have fixed seeds, so a run repeats the
// same bytes, but an added or moved call changes the content of the files made after it.
std::string RandomBytes(std::mt19937_64& rng, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(rng());
  return bytes;
}

// The bench's shapes, small: sizes that seldom repeat but for copies (mixed,
// photos), one size throughout (small), one first chunk with a later chunk
// telling the files apart (prefix), and large files of several chunks with a
// copy and a twin that differs only in its last byte. No empty files. Returns
// how many files share their size with another.
size_t MakeBenchShapes(TempTree& tree) {
  std::mt19937_64 rng(49);
  // How many files have each size. It is kept by put, so a file written past put would be missing
  // from the number returned.
  std::map<uint64_t, size_t> sizes;
  auto put = [&](const std::string& path, const std::string& content) {
    tree.Write(path, content);
    sizes[content.size()] += 1;
  };
  std::vector<std::string> mixed;
  for (int i = 0; i < 40; ++i) {
    mixed.push_back(RandomBytes(rng, 1024 + rng() % (300 * 1024)));
    put(Numbered("mixed/f", i), mixed.back());
  }
  // Copies files 0, 3, 6 and so on up to 21, which gives eight pairs.
  for (int i = 0; i < 8; ++i) put(Numbered("mixed/copies/c", i), mixed[static_cast<size_t>(i) * 3]);
  std::vector<std::string> small;
  for (int i = 0; i < 24; ++i) {
    small.push_back(RandomBytes(rng, 4096));
    put(Numbered("small/f", i), small.back());
  }
  // With these four copies the folder holds 28 files of 4096 bytes, so size alone tells none of
  // them apart.
  for (int i = 0; i < 4; ++i) put(Numbered("small/copy", i), small[static_cast<size_t>(i)]);
  const std::string base = RandomBytes(rng, 1 << 20);
  // Which 64 KiB chunk of the 1 MiB base, 0 to 15, each file gets anew. Chunk 0 is left out so
  // that the files agree in their first chunk; index 13 starts at byte 13 * 65536 = 851968.
  const int differ[] = {1, 2, 4, 8, 13, 14, 15};
  for (int i = 0; i < 7; ++i) {
    std::string file = base;
    file.replace(static_cast<size_t>(differ[i]) * 65536, 65536, RandomBytes(rng, 65536));
    put(Numbered("prefix/f", i), file);
    // Files 0, 3 and 6 get a copy, so ten files share the size of 1 MiB but only three pairs are
    // equal.
    if (i % 3 == 0) put(Numbered("prefix/copy", i), file);
  }
  std::string big = RandomBytes(rng, 3 * (1 << 20) + 123);
  put("big/movie", big);
  put("big/copy/movie", big);
  // Flips the lowest bit of the last byte: the size stays at 3145851 bytes and no byte before the
  // last can tell the twin from the movie.
  big.back() = static_cast<char>(big.back() ^ 1);
  put("big/twin", big);
  size_t shared = 0;
  // A size that occurs more than once adds its whole group, so a pair adds 2. The copies, the
  // small files, the prefix files and the big ones give at least 16 + 28 + 10 + 3 = 57; mixed
  // files that happen to meet in size would add more.
  for (const auto& [size, count] : sizes) shared += count > 1 ? count : 0;
  return shared;
}

// Runs SQL on a database; false when SQLite refuses it.
bool Sql(const fs::path& database, const std::string& statements) {
  sqlite3* db = nullptr;
  // Several statements may be given, separated by semicolons; SQLite stops at the first that
  // fails. The handle is closed after a failed open too, since SQLite may hand one out even then.
  bool done = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// Gives the first column of the first row. Failure to open or prepare, or a query without rows,
// gives -1, which no count can be, so a database that cannot be read is not taken for an empty
// table.
int64_t SqlNumber(const fs::path& database, const std::string& query) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  int64_t value = -1;
  if (sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
      sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    value = sqlite3_column_int64(statement, 0);
  }
  // The statement goes before the connection: sqlite3_close refuses to close while one is still
  // open. Both calls accept the null left by an earlier failure.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// The number under which the digests table keeps a file's row. A failed stat marks the test as
// failed but does not end it, and 0 comes back.
uint64_t InodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

}  // namespace

// The search without the cache sets the expected list for each precision. The cold run fills a new
// database, the warm run uses it, and both must print the same list to the byte.
TEST(DigestCacheCli, ASecondSearchListsWhatASearchWithoutTheCacheListsAndReadsNothingAgain) {
  TempTree tree;
  const size_t shared = MakeBenchShapes(tree);
  for (const char* precision : {"--precision=100", "--precision=50", "--precision=25"}) {
    SCOPED_TRACE(precision);
    // Skips the 12 characters of "--precision=", so "--precision=50" names cache-50.sqlite. With a
    // database for each precision, the first cached run is cold every time.
    const std::string cache = "--cache=" + tree.At(std::string("cache-") + (precision + 12) + ".sqlite").string();
    ProgramRun without =
        Scan(tree, {precision, "--all", tree.At("mixed"), tree.At("small"), tree.At("prefix"), tree.At("big")});
    ASSERT_EQ(without.ExitCode, 0) << without.Err;
    for (const char* run : {"cold", "warm"}) {
      SCOPED_TRACE(run);
      ProgramRun cached = Scan(
          tree, {precision, "--all", cache, tree.At("mixed"), tree.At("small"), tree.At("prefix"), tree.At("big")});
      EXPECT_EQ(cached.ExitCode, 0) << cached.Err;
      EXPECT_EQ(cached.Out, without.Out);
      EXPECT_EQ(Count(cached.Err, UnusableWords), 0u) << cached.Err;
    }
    ProgramRun json =
        Scan(tree, {precision, "--json", cache, tree.At("mixed"), tree.At("small"), tree.At("prefix"), tree.At("big")});
    // The files that share their size with another, and no others, are to come from the cache: a
    // file of a size of its own does not enter the count.
    EXPECT_EQ(FromCache(json.Out), shared) << json.Out;
    EXPECT_NE(json.Out.find("\"cache\":true"), std::string::npos);
  }
  // The twin that differs only in its last byte is never listed beside the movie.
  ProgramRun listed = Scan(tree, {"--cache", tree.At("big")});
  EXPECT_EQ(Count(listed.Out, "twin"), 0u) << listed.Out;
  // Both equal files are named movie, in big and in big/copy, so two matches are the one pair.
  EXPECT_EQ(Count(listed.Out, "movie"), 2u) << listed.Out;
  EXPECT_NE(listed.Err.find("not read: their digests came from the cache"), std::string::npos) << listed.Err;
}

// Three equal files are cached, then b.bin is altered while its size and modification time stay
// the same. What is left to give it away is the change time, which no program can set back through
// utimensat, and after a rename the inode as well.
TEST(DigestCacheCli, AFileChangedWithItsSizeAndTimesKeptOrReplacedUnderItsNameIsReadAgain) {
  struct Case {
    const char* name;
    bool replace;  // a new file renamed over the name, else a write in place
  };
  for (const Case& c : {Case{"a write in place, its modification time set back", false},
                        Case{"another file of the same size renamed over it", true}}) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    std::mt19937_64 rng(7);
    const std::string content = RandomBytes(rng, 200000);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) tree.Write(std::string("files/") + name, content);
    const fs::path b = tree.At("files/b.bin");
    ProgramRun cold = Scan(tree, {"--cache", "--json", tree.At("files")});
    // The closing quote in the search words makes only strings that end in .bin count, one for
    // each listed path.
    ASSERT_EQ(Count(cold.Out, ".bin\""), 3u) << cold.Out;
    ASSERT_EQ(FromCache(Scan(tree, {"--cache", "--json", tree.At("files")}).Out), 3u);

    struct stat before {};
    ASSERT_EQ(stat(b.c_str(), &before), 0);
    std::string other = content;
    // XOR with a value other than zero is sure to change the byte. It lies past the first 65536
    // bytes, so the start of the file still matches the other two.
    other[100000] = static_cast<char>(other[100000] ^ 0x55);
    if (c.replace) {
      tree.Write("files/new.tmp", other);
      // The name b.bin now leads to the inode of new.tmp, and the name new.tmp is gone, so the
      // folder still holds three files.
      fs::rename(tree.At("files/new.tmp"), b);
    } else {
      // Opened without O_TRUNC, and one byte is written at its own offset, so inode and size stay
      // as they were.
      int fd = open(b.c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, other.data() + 100000, 1, 100000), 1);
      close(fd);
    }
    // As touch -d puts it back: the modification time a program may set.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(stat(b.c_str(), &after), 0);
    // The disguise must have held: if the size or the time had moved, the checks below would pass
    // without showing anything about a hidden change.
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    ProgramRun json = Scan(tree, {"--cache", "--json", tree.At("files")});
    EXPECT_EQ(Count(json.Out, "b.bin"), 0u) << json.Out;
    EXPECT_EQ(Count(json.Out, ".bin\""), 2u) << json.Out;
    // Two come from the cache, a.bin and c.bin; b.bin was read again and no longer belongs to the
    // group.
    EXPECT_EQ(FromCache(json.Out), 2u) << json.Out;
    // Its new entry stands from now on.
    EXPECT_EQ(FromCache(Scan(tree, {"--cache", "--json", tree.At("files")}).Out), 3u);
  }
}

TEST(DigestCacheCli, ACacheThatCannotBeUsedIsToldOnceAndTheSearchRunsWithoutIt) {
  struct Case {
    const char* name;
    // Spoils the warm database at path; false with why when the system refuses.
    std::function<bool(const fs::path& path, std::string& why)> spoil;
  };
  // The process that holds the lock and the pipe end that lets it go, handed from the locking case
  // to the clean-up at the end of the loop. The pipe end has meaning only while holder is above
  // zero.
  pid_t holder = -1;
  int release = -1;
  const Case cases[] = {
      {"truncated", [](const fs::path& path, std::string&) { return truncate(path.c_str(), 1000) == 0; }},
      {"garbage",
       [](const fs::path& path, std::string&) {
         std::mt19937_64 rng(3);
         std::ofstream(path, std::ios::binary | std::ios::trunc) << RandomBytes(rng, 20000);
         return true;
       }},
      {"read-only",
       [](const fs::path& path, std::string& why) {
         // Set before the attempt, as it is printed only when the attempt fails. The immutable
         // flag is used because permission bits would not stop root from writing.
         why = "the immutable flag is refused here";
         return SetImmutable(path, true);
       }},
      {"locked by a second process",
       [&](const fs::path& path, std::string& why) {
         // Over ready the child tells whether it holds the lock, so the search cannot start too
         // early. Over done it waits, and nothing is ever written there: closing the parent's end
         // is the signal.
         int ready[2], done[2];
         if (pipe(ready) != 0 || pipe(done) != 0) return false;
         holder = fork();
         if (holder == 0) {
           close(ready[0]);
           // If the child kept its own copy of this write end, its read below would never see the
           // end of the pipe.
           close(done[1]);
           sqlite3* db = nullptr;
           // In WAL mode BEGIN EXCLUSIVE alone would still let others read; the exclusive locking
           // mode shuts them out as well. The connection is not closed, so the lock lasts until
           // the child exits.
           bool held = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                       sqlite3_exec(db,
                                    "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;"
                                    " DELETE FROM digests WHERE inode = -1;",
                                    nullptr, nullptr, nullptr) == SQLITE_OK;
           char word = held ? 'y' : 'n';
           if (write(ready[1], &word, 1) != 1) _exit(1);
           // Blocks until the parent closes its end; the read then returns 0, which is no error.
           // The child leaves by _exit so that it neither runs the test program's exit handlers
           // nor flushes output buffers copied from the parent.
           if (read(done[0], &word, 1) < 0) _exit(1);
           _exit(0);
         }
         // With the parent's copy closed, a child that dies before it answers ends the read below
         // with 0 bytes, and the case is skipped rather than hung.
         close(ready[1]);
         close(done[0]);
         release = done[1];
         char word = 'n';
         bool held = read(ready[0], &word, 1) == 1 && word == 'y';
         close(ready[0]);
         why = "the second process could not lock the database";
         return held;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("files/a", "same contents");
    tree.Write("files/b", "same contents");
    tree.Write("files/c", "other content");
    const fs::path database = tree.At("digests.sqlite");
    const std::string cache = "--cache=" + database.string();
    ProgramRun without = Scan(tree, {tree.At("files")});
    // This run also makes the database that the case then spoils, so it has to come before spoil.
    ASSERT_EQ(Scan(tree, {cache, tree.At("files")}).Out, without.Out);
    std::string why;
    if (!c.spoil(database, why)) {
      std::cout << "[  SKIPPED ] " << c.name << ": " << why << "\n";
      continue;
    }
    ProgramRun run = Scan(tree, {cache, tree.At("files")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, without.Out);
    EXPECT_EQ(Count(run.Err, UnusableWords), 1u) << run.Err;
    EXPECT_NE(run.Err.find("Completed.\n"), std::string::npos) << run.Err;
    // An immutable file cannot be deleted, so the flag has to go before the folder is cleaned up.
    SetImmutable(database, false);
    if (holder > 0) {
      // Closing comes before waiting: the child exits only when its pipe ends, so waitpid first
      // would wait forever.
      close(release);
      int status = 0;
      waitpid(holder, &status, 0);
      holder = -1;
    }
  }
}

TEST(DigestCacheCli, ACacheOnAFullFileSystemIsToldOnceAndTheSearchRunsWithoutIt) {
  MountPrivately();
  TempTree tree;
  fs::create_directories(tree.At("small"));
  // Small enough to fill quickly, yet with room for the database of the first search, which must
  // work without a complaint.
  TestMount small("tmpfs", "tmpfs", tree.At("small"), "size=256k");
  if (!small.Mounted()) GTEST_SKIP() << "tmpfs: " << small.WhyNot();
  tree.Write("files/a", "same");
  tree.Write("files/b", "same");
  const std::string cache = "--cache=" + tree.At("small/digests.sqlite").string();
  ProgramRun first = Scan(tree, {cache, tree.At("files")});
  ASSERT_EQ(Count(first.Err, UnusableWords), 0u) << first.Err;
  {
    std::ofstream filler(tree.At("small/filler"), std::ios::binary);
    const std::string block(4096, 'x');
    // The stream turns false once the file system takes no more, which ends the loop; the block
    // around it closes the file but leaves it in place, so the space stays taken.
    while (filler.write(block.data(), block.size())) {
    }
  }
  // New files, whose digests there is no room to keep.
  for (int i = 0; i < 200; ++i) {
    // The padding grows by 37 bytes a pair, 370 for pair 10, so the sizes spread and the two files
    // of a pair are equal in size and content.
    const std::string content = Numbered("contents of pair ", i) + std::string(static_cast<size_t>(i) * 37, 'p');
    tree.Write(Numbered("files/pair-a", i), content);
    tree.Write(Numbered("files/pair-b", i), content);
  }
  // Run after the new files are written, since the expected list has to hold their pairs too.
  ProgramRun without = Scan(tree, {tree.At("files")});
  ProgramRun run = Scan(tree, {cache, tree.At("files")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, without.Out);
  EXPECT_EQ(Count(run.Err, UnusableWords), 1u) << run.Err;
}

TEST(DigestCacheCli, TwoSearchesAtOnceShareOneCache) {
  TempTree tree;
  MakeBenchShapes(tree);
  const std::vector<fs::path> folders = {tree.At("mixed"), tree.At("small"), tree.At("prefix")};
  std::vector<fs::path> args = folders;
  ProgramRun without = Scan(tree, args);
  ASSERT_EQ(without.ExitCode, 0);
  // Once on a database neither finds, once on one both find.
  for (const char* state : {"new", "kept"}) {
    SCOPED_TRACE(state);
    std::vector<fs::path> cached = {"--cache"};
    cached.insert(cached.end(), folders.begin(), folders.end());
    // The thread writes only second and this thread only first; both are read after the join, so
    // they need no lock.
    ProgramRun first, second;
    std::thread other([&] { second = Scan(tree, cached); });
    first = Scan(tree, cached);
    other.join();
    for (const ProgramRun* run : {&first, &second}) {
      EXPECT_EQ(run->ExitCode, 0) << run->Err;
      EXPECT_EQ(run->Out, without.Out);
      EXPECT_EQ(Count(run->Err, UnusableWords), 0u) << run->Err;
    }
  }
  std::vector<fs::path> json = {"--cache", "--json"};
  json.insert(json.end(), folders.begin(), folders.end());
  EXPECT_GT(FromCache(Scan(tree, json).Out), 0u);
}

TEST(DigestCacheCli, TheDatabaseIsTheUsersOwnAndNeverReachedThroughALink) {
  TempTree tree;
  tree.Write("files/a", "same");
  tree.Write("files/b", "same");
  ProgramRun without = Scan(tree, {tree.At("files")});
  struct Case {
    const char* name;
    ProgramEnvironment environment;
    fs::path folder;  // where the database is made
  };
  // An empty or a relative XDG_CACHE_HOME counts as not set, and the database then goes under
  // .cache in the home folder.
  const Case cases[] = {
      {"XDG_CACHE_HOME", {}, tree.At("cache/pomiruka")},
      {"no XDG_CACHE_HOME", {{"XDG_CACHE_HOME", ""}}, tree.At("home/.cache/pomiruka")},
      {"a relative XDG_CACHE_HOME", {{"XDG_CACHE_HOME", "cache"}}, tree.At("home/.cache/pomiruka")},
  };
  fs::create_directories(tree.At("home"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun run = Scan(tree, {"--cache", tree.At("files")}, c.environment);
    EXPECT_EQ(run.Out, without.Out);
    EXPECT_EQ(Count(run.Err, UnusableWords), 0u) << run.Err;
    struct stat folder {
    }, file{};
    ASSERT_EQ(stat(c.folder.c_str(), &folder), 0);
    ASSERT_EQ(stat((c.folder / "digests.sqlite").c_str(), &file), 0);
    // The mask keeps the permission bits and drops the file type. Neither the group nor others may
    // enter the folder or read the database.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
  }
  // A cache folder others may write is made the user's alone.
  fs::permissions(tree.At("cache/pomiruka"), fs::perms::all);
  Scan(tree, {"--cache", tree.At("files")});
  struct stat loose {};
  ASSERT_EQ(stat(tree.At("cache/pomiruka").c_str(), &loose), 0);
  EXPECT_EQ(loose.st_mode & 07777, 0700u);
  // A link where the database was is never followed: the file it names stays as it was.
  const std::string victim = "not a database, and never to become one";
  tree.Write("victim", victim);
  // The old database has to go first, as a symlink cannot be made over a name that exists.
  fs::remove(tree.At("cache/pomiruka/digests.sqlite"));
  fs::create_symlink(tree.At("victim"), tree.At("cache/pomiruka/digests.sqlite"));
  ProgramRun linked = Scan(tree, {"--cache", tree.At("files")});
  EXPECT_EQ(linked.ExitCode, 0) << linked.Err;
  EXPECT_EQ(linked.Out, without.Out);
  EXPECT_EQ(Count(linked.Err, UnusableWords), 1u) << linked.Err;
  EXPECT_EQ(ReadWholeFile(tree.At("victim")), victim);
  // The link must still be a link: replacing it with a new database would leave the victim whole
  // too, but is not what is expected.
  EXPECT_TRUE(fs::is_symlink(tree.At("cache/pomiruka/digests.sqlite")));
}

// Giving a folder to another user takes root, and root could write there regardless. So a missing
// database shows that the owner was looked at, not that the system refused the write.
TEST(DigestCacheCli, ACacheFolderAnotherUserOwnsIsNeverUsed) {
  ThrowawayUser other;
  if (!other.Made()) GTEST_SKIP() << "no user can be made here (root and useradd needed)";
  TempTree tree;
  tree.Write("files/a", "same");
  tree.Write("files/b", "same");
  ProgramRun without = Scan(tree, {tree.At("files")});
  fs::create_directories(tree.At("cache/pomiruka"));
  ASSERT_EQ(chown(tree.At("cache/pomiruka").c_str(), other.Uid(), other.Gid()), 0);
  ProgramRun run = Scan(tree, {"--cache", tree.At("files")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, without.Out);
  EXPECT_EQ(Count(run.Err, UnusableWords), 1u) << run.Err;
  EXPECT_FALSE(fs::exists(tree.At("cache/pomiruka/digests.sqlite")));
}

TEST(DigestCacheCli, FilesSeenThroughAFuseViewAreNeverTakenFromTheCache) {
  MountPrivately();
  TempTree tree;
  std::mt19937_64 rng(11);
  const std::string content = RandomBytes(rng, 150000);
  tree.Write("branch/a", content);
  tree.Write("branch/b", content);
  fs::create_directories(tree.At("view"));
  const fs::path database = tree.At("digests.sqlite");
  const std::string cache = "--cache=" + database.string();
  // The same files on the branch's own file system are kept.
  Scan(tree, {cache, tree.At("branch")});
  ProgramRun direct = Scan(tree, {cache, "--json", tree.At("branch")});
  // Shows that these files are cached when read directly, so the zeros below are due to the view.
  // The table is then emptied, so that a row found at the end could only come from a search of the
  // view.
  ASSERT_EQ(FromCache(direct.Out), 2u) << direct.Out;
  ASSERT_TRUE(Sql(database, "DELETE FROM digests"));

  TestMount view = TestMount::View("bindfs", tree.At("branch"), {}, tree.At("view"));
  if (!view.Mounted()) GTEST_SKIP() << "bindfs: " << view.WhyNot();
  // The first run could only store digests and the second could use them, so both are needed; the
  // empty table at the end shows that nothing was stored either.
  for (int run = 0; run < 2; ++run) {
    ProgramRun json = Scan(tree, {cache, "--json", tree.At("view")});
    EXPECT_EQ(FromCache(json.Out), 0u) << json.Out;
    EXPECT_EQ(Count(json.Out, "view/"), 2u) << json.Out;
  }
  EXPECT_EQ(SqlNumber(database, "SELECT count(*) FROM digests"), 0);
}

TEST(DigestCacheCli, ACacheThatLiesNeverMakesAnActTouchAFileThatDiffers) {
  struct Act {
    std::vector<fs::path> options;
    const char* leftWords;
  };
  // MOVED stands in for a folder inside the tree, which does not exist until the loop has made it;
  // the real path is put in just before the run.
  const Act acts[] = {{{"--delete"}, "left: "}, {{"--link"}, "left: "}, {{"--move-to=MOVED"}, "left: "}};
  for (const Act& act : acts) {
    SCOPED_TRACE(act.options.front().string());
    TempTree tree;
    std::mt19937_64 rng(5);
    // Equal first chunks, so that each file's digest of every chunk is kept.
    const std::string kept = RandomBytes(rng, 3 * 65536);
    std::string other = kept;
    // The files are 196608 bytes long and differ in the last one, so only a look at their whole
    // content tells them apart.
    other.back() = static_cast<char>(other.back() ^ 1);
    tree.Write("files/1-kept", kept);
    tree.Write("files/2-other", other);
    fs::create_directories(tree.At("moved"));
    const fs::path database = tree.At("digests.sqlite");
    const std::string cache = "--cache=" + database.string();
    // The exit code is 1 while no two files match. After the forged row the same search gives 0,
    // which proves that the lie reached the list.
    ASSERT_EQ(Scan(tree, {cache, tree.At("files")}).ExitCode, 1);
    // The entry of the other file now claims the kept file's digests.
    const std::string keptInode = std::to_string(InodeOf(tree.At("files/1-kept")));
    const std::string otherInode = std::to_string(InodeOf(tree.At("files/2-other")));
    ASSERT_TRUE(Sql(database, "UPDATE digests SET first = (SELECT first FROM digests WHERE inode = " + keptInode +
                                  "), whole = (SELECT whole FROM digests WHERE inode = " + keptInode +
                                  ") WHERE inode = " + otherInode));
    // The list believes it: a wrong row, which is all a stale cache may cost.
    ProgramRun listed = Scan(tree, {cache, tree.At("files")});
    ASSERT_EQ(listed.ExitCode, 0) << listed.Out << listed.Err;

    std::vector<fs::path> options = act.options;
    if (options.front() == "--move-to=MOVED") options.front() = "--move-to=" + tree.At("moved").string();
    options.push_back(cache);
    options.push_back(tree.At("files"));
    ProgramRun run = Scan(tree, options);
    // The act compares the contents itself, leaves the file that differs, names it in its output
    // and ends with code 4.
    EXPECT_EQ(run.ExitCode, 4) << run.Out << run.Err;
    EXPECT_NE(run.Out.find(act.leftWords + tree.At("files/2-other").string()), std::string::npos) << run.Out;
    EXPECT_EQ(ReadWholeFile(tree.At("files/1-kept")), kept);
    EXPECT_EQ(ReadWholeFile(tree.At("files/2-other")), other);
    // True only when both names lead to the same file, so this would catch a link made between
    // them even if the contents read back as expected.
    EXPECT_FALSE(fs::equivalent(tree.At("files/1-kept"), tree.At("files/2-other")));
    EXPECT_TRUE(fs::is_empty(tree.At("moved")));
  }
}

TEST(DigestCacheCli, HelpTellsTheCacheAndAnEmptyFileIsRefused) {
  ProgramRun help = RunProgram(ScanExe, {"--help"});
  for (const char* expected : {"--cache[=FILE]", "--cache-clear", "digests.sqlite", "byte by byte"}) {
    EXPECT_NE(help.Out.find(expected), std::string::npos) << expected;
  }
  // An equals sign with nothing after it is a usage error with code 2; it does not fall back to
  // the default database as plain --cache does.
  ProgramRun empty = RunProgram(ScanExe, {"--cache=", "."});
  EXPECT_EQ(empty.ExitCode, 2);
  EXPECT_NE(empty.Err.find("--cache= needs a file name"), std::string::npos) << empty.Err;
}

TEST(DigestCacheCli, EntriesNoSearchMetForLongArePrunedAndClearEmptiesTheCache) {
  TempTree tree;
  tree.Write("files/a", "same");
  tree.Write("files/b", "same");
  const fs::path database = tree.At("digests.sqlite");
  const std::string cache = "--cache=" + database.string();
  Scan(tree, {cache, tree.At("files")});
  ASSERT_EQ(SqlNumber(database, "SELECT count(*) FROM digests"), 2);
  // The two rows differ only in their volume and last value: 0, the start of 1970, against an hour
  // ago. Neither belongs to a file in the tree, so no search meets them and only that value
  // decides which one stays.
  ASSERT_TRUE(Sql(database,
                  "INSERT INTO digests VALUES ('ext:gone', 1, 1, 4, 0, 0, 0, NULL, 0);"
                  "INSERT INTO digests VALUES ('ext:recent', 1, 1, 4, 0, 0, 0, NULL, strftime('%s', 'now') - 3600)"));
  Scan(tree, {cache, tree.At("files")});
  EXPECT_EQ(SqlNumber(database, "SELECT count(*) FROM digests WHERE volume = 'ext:gone'"), 0);
  EXPECT_EQ(SqlNumber(database, "SELECT count(*) FROM digests WHERE volume = 'ext:recent'"), 1);
  // The rows of a and b and the recent one: 2 + 1 = 3.
  EXPECT_EQ(SqlNumber(database, "SELECT count(*) FROM digests"), 3);

  ProgramRun cleared = Scan(tree, {"--cache-clear", cache});
  EXPECT_EQ(cleared.ExitCode, 0) << cleared.Err;
  EXPECT_EQ(cleared.Out, "");
  EXPECT_EQ(SqlNumber(database, "SELECT count(*) FROM digests"), 0);
  // The first search after the clearing finds nothing kept and fills the table again; the next
  // takes both files from it, so clearing leaves a database that still works.
  EXPECT_EQ(FromCache(Scan(tree, {cache, "--json", tree.At("files")}).Out), 0u);
  EXPECT_EQ(FromCache(Scan(tree, {cache, "--json", tree.At("files")}).Out), 2u);
}
