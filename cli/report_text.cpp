#include "cli/report_text.h"

#include <cstdio>
#include <cstring>

#include "engine/scan_progress.h"

#ifndef _WIN32
#include "platform/posix/native_path.h"
#endif

#ifndef POMIRUKA_VERSION
#error "the build gives POMIRUKA_VERSION"
#endif

namespace {

// What the system said, in its own numbers: Windows' error codes, errno on POSIX.
std::string SystemErrorText(int error) {
#ifdef _WIN32
  return "error " + std::to_string(error);
#else
  return std::string(std::strerror(error)) + ", errno " + std::to_string(error);
#endif
}

// The why of a copy left as it is, in both languages.
std::string LeftReasonText(const FileAct& act) {
  const char* why = "";
  switch (act.Reason) {
    case LeftKeptUnavailable:
      why = "残すファイルを開けません / the kept file cannot be used";
      break;
    case LeftGone:
      why = "ありません / gone";
      break;
    case LeftInUse:
      why = "使用中か、残すファイルの別名です / in use, or another name of the kept file";
      break;
    case LeftUnopenable:
      why = "開けません / cannot be opened";
      break;
    case LeftSameFile:
      why = "残すファイルの別名です / another name of the kept file";
      break;
    case LeftSizeChanged:
      why = "検索の後にサイズが変わりました / its size changed since the search";
      break;
    case LeftDiffers:
      why = "内容が違うか、読めません / its contents differ, or could not be read";
      break;
    case LeftOtherVolume:
      why = "別のボリュームにあります / on another volume";
      break;
    case LeftNoHardLinks:
      why = "このファイルシステムはハードリンクを作れません / this file system has no hard links";
      break;
    case LeftPathTooLong:
      why = "パスが長すぎます / the path is too long";
      break;
    case LeftDeleteFailed:
      why = "削除できません / could not be deleted";
      break;
    case LeftLinkFailed:
      why = "リンクにできません / could not be linked";
      break;
    case LeftSymbolicLink:
      why = "シンボリックリンクです / a symbolic link";
      break;
    case LeftOwnerDiffers:
      why = "所有者か権限が違います / owner or permissions differ";
      break;
    case LeftChanged:
      why = "比較の後に変わりました / changed since it was compared";
      break;
    case LeftOutside:
      why = "検索したフォルダの外にあります / outside the searched folders";
      break;
    case LeftCannotShare:
      why = "このファイルシステムでは共有できません / this file system cannot share blocks";
      break;
    case LeftUnlikeStorage:
      why = "残すファイルと格納のしかたが違います / stored unlike the kept file";
      break;
    case LeftCloneFailed:
      why = "共有にできません / could not be cloned";
      break;
    case LeftOnlineOnly:
      why = "オンラインだけにあります / stored online only";
      break;
    case LeftUnderTemporaryName:
      why =
          "途中で名前を別のファイルに取られました。移したファイルは一時的な名前のまま残っています / its name was taken "
          "by another file meanwhile: the file moved aside stays under a temporary name";
      break;
    case LeftNone:
      break;
  }
  std::string text = why;
  if (act.TemporaryName != nullptr) text += " (" + PathBytes(act.TemporaryName) + ")";
  if (act.Error != 0) text += ", " + SystemErrorText(act.Error);
  return text;
}

const char UsageLine[] =
    "pomiruka-scan [--no-subfolders] [--no-empty] [--precision=100|50|25|0] [--min-size=N] [--exclude=PATTERN]... "
    "[--all] [-0|--json] [--summary] [--threads=N] [--save] "
    "[--delete|--link|--clone [-n|--dry-run] [--keep=RULE] [--keep-in=FOLDER]...] FOLDER...\n";

const char Separator[] = "----------------------------------------\n";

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
const char CutListText[] =
    "pomiruka-scan: 最初の 4096 行だけを表示しました。すべてのグループは --all で表示します / "
    "only the first 4096 rows are shown; --all shows every group";

std::string OutputFailedText(const std::string& reason) {
  return "pomiruka-scan: 標準出力に書き込めませんでした / could not write standard output: " + reason + "\n";
}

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

std::string DuplicateListText(const GroupList& list) {
  std::string text;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (i > 0 && list.StartsGroup(i)) text += Separator;
    text += PathBytes(list.Path(i));
    text += '\n';
  }
  return text;
}

