#!/usr/bin/env bash
# Installs with apt-get whatever this Debian machine lacks to build and test both
# builds; does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake make g++ googletest libgtest-dev
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth fonts-ipafont-gothic locales
  fdupes libxxhash-dev
  python3
  # scripts/package.sh: the zip, and the Debian package with its Depends
  zip unzip dpkg-dev file
  # the packaging checks build the tree with clang too
  clang
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Wine runs under a Japanese locale: without it Japanese is drawn as boxes and
# file names outside ASCII cannot be opened.
need_locale=0
locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' || need_locale=1
[ ${#missing[@]} -eq 0 ] && [ $need_locale -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}) or the ja_JP.UTF-8 locale; run as root to install them" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # Recommends stay out: fonts-wine among them would hide the Japanese font.
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ $need_locale -eq 1 ]; then
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8
fi
