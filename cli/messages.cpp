/*
 * Holds the program's texts in Japanese and English, chooses between the two languages, and fills
 * a message's numbered places with arguments. The texts sit in one constant table indexed by
 * message id, and a compile-time check keeps table and ids in step, so a lookup needs no search.
 * The choice comes from the display language on Windows and from the locale variables elsewhere;
 * it takes effect once it is handed to SetMessageLanguage, and until then MessageText answers in
 * English. The shared language variable is the one piece of state that changes while the program
 * runs. Apart from this, DisplayWidth measures how many terminal columns a UTF-8 text takes.
 */
#include "cli/messages.h"

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Both texts of an entry are filled from the same argument list, so place {n} has to mean the same
// thing in each, though the order in the sentence may differ. MsgProgressComparingShare shows it:
// the Japanese names {2} before {1}, the English {1} before {2}, and both take the settled count
// as argument 1. The pointers refer to string literals, which live as long as the program and are
// not freed.
struct MessageEntry {
  // Read by the compile-time check alone. A lookup goes straight to the index and doesn't compare
  // this field, which is why the check has to prove that index and Id agree.
  MessageId Id;
  // Uses plain places such as {1} without the {n:one:many} form, because the nouns here don't
  // change with the number.
  const char* Japanese;
  // May hold {n:one:many} beside {n}: the first writes a word, the second the argument itself.
  // "{1} unreadable {1:file:files}" with "1" becomes "1 unreadable file", and with "5" becomes "5
  // unreadable files".
  const char* English;
};

