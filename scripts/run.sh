#!/usr/bin/env bash
# Starts ぽみるか under Wine on this display: installs what the machine lacks,
# builds the Windows preset, and runs the program with its Japanese texts
# readable. The Wine prefix is kept between runs: WINEPREFIX when it is set,
# else a prefix of its own.
#
#   scripts/run.sh
#
# POMIRUKA_WINEPREFIX chooses another prefix still.
set -euo pipefail
cd "$(dirname "$0")/.."

# First, so that xvfb-run, named below, is there too.
scripts/install-deps.sh

if [ -z "${DISPLAY:-}" ]; then
  cat >&2 <<'MSG'
run: there is no display ($DISPLAY is not set), so the window has nowhere to go.
On a machine without a display, run it inside a virtual X server:

    xvfb-run -a -s "-screen 0 1280x1024x24" bash scripts/run.sh

MSG
  exit 1
fi

cmake --preset windows >/dev/null
cmake --build --preset windows --target pomiruka -j "$(nproc)"

prefix=${POMIRUKA_WINEPREFIX:-${WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/pomiruka/wine}}
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
# No prompts to install Mono or Gecko, which the program does not use.
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
# The caption buttons' font, which scripts/install-deps.sh has put there.
cp /usr/local/share/pomiruka/marlett.ttf "$prefix/drive_c/windows/Fonts/"

# Wine draws Japanese only under a Japanese locale name (no glibc locale is
# needed); a locale variable that outranks LANG would hide it.
exec env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG=ja_JP.UTF-8 \
  wine build/windows/ui/pomiruka.exe
