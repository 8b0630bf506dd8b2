/*
 * Turns a status value, or the counters a search leaves, into Japanese message box text.
 * ShowStatusMessage shows a table entry as it stands; ShowSearchOutcome starts from the same entry
 * and appends the size of a shortened list and the line that PassedOverLine builds sentence by
 * sentence. ShowSearchOutcome reads the shared ScanStatus, ResultCount, GroupedCount and
 * PassedOverCounts, so these must hold their final values before it is called.
 */
#include "ui/status_messages.h"

#include "engine/passed_over.h"
#include "engine/scan_job.h"
#include "ui/ui_state.h"

const StatusMessage StatusMessages[StatusMessageCount] = {
    {TEXT("完了しました。"), MB_ICONINFORMATION},
    {TEXT("重複ファイルはありません。"), MB_ICONINFORMATION},
    {TEXT("ファイル情報の取得に失敗しました。"), MB_ICONERROR},
    {TEXT("チェックボックスの生成に失敗しました。"), MB_ICONERROR},
    {TEXT("中止しました。"), MB_ICONERROR},
    {TEXT("一部のファイルは削除されませんでした。"), MB_ICONWARNING},
    {TEXT("削除するファイルを選択してください。"), MB_ICONWARNING},
    {TEXT("ログの書き込みに失敗しました。"), MB_ICONERROR},
    {TEXT("フォルダ名の取得に失敗しました。"), MB_ICONERROR},
};

int ShowStatusMessage(int32_t status, HWND owner) {
  if (status < 0 || status >= StatusMessageCount) return 0;
  const StatusMessage& message = StatusMessages[status];
  return MessageBoxW(owner, message.Text, APP_NAME, message.Style);
}

namespace {

// Appends one whole sentence, its count put in, where it fits.
void AppendSentence(WCHAR* line, int room, LPCWSTR sentence, uint32_t count, uint32_t second = 0) {
  WCHAR first[32], other[32], text[160];
  FormatCount(count, first, 32);
  FormatCount(second, other, 32);
  // Both counts go in even for a sentence with one %s; wsprintfW ignores the surplus argument.
  wsprintfW(text, sentence, first, other);
  // The strict comparison keeps one unit for the terminating null. A sentence that doesn't fit is
  // dropped whole, yet a shorter one after it may still go in.
  if (lstrlenW(line) + lstrlenW(text) < room) lstrcatW(line, text);
}

}  // namespace

void PassedOverLine(const PassedOver& passedOver, WCHAR* line, int room) {
  // AppendSentence measures and extends what is already there, so the line must start as an empty
  // string; room must be at least 1.
  line[0] = 0;
  // The files a search did not compare: one sentence for each case.
  const uint32_t online = passedOver.OnlineOnly, unreadable = passedOver.UnreadableFiles;
  if (online != 0 && unreadable != 0) {
    AppendSentence(line, room,
                   TEXT("オンラインだけにあるファイル %s 個と、開けなかったファイル %s 個は比べていません。"), online,
                   unreadable);
  } else if (online != 0) {
    AppendSentence(line, room, TEXT("オンラインだけにあるファイル %s 個は比べていません。"), online);
  } else if (unreadable != 0) {
    AppendSentence(line, room, TEXT("開けなかったファイル %s 個は比べていません。"), unreadable);
  }
  // Array order is sentence order, so the later entries are the first to find no room.
  const struct {
    uint32_t Count;
    LPCWSTR Sentence;
  } others[] = {
      {passedOver.UnreadableFolders, TEXT("開けなかったフォルダ %s 個は検索していません。")},
      {passedOver.TooLong, TEXT("パスが長すぎるファイルとフォルダ %s 個は検索していません。")},
      {passedOver.TrashAndSystem, TEXT("ごみ箱とシステムのフォルダ %s 個は検索していません。")},
      {passedOver.KernelFileSystems, TEXT("カーネルのファイルシステムのフォルダ %s 個は検索していません。")},
      {passedOver.LinksNotEntered, TEXT("検索済みのフォルダに通じるリンク %s 個はたどっていません。")},
      {passedOver.FileLinks, TEXT("検索したフォルダにあるファイルへのリンク %s 個は一覧に入れていません。")},
  };
  for (const auto& other : others) {
    if (other.Count != 0) AppendSentence(line, room, other.Sentence, other.Count);
  }
}

int ShowSearchOutcome(HWND owner) {
  const uint32_t shown = ResultCount.load(std::memory_order_acquire);
  const bool listed = ScanStatus == StatusCompleted || ScanStatus == StatusNoDuplicates;
  if (!listed || ScanStatus < 0 || ScanStatus >= StatusMessageCount) return ShowStatusMessage(ScanStatus, owner);
  // Nothing below checks the length: cut adds at most 159 characters, the line break 1 and passed
  // 767, which leaves 96 for the table text.
  WCHAR text[1024];
  lstrcpyW(text, StatusMessages[ScanStatus].Text);
  if (ScanStatus == StatusCompleted && GroupedCount > shown) {
    WCHAR total[32], rows[32], cut[160];
    FormatCount(GroupedCount, total, 32);
    FormatCount(shown, rows, 32);
    wsprintfW(cut, TEXT("\n重複ファイル %s 個のうち、小さい順に %s 個を表示しています。"), total, rows);
    lstrcatW(text, cut);
  }
  // What the search passed over, one more line when there was any.
  WCHAR passed[768];
  PassedOverLine(PassedOverCounts, passed, 768);
  if (passed[0] != 0) {
    lstrcatW(text, TEXT("\n"));
    lstrcatW(text, passed);
  }
  return MessageBoxW(owner, text, APP_NAME, StatusMessages[ScanStatus].Style);
}