// Each message once, in both languages, in the order of MessageId.
constexpr MessageEntry Messages[] = {
    {MsgCompleted, "完了しました。", "Completed."},
    {MsgNoDuplicates, "重複ファイルはありません。", "No duplicate files."},
    {MsgFileInfoFailed, "ファイル情報の取得に失敗しました。", "Could not get the files' information."},
    {MsgAborted, "中止しました。", "Aborted."},
    {MsgLogWriteFailed, "ログの書き込みに失敗しました。", "Could not write the log."},
    {MsgFolderNotFound, "pomiruka-scan: {1}: フォルダがありません", "pomiruka-scan: {1}: no such folder"},
    {MsgFolderNotAFolder, "pomiruka-scan: {1}: フォルダではありません", "pomiruka-scan: {1}: not a folder"},
    {MsgFolderPathTooLong, "pomiruka-scan: {1}: パスが長すぎます（{2} 文字まで）",
     "pomiruka-scan: {1}: the path is too long (at most {2} characters)"},
    {MsgFolderPathTooLongForSystem, "pomiruka-scan: {1}: パスが長すぎて、システムが扱えません",
     "pomiruka-scan: {1}: the path is too long for the system"},
    {MsgFolderUnreadable, "pomiruka-scan: {1}: フォルダを読めません（{2}）",
     "pomiruka-scan: {1}: cannot read the folder ({2})"},
    {MsgRefusedFolderQuote,
     "pomiruka-scan: フォルダ名に \" が含まれています。cmd では \\\" が引用符を表すので、\"C:\\My Photos\\\" "
     "のように \\ で終わる引用は次の引数までフォルダ名に取り込みます。最後の \\ を外すか \\\\ と書いてください",
     "pomiruka-scan: the folder name holds a \"; in cmd \\\" stands for a quote, so a quoted folder ending in \\, "
     "such as \"C:\\My Photos\\\", takes the next arguments into its name: leave out the last \\ or write \\\\"},
    {MsgOutputFailed, "pomiruka-scan: 標準出力に書き込めませんでした: {1}",
     "pomiruka-scan: could not write standard output: {1}"},
    {MsgOutputFileFailed, "pomiruka-scan: 出力ファイルを作れませんでした: {1}: {2}",
     "pomiruka-scan: could not make the output file: {1}: {2}"},
    {MsgOutputIsLink, "シンボリックリンクです。その先には書き込みません",
     "it is a symbolic link, which is never written through"},
    {MsgOutputNotRegular, "普通のファイルではありません（FIFO、デバイス、ソケットかフォルダ）",
     "not a regular file (a FIFO, a device, a socket or a folder)"},
    {MsgOutputOtherOwner, "ほかのユーザーのファイルです", "it belongs to another user"},
    {MsgOutputOtherNames, "ほかの名前（ハードリンク）があります", "it has other names (hard links)"},
    {MsgOutputTaken, "検索の間にほかのプログラムがその名前を作りました。何も書いていません",
     "another program made that name while the search ran; nothing was written"},
    {MsgNoSpaceLeft, "ディスクに空きがありません", "No space left on device"},
    {MsgSystemError, "エラー {1}", "error {1}"},
    {MsgSystemErrorErrno, "{1}、errno {2}", "{1}, errno {2}"},
    {MsgPassedOver, "pomiruka-scan: 飛ばしたもの: {1}", "pomiruka-scan: passed over {1}"},
    {MsgSkippedPath, "pomiruka-scan: {1} を読めません: {2}", "pomiruka-scan: cannot read {1}: {2}"},
    {MsgSkippedLocked, "ほかのプログラムがロック（flock）しています", "another program holds a lock (flock) on it"},
    {MsgSkippedInUse, "ほかのプログラムが使っています", "another program has it in use"},
    {MsgPatternMatchedNothing, "pomiruka-scan: --exclude={1} に当てはまるものはありませんでした",
     "pomiruka-scan: --exclude={1} matched nothing"},
    {MsgTildeNotExpanded,
     "pomiruka-scan: シェルは = の後や引用符の中の ~ をホームフォルダにしません。$HOME/… と書くか、"
     "--keep-in ~/… のように空白で区切ってください",
     "pomiruka-scan: the shell expands no ~ after = or inside quotes: write $HOME/... instead, or give the "
     "value after a space (--keep-in ~/...)"},
    {MsgListSeparator, "、", ", "},
    {MsgPassedTooLong, "長すぎるパス {1} 個", "{1} {1:path:paths} too long"},
    {MsgPassedUnreadableFolders, "読めないフォルダ {1} 個", "{1} unreadable {1:folder:folders}"},
    {MsgPassedLinksNotEntered, "たどらなかったリンク {1} 個", "{1} {1:link:links} not entered"},
    {MsgPassedLinksNotFollowed, "フォルダへのリンク {1} 個（-L でたどります）",
     "{1} folder {1:link:links} not followed (-L follows them)"},
    {MsgPassedHiddenUnderMounts, "マウントの下に隠れたフォルダ {1} 個", "{1} {1:folder:folders} hidden under a mount"},
    {MsgPassedFileLinks, "一覧にしなかったファイルへのリンク {1} 個",
     "{1} {1:link to a file:links to files} not listed"},
    {MsgPassedKernelFileSystems, "カーネルのファイルシステムのフォルダ {1} 個",
     "{1} {1:folder on a kernel file system:folders on kernel file systems}"},
    {MsgPassedUnreadableFiles, "読めないファイル {1} 個", "{1} unreadable {1:file:files}"},
    {MsgPassedOnlineOnly, "オンラインだけのファイル {1} 個", "{1} online-only {1:file:files}"},
    {MsgPassedTrashAndSystem, "ごみ箱とシステムのフォルダ {1} 個", "{1} trash and system {1:folder:folders}"},
    {MsgPassedOtherFileSystems, "別のファイルシステムのフォルダ {1} 個",
     "{1} {1:folder on another file system:folders on other file systems}"},
    {MsgSummary, "{1} グループ、{2} ファイル、各グループ 1 つを残すと {3} 空きます",
     "{1} {1:group:groups}, {2} {2:file:files}, {3} to free by keeping one file of each group"},
    {MsgProgressCounting, "数えています: {1} 個数え、{2} 個集め、{3} 個比べ、{4} MiB 読みました",
     "counting: {1} counted, {2} collected, {3} compared, {4} MiB read"},
    {MsgProgressCollecting, "集めています: {1} 個数え、{2} 個集め、{3} 個比べ、{4} MiB 読みました",
     "collecting: {1} counted, {2} collected, {3} compared, {4} MiB read"},
    {MsgProgressSorting, "並べています: {1} 個数え、{2} 個集め、{3} 個比べ、{4} MiB 読みました",
     "sorting: {1} counted, {2} collected, {3} compared, {4} MiB read"},
    {MsgProgressComparing, "比べています: {1} 個数え、{2} 個集め、{3} 個比べ、{4} MiB 読みました",
     "comparing: {1} counted, {2} collected, {3} compared, {4} MiB read"},
    {MsgProgressComparingShare, "比べています: {2} 個のうち {1} 個が決まり、{4} MiB のうち {3} MiB 読みました（{5} %）",
     "comparing: {1} of {2} files settled, {3} of {4} MiB read ({5} %)"},
    {MsgProgressComparingEstimate,
     "比べています: {2} 個のうち {1} 個が決まり、{4} MiB のうち {3} MiB 読みました（{5} %）、残り約 {6}",
     "comparing: {1} of {2} files settled, {3} of {4} MiB read ({5} %), about {6} left"},
    {MsgDurationSeconds, "{1} 秒", "{1} s"},
    {MsgDurationMinutes, "{1} 分 {2} 秒", "{1} min {2} s"},
    {MsgDurationHours, "{1} 時間 {2} 分", "{1} h {2} min"},
    {MsgActProgress, "処理しています: {2} ファイルのうち {1}（{4} %）、{3} MiB 比べました",
     "acting: {1} of {2} files ({4} %), {3} MiB compared"},
    {MsgActProgressEstimate, "処理しています: {2} ファイルのうち {1}（{4} %）、{3} MiB 比べました、残り約 {5}",
     "acting: {1} of {2} files ({4} %), {3} MiB compared, about {5} left"},
    {MsgUsageUnknownOption, "pomiruka-scan: 不明なオプションです: {1}", "pomiruka-scan: unknown option: {1}"},
    {MsgUsageBadPrecision, "pomiruka-scan: 精度は 100, 50, 25, 0 のどれかです: {1}",
     "pomiruka-scan: precision must be 100, 50, 25 or 0: {1}"},
    {MsgUsageBadMinimumSize, "pomiruka-scan: 最小サイズはバイト数で、後に K, M, G, T を付けられます: {1}",
     "pomiruka-scan: the minimum size is a number of bytes, optionally followed by K, M, G or T: {1}"},
    {MsgUsageBadMaximumSize, "pomiruka-scan: 最大サイズはバイト数で、後に K, M, G, T を付けられます: {1}",
     "pomiruka-scan: the maximum size is a number of bytes, optionally followed by K, M, G or T: {1}"},
    {MsgUsageMaximumBelowMinimum, "pomiruka-scan: --max-size が --min-size より小さくなっています",
     "pomiruka-scan: --max-size is below --min-size"},
    {MsgUsageBadThreads, "pomiruka-scan: スレッド数は 1 から 64 です: {1}",
     "pomiruka-scan: the number of threads is 1 to 64: {1}"},
    {MsgUsageTwoFormats, "pomiruka-scan: --json と -0 は一緒に使えません: {1}",
     "pomiruka-scan: --json and -0 (--null) exclude each other: {1}"},
    {MsgUsageNoFolder, "pomiruka-scan: フォルダを指定してください", "pomiruka-scan: no folder given"},
    {MsgUsageEmptyOutput, "pomiruka-scan: --output にはファイル名を付けます: {1}",
     "pomiruka-scan: --output takes a file name: {1}"},
    {MsgUsageEmptyExclude, "pomiruka-scan: --exclude には名前のパターンを付けます: {1}",
     "pomiruka-scan: --exclude takes a pattern of names: {1}"},
    {MsgUsageEmptyCache, "pomiruka-scan: --cache= にはファイル名を付けます: {1}",
     "pomiruka-scan: --cache= needs a file name: {1}"},
    {MsgUsageDeleteAndLink, "pomiruka-scan: --delete、--link、--clone、--trash、--move-to は一つだけ使えます",
     "pomiruka-scan: only one of --delete, --link, --clone, --trash and --move-to can be given"},
    {MsgUsageMoveToNoFolder, "pomiruka-scan: --move-to には今あるフォルダを付けます: {1}",
     "pomiruka-scan: --move-to takes a folder that exists: {1}"},
    {MsgUsageMoveToInSearched, "pomiruka-scan: --move-to のフォルダが探すフォルダの中にあります: {1}",
     "pomiruka-scan: the --move-to folder lies in a searched folder: {1}"},
    {MsgUsageSearchedInMoveTo, "pomiruka-scan: 探すフォルダが --move-to のフォルダの中にあります: {1}",
     "pomiruka-scan: a searched folder lies in the --move-to folder: {1}"},
    {MsgUsageActAndFormat,
     "pomiruka-scan: --delete、--link、--clone、--trash、--move-to は -0 と一緒に使えません（--json は使えます）",
     "pomiruka-scan: --delete, --link, --clone, --trash and --move-to take no -0 (--json reports the acts)"},
    {MsgUsageInteractiveAndJson, "pomiruka-scan: --interactive は --json と一緒に使えません",
     "pomiruka-scan: --interactive takes no --json"},
    {MsgUsageDryRunAlone,
     "pomiruka-scan: --dry-run は --delete、--link、--clone、--trash か --move-to と一緒に使います",
     "pomiruka-scan: --dry-run goes with --delete, --link, --clone, --trash or --move-to"},
    {MsgUsageBadKeepRule, "pomiruka-scan: --keep は first, newest, oldest, shortest のどれかです: {1}",
     "pomiruka-scan: --keep is first, newest, oldest or shortest: {1}"},
    {MsgUsageKeepAlone,
     "pomiruka-scan: --keep と --keep-in は --delete、--link、--clone、--trash か --move-to と一緒に使います",
     "pomiruka-scan: --keep and --keep-in go with --delete, --link, --clone, --trash or --move-to"},
    {MsgUsageKeepInNoFolder, "pomiruka-scan: --keep-in にはあるフォルダを指定します: {1}",
     "pomiruka-scan: --keep-in takes an existing folder: {1}"},
    {MsgUsageKeepInUnreadable, "pomiruka-scan: --keep-in のフォルダの実際の場所を読めません: {1}",
     "pomiruka-scan: the real place of the --keep-in folder cannot be read: {1}"},
    {MsgUsageInteractiveAlone,
     "pomiruka-scan: --interactive は --delete、--link、--clone、--trash か --move-to と一緒に使います",
     "pomiruka-scan: --interactive goes with --delete, --link, --clone, --trash or --move-to"},
    {MsgUsageInteractiveNoTerminal, "pomiruka-scan: --interactive には端末の標準入力と標準エラーが要ります",
     "pomiruka-scan: --interactive needs a terminal on standard input and standard error"},
    {MsgUsageFooter, "使い方: {1}\n詳しくは: pomiruka-scan --help\n", "Usage: {1}\nSee: pomiruka-scan --help\n"},
    {MsgHelp,
     "使い方: pomiruka-scan [オプション] フォルダ...\n"
     "\n"
     "フォルダの中の重複ファイルを探し、グループごとに標準出力に書き出します。\n"
     "一行に一つのパス、グループの間に 40 個のハイフンの行が入ります。\n"
     "いくつものフォルダは指定した順に検索して一つの一覧にし、グループはフォルダを\n"
     "またぎます。二つのフォルダから行けるフォルダは一度だけ検索します。\n"
     "値を取るオプションは --min-size=1M とも --min-size 1M とも書けます。\n"
     "\n"
     "  --no-subfolders   サブフォルダを検索しません。\n"
     "  --no-empty        空のファイル（0 バイト）を含めません。\n"
     "  --no-links        リンクをたどりません: ファイルへのリンクは一覧に出さず、フォルダ\n"
     "                    へのリンクやジャンクションには入りません（マウントには入ります）。\n"
     "  -L, --follow      フォルダへのリンクやジャンクションにも入ります（ぽみるかの\n"
     "                    ウィンドウと同じ規則）。ないときは入らず、飛ばしたものとして数えます。\n"
     "  -x, --one-file-system\n"
     "                    検索するフォルダと別のファイルシステムのフォルダには入りません。\n"
     "  --precision=P     内容を比較する割合: 100 すべて（既定）、50 半分、25 四分の一、\n"
     "                    0 サイズだけで比較（ファイルを読みません）。\n"
     "  --min-size=N      N バイトより小さいファイルを含めません。K, M, G, T（小文字も）を\n"
     "                    付けると 1024, 1024², 1024³, 1024⁴ 倍です（例: 100K）。既定は 0。\n"
     "  --max-size=N      N バイトより大きいファイルを含めません。単位は --min-size と同じ\n"
     "                    です。--min-size より小さくはできません。\n"
     "  --exclude=PATTERN 名前が PATTERN に合うファイルとフォルダを検索しません（その\n"
     "                    フォルダの中にも入りません）。* ? [...] はシェルと同じです。/ を\n"
     "                    含む PATTERN は検索するフォルダからのパスに合わせます（例:\n"
     "                    photos/cache。.gitignore と同じ）。最後の / はフォルダだけ\n"
     "                    （node_modules/）。先頭の / はパス全体です（/home/me/tmp。\n"
     "                    .gitignore のように検索するフォルダからではありません）。何も\n"
     "                    除かなかったパターンは最後に表示します。何度でも指定できます。\n"
     "                    Windows では大文字と小文字を区別しません。\n"
     "  --all             以前の版のためのもので、付けなくてもすべてのグループを書き出します。\n"
     "  -0, --null        各パスの後に改行ではなく NUL を書き、各グループの後にもう一つ\n"
     "                    NUL を書きます（find -print0 のように）。\n"
     "  --json            一つの JSON 文書を書き出します: folder（最初のフォルダ）、\n"
     "                    folders、options、whole（いつも全部なので true）、from_cache\n"
     "                    （--cache のダイジェストを使ったファイルの数）、passed_over\n"
     "                    （飛ばしたものの数。excluded と online_only も）、skipped（読め\n"
     "                    なかったフォルダとファイルと理由）、groups（各 size と paths）。\n"
     "                    Unicode にならない名前（UTF-8 でないバイト、Windows では単独の\n"
     "                    サロゲート）は paths では U+FFFD になり、正確な形が path_bytes\n"
     "                    に base64 で入ります（Linux では\n"
     "                    バイト列、Windows では UTF-16LE）。操作（--delete など）と\n"
     "                    一緒では、各グループの files に各ファイルの path、outcome（kept、\n"
     "                    deleted、linked、cloned、trashed、moved、already_shared、left）と\n"
     "                    reason（trashed と moved には new_path）、最後に act、\n"
     "                    dry_run、stopped、counts が入ります。キーはどの言語でも同じです。\n"
     "  --output=FILE     一覧を標準出力の代わりに FILE へ書きます（UTF-8。Windows では\n"
     "                    先頭に BOM を付けるので PowerShell 5.1 や type でも読めます）。\n"
     "                    リンク、FIFO、デバイス、ほかのユーザーのファイルには書きません。\n"
     "  --largest-first   グループをコピーが占める容量の大きい順に並べます（一覧、-0、\n"
     "                    --json、削除などの順）。\n"
     "  -q, --quiet       飛ばしたものの行、進み具合、うまくいったときの結果（完了しました。\n"
     "                    など。終了コードで分かります）を書きません。エラーと処理の行は\n"
     "                    書きます。\n"
     "  --summary         結果の後に標準エラーへ一行: グループ数、ファイル数、各グループ\n"
     "                    1 つを残して削除すると空く容量（du -h の単位）。\n"
     "  --threads=N       N 個のスレッドで検索します（1〜64）。既定はハードウェアの数で\n"
     "                    最大 8、回転するディスクでは 1。環境変数 POMIRUKA_THREADS でも\n"
     "                    指定できます。\n"
     "  --cache[=FILE]    比べたファイルのダイジェストを SQLite のデータベース（既定は\n"
     "                    $XDG_CACHE_HOME/pomiruka/digests.sqlite、なければ ~/.cache/...）\n"
     "                    に残し、ファイルの ID・サイズ・時刻が変わらない間はそれを使います。\n"
     "                    そのファイルは読まず、比べる部分全体のダイジェストが同じファイルは\n"
     "                    読まずに一つのグループにします。FUSE・ネットワーク・FAT・exFAT では\n"
     "                    使いません。削除などの操作は必ず一つずつ中身を比べます。Linux のみ。\n"
     "  --cache-clear     先にキャッシュを空にします。フォルダがなければそれだけをします。\n"
     "  --save            一覧（最大 4096 行）をカレントフォルダに YYYYMMDDhhmmss.txt\n"
     "                    (UTF-16) として保存します。259 文字より長いパスがあるときは\n"
     "                    保存せず、失敗で終わります。\n"
     "  --delete          各グループで一つのファイル（--keep）を残し、ほかを削除します。削除の\n"
     "                    前に精度にかかわらず残すファイルと全体を比べ、同じものだけを削除\n"
     "                    します。ごみ箱には入りません。\n"
     "  --link            --delete と同じですが、削除の代わりに残すファイルへの\n"
     "                    ハードリンクに置き換えます。別のボリュームのファイル、所有者や\n"
     "                    権限が違うファイルはそのままです。\n"
     "  --clone           --delete と同じですが、コピーのデータを残すファイルのブロックと\n"
     "                    共有にします（btrfs、XFS、Windows の ReFS）。どのファイルも名前、\n"
     "                    所有者、権限、日時はそのままで、別のファイルのままです。\n"
     "  --trash           --delete と同じですが、コピーをそのファイルシステムのごみ箱に移します\n"
     "                    （Linux: デスクトップのごみ箱、Windows: ごみ箱）。元に戻せます。\n"
     "  --move-to=DIR     --delete と同じですが、コピーを DIR に移します。探したフォルダの\n"
     "                    最後の名前の下に、その中のパスのまま（同じ名前のフォルダには\n"
     "                    -2 などを付けます）。ある名前は上書きせず番号を付けます。別の\n"
     "                    ファイルシステムへは書いて比べてから元を削除します。\n"
     "  --keep=RULE       残すファイル: first 最初（既定、いくつものフォルダでは最初の\n"
     "                    フォルダ）、newest 最新、oldest 最も古い（更新日時、同じなら最初）、\n"
     "                    shortest パスが最も短い（同じなら最初）。\n"
     "  --keep-in=FOLDER  FOLDER の中のファイルにはどの操作もしません。そのファイル\n"
     "                    のあるグループでは、その中から --keep で残すファイルを選びます。\n"
     "                    何度でも指定できます。\n"
     "  -n, --dry-run     どの操作とも一緒に: 比べて、することを書き出し\n"
     "                    ますが、何も変えません。\n"
     "  --interactive     どの操作とも一緒に: グループごとに端末で残す\n"
     "                    ファイルを聞き（番号、範囲、Enter で規則どおり、a 全部残す、\n"
     "                    s 飛ばす、q 終わる、? 説明）、答えるとすぐに処理します。\n"
     "  --across-owners   --delete、--trash、--move-to で、残すファイルと所有者が違う\n"
     "                    コピーも処理します。既定ではそのままにします（README を参照）。\n"
     "  -h, --help        この説明を表示します。\n"
     "  --version         バージョンを表示します。\n"
     "\n"
     "Ctrl-C で検索を中止します。削除などの操作の途中では、二つのファイルの間で止まります。\n"
     "\n"
     "検索したフォルダの中のファイルへのリンクは一覧に出ず、ファイルが本来の場所で出ます。\n"
     "リンク、検索したフォルダの外のファイル、--keep-in の中のファイル、空のファイルは、\n"
     "削除などの操作で規則で残し（理由を表示）、そのままのコピーには数えません。\n"
     "\n"
     "Windows でディスクになくオンラインだけにあるファイル（クラウドと同期するフォルダ）\n"
     "は、読むとダウンロードされるので、--precision=0 のときだけ一覧に入ります。\n"
     "\n"
     "終了コード:\n"
     "  0    重複ファイルがありました\n"
     "  1    重複ファイルはありません\n"
     "  2    引数またはフォルダが正しくありません\n"
     "  3    検索、出力の書き込みまたはログの保存に失敗しました\n"
     "  4    操作: 操作するはずのコピーを操作できませんでした\n"
     "  130  中止しました\n"
     "  141  標準出力のパイプが閉じられました（| head など）\n",
     "Usage:  pomiruka-scan [OPTION]... FOLDER...\n"
     "\n"
     "Finds duplicate files in FOLDER and writes them to standard output, one path\n"
     "a line, with a line of 40 hyphens between two groups. Several folders are\n"
     "searched in the order given into one list, so groups span them; a folder\n"
     "reached from two of them is searched once. An option that takes a value\n"
     "takes it as --min-size=1M or as --min-size 1M.\n"
     "\n"
     "  --no-subfolders   Do not search subfolders.\n"
     "  --no-empty        Leave out empty (zero-byte) files.\n"
     "  --no-links        Follow no link: a link to a file is not listed, a folder link\n"
     "                    or junction is not entered (a mount still is).\n"
     "  -L, --follow      Enter folder links and junctions, by the window program's\n"
     "                    rules. Without it none is entered: each is counted as\n"
     "                    passed over. Links to files are followed either way.\n"
     "  -x, --one-file-system\n"
     "                    Enter no folder on another file system than the FOLDER's.\n"
     "  --precision=P     How much of the contents to compare: 100 all (default),\n"
     "                    50 every second 64 KiB chunk, 25 every fourth chunk,\n"
     "                    0 sizes only (no file is read).\n"
     "  --min-size=N      Leave out files smaller than N bytes; K, M, G or T (or lower\n"
     "                    case) after N multiplies it by 1024, 1024^2, 1024^3 or 1024^4\n"
     "                    (e.g. 100K). Default 0.\n"
     "  --max-size=N      Leave out files larger than N bytes, in the units of\n"
     "                    --min-size; never below --min-size.\n"
     "  --exclude=PATTERN Leave out files and folders whose names match PATTERN, and\n"
     "                    all below such a folder; * ? [...] as in a shell. A PATTERN\n"
     "                    with a / is matched against the path below the searched\n"
     "                    folder (e.g. photos/cache); a / at its end names folders\n"
     "                    only (node_modules/), as .gitignore reads them; one at its\n"
     "                    start the whole path (/home/me/tmp; not, as in .gitignore,\n"
     "                    the searched folder). A pattern that matched nothing is\n"
     "                    said at the end. May be given several times; on\n"
     "                    Windows letters match in either case.\n"
     "  --all             Accepted for earlier scripts: every group is listed without\n"
     "                    it, in every format.\n"
     "  -0, --null        End each path with a NUL byte instead of a line end, and\n"
     "                    each group with one more NUL (as find -print0 does).\n"
     "  --json            Write one JSON document: folder (the first), folders,\n"
     "                    options, whole (true: every group is listed), from_cache\n"
     "                    (files whose --cache digests were used), passed_over (what\n"
     "                    was passed over, excluded and online_only too), skipped\n"
     "                    (each folder and file that could not be read, and why) and\n"
     "                    groups, each with size and paths. A name that is no Unicode\n"
     "                    text (bytes that are not UTF-8, on Windows a lone surrogate)\n"
     "                    has U+FFFD in paths, and its exact form in base64 in\n"
     "                    path_bytes (on Linux its bytes, on Windows its UTF-16LE\n"
     "                    units). With an act (--delete and the others), each group's\n"
     "                    files hold each file's path, outcome (kept, deleted, linked,\n"
     "                    cloned, trashed, moved, already_shared, left), reason and for\n"
     "                    trashed and moved new_path, and act, dry_run,\n"
     "                    stopped and counts follow the groups; the keys are the same\n"
     "                    in every language.\n"
     "  --output=FILE     Write the list to FILE instead of standard output (UTF-8; on\n"
     "                    Windows with a byte-order mark, so that PowerShell 5.1 and\n"
     "                    type read it as UTF-8). Never through a link, nor into a\n"
     "                    FIFO, a device or another user's file.\n"
     "  --largest-first   Order the groups by the space their copies take, largest\n"
     "                    first: the list, -0, --json and the acts.\n"
     "  -q, --quiet       Write no passed-over lines, no progress and no outcome that\n"
     "                    went well (Completed., No duplicate files.: the exit status\n"
     "                    says it); errors and the acts' lines stay.\n"
     "  --summary         After the outcome, one line on standard error: groups, files\n"
     "                    in groups, and the bytes deleting all but one file of each\n"
     "                    group would free (in du -h units).\n"
     "  --threads=N       Search on N threads (1 to 64). By default as many as the\n"
     "                    hardware runs at once, at most 8, and 1 on a rotating disk;\n"
     "                    the environment variable POMIRUKA_THREADS sets it too.\n"
     "  --cache[=FILE]    Keep each compared file's digests in an SQLite database\n"
     "                    (by default $XDG_CACHE_HOME/pomiruka/digests.sqlite, else\n"
     "                    ~/.cache/...) and take them from it while the file's id,\n"
     "                    size and times are unchanged: such a file is not read, and\n"
     "                    files with equal digests of all they compare are listed as a\n"
     "                    group unread. Never on FUSE, network, FAT or exFAT file systems.\n"
     "                    The acts still compare each copy byte by byte. Linux only.\n"
     "  --cache-clear     Empty the cache first; without a folder, only that.\n"
     "  --save            Also save the list (at most 4096 rows) into the current\n"
     "                    directory as YYYYMMDDhhmmss.txt (UTF-16); with a path longer\n"
     "                    than 259 characters none is saved and the run fails.\n"
     "  --delete          Keep one file of each group (--keep) and delete the others.\n"
     "                    Whatever the precision, each is first compared whole with the\n"
     "                    kept file and deleted only if equal. Nothing goes to the\n"
     "                    recycle bin.\n"
     "  --link            As --delete, but replace each copy by a hard link to the kept\n"
     "                    file; a copy on another volume, or of another owner or\n"
     "                    permissions, is left as it is.\n"
     "  --clone           As --delete, but make each copy's data share the kept file's\n"
     "                    blocks (btrfs, XFS, Windows' ReFS): every file keeps its own\n"
     "                    name, owner, permissions and times, and stays a file of its own.\n"
     "  --trash           As --delete, but move each copy into the trash of its own file\n"
     "                    system (Linux: the desktops' trash; Windows: the recycle bin),\n"
     "                    from where it can be put back.\n"
     "  --move-to=DIR     As --delete, but move each copy into DIR, under its path below\n"
     "                    the searched folder it was found in, that folder's last name\n"
     "                    first (-2 and so on when two share it). A name taken there is\n"
     "                    never replaced: a number is added. Across file systems each is\n"
     "                    written, flushed and compared with the kept file before the\n"
     "                    copy is removed.\n"
     "  --keep=RULE       Which file of each group is kept: first (default; with several\n"
     "                    folders, the first folder given wins), newest, oldest (last\n"
     "                    write; among equal times the first), shortest (fewest\n"
     "                    characters in the path; ties: the first).\n"
     "  --keep-in=FOLDER  Never act on a file in FOLDER; in a group holding such files the\n"
     "                    kept file is chosen among them by --keep. May be given several\n"
     "                    times.\n"
     "  -n, --dry-run     With any of the acts: compare and say what would be\n"
     "                    done, but change nothing.\n"
     "  --interactive     With any of the acts: for each group, ask at the\n"
     "                    terminal which files to keep (numbers, ranges, Enter for the\n"
     "                    rule's choice, a all, s skip, q stop, ? help), and act on it\n"
     "                    right after the answer.\n"
     "  --across-owners   With --delete, --trash or --move-to: act on copies owned by\n"
     "                    another user than the kept file too; by default they are\n"
     "                    left (what this gives away: see README).\n"
     "  -h, --help        Show this help.\n"
     "  --version         Show the version.\n"
     "\n"
     "Ctrl-C aborts the search; while an act runs, it stops between two files.\n"
     "\n"
     "A link to a file in a searched folder is not listed: the file is, where it lies.\n"
     "Links, files outside the searched folders, files in a --keep-in folder and empty\n"
     "files are kept by rule by the acts, their lines saying why, and are no copy left.\n"
     "\n"
     "On Windows, files stored online only (in folders synced with a cloud) would be\n"
     "downloaded by reading them: only --precision=0 lists them.\n"
     "\n"
     "Exit status:\n"
     "  0    duplicates listed\n"
     "  1    no duplicates\n"
     "  2    bad arguments or folder\n"
     "  3    the search, writing the output or saving the list failed\n"
     "  4    an act: a copy to act on could not be handled\n"
     "  130  aborted\n"
     "  141  standard output is a pipe that was closed (| head and the like)\n"},
    {MsgActNotStarted, "pomiruka-scan: 比較用のメモリが足りません。何も変えていません",
     "pomiruka-scan: no memory to compare; nothing changed"},
    {MsgActKept, "残します: {1}", "kept: {1}"},
    {MsgActKeptByRule, "残します: {1}（{2}）", "kept: {1} ({2})"},
    {MsgActDeleted, "削除しました: {1}", "deleted: {1}"},
    {MsgActWouldDelete, "削除する予定: {1}", "would delete: {1}"},
    {MsgActLinked, "リンクにしました: {1}", "linked: {1}"},
    {MsgActWouldLink, "リンクにする予定: {1}", "would link: {1}"},
    {MsgActCloned, "共有にしました: {1}", "cloned: {1}"},
    {MsgActWouldClone, "共有にする予定: {1}", "would clone: {1}"},
    {MsgActTrashed, "ごみ箱に移しました: {1}", "moved to the trash: {1}"},
    {MsgActTrashedTo, "ごみ箱に移しました: {1} -> {2}", "moved to the trash: {1} -> {2}"},
    {MsgActWouldTrash, "ごみ箱に移す予定: {1}", "would move to the trash: {1}"},
    {MsgActMoved, "移動しました: {1} -> {2}", "moved: {1} -> {2}"},
    {MsgActMovedNumbered, "移動しました: {1} -> {2}（同じ名前があったので番号を付けました）",
     "moved: {1} -> {2} (the name was taken there: a number was added)"},
    {MsgActWouldMove, "移動する予定: {1} -> {2}", "would move: {1} -> {2}"},
    {MsgActWouldMoveNumbered, "移動する予定: {1} -> {2}（同じ名前があるので番号を付けます）",
     "would move: {1} -> {2} (the name is taken there: a number would be added)"},
    {MsgActAlreadyShared, "共有済みです: {1}", "already shared: {1}"},
    {MsgActLeft, "そのままにしました: {1}（{2}）", "left: {1} ({2})"},
    {MsgActWouldLeave, "そのままにする予定: {1}（{2}）", "would leave: {1} ({2})"},
    {MsgActRemovedLeftover, "取り除きました: {1}（前の実行が途中で残した、ほかにも名前のあるファイルの名前）",
     "removed: {1} (a name an earlier run cut short left of a file that keeps its other names)"},
    {MsgActWouldRemoveLeftover, "取り除く予定: {1}（前の実行が途中で残した、ほかにも名前のあるファイルの名前）",
     "would remove: {1} (a name an earlier run cut short left of a file that keeps its other names)"},
    {MsgActRestoredLeftover, "元の名前に戻しました: {1} → {2}（前の実行が途中で移したままでした）",
     "put back: {1} as {2} (moved aside by an earlier run cut short)"},
    {MsgActWouldRestoreLeftover, "元の名前に戻す予定: {1} → {2}（前の実行が途中で移したままです）",
     "would put back: {1} as {2} (moved aside by an earlier run cut short)"},
    {MsgReasonWithError, "{1}、{2}", "{1}, {2}"},
    {MsgLeftKeptUnavailable, "残すファイルを開けません", "the kept file cannot be used"},
    {MsgLeftGone, "ありません", "gone"},
    {MsgLeftInUse, "使用中か、残すファイルの別名です", "in use, or another name of the kept file"},
    {MsgLeftUnopenable, "開けません", "cannot be opened"},
    {MsgLeftSameFile, "残すファイルの別名です", "another name of the kept file"},
    {MsgLeftSizeChanged, "検索の後にサイズが変わりました", "its size changed since the search"},
    {MsgLeftDiffers, "内容が違うか、読めません", "its contents differ, or could not be read"},
    {MsgLeftOtherVolume, "別のボリュームにあります", "on another volume"},
    {MsgLeftNoHardLinks, "このファイルシステムはハードリンクを作れません", "this file system has no hard links"},
    {MsgLeftPathTooLong, "パスが長すぎます", "the path is too long"},
    {MsgLeftDeleteFailed, "削除できません", "could not be deleted"},
    {MsgLeftLinkFailed, "リンクにできません", "could not be linked"},
    {MsgLeftSymbolicLink, "シンボリックリンクです", "a symbolic link"},
    {MsgLeftOwnerDiffers, "所有者か権限が違います", "owner or permissions differ"},
    {MsgLeftChanged, "比較の後に変わりました", "changed since it was compared"},
    {MsgLeftOutside, "検索したフォルダの外にあります", "outside the searched folders"},
    {MsgLeftInKeepFolder, "--keep-in のフォルダにあります", "in a --keep-in folder"},
    {MsgLeftEmpty, "空のファイルです。消しても空きません", "an empty file: nothing to free"},
    {MsgLeftSystemFile, "隠しシステムファイルです。システムが使います", "a hidden system file, the system's own"},
    {MsgLeftOtherStreams, "ほかのデータストリームがあります", "has other data streams"},
    {MsgLeftUnlikeMarks, "リンクにすると、暗号化かダウンロード元の印（Zone.Identifier）が残すファイルのものになります",
     "a link would give it the kept file's encryption or download mark (Zone.Identifier)"},
    {MsgLeftCannotShare, "このファイルシステムでは共有できません", "this file system cannot share blocks"},
    {MsgLeftUnlikeStorage, "残すファイルと格納のしかたが違います", "stored unlike the kept file"},
    {MsgLeftCloneFailed, "共有にできません", "could not be cloned"},
    {MsgLeftOnlineOnly, "オンラインだけにあります", "stored online only"},
    {MsgLeftUnderTemporaryName,
     "途中で名前を別のファイルに取られました。移したファイルは一時的な名前のまま残っています（{1}）",
     "its name was taken by another file meanwhile: the file moved aside stays under a temporary name ({1})"},
    {MsgLeftFolderNotWritable, "フォルダに書き込めません", "its folder cannot be written"},
    {MsgLeftLocked, "変更できない印（immutable か append-only）があります", "immutable or append-only"},
    {MsgLeftFolderLocked, "フォルダに変更できない印（immutable か append-only）があります",
     "its folder is immutable or append-only"},
    {MsgLeftStickyFolder, "スティッキーなフォルダにある他人のファイルです", "another user's file in a sticky folder"},
    {MsgLeftOtherMount, "残すファイルと別のマウントにあります", "on another mount than the kept file"},
    {MsgLeftNoInodes, "一時的な名前のための i ノードが残っていません", "no free inode for the temporary name"},
    {MsgLeftNotOwner, "所有者でなく、書き込むこともできません", "neither owned nor writable by this user"},
    {MsgLeftReadOnly, "読み取り専用です", "read-only"},
    {MsgLeftCloudFile, "オンラインに保存されたファイルです。ハードリンクにできません", "stored online: no hard links"},
    {MsgLeftNotShareable, "データが共有できるブロックの外にあります",
     "its data lies outside blocks that can be shared"},
    {MsgLeftNothingShared, "共有できません。後で見てもブロックが共有されていません",
     "cannot share: none of its blocks is shared afterwards"},
    {MsgLeftTemporaryStays, "リンクにできず、一時的な名前が残りました（{1}）",
     "could not be linked, and its temporary name stays in its folder ({1})"},
    {MsgLeftTemporaryName, "操作の一時的な名前の形です。前の実行が残したものかもしれません",
     "named as the acts' temporary names are, perhaps left by an earlier run"},
    {MsgLeftNoTrash, "このファイルシステムにはごみ箱がなく、作ることもできません",
     "its file system has no trash, and none can be made there"},
    {MsgLeftTrashView, "ほかの場所にあるファイルを見せる FUSE の上にあります。ごみ箱はその場所のものです",
     "on a FUSE view of files that lie elsewhere, whose trash is theirs"},
    {MsgLeftTrashFailed, "ごみ箱に移せませんでした", "could not be moved to the trash"},
    {MsgLeftTargetNotWritable, "移動先のフォルダに書き込めません", "the folder it would move to cannot be written"},
    {MsgLeftNoRoom, "移動先のファイルシステムに空きが足りません", "not enough free room where it would move to"},
    {MsgLeftMoveFailed, "移動できませんでした", "could not be moved"},
    {MsgLeftMovedDiffers, "移動先に書いたものが残すファイルと一致しませんでした。書いたものは消しました",
     "what was written where it would move to did not read back as the kept file: that was removed again"},
    {MsgLeftStopped, "コピーの途中で止めました。書きかけは消しました",
     "stopped while it was copied; the part written was removed"},
    {MsgLeftUnlikeAttributes, "拡張属性が残すファイルと違います。リンクにすると残すファイルのものになります",
     "its extended attributes differ from the kept file's, which a link would give it"},
    {MsgLeftLeftoverNameTaken, "前の実行が途中で {1} から移したままです。その名前は今ほかのファイルのものです",
     "moved aside from {1} by an earlier run cut short; another file has that name now"},
    {MsgLeftRestoreFailed, "前の実行が途中で {1} から移したままで、元の名前に戻せません",
     "moved aside from {1} by an earlier run cut short, and cannot be given that name back"},
    {MsgLeftSeenThroughOther, "残すファイルの別名です（別のファイルシステムを通して見えています）",
     "another name of the kept file (seen through another file system)"},
    {MsgLeftMountPoint, "マウントポイントです", "a mount point"},
    {MsgLeftLowerLayer, "読み取り専用の下位層にあります。削除しても何も空きません",
     "in a read-only lower layer: deleting it frees nothing"},
    {MsgLeftOtherOwner, "残すファイルとは別のユーザーのファイルです", "owned by another user than the kept file"},
    {MsgLeftFolderOpenToOthers, "フォルダにほかのユーザーが書き込めます", "its folder is writable by other users"},
    {MsgLeftReachDiffers, "2 つの名前にたどり着けるユーザーが違います",
     "the two names are reachable by different users"},
    {MsgLeftTargetOpenToOthers, "移動先のフォルダには、元の場所ではたどり着けなかったユーザーもたどり着けます",
     "users who could not reach it where it lies could reach the folder it would move to"},
    {MsgActOtherName, "{1}（上と同じファイルの別の名前）", "{1} (another name of a file above)"},
    {MsgCountsDeleted, "{1} ファイルを削除し、{2} 空きました。{3} ファイルはそのままです",
     "{1} {1:file:files} deleted, {2} freed, {3} {3:file:files} left"},
    {MsgCountsWouldDelete, "{1} ファイルを削除すると {2} 空きます。{3} ファイルはそのままです",
     "{1} {1:file:files} would be deleted, {2} would be freed, {3} {3:file:files} left"},
    {MsgCountsLinked, "{1} ファイルをリンクにし、{2} 空きました。{3} ファイルはそのままです",
     "{1} {1:file:files} linked, {2} freed, {3} {3:file:files} left"},
    {MsgCountsWouldLink, "{1} ファイルをリンクにすると {2} 空きます。{3} ファイルはそのままです",
     "{1} {1:file:files} would be linked, {2} would be freed, {3} {3:file:files} left"},
    {MsgCountsCloned, "{1} ファイルを共有にし、{2} を共有しました。{4} ファイルは共有済み、{3} ファイルはそのままです",
     "{1} {1:file:files} cloned, {2} shared, {4} already shared, {3} {3:file:files} left"},
    {MsgCountsWouldClone,
     "{1} ファイルを共有にすると {2} を共有します。{4} ファイルは共有済み、{3} ファイルはそのままです",
     "{1} {1:file:files} would be cloned, {2} would be shared, {4} already shared, {3} {3:file:files} left"},
    {MsgCountsTrashed, "{1} ファイルをごみ箱に移しました。ごみ箱を空にすると {2} 空きます。{3} ファイルはそのままです",
     "{1} {1:file:files} moved to the trash, {2} freed when the trash is emptied, {3} {3:file:files} left"},
    {MsgCountsWouldTrash, "{1} ファイルをごみ箱に移すと、ごみ箱を空にしたとき {2} 空きます。{3} ファイルはそのままです",
     "{1} {1:file:files} would be moved to the trash, {2} would be freed when the trash is emptied, {3} "
     "{3:file:files} left"},
    {MsgCountsMoved, "{1} ファイルを移動し、探したフォルダから {2} 出しました。{3} ファイルはそのままです",
     "{1} {1:file:files} moved, {2} out of the searched folders, {3} {3:file:files} left"},
    {MsgCountsWouldMove, "{1} ファイルを移動すると、探したフォルダから {2} 出ます。{3} ファイルはそのままです",
     "{1} {1:file:files} would be moved, {2} out of the searched folders, {3} {3:file:files} left"},
    {MsgReviewHeader, "グループ {1} / {2}: {3} ファイル、各 {4}、コピーが {5} を使っています",
     "group {1} of {2}: {3} files of {4}, the copies take {5}"},
    {MsgReviewRuleKeeps, "規則で残すファイル", "the rule keeps it"},
    {MsgReviewKeptIn, "規則で残します: --keep-in のフォルダ", "kept by rule: in a --keep-in folder"},
    {MsgReviewLink, "規則で残します: シンボリックリンク", "kept by rule: a symbolic link"},
    {MsgReviewOutside, "規則で残します: 検索したフォルダの外", "kept by rule: outside the searched folders"},
    {MsgReviewEmpty, "規則で残します: 空のファイル", "kept by rule: an empty file"},
    {MsgReviewPrompt, "残すファイル [1-{1}, Enter, a, s, q, ?]: ", "keep [1-{1}, Enter, a, s, q, ?]: "},
    {MsgReviewHelp,
     "  番号か範囲で残すファイルを選びます（1、1,3、2-4）。ほかのファイルに\n"
     "  選んだ操作（--delete など）をします。\n"
     "  Enter: 規則どおり（* のファイルを残します）  a: 全部残します\n"
     "  s: このグループを飛ばします  q: 終わります（したことはそのままです）\n"
     "  どのファイルも残さない答えはできません。\n",
     "  Numbers or ranges of the files to keep (1, 1,3, 2-4); the others are\n"
     "  acted on as asked.\n"
     "  Enter: as the keep rules choose (the file marked *)  a: keep them all\n"
     "  s: skip this group  q: stop here (what was done stays done)\n"
     "  An answer must keep at least one file.\n"},
    {MsgReviewBadAnswer, "答えがわかりません。? で答え方を表示します", "no such answer; ? shows the answers"},
    {MsgReviewKeepsNone, "少なくとも一つのファイルを残してください（全部の削除はできません）",
     "keep at least one file: there is no deleting them all"},
    {MsgReviewNothingToChoose, "選べるファイルはありません。規則どおりにします", "nothing to choose: done by rule"},
    {MsgReviewSkipped, "飛ばしました", "skipped"},
    {MsgReviewCounts, "{1} グループを済ませ、{2} グループを飛ばしました。{3} グループは見ていません",
     "groups: {1} done, {2} skipped, {3} not reached"},
    {MsgCacheUnusable, "pomiruka-scan: ダイジェストのキャッシュ {1} を使えません（{2}）。キャッシュなしで続けます",
     "pomiruka-scan: the digest cache {1} cannot be used ({2}); going on without it"},
    {MsgCacheCleared, "ダイジェストのキャッシュを空にしました: {1}", "Digest cache emptied: {1}"},
    {MsgCacheFilesKept, "{1} 個のファイルはキャッシュのダイジェストを使い、読みませんでした",
     "{1} {1:file:files} not read: {1:its:their} digests came from the cache"},
};

