// Names shown to a person at a terminal. A file's name is whatever bytes its
// maker chose: cursor moves, line erases, a query the terminal answers as if
// typed, marks that reverse the text. Shown raw, such a name can make one
// row look like another, or answer a question. On a terminal each such
// character is shown escaped instead; to a pipe or a file the bytes go out as
// they are, for programs that read them.
#pragma once

#include <string>

// The bytes (UTF-8 text, on Linux a file system's name of any bytes) with
// every control character (C0, DEL, C1), bidirectional mark, line or
// paragraph separator and byte that is no UTF-8 escaped. Linux, as ls -b
// writes them: \a \b \t \n \v \f \r, any other as \ooo, its bytes in octal,
// and a backslash doubled so the form reads back. Windows, where a backslash
// is the separator and < and > are in no name: <U+XXXX> for each character.
std::string NameForTerminal(const std::string& bytes);

// The two streams a person may read.
enum ShownStream { ShownOnStdout, ShownOnStderr };
// Told once by the front end: which of the two go to a terminal. Until then neither.
void SetTerminalStreams(bool out, bool err);
// The bytes as they go to stream: escaped when that goes to a terminal.
std::string ShownName(const std::string& bytes, ShownStream stream);
