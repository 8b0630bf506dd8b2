/*
 * Tells from names which extra streams a file carries, setting the Zone.Identifier stream apart
 * from others. ReadStreamNames walks a buffer of chained Windows records, while StreamAttributeOf
 * sorts one extended attribute's name. Both compare without regard to ASCII case.
 */
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/held_files.h"

namespace {

// A FILE_STREAM_INFO record as Windows lays it out: the name follows.
struct StreamRecord {
  DWORD NextEntryOffset;
  DWORD StreamNameLength;  // bytes
  int64_t StreamSize;
  int64_t StreamAllocationSize;
};
constexpr size_t NameAt = sizeof(StreamRecord);

bool NameIs(const BYTE* name, DWORD bytes, const char* expected) {
  size_t units = std::strlen(expected);
  // The length is in bytes, two to a unit: "::$DATA" needs 14.
  if (bytes != units * 2) return false;
  for (size_t i = 0; i < units; ++i) {
    WCHAR unit = static_cast<WCHAR>(name[2 * i] | (name[2 * i + 1] << 8));
    WCHAR want = static_cast<WCHAR>(expected[i]);
    // Stream names match whatever their case.
    if (unit >= 'a' && unit <= 'z') unit = static_cast<WCHAR>(unit - 'a' + 'A');
    if (want >= 'a' && want <= 'z') want = static_cast<WCHAR>(want - 'a' + 'A');
    if (unit != want) return false;
  }
  return true;
}

}  // namespace

// False means a record did not fit in size; other and zone then still hold what earlier records
// set.
bool ReadStreamNames(const BYTE* info, DWORD size, bool& other, bool& zone) {
  other = false;
  zone = false;
  for (size_t at = 0;;) {
    if (at + NameAt > size) return false;
    StreamRecord record;
    // Copied out, since at need not be aligned for the record's 64-bit fields.
    std::memcpy(&record, info + at, sizeof record);
    // The check above keeps this subtraction from wrapping below zero.
    if (record.StreamNameLength > size - at - NameAt) return false;
    const BYTE* name = info + at + NameAt;
    if (NameIs(name, record.StreamNameLength, ":Zone.Identifier:$DATA")) {
      // The unnamed "::$DATA" stream is the file's own content and sets neither flag.
      zone = true;
    } else if (!NameIs(name, record.StreamNameLength, "::$DATA")) {
      other = true;
    }
    if (record.NextEntryOffset == 0) return true;
    // The offset counts from this record's start, not from the buffer's.
    at += record.NextEntryOffset;
  }
}

namespace {

bool StartsWith(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

bool EqualsIgnoringCase(const std::string& text, const char* expected) {
  size_t length = std::strlen(expected);
  if (text.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    char a = text[i], b = expected[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

constexpr const char SambaStreamStart[] = "user.DosStream.";

}  // namespace

StreamAttribute StreamAttributeOf(const std::string& name, bool userAttributesAreStreams) {
  std::string stream;
  // Tested before the plain "user." case, which would leave "DosStream." in the name and miss the
  // zone. "user.DosStream.Zone.Identifier:$DATA" loses 15 characters in front and 6 behind,
  // leaving "Zone.Identifier".
  if (StartsWith(name, SambaStreamStart)) {
    stream = name.substr(sizeof SambaStreamStart - 1);
    // Samba adds the stream's type unless told not to.
    if (stream.size() >= 6 && EqualsIgnoringCase(stream.substr(stream.size() - 6), ":$DATA")) {
      stream.resize(stream.size() - 6);
    }
  } else if (name == "com.apple.ResourceFork" || name == "user.com.apple.ResourceFork" ||
             name == "user.org.netatalk.ResourceFork") {
    return StreamAttributeOther;
  } else if (userAttributesAreStreams && StartsWith(name, "user.")) {
    stream = name.substr(5);
  } else {
    return StreamAttributeNone;
  }
  return EqualsIgnoringCase(stream, "Zone.Identifier") ? StreamAttributeZone : StreamAttributeOther;
}
