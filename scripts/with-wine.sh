#!/usr/bin/env bash
# Runs a command against a private Wine prefix and a private X server, so that
# Windows programs and their tests run headless, fast and without touching the
# user's own Wine set-up. Everything it starts is stopped again by its PID.
#
#   scripts/with-wine.sh COMMAND [ARG...]
#
# POMIRUKA_WINE_DISPLAY=keep uses the caller's $DISPLAY instead of a private one.
set -euo pipefail

prefix=$(mktemp -d "${TMPDIR:-/tmp}/pomiruka-wine.XXXXXX")
xvfb_pid=
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$prefix"
}
trap cleanup EXIT

if [ "${POMIRUKA_WINE_DISPLAY:-}" != keep ]; then
  display_file="$prefix.display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  [ -s "$display_file" ] || { echo "with-wine: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(tr -d '\n' <"$display_file")"
  rm -f "$display_file"
fi

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Japanese text is drawn only under a Japanese locale name.
export LANG=ja_JP.UTF-8

# A persistent server spares every test program the wait for the server to let
# go. It must start first: once wineboot has started one, -p only fails.
wineserver -p
wineboot -i >/dev/null 2>&1
# A drive the system calls remote (N:, which tests/support's TestDrive never
# takes), on a folder of the prefix's own, for the tests of what holds on
# network drives. Wine's mount manager reads a drive's type only as it starts
# with the server, and only for a letter whose link exists then: so the server
# is restarted, and made persistent again. The next program started brings up
# the system's processes, which keep its output open: one of the settings below.
mkdir "$prefix/network-drive"
ln -s ../network-drive "$prefix/dosdevices/n:"
wine reg add 'HKLM\Software\Wine\Drives' /v n: /d network /f >/dev/null 2>&1
wineserver -k
wineserver -w
wineserver -p
# The caption buttons' font, as scripts/install-deps.sh keeps it.
caption_font=/usr/local/share/pomiruka/marlett.ttf
[ -s "$caption_font" ] && cp "$caption_font" "$prefix/drive_c/windows/Fonts/"
# No window manager: unmanaged windows close without a 2 s wait each.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# A crash must end the program with a non-zero code, never in a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f >/dev/null 2>&1
set +e
"$@"
rc=$?
set -e
exit $rc
