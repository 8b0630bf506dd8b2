// File names between the engine's UTF-16 and the file system's bytes, without
// loss: a byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80 + (byte - 0x80) and turns back into that byte, so every recorded path
// opens and deletes exactly the file it names.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32.h"

std::string WideToNative(LPCWSTR wide);
// False, with out left zero-terminated and empty, when the text and its
// terminating zero would not fit capacity units.
bool NativeToWide(const char* bytes, size_t length, WCHAR* out, size_t capacity);
std::u16string NativeToWide(const std::string& bytes);
