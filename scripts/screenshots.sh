#!/usr/bin/env bash
# Makes the pictures of the Japanese guide again, docs/images/*.png: the real
# program under Wine in a private X server, driven by window_driver.exe to each
# state on a small demo tree with Japanese names, each picture cropped to the
# windows it shows.
#
#   scripts/screenshots.sh
#
# POMIRUKA_BUILD_DIR names another build folder of the windows preset than
# build/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${POMIRUKA_BUILD_DIR:-build/windows}

if [ "${1:-}" != --inside-wine ]; then
  scripts/install-deps.sh
  cmake --preset windows -B "$build" >/dev/null
  cmake --build "$build" -j "$(nproc)" --target pomiruka window_driver
  exec scripts/with-wine.sh bash "$0" --inside-wine
fi

images=docs/images
driver() { wine "$build/tests/window_driver.exe" "$@"; }
# shot NAME TARGET...: the screen around the given windows.
shot() {
  local name=$1
  shift
  import -window root -crop "$(driver rect "$@")" +repage -strip "$images/$name.png"
  echo "$images/$name.png"
}

# The demo tree, as drive D: so that the pictures show short paths.
demo=$(mktemp -d "${TMPDIR:-/tmp}/pomiruka-demo.XXXXXX")
program=
cleanup() {
  [ -z "$program" ] || kill "$program" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT
# content NAME BYTES: a file of its own content, of its own size.
content() { head -c "$2" /dev/zero | tr '\0' "$1"; }
mkdir -p "$demo/データ/写真/2024年 夏" "$demo/データ/写真/スマホから" "$demo/データ/バックアップ" "$demo/データ/書類"
content a 48213 >"$demo/データ/写真/2024年 夏/海.jpg"
content b 51877 >"$demo/データ/写真/2024年 夏/花火.jpg"
content c 39042 >"$demo/データ/写真/2024年 夏/山.jpg"
cp "$demo/データ/写真/2024年 夏/海.jpg" "$demo/データ/写真/スマホから/IMG_0412.jpg"
cp "$demo/データ/写真/2024年 夏/海.jpg" "$demo/データ/バックアップ/海.jpg"
cp "$demo/データ/写真/2024年 夏/花火.jpg" "$demo/データ/バックアップ/花火 (2).jpg"
content d 20480 >"$demo/データ/書類/見積書.pdf"
cp "$demo/データ/書類/見積書.pdf" "$demo/データ/書類/見積書 - コピー.pdf"
content e 1200 >"$demo/データ/書類/メモ.txt"
# Recordings too large to compare in a moment, all holes so they take no disk:
# four of each size, which keeps the search comparing for several seconds.
mkdir -p "$demo/録画"
for size in 1536 1600 1664; do
  for n in 1 2 3 4; do truncate -s "${size}M" "$demo/録画/番組 ${size}-$n.ts"; done
done
# Three recordings of one size, two of them ticked: a delete that compares
# each in full for a few seconds.
mkdir -p "$demo/録画2"
for n in 1 2 3; do truncate -s 6G "$demo/録画2/番組 $n.ts"; done
ln -s "$demo" "$WINEPREFIX/dosdevices/d:"

mkdir -p "$images"
wine "$build/ui/pomiruka.exe" &
program=$!
driver wait P001_000
# At the size the program opens with, near the middle of the 1280 x 1024
# screen, where the message boxes and the settings window appear too.
driver move P001_000 400 282
driver type P001_000 'D:\データ'
shot main-window P001_000

driver click P001_000 4001
driver wait-box '検索しますか？'
shot confirm-search P001_000 'box:検索しますか？'
driver answer '検索しますか？' ok
driver answer '完了しました。' ok
# The copies a user would delete, the file in 写真\2024年 夏 or without "コピー" kept:
# rows 0 and 1 are 見積書, 2 to 4 海, 5 and 6 花火, in the walk's order.
for row in 0 2 4 5; do driver tick "$row"; done
shot results P001_000
# The menu of a row, opened with the right button on the third row, 海 in
# バックアップ.
driver menu 2
shot results-menu P001_000 menu
driver close-menu

driver click P001_000 4004
driver wait P001_002
shot settings P001_002
driver click P001_002 4012

# A search in progress, taken while it compares, then aborted.
driver type P001_000 'D:\録画'
driver click P001_000 4001
driver answer '検索しますか？' ok
sleep 3
shot searching P001_000
driver click P001_000 4001
driver answer '中止しました。' ok

# A delete in progress, taken while it compares, then stopped.
driver type P001_000 'D:\録画2'
driver click P001_000 4001
driver answer '検索しますか？' ok
driver answer '完了しました。' ok 120
driver tick 1
driver tick 2
driver click P001_000 4002
driver answer '削除しますか？' ok
sleep 2
shot deleting P001_000
driver click P001_000 4001
driver answer '中止しました。' ok 60

driver close P001_000
wait "$program"
program=
