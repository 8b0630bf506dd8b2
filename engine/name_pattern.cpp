#include "engine/name_pattern.h"

#include <cstring>
#include <utility>

#include "platform/path_text.h"

namespace {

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

bool StartsWithDrive(const std::basic_string<WCHAR>& pattern) {
#ifdef _WIN32
  return pattern.size() >= 2 && pattern[1] == ':' &&
         ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z'));
#else
  (void)pattern;
  return false;
#endif
}

// The texts an entry is matched as, each put together only when a pattern
// of its kind asks for it. Names fit MAX_PATH units; the walk's paths may be
// of any length, and a separator joins them.
struct EntryTexts {
  WCHAR Name[MAX_PATH];
  int NameLength = -1;
  std::basic_string<WCHAR> Below;
  int BelowLength = -1;
  std::basic_string<WCHAR> Whole;
  int WholeLength = -1;
};

// parent's units from `from` on, a separator unless it ends in one or is
// empty, then the name: folded into text from `at` on; returns the units
// written there.
int JoinFolded(LPCWSTR parent, int from, int to, LPCWSTR name, int nameLength, std::basic_string<WCHAR>& text,
               size_t at = 0) {
  int length = to - from;
  text.resize(at + static_cast<size_t>(length) + 1 + static_cast<size_t>(nameLength));
  WCHAR* out = text.data() + at;
  FoldCase(parent + from, length, out);
  if (length > 0 && !IsSeparator(out[length - 1])) out[length++] = PATH_SEPARATOR[0];
  FoldCase(name, nameLength, out + length);
  return length + nameLength;
}

bool PatternMatches(const ExclusionPattern& pattern, const PatternEntry& entry, EntryTexts& texts) {
  if (pattern.FoldersOnly && !entry.Folder) return false;
  int nameLength = lstrlenW(entry.Name);
  LPCWSTR text = nullptr;
  int length = 0;
  switch (pattern.Kind) {
    case PatternName:
      if (texts.NameLength < 0) {
        FoldCase(entry.Name, nameLength, texts.Name);
        texts.NameLength = nameLength;
      }
      text = texts.Name;
      length = texts.NameLength;
      break;
    case PatternBelow:
      if (texts.BelowLength < 0) {
        int start = entry.BelowStart;
        while (start < entry.ParentLength && IsSeparator(entry.Parent[start])) ++start;
        texts.BelowLength = JoinFolded(entry.Parent, start, entry.ParentLength, entry.Name, nameLength, texts.Below);
      }
      text = texts.Below.c_str();
      length = texts.BelowLength;
      break;
    case PatternWhole:
      if (texts.WholeLength < 0 && entry.Search == nullptr) {
        texts.WholeLength = JoinFolded(entry.Parent, 0, entry.ParentLength, entry.Name, nameLength, texts.Whole);
      } else if (texts.WholeLength < 0) {
        std::basic_string<WCHAR>& whole = texts.Whole;
        whole.resize(static_cast<size_t>(entry.SearchLength) + 1);
        FoldCase(entry.Search, entry.SearchLength, whole.data());
        int length = entry.SearchLength;
        int below = entry.BelowStart;
        while (below < entry.ParentLength && IsSeparator(entry.Parent[below])) ++below;
        if (length > 0 && !IsSeparator(whole[length - 1])) whole[length++] = PATH_SEPARATOR[0];
        if (below < entry.ParentLength) {
          length += JoinFolded(entry.Parent, below, entry.ParentLength, entry.Name, nameLength, whole,
                               static_cast<size_t>(length));
        } else {
          whole.resize(static_cast<size_t>(length) + static_cast<size_t>(nameLength));
          FoldCase(entry.Name, nameLength, whole.data() + length);
          length += nameLength;
        }
        texts.WholeLength = length;
      }
      text = texts.Whole.c_str();
      length = texts.WholeLength;
      break;
  }
  return GlobMatches(pattern.Text.data(), static_cast<int>(pattern.Text.size()), text, length);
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
  exclusions.Patterns.clear();
  for (const std::basic_string<WCHAR>& given : patterns) {
    if (given.empty()) continue;  // names nothing; the console refuses it
    ExclusionPattern pattern{std::basic_string<WCHAR>(given.size(), 0), PatternName, false};
    FoldCase(given.data(), static_cast<int>(given.size()), pattern.Text.data());
    std::basic_string<WCHAR>& text = pattern.Text;
    size_t end = text.size();
    while (end > 1 && IsSeparator(text[end - 1])) --end;
    pattern.FoldersOnly = end < text.size();
    text.resize(end);
    bool separator = false;
    for (WCHAR unit : text) separator = separator || IsSeparator(unit);
    if (IsSeparator(text[0]) || StartsWithDrive(text)) {
      pattern.Kind = PatternWhole;
    } else if (separator) {
      pattern.Kind = PatternBelow;
    }
    exclusions.Patterns.push_back(std::move(pattern));
  }
}

bool IsExcluded(const Exclusions& exclusions, const PatternEntry& entry, std::vector<uint8_t>* matched) {
  if (lstrlenW(entry.Name) >= MAX_PATH) return false;  // no file system holds such a name
  EntryTexts texts;
  bool excluded = false;
  for (size_t i = 0; i < exclusions.Patterns.size(); ++i) {
    if (!PatternMatches(exclusions.Patterns[i], entry, texts)) continue;
    excluded = true;
    if (matched == nullptr) return true;
    (*matched)[i] = 1;
  }
  return excluded;
}