// Runs in the compiler, through the static_assert below it. To add a message, put its id into the
// MessageId list and its entry at the same position in the table; doing one without the other
// stops the build. The two texts of an entry are not compared with each other, so when the
// arguments of a message change, both languages and the callers have to be changed together by
// hand.
constexpr bool EveryMessageInItsPlace() {
  // The table takes its length from its initializers, so this is where a missing or surplus entry
  // shows. It comes before the loop because the loop counts to MessageCount and would index past
  // the end of a shorter table.
  if (sizeof Messages / sizeof Messages[0] != MessageCount) return false;
  for (size_t i = 0; i < MessageCount; ++i) {
    // Entry i must carry the id whose value is i: MsgCompleted at 0, MsgNoDuplicates at 1, and so
    // on. If the entries at 3 and 4 were swapped, the loop would return false at i = 3. The null
    // tests matter because MessageTextIn reads the chosen text without testing the pointer.
    if (Messages[i].Id != i || Messages[i].Japanese == nullptr || Messages[i].English == nullptr) return false;
  }
  return true;
}
// MessageTextIn relies on this: with the order proven here, a range test on the id is all it needs
// before it indexes the table. Without it, a misplaced entry would compile and print another
// message's text.
static_assert(EveryMessageInItsPlace(), "one entry for each MessageId, in its order");

