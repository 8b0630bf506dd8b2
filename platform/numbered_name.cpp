/*
 * Splits a name at its last dot and writes stem, number and extension in turn, shortening the stem
 * when room is short.
 */
#include "platform/numbered_name.h"

void NumberedName(LPCWSTR name, uint32_t number, size_t room, WCHAR (&out)[MAX_PATH]) {
  if (room >= MAX_PATH) room = MAX_PATH - 1;
  size_t length = static_cast<size_t>(lstrlenW(name));
  size_t dot = length;
  for (size_t i = length; i > 1; --i) {
    if (name[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  }
  WCHAR suffix[16] = {};
  size_t suffixLength = 0;
  if (number > 1) {
    WCHAR digits[12];
    size_t count = 0;
    // Digits come out lowest first, so the loop below copies them backwards; a uint32_t has at
    // most ten.
    for (uint32_t rest = number; rest > 0; rest /= 10) digits[count++] = static_cast<WCHAR>('0' + rest % 10);
    suffix[suffixLength++] = '.';
    while (count > 0) suffix[suffixLength++] = digits[--count];
  }
  size_t extension = length - dot;
  // An extension that leaves no room for a stem goes with it.
  if (extension + suffixLength + 1 > room) {
    dot = length;
    extension = 0;
  }
  size_t stem = dot;
  if (stem + suffixLength + extension > room) {
    // With room 9, "abcdef.txt" as number 2 keeps 9 - 2 - 4 = 3 units of stem: "abc.2.txt".
    stem = room > suffixLength + extension ? room - suffixLength - extension : 0;
    // A high surrogate ending the stem has lost its low half to the cut.
    if (stem > 0 && name[stem - 1] >= 0xD800 && name[stem - 1] <= 0xDBFF) --stem;
  }
  size_t at = 0;
  for (size_t i = 0; i < stem; ++i) out[at++] = name[i];
  for (size_t i = 0; i < suffixLength && at < MAX_PATH - 1; ++i) out[at++] = suffix[i];
  for (size_t i = dot; i < length && at < MAX_PATH - 1; ++i) out[at++] = name[i];
  out[at] = 0;
}
