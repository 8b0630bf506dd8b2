// On a generated tree of a few thousand files, pomiruka-scan under its default
// options finds the same groups as a general duplicate finder, fdupes -r.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace {

using Groups = std::set<std::set<std::string>>;

// Groups of lines, a group ending at each line that equals `separator`.
Groups SplitGroups(const std::string& text, const std::string& separator) {
  Groups groups;
  std::set<std::string> group;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line == separator) {
      if (!group.empty()) groups.insert(group);
      group.clear();
    } else {
      group.insert(line);
    }
  }
  if (!group.empty()) groups.insert(group);
  return groups;
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  ASSERT_TRUE(out.good()) << path;
}

// Unique files of many sizes, copies of some of them elsewhere in the tree,
// files that share a size but not their contents (some differing only in their
// last byte, past a 64 KiB chunk boundary), and a few empty files.
void LayMixedTree(const fs::path& root) {
  std::mt19937 random(20240607);
  std::vector<fs::path> folders = {root};
  for (int i = 0; i < 40; ++i) {
    folders.push_back(folders[random() % folders.size()] / Numbered("d", i));
    fs::create_directories(folders.back());
  }
  auto folder = [&] { return folders[random() % folders.size()]; };
  auto size = [&]() -> size_t {
    unsigned pick = random() % 100;
    if (pick < 70) return 1 + random() % 8192;
    if (pick < 97) return 8192 + random() % 90000;
    return 100000 + random() % 200000;
  };

  std::vector<std::pair<fs::path, std::string>> originals;
  for (int i = 0; i < 2400; ++i) {
    fs::path path = folder() / (Numbered("u", i) + ".bin");
    std::string content = RandomBytes(random, size());
    WriteFile(path, content);
    originals.emplace_back(path, std::move(content));
  }
  for (int i = 0; i < 500; ++i) {
    const std::string& content = originals[random() % originals.size()].second;
    WriteFile(folder() / ("copy" + std::to_string(i)), content);
  }
  for (size_t shared : {4096, 65536, 65537, 131075}) {
    std::string base = RandomBytes(random, shared);
    for (int i = 0; i < 8; ++i) {
      std::string content = base;
      content.back() = static_cast<char>(i);
      WriteFile(folder() / ("same" + std::to_string(shared) + "-" + std::to_string(i)), content);
    }
  }
  for (int i = 0; i < 6; ++i) WriteFile(folder() / ("empty" + std::to_string(i)), "");
}

TEST(ScanPeer, DefaultGroupsEqualThoseOfFdupes) {
  TempTree tree;
  LayMixedTree(tree.Root());

  ProgramRun ours = RunProgram(POMIRUKA_SCAN_EXE, {tree.Root()});
  ASSERT_EQ(ours.ExitCode, 0) << ours.Err;
  ProgramRun peer = RunProgram("/usr/bin/fdupes", {"-r", "-q", tree.Root()});
  ASSERT_EQ(peer.ExitCode, 0) << peer.Err;

  Groups ourGroups = SplitGroups(ours.Out, "----------------------------------------");
  Groups peerGroups = SplitGroups(peer.Out, "");
  // About 400 groups of copies, one of the empty files, none of same-size strangers.
  EXPECT_GT(ourGroups.size(), 300u);
  EXPECT_EQ(ourGroups, peerGroups);
}

}  // namespace