std::string NullSeparatedList(const GroupList& list) {
  std::string text;
  for (size_t i = 0; i < list.Count(); ++i) {
    text += PathBytes(list.Path(i));
    text += '\0';
    if (list.EndsGroup(i)) text += '\0';
  }
  return text;
}

std::string HumanSize(uint64_t bytes) {
  static const char Units[] = "KMGTPE";
  // amount + (tenths + a nonzero rest, if inexact) / 10 units, as du counts.
  uint64_t amount = bytes;
  unsigned tenths = 0;
  bool inexact = false;
  int unit = -1;
  while (amount >= 1024 && unit + 1 < 6) {
    unsigned rest = static_cast<unsigned>(amount % 1024) * 10 + tenths;
    inexact = inexact || rest % 1024 != 0;
    tenths = rest / 1024;
    amount /= 1024;
    unit += 1;
  }
  if (unit < 0) return std::to_string(amount);
  if (amount < 10) {
    if (inexact) {
      inexact = false;
      if (++tenths == 10) {
        amount += 1;
        tenths = 0;
      }
    }
    if (amount < 10) return std::to_string(amount) + "." + std::to_string(tenths) + Units[unit];
  }
  if (tenths != 0 || inexact) {
    amount += 1;
    if (amount == 1024 && unit + 1 < 6) {
      unit += 1;
      return std::string("1.0") + Units[unit];
    }
  }
  return std::to_string(amount) + Units[unit];
}

std::string SummaryText(const GroupTotals& totals) {
  std::string groups = std::to_string(totals.Groups);
  std::string files = std::to_string(totals.Files);
  std::string bytes = HumanSize(totals.BytesToFree);
  return groups + " グループ、" + files + " ファイル、各グループ 1 つを残すと " + bytes + " 空きます / " + groups +
         (totals.Groups == 1 ? " group, " : " groups, ") + files + (totals.Files == 1 ? " file, " : " files, ") +
         bytes + " to free by keeping one file of each group\n";
}

