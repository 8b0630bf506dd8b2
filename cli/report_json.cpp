/*
 * Builds the JSON output piece by piece, each function appending to or returning a string, so the
 * caller must keep the order. JsonDocumentStart writes the head and leaves the "groups" array
 * open, groups follow in list order from row 0, and then either JsonDocumentEnd (a plain list) or
 * JsonActsEnd (after acts) closes what is open. A group's entries come from AppendJsonGroup in one
 * go or from AppendJsonFileAct file by file. Names pass through AppendName, whose false return
 * makes its caller add the exact name in Base64 beside the readable one.
 */
#include "cli/report_json.h"

#include <cstdio>

#include "cli/act_words.h"
#include "cli/report_text.h"
#include "engine/digest_cache.h"

namespace {

bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The name with every lone surrogate, which no Unicode text may hold, turned
// into U+FFFD.
CliString UnicodeText(LPCWSTR name) {
  CliString text;
  for (size_t i = 0; name[i] != 0; ++i) {
    // Reading name[i + 1] stays within the string: after the last unit comes the terminating zero,
    // which is no low surrogate, so a high one at the end counts as lone.
    if (IsHighSurrogate(name[i]) && IsLowSurrogate(name[i + 1])) {
      text += name[i];
      // The low half is taken here too, or the next turn would see it as lone.
      text += name[++i];
    } else if (IsHighSurrogate(name[i]) || IsLowSurrogate(name[i])) {
      // One unit replaces one unit: D800 0041 becomes FFFD 0041. The text then differs from the
      // name, which is how callers notice the loss; a name that truly holds U+FFFD comes out
      // unchanged and counts as exact.
      text += static_cast<WCHAR>(0xFFFD);
    } else {
      text += name[i];
    }
  }
  return text;
}

void AppendQuoted(std::string& out, const std::string& utf8) {
  out += '"';
  for (char c : utf8) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Where char is signed, a byte from 0x80 up is negative and without the cast would pass
        // for a control character; such UTF-8 bytes go out as they are.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Three bytes make 24 bits, written as four digits of six bits. Missing bytes count as zero and
// their digits become '=': the single byte 0x4D gives 010011 and 010000, 19 and 16, so "TQ==". No
// bytes give an empty text.
std::string Base64(const std::string& bytes) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    text += Digits[(group >> 18) & 63];
    text += Digits[(group >> 12) & 63];
    text += left > 1 ? Digits[(group >> 6) & 63] : '=';
    text += left > 2 ? Digits[group & 63] : '=';
  }
  return text;
}

// The name exactly as the file system holds it.
std::string ExactName(LPCWSTR name) {
#ifdef _WIN32
  std::string bytes;
  for (size_t i = 0; name[i] != 0; ++i) {
    // Low byte first, two bytes a unit: 0x0041 becomes 41 00. A reader on Windows thus decodes the
    // Base64 to UTF-16LE, elsewhere to the path's own bytes.
    bytes += static_cast<char>(name[i] & 0xFF);
    bytes += static_cast<char>(name[i] >> 8);
  }
  return bytes;
#else
  return PathBytes(name);
#endif
}

// Appends the name as a JSON string; false when it could not be written
// exactly, and its exact form is needed beside it.
bool AppendName(std::string& out, LPCWSTR name) {
  CliString text = UnicodeText(name);
  AppendQuoted(out, PathBytes(text.c_str()));
  return text == name;
}

// "key":"name" and, when the name is no Unicode text, "key_bytes" beside it.
void AppendNamed(std::string& out, const char* key, LPCWSTR name) {
  out += '"';
  out += key;
  out += "\":";
  // No comma is written before the key; the caller puts one where a member precedes it.
  if (AppendName(out, name)) return;
  out += ",\"";
  out += key;
  out += "_bytes\":\"";
  out += Base64(ExactName(name));
  out += '"';
}

}  // namespace

void AppendJsonGroup(std::string& out, const GroupList& list, size_t first, size_t end) {
  // The comma belongs to the group that follows it, and row 0 alone goes without. A list begun at
  // a later row would start with a stray comma.
  out += first == 0 ? "\n" : ",\n";
  out += "{\"size\":";
  out += std::to_string(list.Size(first));
  out += ",\"paths\":[";
  bool exact = true;
  std::basic_string<WCHAR> path;
  for (size_t i = first; i < end; ++i) {
    if (i > first) out += ',';
    list.Path(i, path);
    // AppendName stands left of && so that it runs for each path; the other way round, the paths
    // after the first inexact one would be missing.
    exact = AppendName(out, path.c_str()) && exact;
  }
  out += ']';
  // Runs parallel to "paths", so the same index means the same file: with the second of three
  // inexact it reads [null,"...",null]. Path is asked again because the buffer holds one path at a
  // time.
  if (!exact) {
    out += ",\"path_bytes\":[";
    for (size_t i = first; i < end; ++i) {
      if (i > first) out += ',';
      list.Path(i, path);
      if (UnicodeText(path.c_str()) == path) {
        out += "null";
      } else {
        out += '"';
        out += Base64(ExactName(path.c_str()));
        out += '"';
      }
    }
    out += ']';
  }
  out += '}';
}

