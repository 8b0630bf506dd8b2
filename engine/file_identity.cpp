/*
 * Folds a volume serial and a 16-byte file id into one comparable 12-byte identity, and judges
 * whether it still holds once the handle is closed. A path is opened first and then read as an
 * open file is; the lasting check goes by the form of the file's real path.
 */
#include "engine/file_identity.h"

#include <cstddef>

#include "platform/file_ids.h"
#include "platform/path_text.h"

bool IdentityFromFileId(uint64_t volumeSerial, const BYTE* id, FoldedFileId& identity) {
  auto word = [id](int at) {
    return static_cast<DWORD>(id[at]) | (static_cast<DWORD>(id[at + 1]) << 8) | (static_cast<DWORD>(id[at + 2]) << 16) |
           (static_cast<DWORD>(id[at + 3]) << 24);
  };
  // An odd multiplier spreads an upper half over the whole word, and 0 stays 0.
  constexpr uint64_t Mix = 0x9E3779B97F4A7C15u;
  uint64_t low = (static_cast<uint64_t>(word(4)) << 32) | word(0);
  uint64_t high = (static_cast<uint64_t>(word(12)) << 32) | word(8);
  uint64_t index = low ^ (high * Mix);
  // The product's top 32 bits carry the serial's upper half, so a 32-bit serial stays as it was:
  // 0x5 gives 0x5, while 0x0000000100000005 gives 0x9E3779B9 ^ 5 = 0x9E3779BC.
  uint64_t volume = (volumeSerial & 0xFFFFFFFFu) ^ (((volumeSerial >> 32) * Mix) >> 32);
  identity = {static_cast<DWORD>(volume), static_cast<DWORD>(index >> 32), static_cast<DWORD>(index)};
  // identity is filled in even when the id is unusable, so callers must go by the result.
  return FileIdKnown(id);
}

bool ReadIdentity(HANDLE file, FoldedFileId& identity) {
  FileId id;
  return ReadFileId(file, id) && IdentityFromFileId(id.Volume, id.Id, identity);
}

bool IdentityOutlivesHandle(const std::vector<WCHAR>& realPath, bool remoteDrive) {
  if (realPath.empty() || remoteDrive) return false;
  // Reads past the end give 0, so a short path fails the prefix tests without being overrun.
  auto at = [&realPath](std::size_t i) -> WCHAR { return i < realPath.size() ? realPath[i] : 0; };
  auto upper = [](WCHAR c) -> WCHAR { return c >= L'a' && c <= L'z' ? static_cast<WCHAR>(c - L'a' + L'A') : c; };
  if (at(0) != L'\\' || at(1) != L'\\') return true;
  // "\\server\share\..." without the long-path prefix is a share too.
  if (at(2) != L'?' || at(3) != L'\\') return false;
  // The separator at 7 is part of the test: "\\?\UNC\s" is a share, "\\?\C:\x" is not.
  return !(upper(at(4)) == L'U' && upper(at(5)) == L'N' && upper(at(6)) == L'C' && at(7) == L'\\');
}

bool IdentityOutlives(HANDLE file) {
#ifdef _WIN32
  std::vector<WCHAR> real;
  ReadRealPath(file, real);
  // "\\?\D:..." names a drive letter, which a redirector may serve.
  bool remote = false;
  if (real.size() >= 6 && real[5] == L':') {
    WCHAR root[] = {real[4], L':', L'\\', 0};
    remote = GetDriveTypeW(root) == DRIVE_REMOTE;
  }
  return IdentityOutlivesHandle(real, remote);
#else
  (void)file;
  return true;
#endif
}

bool ReadLastingIdentity(HANDLE file, FoldedFileId& identity) {
  // A false result may still leave identity filled in.
  return ReadIdentity(file, identity) && IdentityOutlives(file);
}

bool ReadPathIdentity(LPCWSTR path, FoldedFileId& identity) {
  HANDLE folder = OpenToAsk(path);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool known = ReadIdentity(folder, identity);
  CloseHandle(folder);
  return known;
}

bool ReadRealPath(HANDLE file, std::vector<WCHAR>& real) { return ReadFinalPath(file, 0, real); }

bool ReadVolumePath(HANDLE file, std::vector<WCHAR>& place) { return ReadFinalPath(file, VOLUME_NAME_GUID, place); }
