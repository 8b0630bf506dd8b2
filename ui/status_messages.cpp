/*
 * Looks up an outcome's text and icon by status number in one table and shows them in a message
 * box; a completed search with a shortened list gets both counts added.
 */
#include "ui/status_messages.h"

#include "engine/scan_job.h"
#include "ui/ui_state.h"

// An entry's position is its status number, so a new one inserted midway shifts all those after
// it.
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

int ShowSearchOutcome(HWND owner) {
  const uint32_t shown = ResultCount.load(std::memory_order_acquire);
  if (ScanStatus != StatusCompleted || GroupedCount <= shown) return ShowStatusMessage(ScanStatus, owner);
  // The largest 64-bit count takes 20 digits, 6 commas and the terminator: 27 of 32.
  WCHAR total[32], rows[32], text[160];
  FormatCount(GroupedCount, total, 32);
  FormatCount(shown, rows, 32);
  // wsprintfW is not told the size of text, so a longer message may need a larger array.
  wsprintfW(text, TEXT("%s\n重複ファイル %s 個のうち、小さい順に %s 個を表示しています。"),
            StatusMessages[StatusCompleted].Text, total, rows);
  return MessageBoxW(owner, text, APP_NAME, StatusMessages[StatusCompleted].Style);
}