namespace {

const char* Boolean(bool value) { return value ? "true" : "false"; }

// "folders" and, when one is not exact, "folders_bytes", as a group's paths.
void AppendFolders(std::string& out, const std::vector<CliString>& folders) {
  // An empty list gives "folders":[] and no "folders_bytes".
  out += ",\"folders\":[";
  bool exact = true;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += ',';
    exact = AppendName(out, folders[i].c_str()) && exact;
  }
  out += ']';
  if (exact) return;
  out += ",\"folders_bytes\":[";
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += ',';
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "\"" + a string.
    if (UnicodeText(folders[i].c_str()) == folders[i]) {
      out += "null";
    } else {
      out += '"';
      out += Base64(ExactName(folders[i].c_str()));
      out += '"';
    }
  }
  out += ']';
}

}  // namespace

namespace {

const char* SkippedReasonKey(SkippedReason reason) {
  switch (reason) {
    case SkippedPermissionDenied:
      return "permission_denied";
    case SkippedLocked:
      return "locked";
    case SkippedInUse:
      return "in_use";
    case SkippedGone:
      return "gone";
    case SkippedReadError:
      break;
  }
  // Reached by SkippedReadError and by a value outside the enum, so the key is never null.
  return "read_error";
}

// Each path passed over for the system's reason: "path" (and "path_bytes"),
// "kind" (folder or file), "reason", and the system's own number.
void AppendSkipped(std::string& out, const std::vector<SkippedPath>& skipped) {
  for (size_t i = 0; i < skipped.size(); ++i) {
    const SkippedPath& path = skipped[i];
    out += i == 0 ? "{" : ",{";
    AppendNamed(out, "path", path.Path.c_str());
    out += path.Kind == SkippedFolder ? ",\"kind\":\"folder\"" : ",\"kind\":\"file\"";
    out += ",\"reason\":\"";
    out += SkippedReasonKey(ReasonOf(path));
    out += '"';
#ifdef _WIN32
    out += ",\"win32_error\":" + std::to_string(path.SystemError);
#else
    out += ",\"errno\":" + std::to_string(path.SystemError);
#endif
    out += '}';
  }
}

}  // namespace

// Call it once the search is over: the counts, the skipped paths and the number of files from the
// cache are written as they stand at this moment, and nothing later corrects them.
std::string JsonDocumentStart(const CommandLine& command, bool whole, const PassedOver& passedOver) {
  std::string out = "{\"folder\":";
  if (!AppendName(out, command.Folder.c_str())) {
    out += ",\"folder_bytes\":\"" + Base64(ExactName(command.Folder.c_str())) + "\"";
  }
  AppendFolders(out, command.Folders);
  const ScanSettings& options = command.Options;
  out += ",\"options\":{\"subfolders\":";
  out += Boolean(options.IncludeSubfolders != 0);
  out += ",\"empty_files\":";
  out += Boolean(options.IncludeEmptyFiles != 0);
  out += ",\"precision\":" + std::to_string(PrecisionPercent(options.Precision));
  out += ",\"min_size\":" + std::to_string(options.MinimumSize);
  // No maximum is null: a reader's numbers may not hold 2^64 - 1.
  out += ",\"max_size\":";
  out += options.MaximumSize == UINT64_MAX ? std::string("null") : std::to_string(options.MaximumSize);
  out += ",\"all\":";
  out += Boolean(command.All);
  out += ",\"largest_first\":";
  out += Boolean(command.LargestFirst);
  out += ",\"cache\":";
  out += Boolean(command.Cache);
  out += "},\"whole\":";
  out += Boolean(whole);
  // Without the cache the count is 0 and FilesFromCache is not asked.
  out += ",\"from_cache\":" + std::to_string(command.Cache ? FilesFromCache() : 0);
  out += ",\"passed_over\":{\"unreadable_folders\":" + std::to_string(passedOver.UnreadableFolders);
  out += ",\"too_long\":" + std::to_string(passedOver.TooLong);
  out += ",\"links_not_entered\":" + std::to_string(passedOver.LinksNotEntered);
  out += ",\"file_links\":" + std::to_string(passedOver.FileLinks);
  out += ",\"kernel_file_systems\":" + std::to_string(passedOver.KernelFileSystems);
  out += ",\"unreadable_files\":" + std::to_string(passedOver.UnreadableFiles);
  out += ",\"excluded\":" + std::to_string(passedOver.Excluded);
  out += ",\"online_only\":" + std::to_string(passedOver.OnlineOnly);
  out += ",\"trash_and_system\":" + std::to_string(passedOver.TrashAndSystem);
  out += ",\"other_file_systems\":" + std::to_string(passedOver.OtherFileSystems);
  out += ",\"links_not_followed\":" + std::to_string(passedOver.LinksNotFollowed);
  out += ",\"hidden_under_mounts\":" + std::to_string(passedOver.HiddenUnderMounts);
  out += "},\"skipped\":[";
  AppendSkipped(out, SkippedPaths());
  out += "],\"groups\":[";
  return out;
}

