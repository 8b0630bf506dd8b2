#include "cli/report_text.h"

#include <cstdio>

#include "engine/scan_progress.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

#ifndef POMIRUKA_VERSION
#error "the build gives POMIRUKA_VERSION"
#endif

namespace {

const char UsageLine[] = "pomiruka-scan [--no-subfolders] [--no-empty] [--precision=100|50|25|0] [--save] FOLDER\n";

const char* StageName(uint32_t stage) {
  switch (stage) {
    case StageCounting:
      return "counting";
    case StageCollecting:
      return "collecting";
    case StageSorting:
      return "sorting";
    case StageComparing:
      return "comparing";
    default:
      return nullptr;
  }
}

}  // namespace

const char RefusedFolderText[] = "正しいフォルダ名を入力してください。";

std::string PathBytes(LPCWSTR path) {
#ifdef _WIN32
  int length = lstrlenW(path);
  if (length == 0) return std::string();
  // A lone surrogate, which Windows allows in a name, becomes U+FFFD.
  int size = WideCharToMultiByte(CP_UTF8, 0, path, length, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, path, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
#else
  return WideToNative(path);
#endif
}

std::string DuplicateListText(const FileRecord* rows, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && rows[i].Group != rows[i - 1].Group) {
      text += "----------------------------------------\n";
    }
    text += PathBytes(rows[i].Path);
    text += '\n';
  }
  return text;
}

const char* StatusText(int32_t status) {
  switch (status) {
    case StatusCompleted:
      return "完了しました。";
    case StatusNoDuplicates:
      return "重複ファイルはありません。";
    case StatusFileInfoFailed:
      return "ファイル情報の取得に失敗しました。";
    case StatusAborted:
      return "中止しました。";
    case StatusLogWriteFailed:
      return "ログの書き込みに失敗しました。";
    default:
      return "";
  }
}

std::string ProgressLineText(uint32_t stage, uint64_t counted, uint64_t collected, uint64_t compared,
                             uint64_t bytesRead) {
  const char* name = StageName(stage);
  if (name == nullptr) return std::string();
  char line[160];
  std::snprintf(line, sizeof line, "%s: %llu counted, %llu collected, %llu compared, %.1f MiB read", name,
                static_cast<unsigned long long>(counted), static_cast<unsigned long long>(collected),
                static_cast<unsigned long long>(compared), static_cast<double>(bytesRead) / (1024.0 * 1024.0));
  return line;
}

std::string UsageErrorText(const CommandLine& command) {
  std::string text = "pomiruka-scan: ";
  switch (command.Problem) {
    case ProblemUnknownOption:
      text += "不明なオプションです / unknown option: ";
      break;
    case ProblemBadPrecision:
      text += "精度は 100, 50, 25, 0 のどれかです / precision must be 100, 50, 25 or 0: ";
      break;
    case ProblemNoFolder:
      text += "フォルダを指定してください / no folder given";
      break;
    case ProblemExtraFolder:
      text += "フォルダは一つだけです / only one folder: ";
      break;
    case ProblemNone:
      break;
  }
  CliString offending = command.Offending;
  text += PathBytes(offending.c_str());
  text += "\n使い方 / usage: ";
  text += UsageLine;
  text += "詳しくは / see: pomiruka-scan --help\n";
  return text;
}

const char* HelpText() {
  return "使い方: pomiruka-scan [オプション] フォルダ\n"
         "Usage:  pomiruka-scan [OPTION]... FOLDER\n"
         "\n"
         "フォルダの中の重複ファイルを探し、グループごとに標準出力に書き出します。\n"
         "一行に一つのパス、グループの間に 40 個のハイフンの行が入ります。\n"
         "Finds duplicate files in FOLDER and writes them to standard output, one path\n"
         "a line, with a line of 40 hyphens between two groups.\n"
         "\n"
         "  --no-subfolders   サブフォルダを検索しません。\n"
         "                    Do not search subfolders.\n"
         "  --no-empty        空のファイル（0 バイト）を含めません。\n"
         "                    Leave out empty (zero-byte) files.\n"
         "  --precision=P     内容を比較する割合: 100 すべて（既定）、50 半分、25 四分の一、\n"
         "                    0 サイズだけで比較（ファイルを読みません）。\n"
         "                    How much of the contents to compare: 100 all (default),\n"
         "                    50 every second 64 KiB chunk, 25 every fourth chunk,\n"
         "                    0 sizes only (no file is read).\n"
         "  --save            一覧をカレントフォルダに YYYYMMDDhhmmss.txt (UTF-16) として\n"
         "                    保存します。\n"
         "                    Also save the list into the current directory as\n"
         "                    YYYYMMDDhhmmss.txt (UTF-16).\n"
         "  --help            この説明を表示します。 Show this help.\n"
         "  --version         バージョンを表示します。 Show the version.\n"
         "\n"
         "Ctrl-C で検索を中止します。\n"
         "Ctrl-C aborts the search.\n"
         "\n"
         "終了コード / Exit status:\n"
         "  0    重複ファイルがありました / duplicates listed\n"
         "  1    重複ファイルはありません / no duplicates\n"
         "  2    引数またはフォルダが正しくありません / bad arguments or folder\n"
         "  3    検索またはログの保存に失敗しました / the search or saving the list failed\n"
         "  130  中止しました / aborted\n";
}

std::string VersionText() { return std::string("pomiruka-scan ") + POMIRUKA_VERSION + "\n"; }