// Read by MessageText and written by SetMessageLanguage. It is a plain variable without a lock or
// atomic access, so set it before several threads build messages.
Language Current = LanguageEnglish;

// Compares the first length bytes of a with the whole of b. The bytes at a need no NUL after them,
// so a piece of a longer string can be passed without copying it; b must end in NUL. Folding is
// done on a alone, and the letters of b are compared as they stand.
bool EqualIgnoringCase(const char* a, size_t length, const char* b) {
  // Unequal lengths settle it at once, so a mere prefix does not match: "jam" has 3 bytes against
  // the 2 of "ja". The test also keeps b[i] inside b in the loop that follows.
  if (std::strlen(b) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    // Folds A to Z by arithmetic, for example 'U' (0x55) to 'u' (0x75), and leaves other bytes
    // alone. std::tolower would depend on the C locale in force and would need its argument cast
    // to unsigned char first, as a negative char other than EOF is outside its range.
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// An environment variable that is set but empty counts as not set, as POSIX has it for the locale
// variables. With LC_ALL="" and LANG=ja_JP.UTF-8 the decision therefore falls through to LANG. The
// null test has to come first, since getenv returns null for a missing variable.
bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// The language part of a locale name or a LANGUAGE entry: "ja" of
// "ja_JP.UTF-8@x".
bool NamesLanguage(const char* name, size_t length, const char* language) {
  // The scan is bounded by length and not by a NUL, because an entry of LANGUAGE is followed by
  // ':' and the next entry. In "en:ja" the first entry has length 2, and end stops there. A name
  // without territory, code set or modifier, such as "ja", is taken whole.
  size_t end = 0;
  while (end < length && name[end] != '_' && name[end] != '.' && name[end] != '@') ++end;
  // The whole language part has to match, not just its start: "ja_JP" leaves "ja" and matches
  // "ja", while a three-letter code that begins with ja does not. An empty name leaves end at 0
  // and matches no language code.
  return EqualIgnoringCase(name, end, language);
}

// Judges by the spelling of the locale name alone; the system is not asked whether such a locale
// is installed. LanguageOfLocale uses the answer to decide whether Japanese may be shown at all.
bool HasUtf8CodeSet(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  // A name without a code set, such as "ja_JP" or "C", counts as not UTF-8. Such a locale may well
  // stand for an older encoding, so the answer errs towards English.
  if (dot == nullptr) return false;
  const char* codeSet = dot + 1;
  // Cuts off a modifier: "ja_JP.UTF-8@x" leaves "UTF-8", length 5. Without an '@' strcspn returns
  // the length of the rest, so the code set then runs to the end of the name.
  size_t length = std::strcspn(codeSet, "@");
  // Both usual spellings are accepted, in either case: "UTF-8", "utf8", "Utf-8". Anything else,
  // "eucJP" for example, gives false.
  return EqualIgnoringCase(codeSet, length, "utf-8") || EqualIgnoringCase(codeSet, length, "utf8");
}

// Appends the text of place n ("{n}" or "{n:one:many}") found at text[at],
// and returns where the text goes on; at itself when there is no place there.
size_t FillPlace(const char* text, size_t at, const std::initializer_list<std::string>& args, std::string* out) {
  // The tests run left to right and stop at the first that fails, so text[at + 1] is read only
  // after a '{' and is at worst the closing NUL. Places have a single digit from 1 to 9. "{10}" is
  // no place: the '0' after the 1 is neither '}' nor ':', so the function returns at and the
  // caller copies the brace as ordinary text.
  if (text[at] != '{' || text[at + 1] < '1' || text[at + 1] > '9') return at;
  size_t index = static_cast<size_t>(text[at + 1] - '1');
  // Places count from 1, the list from 0: "{3}" gives index 2. With two arguments 2 < 2 is false,
  // and arg stays null instead of pointing past the list. The strings belong to the caller's list
  // and are only read here.
  const std::string* arg = index < args.size() ? args.begin() + index : nullptr;
  // Reading text[at + 2] is in bounds, because the byte before it was a digit and not the end of
  // the text. A place whose argument is missing is still passed over: nothing is appended, and at
  // + 3 is returned, so the reader does not see a bare "{2}".
  if (text[at + 2] == '}') {
    if (arg != nullptr) *out += *arg;
    return at + 3;
  }
  if (text[at + 2] != ':') return at;
  // Trace for "{1:file:files}" with at = 0: one points to index 3, colon to 7 and close to 13. The
  // first word has 7 - 3 = 4 bytes, the second 13 - 7 - 1 = 5, and the text goes on at 14. The
  // searches take the first ':' and the first '}' after it, so a colon cannot stand in the first
  // word, nor a closing brace in the second.
  const char* one = text + at + 3;
  const char* colon = std::strchr(one, ':');
  const char* close = colon == nullptr ? nullptr : std::strchr(colon, '}');
  // Without a second colon and a closing brace after it this is not a place. Nothing has been
  // appended by now, so returning at lets the caller copy the text unchanged.
  if (close == nullptr) return at;
  // Decides on the argument's text, not on a number. Exactly "1" takes the first word; "0", "12",
  // "1.5" and a missing argument take the second, which suits English ("0 files"). A count that is
  // to choose a word must therefore be passed as bare digits, without padding, separators or a
  // unit.
  bool single = arg != nullptr && *arg == "1";
  if (single) {
    out->append(one, static_cast<size_t>(colon - one));
  } else {
    out->append(colon + 1, static_cast<size_t>(close - colon - 1));
  }
  // Turns the pointer back into an index and steps over the closing brace. The result is greater
  // than at, which is how the caller tells a filled place from ordinary text.
  return static_cast<size_t>(close - text) + 1;
}

}  // namespace

// Takes the values of the four variables as arguments and reads no environment itself, so the
// result depends on the arguments alone; each may be null. The steps are: find the locale in
// force, demand UTF-8, let LANGUAGE choose, and fall back on the locale's own language. With lang
// "ja_JP.UTF-8" and nothing else set the answer is Japanese; adding language "fr:en" makes it
// English, because "fr" is passed over and "en" decides.
Language LanguageOfLocale(const char* language, const char* lcAll, const char* lcMessages, const char* lang) {
  // The POSIX order for message texts: LC_ALL overrides LC_MESSAGES, which overrides LANG. Only
  // the first one set is looked at, so LC_ALL=C gives English even when LANG is Japanese. With
  // none set the locale is "C", which has no code set and ends in English at the next test.
  const char* locale = IsSet(lcAll) ? lcAll : IsSet(lcMessages) ? lcMessages : IsSet(lang) ? lang : "C";
  // Stands before the look at LANGUAGE, so LANGUAGE=ja does not bring Japanese into a locale with
  // another encoding, where the UTF-8 bytes would come out garbled. "C.UTF-8" passes this test, so
  // with it LANGUAGE=ja still gives Japanese.
  if (!HasUtf8CodeSet(locale)) return LanguageEnglish;
  // gettext reads LANGUAGE unless the locale is C; the first entry that
  // names a language of ours decides.
  if (IsSet(language) && std::strcmp(locale, "C") != 0 && std::strcmp(locale, "POSIX") != 0) {
    // Walks the colon-separated list in place. Each round moves at least one byte: an entry with
    // text moves by its length, and an empty one, as in "ja::en", by its colon. So the loop ends
    // at the NUL whatever the list holds.
    for (const char* entry = language; *entry != '\0';) {
      size_t length = std::strcspn(entry, ":");
      // The order of the entries expresses the user's preference, so the first match returns at
      // once. "en_GB:ja" gives English although ja is listed too, and "fr:ja_JP" gives Japanese,
      // since an entry in a language the table lacks is simply skipped.
      if (NamesLanguage(entry, length, "ja")) return LanguageJapanese;
      if (NamesLanguage(entry, length, "en") || NamesLanguage(entry, length, "C")) return LanguageEnglish;
      // Leaves entry on the ':' or on the closing NUL. The colon is then stepped over but the NUL
      // is not; otherwise the loop would read on behind the end of the string.
      entry += length;
      if (*entry == ':') ++entry;
    }
  }
  // Reached when LANGUAGE is unset or settles nothing. LANGUAGE=fr with the locale ja_JP.UTF-8
  // thus still gives Japanese, and a locale in some third language, such as de_DE.UTF-8, gets
  // English.
  return NamesLanguage(locale, std::strlen(locale), "ja") ? LanguageJapanese : LanguageEnglish;
}

// A Windows language id keeps the primary language in its low ten bits and the regional variant in
// the six above. Masking drops the variant: 0x0411 & 0x3ff = 0x011 gives Japanese, 0x0409 & 0x3ff
// = 0x009 gives English, as does any primary language but Japanese.
Language LanguageOfUiLanguage(uint16_t langId) {
  // Spelled out as a number because this function is built on every platform, while windows.h with
  // its LANG_JAPANESE is included on Windows alone.
  const uint16_t japanese = 0x11;  // LANG_JAPANESE, the primary language in the low ten bits
  return (langId & 0x3ff) == japanese ? LanguageJapanese : LanguageEnglish;
}

// Only finds out the language and stores nothing: the result has to be passed to
// SetMessageLanguage before MessageText follows it. The two platform branches do nothing but fetch
// the raw values, and the decisions lie in the two functions above, which can be called with any
// values on any platform.
Language UserLanguage() {
#ifdef _WIN32
  // Follows the language of the Windows user interface, not the regional format setting, which may
  // differ from it. The locale variables are not consulted in this branch.
  return LanguageOfUiLanguage(GetUserDefaultUILanguage());
#else
  // getenv gives null for a variable that is not set, which IsSet accepts. The pointers lead into
  // the environment itself and are used only during this call; no copy is kept, so nothing else
  // may change the environment meanwhile.
  return LanguageOfLocale(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                          std::getenv("LANG"));
#endif
}

// Affects the MessageText calls that come after it. Strings already built keep their language, and
// MessageTextIn takes its language from its argument and ignores this setting.
void SetMessageLanguage(Language language) { Current = language; }

// Builds the text in one pass from left to right. Arguments go straight to the output and are not
// scanned again, so a file name may hold braces: MsgActDeleted with "a{1}.txt" gives "deleted:
// a{1}.txt". Arguments without a place in the text are ignored, and a place without an argument
// becomes empty.
std::string MessageTextIn(Language language, MessageId id, std::initializer_list<std::string> args) {
  // MessageCount is the number of messages and not a message, so it is refused along with
  // everything above it. The caller then gets an empty string instead of a read past the table.
  if (id >= MessageCount) return std::string();
  const char* text = language == LanguageJapanese ? Messages[id].Japanese : Messages[id].English;
  std::string out;
  // With "{1} min {2} s" and the arguments "3" and "20", the place at 0 moves at to 3, five bytes
  // are copied up to 8, the second place moves at to 11, and the last two bytes follow: "3 min 20
  // s". Going byte by byte is sound for UTF-8, because the bytes of a multi-byte character are all
  // 0x80 or above and cannot be mistaken for '{'.
  for (size_t at = 0; text[at] != '\0';) {
    size_t next = FillPlace(text, at, args, &out);
    // The position tells whether a place was found, not the output: a place with a missing or
    // empty argument appends nothing but still moves on. In the other case one byte is copied and
    // at grows by 1, so each round advances and the loop ends.
    if (next == at) {
      out += text[at];
      next = at + 1;
    }
    at = next;
  }
  return out;
}

// Reads the current language at each call, so callers need not carry it around. For a text in a
// fixed language, whatever the user's setting, call MessageTextIn.
std::string MessageText(MessageId id, std::initializer_list<std::string> args) {
  return MessageTextIn(Current, id, args);
}

// Counts columns and not bytes or characters: "完了" has 6 bytes and 2 characters but takes 4
// columns, and "OK" takes 2. It expects UTF-8 and does not validate it. Control characters and
// combining marks count as one column each like other narrow characters, so the result suits
// single lines of plain text.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone gives the length of the sequence; the tests run from the highest range
    // down, so each needs just its lower bound. A stray continuation byte (0x80 to 0xBF) reaches
    // the final 1 and is counted as one narrow character. The length is thus at least 1, and the
    // loop moves forward on malformed text too.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Stays the lead byte unless three bytes are decoded below. That is enough for the other short
    // cases: a two-byte sequence encodes at most U+07FF, below the first wide block at 0x1100, and
    // the lead byte itself is below it too, so both come out narrow.
    uint32_t point = lead;
    // The bound keeps the two reads inside the string when the text breaks off within a character;
    // such a remainder counts as one column. For 完, the bytes E5 AE 8C give 0x5000 | 0xB80 | 0x0C
    // = 0x5B8C, which lies in 0x2E80 to 0xA4CF and is wide.
    if (length == 3 && i + 2 < text.size()) {
      point = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
              (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    // The wide blocks our texts use: CJK punctuation, kana, ideographs, full-width forms.
    bool wide = length == 4 || (point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
                (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
                (point >= 0xFF00 && point <= 0xFF60) || (point >= 0xFFE0 && point <= 0xFFE6);
    // Four-byte characters, among them most emoji and the rarer ideographs, are taken as wide
    // without being decoded. The gaps between the ranges matter: the full-width （ (U+FF08) takes
    // two columns, while half-width katakana such as U+FF71 lies between 0xFF60 and 0xFFE0 and
    // takes one, as does the arrow U+2192 in the put-back messages.
    width += wide ? 2 : 1;
    // May carry i past the end when the last character is cut short. That is harmless because the
    // loop compares with < before it reads the next byte.
    i += length;
  }
  return width;
}