const char JsonDocumentEnd[] = "\n]}\n";

std::string JsonDocument(const CommandLine& command, const GroupList& list, bool whole, const PassedOver& passedOver) {
  std::string out = JsonDocumentStart(command, whole, passedOver);
  // The end of one group is the first row of the next. An empty list skips the loop and leaves
  // "groups" an empty array.
  for (size_t first = 0; first < list.Count(); first = list.EndOfGroup(first)) {
    AppendJsonGroup(out, list, first, list.EndOfGroup(first));
  }
  out += JsonDocumentEnd;
  return out;
}

// Called once for each file told, in list order. For a group of rows 4 to 6, row 4 opens the group
// and its "files", row 5 adds a comma and its file, and row 6 does the same and closes both. A
// file told beside a row (Path set) neither opens nor closes, so it must come after its group's
// first row and before its last.
void AppendJsonFileAct(std::string& out, const GroupList& list, const FileAct& act) {
  // A file told beside a row belongs to that row's group, begun already.
  if (act.Path == nullptr && list.StartsGroup(act.Row)) {
    out += act.Row == 0 ? "\n" : ",\n";
    out += "{\"size\":" + std::to_string(list.Size(act.Row)) + ",\"files\":[";
  } else {
    out += ',';
  }
  std::basic_string<WCHAR> path;
  list.Path(act.Row, path);
  out += '{';
  AppendNamed(out, "path", act.Path != nullptr ? act.Path : path.c_str());
  out += ",\"outcome\":\"";
  out += WordsOf(act.Outcome).Key;
  out += '"';
  // Other outcomes have no reason. The key itself may also be null, and then the error number
  // below is left out too, as it would explain nothing.
  const char* reason =
      act.Outcome == OutcomeLeft || act.Outcome == OutcomeKeptByRule ? WordsOf(act.Reason).Key : nullptr;
  if (reason != nullptr) {
    out += ",\"reason\":\"";
    out += reason;
    out += '"';
  }
  if (reason != nullptr && act.Error != 0) {
#ifdef _WIN32
    out += ",\"win32_error\":" + std::to_string(act.Error);
#else
    out += ",\"errno\":" + std::to_string(act.Error);
#endif
  }
  // From here on, members appear only when they apply; for a reader, a missing "name_numbered" or
  // "other_name" means false.
  if (act.TemporaryName != nullptr) {
    out += ',';
    AppendNamed(out, "temporary_name", act.TemporaryName);
  }
  if (act.NewPath != nullptr) {
    out += ',';
    AppendNamed(out, "new_path", act.NewPath);
  }
  if (act.NameNumbered) out += ",\"name_numbered\":true";
  if (act.Origin != nullptr) {
    out += ',';
    AppendNamed(out, "origin", act.Origin);
  }
  if (act.OtherName) out += ",\"other_name\":true";
  out += '}';
  // Judged by the row, as the opening is, so the two match when each row of the group is told.
  if (act.Path == nullptr && list.EndsGroup(act.Row)) out += "]}";
}

std::string JsonActsEnd(GroupAct act, bool dryRun, const ActTotals& totals, bool groupOpen) {
  // When the acts stopped inside a group, its last row never came to close it: "]}" ends its
  // "files" and the group itself. The caller must keep track of this, since nothing here remembers
  // the last row.
  std::string out = groupOpen ? "]}" : "";
  // The act and its counts follow the groups because the totals are known only at the end.
  out += "\n],\"act\":\"";
  out += WordsOf(act).Key;
  out += "\",\"dry_run\":";
  out += Boolean(dryRun);
  out += ",\"stopped\":";
  out += Boolean(totals.Stopped);
  out += ",\"counts\":{\"acted\":" + std::to_string(totals.Acted);
  out += ",\"bytes_freed\":" + std::to_string(totals.BytesFreed);
  out += ",\"already_shared\":" + std::to_string(totals.AlreadyShared);
  // The two braces close "counts" and the document, so JsonDocumentEnd must not follow.
  out += ",\"left\":" + std::to_string(totals.Left) + "}}\n";
  return out;
}
