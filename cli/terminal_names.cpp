#include "cli/terminal_names.h"

#include <cstdint>
#include <cstdio>

namespace {

bool StdoutShown = false;
bool StderrShown = false;

// The character at bytes[at] and its length in bytes; length 0 for a byte
// that starts no well-formed UTF-8 sequence (stray, overlong, a surrogate,
// past U+10FFFF).
uint32_t DecodeAt(const std::string& bytes, size_t at, size_t& length) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  length = 0;
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  size_t count = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
  if (count == 0 || at + count > bytes.size()) return 0;
  uint32_t c = lead & (0xFF >> (count + 1));
  for (size_t i = 1; i < count; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  bool overlong = (count == 3 && c < 0x800) || (count == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  length = count;
  return c;
}

// What a terminal does not just show: controls, and the marks that move or
// reverse what comes after them.
bool NeedsEscape(uint32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

#ifndef _WIN32
void AppendEscaped(std::string& out, const std::string& bytes, size_t at, size_t length) {
  static const char Letters[] = "abtnvfr";  // 7 to 13
  unsigned char first = static_cast<unsigned char>(bytes[at]);
  if (length == 1 && first >= 7 && first <= 13) {
    out += '\\';
    out += Letters[first - 7];
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(bytes[at + i])));
    out += octal;
  }
}
#endif

}  // namespace

std::string NameForTerminal(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 0;
    uint32_t c = DecodeAt(bytes, at, length);
#ifdef _WIN32
    // Windows text here is always UTF-8 made from the name's units.
    if (length == 0) length = 1, c = 0xFFFD;
    if (NeedsEscape(c)) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(bytes, at, length);
    }
#else
    if (length == 0) {
      AppendEscaped(out, bytes, at, 1);
      length = 1;
    } else if (NeedsEscape(c)) {
      AppendEscaped(out, bytes, at, length);
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      out.append(bytes, at, length);
    }
#endif
    at += length;
  }
  return out;
}

void SetTerminalStreams(bool out, bool err) {
  StdoutShown = out;
  StderrShown = err;
}

std::string ShownName(const std::string& bytes, ShownStream stream) {
  bool terminal = stream == ShownOnStdout ? StdoutShown : StderrShown;
  return terminal ? NameForTerminal(bytes) : bytes;
}
