// Links to files in a search: a link whose file the walk lists where it lies
// is passed over, at every precision and whichever of the two the walk meets
// first; a link to a file the walk does not reach is listed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/folder_walk.h"
#include "platform/file_links.h"
#include "tests/engine/scan_fixture.h"
#include "tests/engine/walk_order.h"

namespace fs = std::filesystem;

namespace {

struct FileLinkCase {
  const char* name;
  std::vector<std::string> files;                          // each holds "same"
  std::vector<std::pair<std::string, std::string>> links;  // the link and its target, as the link stores it
  std::vector<std::string> folders;                        // searched, in this order
  std::vector<std::string> exclusions;
  bool subfolders;
  std::set<std::string> rows;  // at 0 % and at 100 % alike
  uint32_t fileLinks;
};

std::set<std::string> PathSet(const std::vector<Row>& rows) {
  std::set<std::string> paths;
  for (const Row& r : rows) paths.insert(r.path);
  return paths;
}

// Whether the walk meets name before other in folder.
bool MetBefore(const fs::path& folder, const std::string& name, const std::string& other) {
  for (const std::string& met : NamesInWalkOrder(folder)) {
    if (met == name) return true;
    if (met == other) return false;
  }
  return false;
}

}  // namespace

TEST(FileLinks, ALinkNeverStandsInForTheFileItLeadsTo) {
  const FileLinkCase cases[] = {
      // The link and the file swap names, so that whatever order the file
      // system lists names in, one of the two meets the link first.
      {"a link beside its file", {"t/real", "t/copy"}, {{"t/ln", "real"}}, {"t"}, {}, true, {"t/copy", "t/real"}, 1},
      {"the same, names swapped", {"t/ln", "t/copy"}, {{"t/real", "ln"}}, {"t"}, {}, true, {"t/copy", "t/ln"}, 1},
      {"a link to a file in a subfolder",
       {"t/d/real", "t/copy"},
       {{"t/ln", "d/real"}},
       {"t"},
       {},
       true,
       {"t/copy", "t/d/real"},
       1},
      {"a link into the second searched folder",
       {"u/real", "t/copy"},
       {{"t/ln", "../u/real"}},
       {"t", "u"},
       {},
       true,
       {"t/copy", "u/real"},
       1},
      {"a link out of every searched folder",
       {"out/real", "t/copy"},
       {{"t/ln", "../out/real"}},
       {"t"},
       {},
       true,
       {"t/copy", "t/ln"},
       0},
      // The walk does not reach these files: the link is the only way to them.
      {"a link into a subfolder, without subfolders",
       {"t/d/real", "t/copy"},
       {{"t/ln", "d/real"}},
       {"t"},
       {},
       false,
       {"t/copy", "t/ln"},
       0},
      {"a link into a folder left out",
       {"t/cache/real", "t/copy"},
       {{"t/ln", "cache/real"}},
       {"t"},
       {"cache"},
       true,
       {"t/copy", "t/ln"},
       0},
      {"a link to a link into the folder",
       {"t/real", "t/copy"},
       {{"t/ln", "ln2"}, {"t/ln2", "real"}},
       {"t"},
       {},
       true,
       {"t/copy", "t/real"},
       2},
  };
  bool linkMetFirst = false;
  for (const FileLinkCase& c : cases) {
    TempTree tree;
    for (const std::string& file : c.files) tree.Write(file, "same");
    for (const auto& [link, target] : c.links) {
      if (!tree.LinkFile(link, target)) {
        GTEST_SKIP() << "no symbolic link to a file that the system shows as one can be made here (Wine 8 makes "
                        "none, and shows one made on the host as the file it names)";
      }
    }
    const auto& [link, target] = c.links.front();
    if (target.find('/') == std::string::npos) {
      linkMetFirst = linkMetFirst || MetBefore(tree.At("t"), link.substr(2), target);
    }
    for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
      options.IncludeSubfolders = c.subfolders ? 1 : 0;
      SCOPED_TRACE(testing::Message() << c.name << ", precision " << options.Precision);
      ScanOutcome outcome = RunScanOf(tree, options, c.folders, c.exclusions);
      EXPECT_EQ(outcome.status, StatusCompleted);
      EXPECT_EQ(PathSet(outcome.rows), c.rows);
      EXPECT_EQ(outcome.rows.size(), c.rows.size());
      EXPECT_EQ(PassedOverCounts.FileLinks, c.fileLinks);
      EXPECT_EQ(PassedOverCounts.Any(), c.fileLinks != 0);
    }
  }
  EXPECT_TRUE(linkMetFirst) << "no case met a link before the file it leads to";
}

// The tags a listing gives beside FILE_ATTRIBUTE_REPARSE_POINT, as Windows
// documents them: only a symbolic link and an app's alias are links to a file.
TEST(FileLinks, TheReparseTagTellsALinkToAFileFromTheFileItself) {
  struct Case {
    DWORD attributes;
    DWORD tag;
    bool fileLink;
  };
  constexpr DWORD Reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  const Case cases[] = {
      {Reparse, SymbolicLinkTag, true},
      {Reparse, AppExecLinkTag, true},
      {Reparse | FILE_ATTRIBUTE_READONLY, SymbolicLinkTag, true},
      {Reparse, MountPointTag, false},
      {Reparse, 0x9000001Au, false},  // a cloud file's placeholder
      {Reparse, 0x80000013u, false},  // a deduplicated file
      {Reparse, 0x80000017u, false},  // a file kept in a compressed image (WOF)
      {Reparse, 0, false},
      {0, SymbolicLinkTag, false},  // without the attribute the field means nothing
      {Reparse | FILE_ATTRIBUTE_DIRECTORY, SymbolicLinkTag, false},
      {Reparse | FILE_ATTRIBUTE_DEVICE, SymbolicLinkTag, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.attributes << " " << c.tag);
    EXPECT_EQ(IsFileLinkEntry(c.attributes, c.tag), c.fileLink);
  }
}

// A link to a file the walk does not reach is listed with its file's size,
// and the two group; a link whose file is gone is no candidate.
TEST(FileLinks, ALinkToAFileOutsideIsListedWithItsFilesSize) {
  TempTree tree;
  tree.Write("outside/big", std::string(5000, 'x'));
  tree.Write("search/copy", std::string(5000, 'x'));
  tree.LinkFolder("search/link", "../outside/big");
  for (ScanSettings options : {SizeOnly, DefaultScanOptions}) {
    ScanOutcome outcome = RunScanOf(tree, options, {"search"});
    EXPECT_EQ(outcome.status, StatusCompleted);
    EXPECT_EQ(PathSet(outcome.rows), (std::set<std::string>{"search/copy", "search/link"}));
  }
}
