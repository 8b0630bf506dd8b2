#include "platform/posix/native_path.h"

namespace {

constexpr char32_t EscapeBase = 0xDC00;  // U+DC80..U+DCFF stand for bytes 0x80..0xFF

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 when it is not one.
size_t ValidSequence(const unsigned char* s, size_t left, char32_t& code) {
  unsigned char b = s[0];
  if (b < 0x80) {
    code = b;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((b & 0xE0) == 0xC0) {
    n = 2, code = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, code = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, code = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string WideToNative(LPCWSTR wide) {
  std::string out;
  out.reserve(static_cast<size_t>(lstrlenW(wide)));  // most paths are ASCII: one byte a unit
  for (size_t i = 0; wide[i] != 0; ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
      out += static_cast<char>(c - EscapeBase);
      continue;
    }
    // Any other lone surrogate is written in the generalised form of UTF-8; no
    // name read from the file system turns into one.
    AppendUtf8(out, c);
  }
  return out;
}

bool NativeToWide(const char* bytes, size_t length, WCHAR* out, size_t capacity) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  size_t used = 0;
  auto put = [&](char16_t unit) {
    if (used + 1 >= capacity) return false;
    out[used++] = unit;
    return true;
  };
  bool fits = capacity > 0;
  for (size_t i = 0; fits && i < length;) {
    char32_t code;
    size_t n = ValidSequence(s + i, length - i, code);
    if (n == 0) {
      fits = put(static_cast<char16_t>(EscapeBase + s[i]));
      i += 1;
    } else if (code >= 0x10000) {
      code -= 0x10000;
      fits = put(static_cast<char16_t>(0xD800 + (code >> 10))) && put(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
      i += n;
    } else {
      fits = put(static_cast<char16_t>(code));
      i += n;
    }
  }
  if (capacity > 0) out[fits ? used : 0] = 0;
  return fits;
}

std::u16string NativeToWide(const std::string& bytes) {
  // Each byte yields at most one unit, except four-byte sequences, which yield two.
  std::u16string out(bytes.size() + 1, u'\0');
  NativeToWide(bytes.data(), bytes.size(), out.data(), out.size());
  out.resize(std::char_traits<char16_t>::length(out.data()));
  return out;
}