std::string PassedOverText(const PassedOver& passedOver) {
  struct Item {
    uint32_t count;
    const char* japanese;
    const char* one;
    const char* many;
  };
  const Item items[] = {
      {passedOver.TooLong, "長すぎるパス", "path too long", "paths too long"},
      {passedOver.UnreadableFolders, "読めないフォルダ", "unreadable folder", "unreadable folders"},
      {passedOver.LinksNotEntered, "たどらなかったリンク", "link not entered", "links not entered"},
      {passedOver.KernelFileSystems, "カーネルのファイルシステムのフォルダ", "folder on a kernel file system",
       "folders on kernel file systems"},
      {passedOver.UnreadableFiles, "読めないファイル", "unreadable file", "unreadable files"},
      {passedOver.OnlineOnly, "オンラインだけのファイル", "online-only file", "online-only files"},
  };
  std::string japanese, english;
  for (const Item& item : items) {
    if (item.count == 0) continue;
    std::string count = std::to_string(item.count);
    if (!japanese.empty()) {
      japanese += "、";
      english += ", ";
    }
    japanese += count + " 個の" + item.japanese;
    english += count + " " + (item.count == 1 ? item.one : item.many);
  }
  if (japanese.empty()) return std::string();
  return "pomiruka-scan: " + japanese + "を飛ばしました / passed over " + english + "\n";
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
    case ProblemBadMinimumSize:
      text +=
          "最小サイズはバイト数で、後に K, M, G を付けられます / "
          "the minimum size is a number of bytes, optionally followed by K, M or G: ";
      break;
    case ProblemBadThreads:
      text += "スレッド数は 1 から 64 です / the number of threads is 1 to 64: ";
      break;
    case ProblemTwoFormats:
      text += "--json と -0 は一緒に使えません / --json and -0 (--null) exclude each other: ";
      break;
    case ProblemNoFolder:
      text += "フォルダを指定してください / no folder given";
      break;
    case ProblemEmptyExclude:
      text += "--exclude には名前のパターンを付けます / --exclude takes a pattern of names: ";
      break;
    case ProblemDeleteAndLink:
      text += "--delete、--link、--clone は一つだけ使えます / only one of --delete, --link and --clone can be given";
      break;
    case ProblemActAndFormat:
      text +=
          "--delete、--link、--clone は -0 や --json と一緒に使えません / --delete, --link and --clone take neither "
          "-0 nor --json";
      break;
    case ProblemDryRunAlone:
      text +=
          "--dry-run は --delete、--link か --clone と一緒に使います / --dry-run goes with --delete, --link or --clone";
      break;
    case ProblemBadKeepRule:
      text += "--keep は first, newest, oldest, shortest のどれかです / --keep is first, newest, oldest or shortest: ";
      break;
    case ProblemKeepAlone:
      text +=
          "--keep と --keep-in は --delete、--link か --clone と一緒に使います / --keep and --keep-in go with "
          "--delete, --link or --clone";
      break;
    case ProblemKeepInNoFolder:
      text += "--keep-in にはあるフォルダを指定します / --keep-in takes an existing folder: ";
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
  return "使い方: pomiruka-scan [オプション] フォルダ...\n"
         "Usage:  pomiruka-scan [OPTION]... FOLDER...\n"
         "\n"
         "フォルダの中の重複ファイルを探し、グループごとに標準出力に書き出します。\n"
         "一行に一つのパス、グループの間に 40 個のハイフンの行が入ります。\n"
         "いくつものフォルダは指定した順に検索して一つの一覧にし、グループはフォルダを\n"
         "またぎます。二つのフォルダから行けるフォルダは一度だけ検索します。\n"
         "Finds duplicate files in FOLDER and writes them to standard output, one path\n"
         "a line, with a line of 40 hyphens between two groups. Several folders are\n"
         "searched in the order given into one list, so groups span them; a folder\n"
         "reached from two of them is searched once.\n"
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
         "  --min-size=N      N バイトより小さいファイルを含めません。K, M, G を付けると\n"
         "                    1024, 1024², 1024³ 倍です（例: 100K）。既定は 0。\n"
         "                    Leave out files smaller than N bytes; K, M or G after N\n"
         "                    multiplies it by 1024, 1024² or 1024³ (e.g. 100K). Default 0.\n"
         "  --exclude=PATTERN 名前が PATTERN に合うファイルとフォルダを検索しません（その\n"
         "                    フォルダの中にも入りません）。* ? [...] はシェルと同じです。/ を\n"
         "                    含む PATTERN は検索するフォルダからのパスに合わせます（例:\n"
         "                    photos/cache）。何度でも指定できます。Windows では大文字と\n"
         "                    小文字を区別しません。\n"
         "                    Leave out files and folders whose names match PATTERN, and\n"
         "                    all below such a folder; * ? [...] as in a shell. A PATTERN\n"
         "                    with a / is matched against the path below the searched\n"
         "                    folder (e.g. photos/cache). May be given several times; on\n"
         "                    Windows letters match in either case.\n"
         "  --all             すべてのグループを書き出します。ないときは最初の 4096 行までで、\n"
         "                    切れたときは標準エラーにそう書きます。\n"
         "                    切れ目で 1 行だけになるグループは、その行も外します。\n"
         "                    List every group. Without it the list stops at 4096 rows,\n"
         "                    and standard error says so when it was cut; a group the cut\n"
         "                    would leave with one row loses that row too.\n"
         "  -0, --null        各パスの後に改行ではなく NUL を書き、各グループの後にもう一つ\n"
         "                    NUL を書きます（find -print0 のように）。\n"
         "                    End each path with a NUL byte instead of a line end, and\n"
         "                    each group with one more NUL (as find -print0 does).\n"
         "  --json            一つの JSON 文書を書き出します: folder（最初のフォルダ）、\n"
         "                    folders、options、whole（一覧が切れていなければ true）、\n"
         "                    passed_over（飛ばしたものの数。excluded と online_only も）、\n"
         "                    groups（各 size と paths）。Unicode にならない名前（UTF-8 で\n"
         "                    ないバイト、Windows では単独のサロゲート）は paths では U+FFFD\n"
         "                    になり、正確な形が path_bytes に base64 で入ります（Linux では\n"
         "                    バイト列、Windows では UTF-16LE）。\n"
         "                    Write one JSON document: folder (the first), folders,\n"
         "                    options, whole (true unless the list was cut), passed_over\n"
         "                    (what was passed over, excluded and online_only too) and\n"
         "                    groups, each with size and paths. A name that is no Unicode\n"
         "                    text (bytes that are not UTF-8, on Windows a lone surrogate)\n"
         "                    has U+FFFD in paths, and its exact form in base64 in\n"
         "                    path_bytes (on Linux its bytes, on Windows its UTF-16LE\n"
         "                    units).\n"
         "  --summary         結果の後に標準エラーへ一行: グループ数、ファイル数、各グループ\n"
         "                    1 つを残して削除すると空く容量（du -h の単位）。\n"
         "                    After the outcome, one line on standard error: groups, files\n"
         "                    in groups, and the bytes deleting all but one file of each\n"
         "                    group would free (in du -h units).\n"
         "  --threads=N       N 個のスレッドで検索します（1〜64）。既定はハードウェアの数で\n"
         "                    最大 8、回転するディスクでは 1。環境変数 POMIRUKA_THREADS でも\n"
         "                    指定できます。\n"
         "                    Search on N threads (1 to 64). By default as many as the\n"
         "                    hardware runs at once, at most 8, and 1 on a rotating disk;\n"
         "                    the environment variable POMIRUKA_THREADS sets it too.\n"
         "  --save            一覧（最大 4096 行）をカレントフォルダに YYYYMMDDhhmmss.txt\n"
         "                    (UTF-16) として保存します。\n"
         "                    Also save the list (at most 4096 rows) into the current\n"
         "                    directory as YYYYMMDDhhmmss.txt (UTF-16).\n"
         "  --delete          各グループで一つのファイル（--keep）を残し、ほかを削除します。削除の\n"
         "                    前に精度にかかわらず残すファイルと全体を比べ、同じものだけを削除\n"
         "                    します。ごみ箱には入りません。--all を含みます。\n"
         "                    Keep one file of each group (--keep) and delete the others.\n"
         "                    Whatever the precision, each is first compared whole with the\n"
         "                    kept file and deleted only if equal. Nothing goes to the\n"
         "                    recycle bin. Implies --all.\n"
         "  --link            --delete と同じですが、削除の代わりに残すファイルへの\n"
         "                    ハードリンクに置き換えます。別のボリュームのファイル、所有者や\n"
         "                    権限が違うファイルはそのままです。\n"
         "                    As --delete, but replace each copy by a hard link to the kept\n"
         "                    file; a copy on another volume, or of another owner or\n"
         "                    permissions, is left as it is.\n"
         "  --clone           --delete と同じですが、コピーのデータを残すファイルのブロックと\n"
         "                    共有にします（btrfs、XFS、Windows の ReFS）。どのファイルも名前、\n"
         "                    所有者、権限、日時はそのままで、別のファイルのままです。\n"
         "                    As --delete, but make each copy's data share the kept file's\n"
         "                    blocks (btrfs, XFS, Windows' ReFS): every file keeps its own\n"
         "                    name, owner, permissions and times, and stays a file of its own.\n"
         "  --keep=RULE       残すファイル: first 最初（既定、いくつものフォルダでは最初の\n"
         "                    フォルダ）、newest 最新、oldest 最も古い（更新日時、同じなら最初）、\n"
         "                    shortest パスが最も短い（同じなら最初）。\n"
         "                    Which file of each group is kept: first (default; with several\n"
         "                    folders, the first folder given wins), newest, oldest (last\n"
         "                    write; among equal times the first), shortest (fewest\n"
         "                    characters in the path; ties: the first).\n"
         "  --keep-in=FOLDER  FOLDER の中のファイルは削除もリンクも共有もしません。そのファイル\n"
         "                    のあるグループでは、その中から --keep で残すファイルを選びます。\n"
         "                    何度でも指定できます。\n"
         "                    Never act on a file in FOLDER; in a group holding such files the\n"
         "                    kept file is chosen among them by --keep. May be given several\n"
         "                    times.\n"
         "  -n, --dry-run     --delete、--link か --clone と一緒に: 比べて、することを書き出し\n"
         "                    ますが、何も変えません。\n"
         "                    With --delete, --link or --clone: compare and say what would be\n"
         "                    done, but change nothing.\n"
         "  --help            この説明を表示します。 Show this help.\n"
         "  --version         バージョンを表示します。 Show the version.\n"
         "\n"
         "Ctrl-C で検索を中止します。削除やリンクの途中では、二つのファイルの間で止まります。\n"
         "Ctrl-C aborts the search; while deleting or linking, it stops between two files.\n"
         "\n"
         "Windows でディスクになくオンラインだけにあるファイル（クラウドと同期するフォルダ）\n"
         "は、読むとダウンロードされるので、--precision=0 のときだけ一覧に入ります。\n"
         "On Windows, files stored online only (in folders synced with a cloud) would be\n"
         "downloaded by reading them: only --precision=0 lists them.\n"
         "\n"
         "終了コード / Exit status:\n"
         "  0    重複ファイルがありました / duplicates listed\n"
         "  1    重複ファイルはありません / no duplicates\n"
         "  2    引数またはフォルダが正しくありません / bad arguments or folder\n"
         "  3    検索、出力の書き込みまたはログの保存に失敗しました /\n"
         "       the search, writing the output or saving the list failed\n"
         "  4    --delete, --link: そのままにしたファイルがあります / a copy was left as it was\n"
         "  130  中止しました / aborted\n"
         "  141  標準出力のパイプが閉じられました（| head など） /\n"
         "       standard output is a pipe that was closed (| head and the like)\n";
}

