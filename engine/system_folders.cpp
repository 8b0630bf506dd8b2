#include "engine/system_folders.h"

#include <initializer_list>

namespace {

WCHAR LowerAscii(WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

// Whether name starts with prefix, exactly or ASCII letters whatever their
// case; the place after it in rest.
bool StartsWithName(LPCWSTR name, const char* prefix, bool anyCase, LPCWSTR& rest) {
  int i = 0;
  for (; prefix[i] != 0; ++i) {
    WCHAR expected = static_cast<WCHAR>(prefix[i]);
    if (name[i] != expected && !(anyCase && LowerAscii(name[i]) == LowerAscii(expected))) return false;
  }
  rest = name + i;
  return true;
}

bool IsName(LPCWSTR name, const char* expected, bool anyCase) {
  LPCWSTR rest = nullptr;
  return StartsWithName(name, expected, anyCase, rest) && rest[0] == 0;
}

// A user's number as the system writes it: decimal, no sign, no leading zero
// (".Trash-01" is no one's trash), at most ten digits.
bool IsUserNumber(LPCWSTR text) {
  int digits = 0;
  for (; text[digits] != 0; ++digits) {
    if (text[digits] < '0' || text[digits] > '9' || digits == 10) return false;
  }
  return digits > 0 && (digits == 1 || text[0] != '0');
}

}  // namespace

TrashKind TrashKindOf(LPCWSTR name, DWORD attributes, bool anyCase) {
  if (IsHiddenSystemFile(attributes)) return TrashAtVolumeRoot;
  for (const char* system : {"$RECYCLE.BIN", "RECYCLER", "System Volume Information", ".Trash"}) {
    if (IsName(name, system, anyCase)) return TrashAtVolumeRoot;
  }
  LPCWSTR user = nullptr;
  if (StartsWithName(name, ".Trash-", anyCase, user) && IsUserNumber(user)) return TrashAtVolumeRoot;
  // The home trash is known by its identity, whatever its name's case.
  if (IsName(name, "Trash", true)) return TrashOfHome;
  return NotTrash;
}
