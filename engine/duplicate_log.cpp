#include "engine/duplicate_log.h"

#include "platform/text_format.h"

namespace {

constexpr WCHAR Separator[] = TEXT("----------------------------------------");
constexpr uint32_t SeparatorLength = 40;
constexpr uint32_t RowUnits = MAX_PATH + 2;  // a path field and its line end
constexpr uint32_t SeparatorUnits = SeparatorLength + 2;
// Directory, separator, fourteen digits and ".txt".
constexpr int NameTailLength = 1 + 14 + 4;

WCHAR* Append(WCHAR* at, LPCWSTR text) {
  while (*text != 0) *at++ = *text++;
  return at;
}

WCHAR* AppendLineEnd(WCHAR* at) {
  *at++ = 0x000D;
  *at++ = 0x000A;
  return at;
}

}  // namespace

int32_t FormatDuplicateLogName(LPWSTR out, LPCWSTR directory, const SYSTEMTIME& time) {
  if (lstrlenW(directory) + NameTailLength >= MAX_PATH) return 0;
  FormatText(out, MAX_PATH, TEXT("%s") PATH_SEPARATOR TEXT("%04d%02d%02d%02d%02d%02d.txt"), directory,
             static_cast<int>(time.wYear), static_cast<int>(time.wMonth), static_cast<int>(time.wDay),
             static_cast<int>(time.wHour), static_cast<int>(time.wMinute), static_cast<int>(time.wSecond));
  return 1;
}

int32_t SaveDuplicateLog() {
  WCHAR directory[MAX_PATH];
  DWORD directoryLength = GetCurrentDirectoryW(MAX_PATH, directory);
  if (directoryLength == 0 || directoryLength >= MAX_PATH) return 0;  // unreadable, or too long to name a file
  SYSTEMTIME now;
  GetLocalTime(&now);
  WCHAR name[MAX_PATH];
  if (!FormatDuplicateLogName(name, directory, now)) return 0;

  uint32_t rows = ResultCount.load(std::memory_order_acquire);
  if (rows == 0) return 0;
  // A row left empty had a path too long for a row: a list without it is no list.
  for (uint32_t i = 0; i < rows; ++i) {
    if (ResultTable[i].Path[0] == 0) return 0;
  }

  uint32_t separators = 0;
  for (uint32_t i = 1; i < rows; ++i) separators += ResultTable[i].Group != ResultTable[i - 1].Group;

  SIZE_T units = static_cast<SIZE_T>(rows) * RowUnits + static_cast<SIZE_T>(separators) * SeparatorUnits + 1;
  auto* text = static_cast<WCHAR*>(VirtualAlloc(nullptr, units * sizeof(WCHAR), MEM_COMMIT, PAGE_READWRITE));
  if (text == nullptr) return 0;

  WCHAR* end = AppendLineEnd(Append(text, ResultTable[0].Path));
  for (uint32_t i = 1; i < rows; ++i) {
    if (ResultTable[i].Group != ResultTable[i - 1].Group) end = AppendLineEnd(Append(end, Separator));
    end = AppendLineEnd(Append(end, ResultTable[i].Path));
  }
  *end = 0;

  int32_t written = 0;
  // Always a new file: a name that is taken, by an older list or by a link to
  // some other file, is never written through.
  HANDLE file = CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD bytes = static_cast<DWORD>(end - text) * sizeof(WCHAR);
    DWORD done = 0;
    written = WriteFile(file, text, bytes, &done, nullptr) && done == bytes;
    if (!written) {
      // A list cut short is no list: the file this save made goes again,
      // through its own handle.
      FILE_DISPOSITION_INFO disposition = {TRUE};
      SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    }
    CloseHandle(file);
  }
  VirtualFree(text, 0, MEM_RELEASE);
  return written;
}
