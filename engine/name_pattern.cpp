#include "engine/name_pattern.h"

#include <cstring>

namespace {

bool IsSeparator(WCHAR unit) {
#ifdef _WIN32
  return unit == '\\' || unit == '/';
#else
  return unit == '/';
#endif
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character at `at`, a surrogate pair as one; `at` moves past it.
uint32_t NextCharacter(LPCWSTR text, int length, int& at) {
  uint32_t unit = text[at++];
  if (IsHighSurrogate(unit) && at < length && IsLowSurrogate(text[at])) {
    unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[at++]) - 0xDC00);
  }
  return unit;
}

// Where the set opened at `open` ends: its ']', or -1 when it has none and the
// '[' stands for itself.
int SetClose(LPCWSTR pattern, int length, int open) {
  int at = open + 1;
  if (at < length && (pattern[at] == '!' || pattern[at] == '^')) ++at;
  if (at < length && pattern[at] == ']') ++at;  // a ']' first is a member
  while (at < length && pattern[at] != ']') ++at;
  return at < length ? at : -1;
}

bool InSet(LPCWSTR pattern, int open, int close, uint32_t character) {
  int at = open + 1;
  bool negated = pattern[at] == '!' || pattern[at] == '^';
  if (negated) ++at;
  bool found = false;
  while (at < close) {
    uint32_t low = NextCharacter(pattern, close, at);
    uint32_t high = low;
    // A '-' just before the ']' is a member.
    if (at + 1 < close && pattern[at] == '-') {
      ++at;
      high = NextCharacter(pattern, close, at);
    }
    if (low <= character && character <= high) found = true;
  }
  return found != negated;
}

// Whether the pattern's character at `*p` matches `character`; moves `*p`
// past it when it does.
bool MatchesOne(LPCWSTR pattern, int length, int& p, uint32_t character) {
  if (pattern[p] == '?') {
    ++p;
    return true;
  }
  if (pattern[p] == '[') {
    int close = SetClose(pattern, length, p);
    if (close >= 0) {
      if (!InSet(pattern, p, close, character)) return false;
      p = close + 1;
      return true;
    }
  }
  int next = p;
  if (NextCharacter(pattern, length, next) != character) return false;
  p = next;
  return true;
}

// One part between separators. A star takes as little as it can, and one
// character more each time what follows it fails; only the last star needs
// taking back, as an earlier one gains nothing by taking more.
bool PartMatches(LPCWSTR pattern, int patternLength, LPCWSTR text, int textLength) {
  int p = 0, t = 0;
  int starNext = -1, starText = 0;  // after the last star, and where its run would end
  while (t < textLength) {
    if (p < patternLength && pattern[p] == '*') {
      starNext = ++p;
      starText = t;
      continue;
    }
    int after = t;
    uint32_t character = NextCharacter(text, textLength, after);
    if (p < patternLength && MatchesOne(pattern, patternLength, p, character)) {
      t = after;
      continue;
    }
    if (starNext < 0) return false;
    p = starNext;
    NextCharacter(text, textLength, starText);
    t = starText;
  }
  while (p < patternLength && pattern[p] == '*') ++p;
  return p == patternLength;
}

// Into out (length units), in the one case the file system compares names
// in; elsewhere as it is.
void FoldCase(LPCWSTR text, int length, WCHAR* out) {
#ifdef _WIN32
  if (length > 0 &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text, length, out, length, nullptr, nullptr, 0) == length) {
    return;
  }
#endif
  if (length > 0) std::memcpy(out, text, static_cast<size_t>(length) * sizeof(WCHAR));
}

bool AnyMatches(const std::vector<std::basic_string<WCHAR>>& patterns, LPCWSTR text, int length) {
  for (const std::basic_string<WCHAR>& pattern : patterns) {
    if (GlobMatches(pattern.data(), static_cast<int>(pattern.size()), text, length)) return true;
  }
  return false;
}

}  // namespace

bool GlobMatches(LPCWSTR pattern, int patternLength, LPCWSTR text, int textLength) {
  int p = 0, t = 0;
  for (;;) {
    int patternEnd = p, textEnd = t;
    while (patternEnd < patternLength && !IsSeparator(pattern[patternEnd])) ++patternEnd;
    while (textEnd < textLength && !IsSeparator(text[textEnd])) ++textEnd;
    if (!PartMatches(pattern + p, patternEnd - p, text + t, textEnd - t)) return false;
    if (patternEnd == patternLength || textEnd == textLength) {
      return patternEnd == patternLength && textEnd == textLength;
    }
    p = patternEnd + 1;
    t = textEnd + 1;
  }
}

void PrepareExclusions(const std::vector<std::basic_string<WCHAR>>& patterns, Exclusions& exclusions) {
  exclusions.Names.clear();
  exclusions.Paths.clear();
  for (const std::basic_string<WCHAR>& given : patterns) {
    std::basic_string<WCHAR> pattern(given.size(), 0);
    FoldCase(given.data(), static_cast<int>(given.size()), pattern.data());
    bool path = false;
    for (WCHAR unit : pattern) path = path || IsSeparator(unit);
    if (!path) {
      exclusions.Names.push_back(pattern);
      continue;
    }
    size_t start = 0;
    while (start < pattern.size() && IsSeparator(pattern[start])) ++start;
    exclusions.Paths.push_back(pattern.substr(start));
  }
}

bool IsExcluded(const Exclusions& exclusions, LPCWSTR below, int belowLength, LPCWSTR name) {
  // Both fit: a name and a path below a folder are shorter than a path.
  WCHAR text[2 * MAX_PATH];
  int nameLength = lstrlenW(name);
  if (nameLength >= MAX_PATH || belowLength >= MAX_PATH) return false;
  int start = 0;
  while (start < belowLength && IsSeparator(below[start])) ++start;
  int folderLength = belowLength - start;
  int nameAt = folderLength == 0 ? 0 : folderLength + 1;
  FoldCase(name, nameLength, text + nameAt);
  if (AnyMatches(exclusions.Names, text + nameAt, nameLength)) return true;
  if (exclusions.Paths.empty()) return false;
  if (folderLength != 0) {
    FoldCase(below + start, folderLength, text);
    text[folderLength] = PATH_SEPARATOR[0];
  }
  return AnyMatches(exclusions.Paths, text, nameAt + nameLength);
}