std::string VersionText() { return std::string("pomiruka-scan ") + POMIRUKA_VERSION + "\n"; }

const char ActNotStartedText[] =
    "pomiruka-scan: 比較用のメモリが足りません。何も変えていません / no memory to compare; nothing changed";

std::string FileActLine(const GroupList& list, const FileAct& act, bool dryRun) {
  std::string line;
  switch (act.Outcome) {
    case OutcomeKept:
      line = "残します / kept: ";
      break;
    case OutcomeDeleted:
      line = dryRun ? "削除します / would delete: " : "削除しました / deleted: ";
      break;
    case OutcomeLinked:
      line = dryRun ? "リンクにします / would link: " : "リンクにしました / linked: ";
      break;
    case OutcomeCloned:
      line = dryRun ? "共有にします / would clone: " : "共有にしました / cloned: ";
      break;
    case OutcomeAlreadyShared:
      line = "共有済みです / already shared: ";
      break;
    case OutcomeLeft:
      line = dryRun ? "そのままにします / would leave: " : "そのままにしました / left: ";
      break;
  }
  line += PathBytes(list.Path(act.Row));
  if (act.Outcome == OutcomeLeft) line += " (" + LeftReasonText(act) + ")";
  line += '\n';
  return line;
}

std::string ActCountsText(const ActTotals& totals, GroupAct kind, bool dryRun) {
  auto files = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
  std::string acted = std::to_string(totals.Acted);
  std::string left = std::to_string(totals.Left);
  std::string bytes = HumanSize(totals.BytesFreed);
  if (kind == GroupActClone) {
    // Shared, not freed: every copy stays a file of its own.
    std::string already = std::to_string(totals.AlreadyShared);
    if (dryRun) {
      return acted + " ファイルを共有にすると " + bytes + " を共有します。" + already + " ファイルは共有済み、" + left +
             " ファイルはそのままです / " + files(totals.Acted) + " would be cloned, " + bytes + " would be shared, " +
             already + " already shared, " + files(totals.Left) + " left\n";
    }
    return acted + " ファイルを共有にし、" + bytes + " を共有しました。" + already + " ファイルは共有済み、" + left +
           " ファイルはそのままです / " + files(totals.Acted) + " cloned, " + bytes + " shared, " + already +
           " already shared, " + files(totals.Left) + " left\n";
  }
  bool linking = kind == GroupActLink;
  if (dryRun) {
    return acted + (linking ? " ファイルをリンクにすると " : " ファイルを削除すると ") + bytes + " 空きます。" + left +
           " ファイルはそのままです / " + files(totals.Acted) +
           (linking ? " would be linked, " : " would be deleted, ") + bytes + " would be freed, " + files(totals.Left) +
           " left\n";
  }
  return acted + (linking ? " ファイルをリンクにし、" : " ファイルを削除し、") + bytes + " 空きました。" + left +
         " ファイルはそのままです / " + files(totals.Acted) + (linking ? " linked, " : " deleted, ") + bytes +
         " freed, " + files(totals.Left) + " left\n";
}

std::string ActProgressLineText(uint64_t done, uint64_t total, uint64_t bytesRead) {
  char line[160];
  std::snprintf(line, sizeof line, "acting: %llu of %llu files, %.1f MiB compared",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                static_cast<double>(bytesRead) / (1024.0 * 1024.0));
  return line;
}
