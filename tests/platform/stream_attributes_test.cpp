// Named streams and extended attributes of POSIX files, read through the
// held handle on the file systems that keep them: tmpfs and ext4 with
// Samba's forms, and NTFS through ntfs-3g, whose streams are its user
// attributes.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/held_files.h"
#include "tests/support/loop_image.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_mount.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct Attribute {
  const char* name;
  std::string value;
};

// A file of bytes at path with these attributes; false, with why, when the
// file system refuses one.
bool WriteWith(const fs::path& path, const std::vector<Attribute>& attributes, std::string& why) {
  fs::create_directories(path.parent_path());
  WriteBytes(path, "the same bytes\n");
  for (const Attribute& a : attributes) {
    if (setxattr(path.c_str(), a.name, a.value.data(), a.value.size(), 0) != 0) {
      why = std::string("setxattr ") + a.name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

struct Held {
  HeldFile File;
  explicit Held(const fs::path& path) {
    EXPECT_TRUE(OpenHeldFile(ToWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_DELETE, File))
        << path << " error " << GetLastError();
  }
  ~Held() { CloseHeldFile(File); }
};

// A folder of one of the file systems the cases run on, mounted for the test.
struct Place {
  std::string what;
  fs::path root;
  bool ntfs3g;
};

struct StreamCase {
  std::vector<Attribute> attributes;
  bool other, zone;
};

void ExpectMarks(const Place& place, const std::vector<StreamCase>& cases) {
  int n = 0;
  for (const StreamCase& c : cases) {
    std::string names;
    for (const Attribute& a : c.attributes) names += std::string(a.name) + " ";
    SCOPED_TRACE(place.what + ": " + names);
    fs::path path = place.root / Numbered("f", static_cast<uint64_t>(n++));
    std::string why;
    ASSERT_TRUE(WriteWith(path, c.attributes, why)) << why;
    Held held(path);
    HeldFileMarks marks{};
    ASSERT_TRUE(ReadHeldFileMarks(held.File, marks)) << "error " << GetLastError();
    EXPECT_EQ(marks.OtherStreams, c.other);
    EXPECT_EQ(marks.ZoneIdentifier, c.zone);
    EXPECT_FALSE(marks.SystemFile);
    EXPECT_FALSE(marks.Encrypted);
  }
}

const std::string Mark = "[ZoneTransfer]\r\nZoneId=3\r\n";

}  // namespace

// On tmpfs and ext4 the streams Samba stores, its Zone.Identifier apart, and
// the Mac forks are streams; other user attributes are metadata.
TEST(StreamAttributes, SambasStreamsAndTheMacForksAreStreamsOnTmpfsAndExt4) {
  TempTree tree;
  MountPrivately();
  fs::create_directories(tree.At("memory"));
  TestMount memory("tmpfs", "tmpfs", tree.At("memory"));
  LoopMountedImage ext4("ext4", "-q", uint64_t{16} << 20);
  std::vector<Place> places;
  if (memory.Mounted()) places.push_back({"tmpfs", tree.At("memory"), false});
  if (ext4.Mounted()) places.push_back({"ext4", ext4.Root(), false});
  if (places.empty()) GTEST_SKIP() << "no mounts here: " << memory.WhyNot() << "; " << ext4.WhyNot();
  const std::vector<StreamCase> cases = {
      {{}, false, false},
      {{{"user.xdg.origin.url", "https://example.org/"}}, false, false},
      {{{"user.DosStream.AFP_Resource:$DATA", "fork"}}, true, false},
      {{{"user.DosStream.Zone.Identifier:$DATA", Mark}}, false, true},
      {{{"user.DosStream.Zone.Identifier:$DATA", Mark}, {"user.DosStream.notes:$DATA", "x"}}, true, true},
      {{{"user.org.netatalk.ResourceFork", "fork"}}, true, false},
      {{{"user.com.apple.ResourceFork", "fork"}}, true, false},
  };
  for (const Place& place : places) ExpectMarks(place, cases);
}

// Through ntfs-3g a stream is a user attribute; where ntfs-3g is told to
// show streams otherwise or not at all, none is known and every file has
// streams as far as the acts can tell.
TEST(StreamAttributes, OnNtfsThroughNtfs3gEveryUserAttributeIsAStream) {
  LoopMountedImage ntfs("ntfs-3g", "-F -Q -q", uint64_t{32} << 20);
  if (!ntfs.Mounted()) GTEST_SKIP() << "no NTFS through ntfs-3g here: " << ntfs.WhyNot();
  ExpectMarks({"ntfs-3g", ntfs.Root(), true},
              {
                  {{}, false, false},
                  {{{"user.AFP_Resource", "fork"}}, true, false},
                  {{{"user.Zone.Identifier", Mark}}, false, true},
                  {{{"user.Zone.Identifier", Mark}, {"user.thumbnail", "x"}}, true, true},
              });
  fs::path plain = ntfs.Root() / "plain";
  std::string why;
  ASSERT_TRUE(WriteWith(plain, {}, why)) << why;
  for (const char* interface : {"streams_interface=none", "streams_interface=windows"}) {
    SCOPED_TRACE(interface);
    LoopMountedImage hidden("ntfs-3g", "-F -Q -q", uint64_t{32} << 20, interface);
    if (!hidden.Mounted()) GTEST_SKIP() << "ntfs-3g refused " << interface << ": " << hidden.WhyNot();
    fs::path file = hidden.Root() / "plain";
    WriteBytes(file, "the same bytes\n");
    Held held(file);
    HeldFileMarks marks{};
    // Unreadable or read as having streams: either way never acted on.
    EXPECT_TRUE(!ReadHeldFileMarks(held.File, marks) || marks.OtherStreams);
  }
}

// Two download marks match byte for byte only; a link is refused by any
// extended attribute that differs, in name or value, and two files with none
// are alike.
TEST(StreamAttributes, MarksAndAttributesAreComparedByTheirBytes) {
  TempTree tree;
  MountPrivately();
  fs::create_directories(tree.At("memory"));
  TestMount memory("tmpfs", "tmpfs", tree.At("memory"));
  if (!memory.Mounted()) GTEST_SKIP() << "no tmpfs mount here: " << memory.WhyNot();
  const char* zone = "user.DosStream.Zone.Identifier:$DATA";
  struct Case {
    std::vector<Attribute> first, second;
    bool sameZone, sameAttributes;
  };
  const Case cases[] = {
      {{}, {}, false, true},
      {{{zone, Mark}}, {{zone, Mark}}, true, true},
      {{{zone, Mark}}, {{zone, Mark + "HostUrl=https://example.org/\r\n"}}, false, false},
      {{{zone, std::string(4097, 'z')}}, {{zone, std::string(4097, 'z')}}, false, true},
      {{{zone, Mark}}, {}, false, false},
      {{{"user.xdg.comment", "kept note"}}, {}, false, false},
      {{{"user.xdg.comment", "kept note"}}, {{"user.xdg.comment", "another note"}}, false, false},
      {{{"user.a", "1"}, {"user.b", "2"}}, {{"user.b", "2"}, {"user.a", "1"}}, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    fs::path a = tree.At("memory/" + Numbered("a", static_cast<uint64_t>(n)));
    fs::path b = tree.At("memory/" + Numbered("b", static_cast<uint64_t>(n)));
    ++n;
    std::string why;
    ASSERT_TRUE(WriteWith(a, c.first, why) && WriteWith(b, c.second, why)) << why;
    Held first(a), second(b);
    EXPECT_EQ(SameZoneIdentifiers(first.File, second.File) != FALSE, c.sameZone);
    EXPECT_EQ(SameZoneIdentifiers(second.File, first.File) != FALSE, c.sameZone);
    EXPECT_EQ(SameExtendedAttributes(first.File, second.File) != FALSE, c.sameAttributes);
    EXPECT_EQ(SameExtendedAttributes(second.File, first.File) != FALSE, c.sameAttributes);
  }
}
