#include "ui/status_messages.h"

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
